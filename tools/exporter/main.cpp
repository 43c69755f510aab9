// rk50-exporter entry: opens the port once and keeps it, reads the stations in turn on one
// thread, answers scrapes from the last snapshot on the HTTP server's threads, and ends at
// SIGTERM or SIGINT with the port closed.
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

#include <httplib.h>

#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <thread>

namespace {

using namespace rk50;
using namespace rk50::exporter;

constexpr int kIdentAttempts = 3;

std::int64_t UnixMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The one thread that touches the line, and what it shares with the scrapes.
class Reader {
public:
    Reader(Link& link, const Options& o, int com)
        : link_(link), options_(o), com_(com), tap_(clock_) {
        link_.observer = &tap_;
        snapshot_.baud = o.baud;
    }
    ~Reader() { link_.observer = nullptr; }

    void run() {
        std::vector<std::uint8_t> stations = options_.stations;
        if (options_.scan)
            stations = scan();
        poller_.setStations(stations);
        publish();
        while (!stopping()) {
            const auto roundStart = std::chrono::steady_clock::now();
            for (std::size_t i = 0; i < stations.size() && !stopping(); ++i)
                readOne();
            {
                const std::lock_guard lock(mutex_);
                ++snapshot_.rounds;
            }
            std::unique_lock lock(mutex_);
            wake_.wait_until(lock, roundStart + std::chrono::milliseconds(options_.intervalMs),
                             [this] { return stop_; });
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
    bool stopping() const {
        const std::lock_guard lock(mutex_);
        return stop_;
    }

    std::vector<std::uint8_t> scan() {
        std::vector<std::uint8_t> found;
        for (int a = 0; a <= kHighestStation && !stopping(); ++a) {
            SetDestinationAddress(link_, static_cast<std::uint8_t>(a));
            if (RequestStatus(link_))
                found.push_back(static_cast<std::uint8_t>(a));
        }
        std::cerr << "rk50-exporter: stations found: "
                  << (found.empty() ? std::string("none") : FormatStationList(found)) << "\n";
        return found;
    }

    void readOne() {
        SerialLine& line = link_.line;
        // A device that went away is opened again before the next read, quietly until it is back.
        if (!line.isOpen()) {
            bool opened = false;
            try {
                opened = line.OpenPort(com_) == 0;
            } catch (const PortError&) {
                opened = false;
            }
            if (!opened) {
                std::unique_lock lock(mutex_);
                wake_.wait_for(lock, std::chrono::seconds(1), [this] { return stop_; });
                return;
            }
        }
        const std::optional<std::uint8_t> station = poller_.nextStation();
        const StationReading* r = poller_.readNext(link_, clock_, UnixMs());
        if (!r || !station)
            return;
        if (r->last.verdict == ReplyVerdict::LineFailed) {
            if (!lineFailed_)
                std::cerr << "rk50-exporter: the serial device is gone; opening it again\n";
            lineFailed_ = true;
            line.ClosePort();
        } else {
            lineFailed_ = false;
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
    SystemClock clock_;
    Tap tap_;
    StationPoller poller_;
    std::map<std::uint8_t, Identity> identities_;
    std::array<int, 256> identAttempts_{};
    bool lineFailed_ = false;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    Snapshot snapshot_;
};

int Main(const std::vector<std::string>& args) {
    const ParseResult parsed = ParseArguments(args);
    if (!parsed.options) {
        std::cerr << "rk50-exporter: " << parsed.error << "\nTry 'rk50-exporter --help'.\n";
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
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // A scraper that hangs up mid-answer must not end the program.
    signal(SIGPIPE, SIG_IGN);

    SerialLine line(MakeSystemSerialBackend());
    line.baudRate = o.baud;
    if (o.device.empty()) {
        std::string problem;
        for (const auto& [n, path] : ReadUserPortMap(&problem))
            line.portMap.setDevice(n, path);
        if (!problem.empty())
            std::cerr << "rk50-exporter: " << problem << "\n";
    }
    const int com = o.device.empty() ? o.com : 1;
    if (!o.device.empty())
        line.portMap.setDevice(com, o.device);
    const std::string device = line.portMap.deviceFor(com);
    try {
        if (line.OpenPort(com) != 0)
            line.RaisePortOpenError();
    } catch (const PortError& e) {
        const std::string text = e.what();
        std::cerr << "rk50-exporter: " << text;
        if (text.find(device) == std::string::npos)
            std::cerr << " (" << device << ")";
        std::cerr << "\n";
        return kExitUsage;
    }
    if (const std::string note = NetworkLineNote(device); !note.empty())
        std::cerr << "rk50-exporter: " << note << "\n";

    Link link(line);
    Reader reader(link, o, com);

    httplib::Server server;
    server.Get("/metrics", [&reader](const httplib::Request&, httplib::Response& res) {
        res.set_content(Exposition(reader.snapshot()), "text/plain; version=0.0.4; charset=utf-8");
    });
    server.Get("/", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<!DOCTYPE html>\n<html><head><title>rk50-exporter</title></head><body>\n"
                        "<h1>rk50-exporter</h1>\n<p>VEXA 04 regulators of one RS-485 line for "
                        "Prometheus: <a href=\"/metrics\">/metrics</a></p>\n</body></html>\n",
                        "text/html; charset=utf-8");
    });
    // SO_REUSEADDR lets a restarted exporter bind at once; the library's SO_REUSEPORT would
    // also let a second one share a port in use, which must be an error instead.
    server.set_socket_options([](int sock) {
        const int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    if (!server.bind_to_port(o.listenHost, o.listenPort)) {
        std::cerr << "rk50-exporter: cannot listen on " << o.listenHost << ":" << o.listenPort
                  << " (the address is in use or not on this machine)\n";
        line.ClosePort();
        return kExitUsage;
    }
    std::thread http([&server] { server.listen_after_bind(); });
    // A signal before the server runs must still stop it.
    for (int i = 0; i < 1000 && !server.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::thread line_reader([&reader] {
        try {
            reader.run();
        } catch (const std::exception& e) {
            std::cerr << "rk50-exporter: " << e.what() << "\n";
            kill(getpid(), SIGTERM);
        }
    });
    std::cerr << "rk50-exporter: " << device << " at " << o.baud << " Bd, serving http://"
              << o.listenHost << ":" << o.listenPort << "/metrics\n";

    int sig = 0;
    sigwait(&signals, &sig);
    reader.stop();
    server.stop();
    line_reader.join();
    http.join();
    line.ClosePort();
    std::cerr << "rk50-exporter: " << (sig == SIGINT ? "SIGINT" : "SIGTERM") << ", port closed\n";
    return kExitOk;
}

} // namespace

int main(int argc, char** argv) {
    try {
        return Main(rk50::ProgramArguments(argc, argv));
    } catch (const std::exception& e) {
        std::cerr << "rk50-exporter: " << e.what() << "\n";
        return kExitUsage;
    }
}
