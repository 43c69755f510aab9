#include "analysis/capture_file.h"

#include "text/numfmt.h"

#include <cmath>
#include <cstdio>

namespace rk50 {

namespace {

constexpr std::string_view kTableHeader = "time_s,measured,setpoint,output_pct";
// Past this many rows a file is no capture of ours (a day at ten samples a second).
constexpr std::size_t kMostRows = 1'000'000;

std::string_view TrimLine(std::string_view s) {
    while (!s.empty() && (s.back() == '\r' || s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    return s;
}

} // namespace

std::string FormatFigure(double value, int significant) {
    if (!std::isfinite(value))
        return std::isnan(value) ? "nan" : (value > 0 ? "inf" : "-inf");
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*g", significant, value);
    return buf;
}

std::string WriteCaptureCsv(const Capture& capture) {
    std::string out;
    for (const auto& [key, value] : capture.header)
        out += key + "," + value + "\n";
    out += "\n";
    out += kTableHeader;
    out += "\n";
    for (const ResponseSample& s : capture.samples) {
        out += FormatFigure(s.t, 9) + "," + FormatFigure(s.measured, 7) + "," +
               FormatFigure(s.setpoint, 7) + "," + FormatFigure(s.output, 4) + "\n";
    }
    return out;
}

bool ReadCaptureCsv(std::string_view text, Capture& out, std::string& error) {
    Capture c;
    bool inTable = false;
    std::size_t lineNo = 0;
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        const std::string_view raw = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        ++lineNo;
        const std::string_view line = TrimLine(raw);
        if (line.empty())
            continue;
        if (!inTable) {
            if (line == kTableHeader) {
                inTable = true;
                continue;
            }
            const std::size_t comma = line.find(',');
            if (comma == std::string_view::npos) {
                error = "řádek " + std::to_string(lineNo) + ": očekáváno „klíč,hodnota“";
                return false;
            }
            if (c.header.size() < 100)
                c.header.emplace_back(std::string(line.substr(0, comma)),
                                      std::string(line.substr(comma + 1)));
            continue;
        }
        if (c.samples.size() >= kMostRows) {
            error = "více než " + std::to_string(kMostRows) + " řádků";
            return false;
        }
        double v[4];
        std::string_view rest = line;
        for (int i = 0; i < 4; ++i) {
            const std::size_t comma = rest.find(',');
            if ((i < 3) == (comma == std::string_view::npos)) {
                error = "řádek " + std::to_string(lineNo) + ": očekávány čtyři hodnoty";
                return false;
            }
            const std::optional<double> n = ParseLocaleNumber(TrimLine(rest.substr(0, comma)), '.');
            if (!n || !std::isfinite(*n)) {
                error = "řádek " + std::to_string(lineNo) + ": hodnota není číslo";
                return false;
            }
            v[i] = *n;
            rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
        }
        if (!c.samples.empty() && !(v[0] > c.samples.back().t)) {
            error = "řádek " + std::to_string(lineNo) + ": čas neroste";
            return false;
        }
        c.samples.push_back({v[0], v[1], v[2], v[3]});
    }
    if (!inTable) {
        error = "chybí záhlaví tabulky „" + std::string(kTableHeader) + "“";
        return false;
    }
    out = std::move(c);
    return true;
}

} // namespace rk50
