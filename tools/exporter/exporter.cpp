#include "exporter.h"

#include "system/port_options.h"
#include "text/numfmt.h"

#include <charconv>
#include <cmath>
#include <cstdio>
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

void Sample(std::string& out, std::string_view name, std::string_view labels, double value) {
    out += name;
    if (!labels.empty()) {
        out += '{';
        out += labels;
        out += '}';
    }
    out += ' ';
    AppendNumber(out, value);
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
                       split->name != "--listen"))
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
    return "Usage: rk50-exporter [--device PATH | --com N] [--baud RATE]\n"
           "                     (--stations LIST | --scan) [--interval SECONDS]\n"
           "                     [--listen ADDRESS:PORT]\n"
           "       rk50-exporter --help | --version\n"
           "Reads the measurements of VEXA 04 regulators on one RS-485 line in turn and serves\n"
           "them to Prometheus at http://ADDRESS:PORT/metrics.\n"
           "  --device PATH      the serial device (e.g. /dev/ttyUSB0)\n"
           "  --com N            COM 1..8 through the PORTMAP of the program's settings\n"
           "  --baud RATE        (default 9600)\n"
           "                     " +
           BaudRateListText(7, "                     ") +
           "\n"
           "  --stations LIST    station addresses, e.g. 1,3,5-9\n"
           "  --scan             the stations that answer a status request at start\n"
           "  --interval SECONDS one round of the stations at most this often (default 1;\n"
           "                     a longer round starts the next one at once)\n"
           "  --listen ADDRESS:PORT  where to serve (default 127.0.0.1:" +
           std::to_string(kDefaultListenPort) +
           ")\n"
           "Exit status 0 after SIGTERM or SIGINT, 2 for bad options, a port that cannot be\n"
           "opened or an address that is in use.\n";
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

std::string Exposition(const Snapshot& s) {
    std::string out;
    out.reserve(512 + s.readings.size() * 2048);

    Header(out, "rk50_up", "gauge",
           "Whether the station's last measurement read was accepted (1) or not (0).");
    for (const StationReading& r : s.readings)
        Sample(out, "rk50_up", StationLabel(r.address), r.good > 0 && r.failuresInRow == 0 ? 1 : 0);

    // Values only of stations whose last read was accepted: a silent station's series end
    // instead of repeating its last values.
    const auto answering = [](const StationReading& r) {
        return r.haveValues && r.failuresInRow == 0;
    };
    struct Series {
        const char* name;
        const char* help;
        double (*value)(const CircuitMeasurement&);
    };
    const Series series[] = {
        {"rk50_measured_value", "Measured value of the circuit, in the unit of its sensor.",
         [](const CircuitMeasurement& m) { return static_cast<double>(m.measuredValue); }},
        {"rk50_setpoint_value", "Setpoint of the circuit, in the unit of its sensor.",
         [](const CircuitMeasurement& m) { return static_cast<double>(m.setpoint); }},
        {"rk50_output_ratio", "Control output of the circuit, 0 to 1 (1 is 100 %).",
         [](const CircuitMeasurement& m) { return m.outputPercent / 100.0; }},
        {"rk50_relay_on", "Relay of the circuit: 1 on, 0 off.",
         [](const CircuitMeasurement& m) { return m.relayOn != 0 ? 1.0 : 0.0; }},
    };
    for (const Series& ser : series) {
        Header(out, ser.name, "gauge", ser.help);
        for (const StationReading& r : s.readings) {
            if (!answering(r))
                continue;
            for (std::size_t k = 0; k < 4; ++k)
                Sample(out, ser.name,
                       StationLabel(r.address) + ",circuit=\"" + std::to_string(k + 1) + "\"",
                       ser.value(r.values[k]));
        }
    }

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
               1);

    Header(out, "rk50_exporter_rounds_total", "counter",
           "Rounds of the station list the exporter has read.");
    Sample(out, "rk50_exporter_rounds_total", "", static_cast<double>(s.rounds));
    Header(out, "rk50_exporter_baud_rate", "gauge", "Baud rate of the line, bit/s.");
    Sample(out, "rk50_exporter_baud_rate", "", s.baud);
    return out;
}

} // namespace rk50::exporter
