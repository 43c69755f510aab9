#pragma once
// rk50-exporter: the measurements of a line of regulators for Prometheus. Options, the tap that
// counts exchanges, the snapshot a scrape is answered from and its text exposition live here,
// so that they can be driven without a process; main.cpp wires them to a port, a reader thread
// and the HTTP server.
#include "buslink/clock.h"
#include "buslink/link.h"
#include "buslink/traffic.h"
#include "buslink/traffic_log.h"
#include "regulator/station_poller.h"
#include "system/port_options.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace rk50::exporter {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1; // the listen address is in use or not here, another error
constexpr int kExitUsage = 2;  // bad options only: a missing or busy device is waited for

// The default listen port: outside 9100-9999, which the exporters' port list has given out.
constexpr int kDefaultListenPort = 10485;

struct Options {
    PortOptions port;                   // --device PATH | --com N, --baud RATE
    std::vector<std::uint8_t> stations; // --stations LIST
    bool scan = false; // --scan: every address that answers anything, found at start and after
    std::int64_t intervalMs = 1000; // --interval SECONDS: one round of the list at most this often
    // --down-after N: failed reads in a row from which a station is down; before that its
    // series keep the last good values. The main window's error state comes at the same count.
    std::uint32_t downAfter = kFailuresForErrorState;
    std::string listenHost = "127.0.0.1";
    int listenPort = kDefaultListenPort;
    bool help = false;
    bool version = false;
};

struct ParseResult {
    std::optional<Options> options; // empty on a usage error
    std::string error;
};
// The arguments after the program's name.
ParseResult ParseArguments(const std::vector<std::string>& args);
std::string UsageText();

// Upper bounds of the response time histogram, seconds: a reply at 115200 Bd takes a few
// milliseconds, at 9600 Bd some 60, a slow line or a slow regulator up to the time-out.
constexpr std::array<double, 10> kResponseBuckets = {0.005, 0.01, 0.02, 0.035, 0.05,
                                                     0.075, 0.1,  0.2,  0.35,  0.6};

struct StationCounts {
    std::array<std::uint64_t, kVerdictCount> verdicts{};
    std::array<std::uint64_t, kResponseBuckets.size()> buckets{}; // not cumulative
    std::uint64_t responses = 0;
    double responseSumSeconds = 0;
};

// Watches the link on the reader thread: the traffic log's counts by verdict, and the response
// time of every accepted reply into a histogram.
class Tap final : public LinkObserver {
public:
    explicit Tap(Clock& clock) : log_(clock, 16) {}
    void requestSent(std::span<const std::uint8_t> telegram, bool written) override;
    void replyJudged(std::span<const std::uint8_t> reply, const ExchangeResult& result) override;
    StationCounts counts(std::uint8_t station) const;

private:
    TrafficLog log_;
    std::array<std::array<std::uint64_t, kResponseBuckets.size()>, 256> buckets_{};
    std::array<std::uint64_t, 256> responses_{};
    std::array<double, 256> sums_{};
};

// What a regulator says it is, as the info metric carries it (UTF-8).
struct Identity {
    std::string type;
    std::string version;
    std::string firmware;
};

// The exporter's own process, as every exporter shows it.
struct ProcessFigures {
    double cpuSeconds = 0;
    double residentBytes = 0;
    double virtualBytes = 0;
    double openFds = 0;
    double maxFds = 0;
    double startTimeSeconds = 0; // Unix time
};
// From /proc/self; the start time is the caller's. Empty when /proc cannot be read.
std::optional<ProcessFigures> ReadProcessFigures(double startTimeSeconds);
// The figures of a /proc/PID/stat line: user and system time in clock ticks, virtual and
// resident size (the latter in pages). Empty for a line that is no such record.
struct StatFigures {
    std::uint64_t cpuTicks = 0;
    std::uint64_t virtualBytes = 0;
    std::uint64_t residentPages = 0;
};
std::optional<StatFigures> ParseProcStat(std::string_view line);

// Everything a scrape answers with; the reader thread replaces it after each exchange.
struct Snapshot {
    std::vector<StationReading> readings;
    std::map<std::uint8_t, StationCounts> counts;
    std::map<std::uint8_t, Identity> identities;
    std::int32_t baud = 0;
    std::uint32_t downAfter = kFailuresForErrorState;
    bool lineOpen = false;       // the serial device is open
    std::uint64_t rounds = 0;    // rounds that read the line
    double lastRoundSeconds = 0; // how long the last such round took
    std::string version;         // the exporter's
    std::optional<ProcessFigures> process;
};

// Whether the station counts as up: it has answered, the line is open and fewer than
// `downAfter` reads in a row have failed since.
bool StationUp(const StationReading& r, const Snapshot& s);

// The Prometheus text exposition (version 0.0.4) of the snapshot; the readings' wall times
// are Unix time in milliseconds. Measured values and setpoints are single precision and
// print as the shortest text that reads back as the same value.
std::string Exposition(const Snapshot& snapshot);

// A label value as the exposition writes it: backslash, double quote and line end escaped.
std::string LabelValue(std::string_view text);

} // namespace rk50::exporter
