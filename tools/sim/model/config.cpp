/*
 * Turns text descriptions of simulated stations into StationConfig values. Each description is an
 * address followed by colon-separated key=value parts, and a plant part spans two colon parts. One
 * table of fault names and member pointers serves both to parse fault lists and to print them
 * back. LoadStationFile applies the description parser to each meaningful line of a file, and
 * CheckDistinctAddresses then rejects repeated addresses. Every parser reports failure through
 * `error` and a false return, and writes its output only on success.
 */
#include "model/config.h"

#include "system/portmap_ini.h"
#include "text/cp1250.h"
#include "text/numfmt.h"

#include <array>
#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>

namespace vexa04 {

namespace {

// Pairs a fault's name with a pointer to its bool member of StationFaults, so the same entry can
// set the flag when parsing and read it when printing.
struct FaultName {
    std::string_view name;
    bool StationFaults::*flag;
};

// The order of this table is the order FaultNames writes names in: with gap and silent set it
// gives "silent,gap".
constexpr FaultName kFaultNames[] = {
    {"silent", &StationFaults::silent},
    {"wrongaddr", &StationFaults::wrongAddress},
    {"badcrc", &StationFaults::badChecksum},
    {"truncated", &StationFaults::truncated},
    {"gap", &StationFaults::gap},
    {"extra", &StationFaults::extraBytes},
    {"refuse", &StationFaults::refuseWrites},
    {"babble", &StationFaults::babble},
};

// Always returns at least one part, so callers may index [0]. Empty input gives one empty part,
// and adjacent separators give empty parts: "a,,b" gives "a", "", "b".
std::vector<std::string_view> Split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = s.find(sep, from);
        parts.push_back(s.substr(from, at == std::string_view::npos ? s.npos : at - from));
        if (at == std::string_view::npos)
            return parts;
        from = at + 1;
    }
}

// Strips only spaces, tabs and carriage returns, so lines from CRLF files lose their trailing
// '\r'.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// The whole trimmed text must be consumed, so "1.5x" fails. The negated range test also rejects
// NaN.
std::optional<double> Number(std::string_view s, double lo, double hi) {
    s = Trim(s);
    double v = 0;
    const auto [at, bad] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || bad != std::errc{} || at != s.data() + s.size() || !(v >= lo && v <= hi))
        return std::nullopt;
    return v;
}

bool ParsePlant(std::string_view circuit, std::string_view values, StationConfig& c,
                std::string& error) {
    // The circuit must be a whole number as well as in range: "2.5" passes Number but fails the
    // integer comparison.
    const std::optional<double> number = Number(circuit, 1, 4);
    if (!number || *number != static_cast<int>(*number)) {
        error = "plant circuit must be 1..4, got '" + std::string(circuit) + "'";
        return false;
    }
    const std::vector<std::string_view> v = Split(values, ',');
    const std::optional<double> gain = Number(v[0], -10000, 10000);
    const std::optional<double> tau = v.size() > 1 ? Number(v[1], 1e-3, 1e6) : std::nullopt;
    const std::optional<double> dead = v.size() > 2 ? Number(v[2], 0, 3600) : std::nullopt;
    // NOISE is optional and defaults to 0 when only three values are given.
    const std::optional<double> noise = v.size() > 3 ? Number(v[3], 0, 1000) : 0.0;
    if (v.size() < 3 || v.size() > 4 || !gain || !tau || !dead || !noise) {
        error = "plant values must be GAIN,TAU,DEAD[,NOISE] (TAU above 0, DEAD 0..3600 s, NOISE "
                "0..1000), got '" +
                std::string(values) + "'";
        return false;
    }
    Plant p;
    p.gain = *gain;
    p.tau = *tau;
    // The dead time is held in whole seconds, rounded: 2.6 becomes 3.
    p.dead = static_cast<int>(std::lround(*dead));
    p.noise = *noise;
    // Circuit 1 goes to index 0, so circuits 1..4 fill indices 0..3.
    c.plants[static_cast<std::size_t>(*number) - 1] = p;
    return true;
}

} // namespace

// Starts from a default StationFaults, so `out` is replaced rather than merged. Empty items and
// "none" are skipped: "none" leaves every flag false, while "none,gap" still sets gap.
bool ParseFaultList(std::string_view list, StationFaults& out, std::string& error) {
    StationFaults f;
    for (std::string_view item : Split(list, ',')) {
        item = Trim(item);
        if (item.empty() || item == "none")
            continue;
        bool known = false;
        // Every table entry is checked, so naming a fault twice just sets the same flag again.
        for (const FaultName& n : kFaultNames) {
            if (item == n.name) {
                f.*n.flag = true;
                known = true;
            }
        }
        if (!known) {
            error = "unknown fault '" + std::string(item) +
                    "' (silent, wrongaddr, badcrc, truncated, gap, extra, refuse, babble, none)";
            return false;
        }
    }
    out = f;
    return true;
}

std::string FaultNames(const StationFaults& faults) {
    std::string s;
    for (const FaultName& n : kFaultNames) {
        if (faults.*n.flag) {
            if (!s.empty())
                s += ',';
            s += n.name;
        }
    }
    return s.empty() ? "none" : s;
}

bool ParseStationDescription(std::string_view text, StationConfig& out, std::string& error) {
    // Example: "5:fault=gap:plant=1:2,30,4" gives address 5, the gap fault, and circuit 1 with
    // gain 2, tau 30 and dead time 4 s.
    const std::vector<std::string_view> parts = Split(Trim(text), ':');
    StationConfig c;
    const std::string_view addr = Trim(parts[0]);
    const std::optional<long long> value = rk50::ParseBoundedInteger(addr, 0, 127);
    if (!value) {
        error = "station address must be 0..127, got '" + std::string(addr) + "'";
        return false;
    }
    c.address = static_cast<std::uint8_t>(*value);
    for (std::size_t i = 1; i < parts.size(); ++i) {
        const std::string_view part = parts[i];
        // The plant key is recognised before the key=value check because its value contains a
        // colon and so runs into the next part.
        if (Trim(part.substr(0, part.find('='))) == "plant") {
            // plant=C:GAIN,TAU,DEAD[,NOISE] takes the part after it too.
            if (i + 1 >= parts.size()) {
                error = "plant needs C:GAIN,TAU,DEAD[,NOISE]";
                return false;
            }
            if (!ParsePlant(part.substr(part.find('=') + 1), parts[i + 1], c, error))
                return false;
            // Skips the part just consumed as the plant values.
            ++i;
            continue;
        }
        const std::size_t eq = part.find('=');
        if (eq == std::string_view::npos) {
            error = "expected key=value, got '" + std::string(part) + "'";
            return false;
        }
        const std::string_view key = Trim(part.substr(0, eq));
        // Unlike the key, the value is not trimmed, so "ident= full" fails.
        const std::string_view val = part.substr(eq + 1);
        if (key == "firmware") {
            c.firmware = rk50::Utf8ToCp1250(val);
        } else if (key == "ident") {
            if (val == "full")
                c.ident = IdentMode::Full;
            else if (val == "fallback")
                c.ident = IdentMode::FallbackOnly;
            else {
                error = "ident must be full or fallback, got '" + std::string(val) + "'";
                return false;
            }
        } else if (key == "fault" || key == "faults") {
            // A later fault key replaces the list from an earlier one, since ParseFaultList
            // overwrites its output.
            if (!ParseFaultList(val, c.faults, error))
                return false;
        } else if (key == "history") {
            if (val == "on")
                c.history = true;
            else if (val == "off")
                c.history = false;
            else {
                error = "history must be on or off, got '" + std::string(val) + "'";
                return false;
            }
        } else if (key == "pv") {
            double pv = 0;
            const auto [at, bad] = std::from_chars(val.data(), val.data() + val.size(), pv);
            // Values beyond the float range are rejected because the process value travels as a
            // float: 1e39 fails.
            if (val.empty() || bad != std::errc{} || at != val.data() + val.size() ||
                !(std::abs(pv) <= std::numeric_limits<float>::max())) { // a float on the wire
                error = "pv must be a number, got '" + std::string(val) + "'";
                return false;
            }
            c.processValue = pv;
        } else if (key == "gapms") {
            unsigned ms = 0;
            const auto [at, bad] = std::from_chars(val.data(), val.data() + val.size(), ms);
            if (val.empty() || bad != std::errc{} || at != val.data() + val.size() || ms < 1 ||
                ms > 10000) {
                error = "gapms must be 1..10000, got '" + std::string(val) + "'";
                return false;
            }
            // Stored in microseconds: 250 ms becomes 250000.
            c.gapUs = static_cast<std::int64_t>(ms) * 1000;
        } else if (key == "type") {
            c.typeText = rk50::Utf8ToCp1250(val);
        } else if (key == "version") {
            c.versionText = rk50::Utf8ToCp1250(val);
        } else {
            error = "unknown station key '" + std::string(key) +
                    "' (firmware, ident, fault, gapms, history, pv, type, version, plant)";
            return false;
        }
    }
    // The station is written out only once every part has passed.
    out = std::move(c);
    return true;
}

bool LoadStationFile(const std::string& path, std::vector<StationConfig>& out, std::string& error) {
    // A missing file passes this check and then fails to open below, so it is reported as "cannot
    // be read".
    switch (rk50::CheckSettingsFile(path)) {
    case rk50::SettingsFileState::NotRegular:
        error = path + ": not a regular file";
        return false;
    case rk50::SettingsFileState::TooLarge:
        error = path + ": larger than 1 MB";
        return false;
    case rk50::SettingsFileState::Missing:
    case rk50::SettingsFileState::Usable:
        break;
    }
    std::ifstream in(path);
    if (!in) {
        error = path + ": cannot be read";
        return false;
    }
    std::string line;
    int number = 0;
    std::vector<StationConfig> read;
    while (std::getline(in, line)) {
        // Blank and comment lines are counted too, so the number in an error message matches the
        // line in the file.
        ++number;
        const std::string_view t = Trim(line);
        if (t.empty() || t.front() == '#')
            continue;
        StationConfig c;
        std::string why;
        if (!ParseStationDescription(t, c, why)) {
            error = path + ":" + std::to_string(number) + ": " + why;
            return false;
        }
        read.push_back(std::move(c));
    }
    // Stations are appended only when the whole file parsed, and entries already in `out` are
    // kept.
    out.insert(out.end(), read.begin(), read.end());
    return true;
}

bool CheckDistinctAddresses(const std::vector<StationConfig>& stations, std::string& error) {
    // With 256 entries, any uint8_t address can be looked up. The first repeat in list order is
    // the one reported.
    std::array<bool, 256> seen{};
    for (const StationConfig& c : stations) {
        if (seen[c.address]) {
            error = "two stations with address " + std::to_string(c.address);
            return false;
        }
        seen[c.address] = true;
    }
    return true;
}

} // namespace vexa04
