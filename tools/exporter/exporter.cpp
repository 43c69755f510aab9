#include "exporter.h"

#include "system/port_options.h"
#include "text/numfmt.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string_view>

namespace rk50::exporter {

namespace {

// Seconds with at most three decimals, 0.1 .. 3600.
std::optional<std::int64_t> IntervalMs(std::string_view s) {
    const std::size_t dot = s.find('.');
    const std::optional<long long> whole = ParseBoundedInteger(s.substr(0, dot), 0, 3600);
    if (!whole)
        return std::nullopt;
    long long ms = *whole * 1000;
    if (dot != std::string_view::npos) {
        std::string_view frac = s.substr(dot + 1);
        if (frac.empty() || frac.size() > 3)
            return std::nullopt;
        const std::optional<long long> f = ParseBoundedInteger(frac, 0, 999);
        if (!f || frac.find_first_not_of("0123456789") != std::string_view::npos)
            return std::nullopt;
        long long scaled = *f;
        for (std::size_t i = frac.size(); i < 3; ++i)
            scaled *= 10;
        ms += scaled;
    }
    if (ms < 100 || ms > 3'600'000)
        return std::nullopt;
    return ms;
}

// "HOST:PORT", "[V6]:PORT" or ":PORT" (every address).
bool ParseListen(std::string_view s, Options& o) {
    const std::size_t colon = s.rfind(':');
    if (colon == std::string_view::npos)
        return false;
    std::string_view host = s.substr(0, colon);
    const std::optional<long long> port = ParseBoundedInteger(s.substr(colon + 1), 1, 65535);
    if (!port)
        return false;
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    if (host.find_first_of(" \t[]") != std::string_view::npos)
        return false;
    o.listenHost = host.empty() ? "0.0.0.0" : std::string(host);
    o.listenPort = static_cast<int>(*port);
    return true;
}

void AppendNumber(std::string& out, double v) {
    if (std::isnan(v)) {
        out += "NaN";
        return;
    }
    if (std::isinf(v)) {
        out += v > 0 ? "+Inf" : "-Inf";
        return;
    }
    char buf[32];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, ec == std::errc{} ? end : buf);
}

// Single precision, shortest: a measured 120.4 prints as 120.4, not as its double 120.40000152...
void AppendFloat(std::string& out, float v) {
    if (!std::isfinite(v)) {
        AppendNumber(out, v);
        return;
    }
    char buf[32];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, ec == std::errc{} ? end : buf);
}

void Header(std::string& out, const char* name, const char* type, const char* help) {
    out += "# HELP ";
    out += name;
    out += ' ';
    out += help;
    out += "\n# TYPE ";
    out += name;
    out += ' ';
    out += type;
    out += '\n';
}

void SampleName(std::string& out, std::string_view name, std::string_view labels) {
    out += name;
    if (!labels.empty()) {
        out += '{';
        out += labels;
        out += '}';
    }
    out += ' ';
}

void Sample(std::string& out, std::string_view name, std::string_view labels, double value) {
    SampleName(out, name, labels);
    AppendNumber(out, value);
    out += '\n';
}

void Sample(std::string& out, std::string_view name, std::string_view labels, float value) {
    SampleName(out, name, labels);
    AppendFloat(out, value);
    out += '\n';
}

std::string StationLabel(std::uint8_t station) {
    return "station=\"" + std::to_string(station) + "\"";
}

// Verdict names as labels: lower case, words joined by '_'.
constexpr std::array<const char*, kVerdictCount> kVerdictLabels = {
    "accepted",  "no_reply",      "cut",      "length",  "addresses",
    "delimiter", "function_code", "checksum", "refused", "line_failed"};

} // namespace

ParseResult ParseArguments(const std::vector<std::string>& args) {
    ParseResult r;
    Options o;
    bool haveStations = false;
    const auto fail = [&r](std::string text) {
        r.error = std::move(text);
        return r;
    };
    for (std::size_t i = 0; i < args.size();) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            o.help = true;
            ++i;
            continue;
        }
        if (arg == "--version") {
            o.version = true;
            ++i;
            continue;
        }
        if (arg == "--scan") {
            o.scan = true;
            ++i;
            continue;
        }
        const PortOptionStep step = TakePortOption(args, i, o.port);
        if (step.fault != PortOptionFault::None)
            return fail(PortOptionFaultText(step));
        if (step.taken)
            continue;
        const std::optional<LongOption> split = SplitLongOption(arg);
        if (!split || (split->name != "--stations" && split->name != "--interval" &&
                       split->name != "--listen" && split->name != "--down-after"))
            return fail("neznámá volba '" + arg + "'");
        const OptionWithValue option = TakeOptionValue(args, i);
        if (option.missing)
            return fail("volba " + option.name + " potřebuje hodnotu");
        const std::string& value = option.value;
        if (option.name == "--stations") {
            const auto list = ParseStationList(value);
            if (!list)
                return fail("--stations bere adresy 0..127 a rozsahy, např. 1,3,5-9");
            o.stations = *list;
            haveStations = true;
        } else if (option.name == "--interval") {
            const auto ms = IntervalMs(value);
            if (!ms)
                return fail("--interval bere sekundy od 0.1 do 3600, např. 5 nebo 0.5");
            o.intervalMs = *ms;
        } else if (option.name == "--down-after") {
            const auto n = ParseBoundedInteger(value, 1, 1000);
            if (!n)
                return fail("--down-after bere počet chybných čtení za sebou 1..1000, ne '" +
                            value + "'");
            o.downAfter = static_cast<std::uint32_t>(*n);
        } else if (!ParseListen(value, o)) {
            return fail(
                "--listen bere ADRESA:PORT, např. 127.0.0.1:" + std::to_string(kDefaultListenPort) +
                " nebo [::1]:" + std::to_string(kDefaultListenPort));
        }
    }
    if (o.help || o.version) {
        r.options = o;
        return r;
    }
    if (const PortOptionStep both = CheckPortOptions(o.port); both.fault != PortOptionFault::None)
        return fail(PortOptionFaultText(both));
    if (haveStations == o.scan)
        return fail("zadejte stanice, které číst: --stations SEZNAM, nebo --scan");
    r.options = o;
    return r;
}

std::string UsageText() {
    return "Použití: rk50-exporter [--device PATH | --com N] [--baud RATE]\n"
           "                     (--stations SEZNAM | --scan) [--interval SEKUNDY]\n"
           "                     [--down-after N] [--listen ADRESA:PORT]\n"
           "       rk50-exporter --help | --version\n"
           "Čte po řadě měření regulátorů VEXA 04 na jedné lince RS-485 a nabízí je\n"
           "Prometheu na http://ADRESA:PORT/metrics.\n"
           "  --device PATH      sériové zařízení (např. /dev/serial/by-id/...), nebo linka\n"
           "                     za převodníkem rfc2217://HOST:PORT či tcp://HOST:PORT\n"
           "  --com N            COM 1..8 podle mapy portů v nastavení programu\n"
           "  --baud RATE        přenosová rychlost v Bd (výchozí 9600):\n"
           "                     " +
           BaudRateListText(7, "                     ") +
           "\n"
           "  --stations SEZNAM  adresy stanic, např. 1,3,5-9\n"
           "  --scan             stanice, které na dotaz na stav odpoví čímkoli, hledané při\n"
           "                     startu a pak průběžně; nalezená stanice zůstává\n"
           "  --interval SEKUNDY jedno kolo stanic nejvýš takto často (výchozí 1; delší kolo\n"
           "                     začne další hned)\n"
           "  --down-after N     stanice je dole od N-tého chybného čtení za sebou; do té doby\n"
           "                     zůstávají její poslední dobré hodnoty (výchozí " +
           std::to_string(kFailuresForErrorState) +
           ")\n"
           "  --listen ADRESA:PORT  kde odpovídat (výchozí 127.0.0.1:" +
           std::to_string(kDefaultListenPort) +
           ", jen tento počítač)\n"
           "Chybějící nebo obsazené zařízení program čeká a zkouší je znovu každou sekundu.\n"
           "Návratový kód: 0 po SIGTERM, SIGINT nebo SIGHUP, 1 když adresu nelze použít\n"
           "(obsazená, nebo není na tomto počítači) nebo jiná chyba, 2 chybné volby.\n";
}

void Tap::requestSent(std::span<const std::uint8_t> telegram, bool written) {
    log_.requestSent(telegram, written);
}

void Tap::replyJudged(std::span<const std::uint8_t> reply, const ExchangeResult& result) {
    log_.replyJudged(reply, result);
    if (log_.size() == 0)
        return;
    const TrafficEntry& e = log_.at(log_.size() - 1);
    if (result.verdict != ReplyVerdict::Accepted || e.responseUs < 0)
        return;
    const double seconds = static_cast<double>(e.responseUs) / 1e6;
    for (std::size_t b = 0; b < kResponseBuckets.size(); ++b) {
        if (seconds <= kResponseBuckets[b]) {
            ++buckets_[e.station][b];
            break;
        }
    }
    ++responses_[e.station];
    sums_[e.station] += seconds;
}

StationCounts Tap::counts(std::uint8_t station) const {
    StationCounts c;
    const StationStats& s = log_.stats(station);
    for (std::size_t v = 0; v < kVerdictCount; ++v)
        c.verdicts[v] = s.verdicts[v];
    c.buckets = buckets_[station];
    c.responses = responses_[station];
    c.responseSumSeconds = sums_[station];
    return c;
}

std::string LabelValue(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        if (ch == '\\')
            out += "\\\\";
        else if (ch == '"')
            out += "\\\"";
        else if (ch == '\n')
            out += "\\n";
        else
            out += ch;
    }
    return out;
}

bool StationUp(const StationReading& r, const Snapshot& s) {
    return s.lineOpen && r.good > 0 && r.failuresInRow < s.downAfter;
}

std::optional<StatFigures> ParseProcStat(std::string_view line) {
    // The command name in parentheses may hold blanks and parentheses: fields count from the
    // last ')'. After it: state (3), ... utime (14), stime (15), ... vsize (23), rss (24).
    const std::size_t close = line.rfind(')');
    if (close == std::string_view::npos)
        return std::nullopt;
    std::string_view rest = line.substr(close + 1);
    std::array<std::uint64_t, 25> field{};
    for (std::size_t n = 3; n <= 24; ++n) {
        while (!rest.empty() && rest.front() == ' ')
            rest.remove_prefix(1);
        const std::size_t end = std::min(rest.find(' '), rest.size());
        const std::string_view word = rest.substr(0, end);
        rest.remove_prefix(end);
        if (word.empty())
            return std::nullopt;
        if (n >= 14) {
            const auto [ptr, ec] =
                std::from_chars(word.data(), word.data() + word.size(), field[n]);
            if (ec != std::errc{} || ptr != word.data() + word.size())
                return std::nullopt;
        }
    }
    return StatFigures{field[14] + field[15], field[23], field[24]};
}

std::optional<ProcessFigures> ReadProcessFigures(double startTimeSeconds) {
    std::ifstream stat("/proc/self/stat");
    std::string line;
    if (!std::getline(stat, line))
        return std::nullopt;
    const std::optional<StatFigures> f = ParseProcStat(line);
    if (!f)
        return std::nullopt;
    ProcessFigures p;
    const long ticks = sysconf(_SC_CLK_TCK);
    const long page = sysconf(_SC_PAGESIZE);
    p.cpuSeconds = ticks > 0 ? static_cast<double>(f->cpuTicks) / static_cast<double>(ticks) : 0;
    p.residentBytes = static_cast<double>(f->residentPages) * static_cast<double>(page);
    p.virtualBytes = static_cast<double>(f->virtualBytes);
    std::error_code ec;
    std::size_t fds = 0;
    for (std::filesystem::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end;
         it.increment(ec))
        ++fds;
    p.openFds = static_cast<double>(fds);
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0)
        p.maxFds = static_cast<double>(limit.rlim_cur);
    p.startTimeSeconds = startTimeSeconds;
    return p;
}

std::string Exposition(const Snapshot& s) {
    std::string out;
    out.reserve(512 + s.readings.size() * 2048);

    Header(out, "rk50_up", "gauge",
           "Whether the station answers (1) or is down (0): down from the given number of "
           "failed reads in a row, and while the serial device is gone.");
    for (const StationReading& r : s.readings)
        Sample(out, "rk50_up", StationLabel(r.address), StationUp(r, s) ? 1.0 : 0.0);

    // The last good values stay while the station is up, so that an occasional failed read
    // neither ends a series nor resets an alert's timer; a station that is down has none.
    struct Series {
        const char* name;
        const char* help;
        float (*value)(const CircuitMeasurement&);
    };
    const Series series[] = {
        {"rk50_measured_value", "Measured value of the circuit, in the unit of its sensor.",
         [](const CircuitMeasurement& m) { return m.measuredValue; }},
        {"rk50_setpoint_value", "Setpoint of the circuit, in the unit of its sensor.",
         [](const CircuitMeasurement& m) { return m.setpoint; }},
    };
    struct Ratio {
        const char* name;
        const char* help;
        double (*value)(const CircuitMeasurement&);
    };
    const Ratio ratios[] = {
        {"rk50_output_ratio", "Control output of the circuit, 0 to 1 (1 is 100 %).",
         [](const CircuitMeasurement& m) { return m.outputPercent / 100.0; }},
        {"rk50_relay_on", "Relay of the circuit: 1 on, 0 off.",
         [](const CircuitMeasurement& m) { return m.relayOn != 0 ? 1.0 : 0.0; }},
    };
    const auto circuitLabels = [](const StationReading& r, std::size_t k) {
        return StationLabel(r.address) + ",circuit=\"" + std::to_string(k + 1) + "\"";
    };
    for (const Series& ser : series) {
        Header(out, ser.name, "gauge", ser.help);
        for (const StationReading& r : s.readings)
            if (r.haveValues && StationUp(r, s))
                for (std::size_t k = 0; k < 4; ++k)
                    Sample(out, ser.name, circuitLabels(r, k), ser.value(r.values[k]));
    }
    for (const Ratio& ser : ratios) {
        Header(out, ser.name, "gauge", ser.help);
        for (const StationReading& r : s.readings)
            if (r.haveValues && StationUp(r, s))
                for (std::size_t k = 0; k < 4; ++k)
                    Sample(out, ser.name, circuitLabels(r, k), ser.value(r.values[k]));
    }

    Header(out, "rk50_failed_reads_total", "counter",
           "Measurement reads of the station that failed, a round without the device included.");
    for (const StationReading& r : s.readings)
        Sample(out, "rk50_failed_reads_total", StationLabel(r.address),
               static_cast<double>(r.failed));

    Header(out, "rk50_last_good_read_timestamp_seconds", "gauge",
           "Unix time of the station's last accepted measurement read.");
    for (const StationReading& r : s.readings)
        if (r.lastGoodMs)
            Sample(out, "rk50_last_good_read_timestamp_seconds", StationLabel(r.address),
                   static_cast<double>(*r.lastGoodMs) / 1000.0);

    Header(out, "rk50_exchanges_total", "counter",
           "Exchanges with the station by how the reply was judged.");
    for (const auto& [station, c] : s.counts)
        for (std::size_t v = 0; v < kVerdictCount; ++v)
            Sample(out, "rk50_exchanges_total",
                   StationLabel(station) + ",verdict=\"" + kVerdictLabels[v] + "\"",
                   static_cast<double>(c.verdicts[v]));

    Header(out, "rk50_response_time_seconds", "histogram",
           "Time from a request's last byte to the last byte of its accepted reply.");
    for (const auto& [station, c] : s.counts) {
        std::uint64_t cumulative = 0;
        for (std::size_t b = 0; b < kResponseBuckets.size(); ++b) {
            cumulative += c.buckets[b];
            std::string le;
            AppendNumber(le, kResponseBuckets[b]);
            Sample(out, "rk50_response_time_seconds_bucket",
                   StationLabel(station) + ",le=\"" + le + "\"", static_cast<double>(cumulative));
        }
        Sample(out, "rk50_response_time_seconds_bucket", StationLabel(station) + ",le=\"+Inf\"",
               static_cast<double>(c.responses));
        Sample(out, "rk50_response_time_seconds_sum", StationLabel(station), c.responseSumSeconds);
        Sample(out, "rk50_response_time_seconds_count", StationLabel(station),
               static_cast<double>(c.responses));
    }

    Header(out, "rk50_regulator_info", "gauge",
           "The regulator's type and version texts and its firmware, as it reports them.");
    for (const auto& [station, id] : s.identities)
        Sample(out, "rk50_regulator_info",
               StationLabel(station) + ",type=\"" + LabelValue(id.type) + "\",version=\"" +
                   LabelValue(id.version) + "\",firmware=\"" + LabelValue(id.firmware) + "\"",
               1.0);

    Header(out, "rk50_exporter_rounds_total", "counter",
           "Rounds of the station list the exporter has read; rounds without the device are "
           "not counted.");
    Sample(out, "rk50_exporter_rounds_total", "", static_cast<double>(s.rounds));
    Header(out, "rk50_exporter_round_duration_seconds", "gauge",
           "How long the last round of the station list took.");
    Sample(out, "rk50_exporter_round_duration_seconds", "", s.lastRoundSeconds);
    Header(out, "rk50_exporter_line_open", "gauge",
           "Whether the serial device is open (1) or gone and waited for (0).");
    Sample(out, "rk50_exporter_line_open", "", s.lineOpen ? 1.0 : 0.0);
    Header(out, "rk50_exporter_baud_rate", "gauge", "Baud rate of the line, bit/s.");
    Sample(out, "rk50_exporter_baud_rate", "", static_cast<double>(s.baud));
    Header(out, "rk50_exporter_build_info", "gauge", "The exporter's version.");
    Sample(out, "rk50_exporter_build_info", "version=\"" + LabelValue(s.version) + "\"", 1.0);

    if (s.process) {
        const ProcessFigures& p = *s.process;
        struct Figure {
            const char* name;
            const char* type;
            const char* help;
            double value;
        };
        const Figure figures[] = {
            {"process_cpu_seconds_total", "counter",
             "Total user and system CPU time spent in seconds.", p.cpuSeconds},
            {"process_resident_memory_bytes", "gauge", "Resident memory size in bytes.",
             p.residentBytes},
            {"process_virtual_memory_bytes", "gauge", "Virtual memory size in bytes.",
             p.virtualBytes},
            {"process_open_fds", "gauge", "Number of open file descriptors.", p.openFds},
            {"process_max_fds", "gauge", "Maximum number of open file descriptors.", p.maxFds},
            {"process_start_time_seconds", "gauge",
             "Start time of the process since unix epoch in seconds.", p.startTimeSeconds},
        };
        for (const Figure& f : figures) {
            Header(out, f.name, f.type, f.help);
            Sample(out, f.name, "", f.value);
        }
    }
    return out;
}

} // namespace rk50::exporter
