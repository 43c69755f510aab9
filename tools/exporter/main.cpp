// rk50-exporter entry: reads the stations in turn on one thread, opening the port and opening
// it again whenever it goes away, answers scrapes from the last snapshot on the HTTP server's
// one thread, and ends at SIGTERM, SIGINT or SIGHUP with the port closed.
#include "exporter.h"

#include "buslink/frame.h"
#include "buslink/network_backend.h"
#include "buslink/serial_line.h"
#include "buslink/services.h"
#include "buslink/system_backend.h"
#include "system/program_arguments.h"
#include "system/user_portmap.h"
#include "system/version.h"
#include "text/cp1250.h"

#include <microhttpd.h>

#include <netdb.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <iostream>
#include <mutex>
#include <thread>

namespace {

using namespace rk50;
using namespace rk50::exporter;

constexpr int kIdentAttempts = 3;
// A device that is gone or busy is tried again this often.
constexpr auto kReopenPause = std::chrono::seconds(1);

// What a slow or idle client may take of the server: the server waits on every connection at
// once on one thread, so none of them delays a scrape; these bound what they hold.
constexpr unsigned kMaxConnections = 128;
constexpr unsigned kMaxConnectionsPerClient = 48;
constexpr unsigned kIdleTimeoutSeconds = 5;
constexpr std::size_t kConnectionMemory = 16 * 1024; // request line and headers: 431 beyond

std::int64_t UnixMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The one thread that touches the line, and what it shares with the scrapes.
class Reader {
public:
    Reader(Link& link, const Options& o, int com, std::string device)
        : link_(link), options_(o), com_(com), device_(std::move(device)), tap_(clock_) {
        link_.observers.add(tap_);
        snapshot_.baud = o.port.baud;
        snapshot_.downAfter = o.downAfter;
        snapshot_.version = ProgramFileVersion();
        // The listed stations are there, down, from the first scrape on: a scrape that comes
        // before the first round must not find a line without stations.
        if (!options_.scan)
            poller_.setStations(options_.stations);
        publish();
    }
    ~Reader() { link_.observers.remove(tap_); }

    void run() {
        bool sweeping = options_.scan;
        while (!stopping()) {
            const auto roundStart = std::chrono::steady_clock::now();
            if (!ensureOpen()) {
                // Every station has missed this round: none of them can have answered.
                ExchangeResult gone;
                gone.verdict = ReplyVerdict::LineFailed;
                poller_.countFailedRound(gone);
                publish();
                waitUntil(roundStart +
                          std::max<std::chrono::steady_clock::duration>(kReopenPause, interval()));
                continue;
            }
            // A port the system stops serving mid-exchange is a lost device as well.
            const auto guarded = [this](auto&& work) {
                try {
                    work();
                } catch (const PortError&) {
                    lineFailed();
                }
            };
            bool read = false;
            const std::size_t count = poller_.readings().size();
            guarded([&] {
                for (std::size_t i = 0; i < count && !stopping() && link_.line.isOpen(); ++i)
                    read = readOne() || read;
            });
            const double roundSeconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - roundStart)
                    .count();
            // Addresses off the list are asked in the time a round leaves, at least one a
            // round: the first sweep takes a minute or so at 9600 Bd, while the stations
            // already found are read; later ones find a station switched on afterwards.
            if (options_.scan && link_.line.isOpen()) {
                guarded([&] {
                    do {
                        if (probeNext() && sweeping) {
                            sweeping = false;
                            const std::vector<std::uint8_t> found = poller_.stations();
                            std::cerr
                                << "rk50-exporter: nalezené stanice: "
                                << (found.empty() ? std::string("žádné") : FormatStationList(found))
                                << "\n";
                        }
                    } while (sweeping && link_.line.isOpen() && !stopping() &&
                             std::chrono::steady_clock::now() < roundStart + interval());
                });
            }
            {
                const std::lock_guard lock(mutex_);
                if (read) {
                    ++snapshot_.rounds;
                    snapshot_.lastRoundSeconds = roundSeconds;
                }
            }
            publish();
            waitUntil(roundStart + interval());
        }
    }

    void stop() {
        {
            const std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
    }

    Snapshot snapshot() const {
        const std::lock_guard lock(mutex_);
        return snapshot_;
    }

private:
    std::chrono::milliseconds interval() const {
        return std::chrono::milliseconds(options_.intervalMs);
    }

    bool stopping() const {
        const std::lock_guard lock(mutex_);
        return stop_;
    }

    void waitUntil(std::chrono::steady_clock::time_point when) {
        std::unique_lock lock(mutex_);
        wake_.wait_until(lock, when, [this] { return stop_; });
    }

    // Opens the port if it is not open; a loss and a return are logged once each.
    bool ensureOpen() {
        SerialLine& line = link_.line;
        if (line.isOpen())
            return true;
        std::string problem;
        try {
            if (line.OpenPort(com_) != 0)
                line.RaisePortOpenError();
        } catch (const PortError& e) {
            problem =
                options_.port.device.empty() ? std::string(e.what()) : device_ + " nelze otevřít";
            const std::string reason = OpenFailureText(line.lastOpenFailure);
            if (!options_.port.device.empty() && !reason.empty())
                problem += " (" + reason + ")";
        }
        if (!problem.empty()) {
            if (!waiting_)
                std::cerr << "rk50-exporter: " << problem
                          << "; nový pokus každou sekundu, stanice jsou zatím dole\n";
            waiting_ = true;
            setLineOpen(false);
            return false;
        }
        if (waiting_)
            std::cerr << "rk50-exporter: " << device_ << " je zpět, čtu stanice\n";
        waiting_ = false;
        setLineOpen(true);
        return true;
    }

    void setLineOpen(bool open) {
        const std::lock_guard lock(mutex_);
        snapshot_.lineOpen = open;
    }

    // A line that fails mid-read is closed, to be opened again before the next round.
    void lineFailed() {
        std::cerr << "rk50-exporter: " << device_
                  << ": spojení ztraceno; nový pokus každou sekundu, stanice jsou zatím dole\n";
        waiting_ = true;
        link_.line.ClosePort();
        setLineOpen(false);
    }

    // Whether the address answered anything at all: a garbled reply is a station too.
    bool answers(std::uint8_t address) {
        SetDestinationAddress(link_, address);
        RequestStatus(link_);
        const ReplyVerdict v = link_.lastExchange.verdict;
        if (v == ReplyVerdict::LineFailed)
            lineFailed();
        return v != ReplyVerdict::NoReply && v != ReplyVerdict::LineFailed;
    }

    void addStation(std::uint8_t address) {
        std::vector<std::uint8_t> list = poller_.stations();
        list.push_back(address);
        std::sort(list.begin(), list.end());
        poller_.setStations(list);
        std::cerr << "rk50-exporter: stanice " << int(address) << " nalezena\n";
        publish();
    }

    // Asks the next address off the list; true when that was the last address of the bus.
    bool probeNext() {
        for (int tries = 0; tries <= kHighestStation; ++tries) {
            const auto address = static_cast<std::uint8_t>(probe_);
            probe_ = (probe_ + 1) % (kHighestStation + 1);
            if (!poller_.find(address)) {
                if (answers(address))
                    addStation(address);
                return probe_ == 0;
            }
            if (probe_ == 0)
                return true;
        }
        return true;
    }

    // Returns whether the line was read (the station may still have failed).
    bool readOne() {
        const std::optional<std::uint8_t> station = poller_.nextStation();
        const StationReading* r = poller_.readNext(link_, clock_, UnixMs());
        if (!r || !station)
            return false;
        if (r->last.verdict == ReplyVerdict::LineFailed) {
            lineFailed();
            publish();
            return false;
        }
        std::optional<Identity> identity;
        if (r->failuresInRow == 0 && !identities_.count(*station) &&
            identAttempts_[*station] < kIdentAttempts) {
            ++identAttempts_[*station];
            SetDestinationAddress(link_, *station);
            if (ReadIdentification(link_))
                identity =
                    Identity{DeviceTextToUtf8(link_.ident.deviceTypeText.data(), kIdentTextSize),
                             DeviceTextToUtf8(link_.ident.deviceVersionText.data(), kIdentTextSize),
                             firmwareId(link_.ident)};
            if (identity)
                identities_[*station] = *identity;
        }
        publish(identity ? &*station : nullptr);
        return true;
    }

    void publish(const std::uint8_t* identified = nullptr) {
        std::map<std::uint8_t, StationCounts> counts;
        for (const StationReading& r : poller_.readings())
            counts[r.address] = tap_.counts(r.address);
        const std::lock_guard lock(mutex_);
        snapshot_.readings = poller_.readings();
        snapshot_.counts = std::move(counts);
        if (identified)
            snapshot_.identities[*identified] = identities_[*identified];
    }

    Link& link_;
    const Options& options_;
    const int com_;
    const std::string device_;
    SystemClock clock_;
    Tap tap_;
    StationPoller poller_;
    std::map<std::uint8_t, Identity> identities_;
    std::array<int, 256> identAttempts_{};
    bool waiting_ = false;
    int probe_ = 0;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    Snapshot snapshot_;
};

struct Server {
    Reader* reader;
    double startTimeSeconds;
};

MHD_Result Reply(MHD_Connection* connection, unsigned status, const std::string& body,
                 const char* type, bool allowHeader = false) {
    MHD_Response* response = MHD_create_response_from_buffer(
        body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
    if (!response)
        return MHD_NO;
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, type);
    if (allowHeader)
        MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
    const MHD_Result result = MHD_queue_response(connection, status, response);
    MHD_destroy_response(response);
    return result;
}

// GET and HEAD of /metrics and of the index, nothing else: a request with a body is answered
// at once, before its body is read, and the connection is closed after the answer.
MHD_Result Answer(void* cls, MHD_Connection* connection, const char* url, const char* method,
                  const char*, const char*, std::size_t*, void**) {
    const Server& server = *static_cast<const Server*>(cls);
    constexpr const char* kText = "text/plain; charset=utf-8";
    const bool get = std::strcmp(method, MHD_HTTP_METHOD_GET) == 0;
    const bool head = std::strcmp(method, MHD_HTTP_METHOD_HEAD) == 0;
    if (!get && !head)
        return Reply(connection, MHD_HTTP_METHOD_NOT_ALLOWED, "Jen GET a HEAD.\n", kText, true);
    const char* length =
        MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
    const char* chunked =
        MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_TRANSFER_ENCODING);
    if (chunked || (length && std::strcmp(length, "0") != 0))
        return Reply(connection, MHD_HTTP_CONTENT_TOO_LARGE, "Požadavek nesmí mít tělo.\n", kText);
    if (std::strcmp(url, "/metrics") == 0) {
        Snapshot s = server.reader->snapshot();
        s.process = ReadProcessFigures(server.startTimeSeconds);
        return Reply(connection, MHD_HTTP_OK, Exposition(s),
                     "text/plain; version=0.0.4; charset=utf-8");
    }
    if (std::strcmp(url, "/") == 0)
        return Reply(connection, MHD_HTTP_OK,
                     "<!DOCTYPE html>\n<html><head><title>rk50-exporter</title></head><body>\n"
                     "<h1>rk50-exporter</h1>\n<p>VEXA 04 regulators of one RS-485 line for "
                     "Prometheus: <a href=\"/metrics\">/metrics</a></p>\n</body></html>\n",
                     "text/html; charset=utf-8");
    return Reply(connection, MHD_HTTP_NOT_FOUND, "Nenalezeno: zkuste /metrics.\n", kText);
}

// "host:port" as a URL writes it: an IPv6 address in brackets.
std::string HostPort(const std::string& host, int port) {
    const bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

// The listening socket, bound here so that an address in use is an error of its own and a
// restarted exporter binds at once (SO_REUSEADDR, never SO_REUSEPORT). -1 with a message.
int Listen(const std::string& host, int port, std::string& problem) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (const int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0) {
        problem = gai_strerror(rc);
        return -1;
    }
    int fd = -1;
    for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0)
            continue;
        const int yes = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (bind(fd, a->ai_addr, a->ai_addrlen) != 0 || listen(fd, 64) != 0) {
            problem = std::strerror(errno);
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    return fd;
}

int Main(const std::vector<std::string>& args) {
    const double startTimeSeconds = static_cast<double>(UnixMs()) / 1000.0;
    const ParseResult parsed = ParseArguments(args);
    if (!parsed.options) {
        std::cerr << "rk50-exporter: " << parsed.error << "\nNápověda: rk50-exporter --help\n";
        return kExitUsage;
    }
    const Options o = *parsed.options;
    if (o.help) {
        std::cout << UsageText();
        return kExitOk;
    }
    if (o.version) {
        std::cout << "rk50-exporter " << ProgramFileVersion() << "\n";
        return kExitOk;
    }

    // Signals are taken by the main thread alone: the threads started below inherit the mask.
    // SIGHUP ends the program as SIGTERM does, with the port closed.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // A scraper that hangs up mid-answer must not end the program.
    signal(SIGPIPE, SIG_IGN);

    SerialLine line(MakeSystemSerialBackend());
    line.baudRate = o.port.baud;
    if (o.port.device.empty()) {
        std::string problem;
        for (const auto& [n, path] : ReadUserPortMap(&problem))
            line.portMap.setDevice(n, path);
        if (!problem.empty())
            std::cerr << "rk50-exporter: " << problem << "\n";
    }
    const int com = o.port.device.empty() ? o.port.com : kFirstComPort;
    if (!o.port.device.empty())
        line.portMap.setDevice(com, o.port.device);
    const std::string device = line.portMap.deviceFor(com);

    std::string problem;
    const int listening = Listen(o.listenHost, o.listenPort, problem);
    if (listening < 0) {
        std::cerr << "rk50-exporter: nelze naslouchat na " << HostPort(o.listenHost, o.listenPort)
                  << " (" << problem << ")\n";
        return kExitFailed;
    }
    if (const std::string note = NetworkLineNote(device); !note.empty())
        std::cerr << "rk50-exporter: " << note << "\n";

    Link link(line);
    Reader reader(link, o, com, device);
    Server server{&reader, startTimeSeconds};
    // No error log: a client could fill the journal with one line for each request refused.
    MHD_Daemon* daemon = MHD_start_daemon(
        MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL, 0, nullptr, nullptr, &Answer, &server,
        MHD_OPTION_LISTEN_SOCKET, listening, MHD_OPTION_CONNECTION_LIMIT, kMaxConnections,
        MHD_OPTION_PER_IP_CONNECTION_LIMIT, kMaxConnectionsPerClient, MHD_OPTION_CONNECTION_TIMEOUT,
        kIdleTimeoutSeconds, MHD_OPTION_CONNECTION_MEMORY_LIMIT, kConnectionMemory, MHD_OPTION_END);
    if (!daemon) {
        std::cerr << "rk50-exporter: server HTTP nelze spustit\n";
        return kExitFailed;
    }
    // Whatever else ends the reader ends the program with status 1, for the service to
    // restart it.
    std::atomic<bool> readerFailed = false;
    std::thread line_reader([&reader, &readerFailed] {
        try {
            reader.run();
        } catch (const std::exception& e) {
            std::cerr << "rk50-exporter: " << e.what() << "\n";
            readerFailed = true;
            kill(getpid(), SIGTERM);
        }
    });
    std::cerr << "rk50-exporter: " << device << " při " << o.port.baud
              << " Bd, odpovídám na http://" << HostPort(o.listenHost, o.listenPort)
              << "/metrics\n";

    int sig = 0;
    sigwait(&signals, &sig);
    reader.stop();
    line_reader.join();
    MHD_stop_daemon(daemon); // closes the listening socket too
    line.ClosePort();
    std::cerr << "rk50-exporter: "
              << (sig == SIGINT   ? "SIGINT"
                  : sig == SIGHUP ? "SIGHUP"
                                  : "SIGTERM")
              << ", port uzavřen\n";
    return readerFailed ? kExitFailed : kExitOk;
}

} // namespace

int main(int argc, char** argv) {
    try {
        return Main(rk50::ProgramArguments(argc, argv));
    } catch (const std::exception& e) {
        std::cerr << "rk50-exporter: " << e.what() << "\n";
        return kExitFailed;
    }
}
