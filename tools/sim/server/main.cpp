// vexa04-sim: simulated VEXA 04 regulators answering on a pseudo-terminal, so that the tool
// and its tests can talk to "a regulator" on a machine without serial hardware.
#include "buslink/link.h"
#include "buslink/posix_termios2.h"
#include "buslink/traffic.h"
#include "model/bus.h"
#include "model/config.h"
#include "text/numfmt.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <iostream>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* kUsage =
    R"(Usage: vexa04-sim [OPTIONS]
Serves simulated VEXA 04 regulators on a pseudo-terminal. Prints the terminal's path on
standard output (one line) and answers until SIGINT or SIGTERM.

Options:
  --station DESC      add a station (repeatable); DESC is
                        ADDR[:firmware=TEXT][:ident=full|fallback][:fault=LIST]
                            [:gapms=MS][:history=on|off][:pv=NUMBER][:type=TEXT]
                            [:version=TEXT][:plant=C:GAIN,TAU,DEAD[,NOISE]]
                      ADDR 0..127; LIST comma-separated of silent, wrongaddr, badcrc,
                      truncated, gap, extra, refuse, babble, none; gapms is the gap
                      fault's pause (default 400); pv holds the measured value of every
                      circuit at NUMBER; plant sets the process behind circuit C (1..4,
                      repeatable): GAIN units at 100 % output, lag TAU s, dead time DEAD s,
                      measurement noise NOISE (standard deviation)
  --config FILE       station descriptions from FILE, one DESC a line ('#' comments)
                      (without --station and --config: one station at address 0)
  --link PATH         create a symbolic link PATH to the terminal (removed on exit;
                      an old link there is replaced, any other file is not)
  --baud RATE         wire time at RATE whatever the client sets on the line
  --no-wire-time      replies come at once after the turnaround
  --turnaround-us N   pause before a reply, microseconds (default 1000)
  --seconds N         exit after N seconds (up to 1000000000)
  --speed N           control loops, processes and the record run N times faster
                      (1..1000, default 1); the wire timing does not change
  --commands          read commands on standard input, one a line:
                        fault ADDR LIST    set a station's faults (LIST as above)
                        quit               exit
  --verbose           log every telegram and reply on standard error
  --help              show this text
)";

// Set only by OnSignal and by a 'quit' command; the main loop tests it once per pass. A signal
// also interrupts ppoll with EINTR, so the loop sees the flag without waiting out its timeout.
volatile std::sig_atomic_t gStop = 0;

// Only stores the flag, which is all a handler may safely do. Removing the link and closing the
// terminal happen after the loop in main.
void OnSignal(int) {
    gStop = 1;
}

// The monotonic clock does not jump when the wall clock is set, so the byte schedule and the
// babble check keep their spacing. Example: tv_sec 5 and tv_nsec 2'500'000 give 5'002'500 µs.
std::int64_t MonotonicUs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
}

// `out` is written only when the text parses within lo..hi. On failure the caller's value stays as
// it was and the caller reports the usage error.
bool ParseInt(std::string_view s, long long lo, long long hi, long long& out) {
    const std::optional<long long> v = rk50::ParseBoundedInteger(s, lo, hi);
    if (v)
        out = *v;
    return v.has_value();
}

// ParseArgs fills this. main then sets requestWireTime and wholeParts in `bus` itself before the
// options reach SimulatedBus, so no command-line option can change those two.
struct Options {
    std::vector<vexa04::StationConfig> stations;
    std::string link;
    // 0 means no forced rate: every read asks the terminal for the rate the client set, with 9600
    // when that fails.
    std::int32_t forcedBaud = 0;
    vexa04::BusOptions bus;
    double seconds = 0; // 0: until a signal
    bool commands = false;
    bool verbose = false;
};

// Status 2 marks a usage error. main returns 1 when the terminal or link cannot be set up, and
// --help returns 0.
int UsageError(const std::string& message) {
    std::cerr << "vexa04-sim: " << message << "\nTry 'vexa04-sim --help'.\n";
    return 2;
}

// Returns -1 to go on, or the exit status.
int ParseArgs(int argc, char** argv, Options& o) {
    // Once --station or --config has appeared, the default station at address 0 is not added at
    // the end.
    bool stationsGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        // Takes the next argument as the option's value and advances i past it, so the outer loop
        // does not read it as an option. Returns false when the option is the last argument.
        auto value = [&](std::string_view& v) {
            if (i + 1 >= argc)
                return false;
            v = argv[++i];
            return true;
        };
        std::string_view v;
        std::string error;
        long long n = 0;
        // Returns at once, so options after --help are neither checked nor reported.
        if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            return 0;
        } else if (a == "--station") {
            vexa04::StationConfig c;
            if (!value(v))
                return UsageError("--station needs a value");
            if (!vexa04::ParseStationDescription(v, c, error))
                return UsageError(error);
            o.stations.push_back(std::move(c));
            stationsGiven = true;
        } else if (a == "--config") {
            if (!value(v))
                return UsageError("--config needs a file");
            // Both --station and --config add to the same o.stations list, and the address check
            // at the end covers the stations from both.
            if (!vexa04::LoadStationFile(std::string(v), o.stations, error))
                return UsageError(error);
            stationsGiven = true;
        } else if (a == "--link") {
            if (!value(v) || v.empty())
                return UsageError("--link needs a path");
            o.link = v;
        } else if (a == "--baud") {
            if (!value(v) || !ParseInt(v, 1, 10'000'000, n))
                return UsageError("--baud needs a rate of 1..10000000");
            o.forcedBaud = static_cast<std::int32_t>(n);
        } else if (a == "--no-wire-time") {
            o.bus.wireTime = false;
        } else if (a == "--turnaround-us") {
            if (!value(v) || !ParseInt(v, 0, 10'000'000, n))
                return UsageError("--turnaround-us needs 0..10000000");
            o.bus.turnaroundUs = n;
        } else if (a == "--seconds") {
            if (!value(v))
                return UsageError("--seconds needs a number");
            char* end = nullptr;
            const std::string s(v);
            // strtod accepts fractions: --seconds 2.5 puts the end 2'500'000 µs after the start.
            // The conditions are written as negated comparisons so that a NaN, which fails every
            // comparison, is rejected too. The empty-string test is needed because strtod on ""
            // leaves `end` at a '\0'.
            o.seconds = std::strtod(s.c_str(), &end);
            // Bounded so that the end time stays a number of microseconds.
            if (s.empty() || *end != '\0' || !(o.seconds > 0) || !(o.seconds <= 1e9))
                return UsageError("--seconds needs a positive number up to 1000000000");
        } else if (a == "--speed") {
            if (!value(v) || !ParseInt(v, 1, 1000, n))
                return UsageError("--speed needs 1..1000");
            o.bus.speed = static_cast<int>(n);
        } else if (a == "--commands") {
            o.commands = true;
        } else if (a == "--verbose" || a == "-v") {
            o.verbose = true;
        } else {
            return UsageError("unknown option '" + std::string(a) + "'");
        }
    }
    // A default-constructed StationConfig: address 0, firmware "LX-T-40-03", full identification,
    // history on and no faults.
    if (!stationsGiven)
        o.stations.emplace_back();
    // Runs for the default station too. It catches the same address given twice, whether by
    // --station, by a file, or by both.
    if (std::string error; !vexa04::CheckDistinctAddresses(o.stations, error))
        return UsageError(error);
    // -1 tells main to continue; any value of 0 or more is the exit status.
    return -1;
}

// One command line from standard input. Returns false on "quit".
bool RunCommand(const std::string& line, vexa04::SimulatedBus& bus) {
    // Splits on spaces, tabs and CR, so a line ending in CRLF gives the same words as one ending
    // in LF.
    std::vector<std::string> words;
    std::size_t from = 0;
    while (from < line.size()) {
        const std::size_t start = line.find_first_not_of(" \t\r", from);
        if (start == std::string::npos)
            break;
        const std::size_t end = line.find_first_of(" \t\r", start);
        // When no separator follows, the word runs to the end of the line; substr with npos takes
        // all of it.
        words.push_back(line.substr(start, end == std::string::npos ? end : end - start));
        from = end == std::string::npos ? line.size() : end;
    }
    if (words.empty())
        return true;
    if (words[0] == "quit")
        return false;
    long long addr = 0;
    // Needs exactly three words and an address of 0..127. Anything else, such as "fault 200 gap"
    // or "fault 5", falls through to the help message below.
    if (words[0] == "fault" && words.size() == 3 && ParseInt(words[1], 0, 127, addr)) {
        vexa04::Vexa04Station* s = bus.station(static_cast<std::uint8_t>(addr));
        vexa04::StationFaults f;
        std::string error;
        if (!s)
            std::cerr << "vexa04-sim: no station at " << addr << '\n';
        else if (!vexa04::ParseFaultList(words[2], f, error))
            std::cerr << "vexa04-sim: " << error << '\n';
        else {
            // The new set replaces the old one whole. "fault 5 gap" therefore clears every other
            // fault station 5 had.
            s->faults() = f;
            std::cerr << "vexa04-sim: station " << addr << " faults " << vexa04::FaultNames(f)
                      << '\n';
        }
        return true;
    }
    std::cerr << "vexa04-sim: commands are 'fault ADDR LIST' and 'quit'\n";
    return true;
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    if (const int rc = ParseArgs(argc, argv, o); rc >= 0)
        return rc;

    // The master end is the simulator's side. Clients open the slave path printed below.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        std::cerr << "vexa04-sim: no pseudo-terminal: " << std::strerror(errno) << '\n';
        return 1;
    }
    const char* name = ptsname(master);
    if (!name) {
        std::cerr << "vexa04-sim: no pseudo-terminal name: " << std::strerror(errno) << '\n';
        return 1;
    }
    // Copied at once, because ptsname returns a static buffer that a later call may overwrite.
    const std::string slavePath = name;
    // Keep one end of the terminal open ourselves: a client that closes and reopens the port
    // for every exchange then never leaves the master hung up.
    const int slaveKeep = open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slaveKeep < 0) {
        std::cerr << "vexa04-sim: " << slavePath << ": " << std::strerror(errno) << '\n';
        return 1;
    }
    rk50::posixtty::Framing raw; // 9600 8E1 until the client sets its own
    // Set on the slave end the simulator holds, so the terminal already has a framing before any
    // client opens it.
    rk50::posixtty::ApplyRaw(slaveKeep, raw);
    // Non-blocking, so a read after POLLIN and the writes of due bytes never stall the loop. When
    // the terminal's queue is full, a write fails and the remaining bytes are dropped.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    // Keeps the master from being inherited across exec.
    fcntl(master, F_SETFD, FD_CLOEXEC);

    if (!o.link.empty()) {
        // A link left behind by an earlier run is replaced; anything else there is kept.
        struct stat st {};
        // lstat looks at the link itself, so an old link is recognised even when its target is
        // gone. A regular file at the path makes symlink fail, and the simulator exits with status
        // 1.
        if (lstat(o.link.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            unlink(o.link.c_str());
        if (symlink(slavePath.c_str(), o.link.c_str()) != 0) {
            std::cerr << "vexa04-sim: cannot create link " << o.link << ": " << std::strerror(errno)
                      << '\n';
            return 1;
        }
    }

    // sa_flags stays 0, so there is no SA_RESTART: a signal interrupts ppoll, and the loop sees
    // gStop at once.
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // With SIGPIPE ignored, a closed pipe makes a write fail with an error instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);

    // The terminal hands over a request at once: it takes no time on the line; what is written
    // to it arrives at once too.
    o.bus.requestWireTime = false;
    o.bus.wholeParts = true;
    vexa04::SimulatedBus bus(o.bus);
    for (const auto& c : o.stations)
        bus.addStation(c);
    const std::int64_t startUs = MonotonicUs();
    // Passes the start time to the bus, and so to the stations' simulated time, before any request
    // arrives.
    bus.advanceTo(startUs);

    // std::endl flushes, so a parent process reading standard output gets the path before the
    // first request can be sent.
    std::cout << slavePath << std::endl;
    if (o.verbose) {
        for (std::size_t i = 0; i < bus.stationCount(); ++i) {
            const auto& s = bus.stationAt(i);
            std::cerr << "vexa04-sim: station " << int{s.address()} << " firmware " << s.firmware()
                      << " ident "
                      << (s.identMode() == vexa04::IdentMode::Full ? "full" : "fallback")
                      << " faults " << vexa04::FaultNames(s.faults()) << '\n';
        }
    }

    // Example: --seconds 2.5 gives startUs + 2'500'000. Without --seconds, INT64_MAX is never
    // reached. The bound of 1e9 s keeps the product at 1e15 µs, well inside int64.
    const std::int64_t endUs =
        o.seconds > 0 ? startUs + static_cast<std::int64_t>(o.seconds * 1e6) : INT64_MAX;
    // Reply bytes waiting for their send time, kept sorted by atUs so the front is always the next
    // one due.
    std::deque<rk50::TimedByte> out;
    std::vector<rk50::TimedByte> reply;
    std::string commandLine;
    bool stdinOpen = o.commands;
    std::uint8_t buf[4096];
    // The rate of the most recent request. It sets the quiet time that the babble check below
    // uses.
    std::int32_t lineBaud = o.forcedBaud != 0 ? o.forcedBaud : 9600;
    std::int64_t lastWriteUs = 0; // when bytes last went out
    bool owing = false;           // replies are queued that have not all gone out

    while (!gStop) {
        std::int64_t now = MonotonicUs();
        if (now >= endUs)
            break;
        // The sleep is capped at one second so the end time and the flag are checked regularly. It
        // is shortened to the next due byte: a byte due in 300 µs makes ppoll wake in 300 µs.
        std::int64_t waitUs = std::min<std::int64_t>(endUs - now, 1'000'000);
        if (!out.empty())
            waitUs = std::min(waitUs, std::max<std::int64_t>(0, out.front().atUs - now));

        // With stdinOpen false, ppoll gets a count of 1 and fds[1] is not watched at all.
        pollfd fds[2] = {{master, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        // Example: 1'500'000 µs becomes 1 s and 500'000'000 ns.
        const timespec ts{static_cast<time_t>(waitUs / 1'000'000),
                          static_cast<long>((waitUs % 1'000'000) * 1000)};
        const int ready = ppoll(fds, stdinOpen ? 2 : 1, &ts, nullptr);
        // An EINTR leaves ready negative. Both read branches then skip, because they need ready >
        // 0, and the flag is checked at the top of the loop.
        if (ready < 0 && errno != EINTR) {
            std::cerr << "vexa04-sim: poll: " << std::strerror(errno) << '\n';
            break;
        }
        now = MonotonicUs();

        // A babbling station talks without a pause. Woken too late to keep it so, the
        // simulator has let the line fall quiet for the PC's quiet time, and the PC may have
        // taken the line: the babble ended where it really stopped.
        if (!out.empty() && lastWriteUs != 0) {
            // Case traced: with the last write at T and a quiet time Q, the loop woke at T+Q or
            // later, yet the front byte was due before T+Q. The line has been silent for the PC's
            // quiet time, so the rest of the babble is removed.
            const std::int64_t quietUs = rk50::SyncTimeUs(lineBaud);
            const std::int64_t next = out.front().atUs;
            if (now >= lastWriteUs + quietUs && next < lastWriteUs + quietUs) {
                // A negative return means nothing to drop. Otherwise every queued byte timed from
                // `next` through `end`, both included, is erased.
                const std::int64_t end = bus.stopBabble(next, lastWriteUs);
                if (end >= 0) {
                    std::erase_if(out,
                                  [&](const auto& b) { return b.atUs >= next && b.atUs <= end; });
                    if (o.verbose)
                        std::cerr << "vexa04-sim: babble stopped, " << (now - lastWriteUs) / 1000
                                  << " ms late\n";
                }
            }
        }

        if (ready > 0 && (fds[0].revents & POLLIN)) {
            // One read may hold a whole telegram, part of one, or more. It is handed to the bus as
            // it is, stamped with the time it arrived.
            const ssize_t n = read(master, buf, sizeof buf);
            if (n > 0) {
                std::int32_t baud = o.forcedBaud;
                if (baud == 0) {
                    rk50::posixtty::Framing f;
                    // Read afresh on every request, so a rate the client changes takes effect with
                    // its next telegram.
                    baud = rk50::posixtty::ReadFraming(master, f) == 0 ? f.baudRate : 9600;
                }
                lineBaud = baud;
                // Bytes due before this request that did not go out in time never reached the
                // PC: it spoke on a line it heard quiet. Sent now, they would only land in the
                // reply it waits for.
                const auto late = std::find_if(out.begin(), out.end(),
                                               [now](const auto& b) { return b.atUs >= now; });
                if (late != out.begin()) {
                    if (o.verbose)
                        std::cerr << "vexa04-sim: " << (late - out.begin())
                                  << " bytes not sent in time dropped\n";
                    out.erase(out.begin(), late);
                }
                reply.clear();
                // The bus fills `reply` with bytes that already carry their send times.
                bus.receive(buf, static_cast<std::size_t>(n), now, baud, reply);
                if (o.verbose) {
                    // The same decoder as the program's traffic view. A read may hold part of
                    // a telegram only; it is then shown as incomplete.
                    const std::span<const std::uint8_t> got(buf, static_cast<std::size_t>(n));
                    std::cerr << "vexa04-sim: <- " << rk50::HexBytes(got) << "  (" << baud
                              << " Bd) | " << rk50::DescribeRequest(got, '.') << "\n";
                    std::vector<std::uint8_t> bytes;
                    for (const auto& b : reply)
                        bytes.push_back(b.value);
                    if (!bytes.empty())
                        std::cerr << "vexa04-sim: -> " << rk50::HexBytes(bytes) << " | "
                                  << rk50::DescribeReply(bytes, got, '.') << '\n';
                }
                // The tail of a gap reply may still be due after this reply.
                out.insert(out.end(), reply.begin(), reply.end());
                owing = owing || !reply.empty();
                std::stable_sort(out.begin(), out.end(),
                                 [](const auto& a, const auto& b) { return a.atUs < b.atUs; });
            }
        } else if (ready > 0 && (fds[0].revents & (POLLHUP | POLLERR))) {
            // Should not happen while we hold the terminal open; never spin on it.
            usleep(10'000);
        }

        // POLLHUP is included so that end of file on standard input is read as 0 bytes. Polling
        // standard input then stops, instead of waking ppoll on every pass.
        if (stdinOpen && ready > 0 && (fds[1].revents & (POLLIN | POLLHUP))) {
            const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
            if (n <= 0) {
                stdinOpen = false;
            } else {
                // A partial line waits in commandLine until its newline arrives. A last line
                // without a newline is never run.
                commandLine.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
                std::size_t eol;
                while ((eol = commandLine.find('\n')) != std::string::npos) {
                    const std::string line = commandLine.substr(0, eol);
                    commandLine.erase(0, eol + 1);
                    // Later lines from the same read still run. The loop ends when it next checks
                    // gStop.
                    if (!RunCommand(line, bus))
                        gStop = 1;
                }
            }
        }

        // Bytes that are due go out now, in one write where several are.
        now = MonotonicUs();
        std::vector<std::uint8_t> due;
        // Because the queue is sorted, stopping at the first byte not yet due leaves only future
        // bytes.
        while (!out.empty() && out.front().atUs <= now) {
            due.push_back(out.front().value);
            out.pop_front();
        }
        std::size_t done = 0;
        while (done < due.size()) {
            // Loops on partial writes until all due bytes are out, or the queue is full.
            const ssize_t w = write(master, due.data() + done, due.size() - done);
            if (w > 0) {
                done += static_cast<std::size_t>(w);
            } else if (w < 0 && errno == EINTR) {
                continue;
            } else {
                break; // the terminal's queue is full: nobody reads; drop the rest
            }
        }
        // Taken after the write. It stays 0 until the first bytes go out, and the babble check
        // skips while it is 0.
        if (!due.empty())
            lastWriteUs = MonotonicUs();
        // Tests wait for this before they take the line again.
        if (owing && out.empty()) {
            // Cleared only once the queue is empty, so "all sent" is logged once for each batch of
            // replies, even when it takes several writes.
            owing = false;
            if (o.verbose)
                std::cerr << "vexa04-sim: all sent\n";
        }
    }

    // Reached however the loop ends: a signal, quit, --seconds, or a poll error.
    if (!o.link.empty())
        unlink(o.link.c_str());
    // Until this close, the slave end stays open on the simulator's side, so a client can close
    // and reopen the port between exchanges without hanging up the master.
    close(slaveKeep);
    close(master);
    return 0;
}
