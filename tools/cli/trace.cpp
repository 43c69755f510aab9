#include "trace.h"

#include "buslink/frame.h"
#include "buslink/services.h"

#include <ostream>

namespace rk50::cli {

void TracePrinter::requestSent(std::span<const std::uint8_t> telegram, bool written) {
    log_.requestSent(telegram, written);
}

void TracePrinter::replyJudged(std::span<const std::uint8_t> reply, const ExchangeResult& result) {
    log_.replyJudged(reply, result);
    // The request and its reply are the two newest rows.
    for (std::size_t i = log_.size() >= 2 ? log_.size() - 2 : 0; i < log_.size(); ++i)
        err_ << "rk50-cli: " << TrafficRowLine(FormatTrafficRow(log_, i, '.', showPasswords_))
             << "\n";
    err_.flush();
}

bool ParseStatsArguments(const std::vector<std::string>& args, std::size_t& pos, Options& o,
                         std::string& error) {
    o.scanFirst = o.scanLast = o.da;
    std::vector<std::string> range;
    while (pos < args.size()) {
        const std::string& arg = args[pos++];
        if (arg == "--count" || arg.rfind("--count=", 0) == 0) {
            std::string value;
            if (arg == "--count") {
                if (pos >= args.size()) {
                    error = "volba --count potřebuje hodnotu";
                    return false;
                }
                value = args[pos++];
            } else {
                value = arg.substr(8);
            }
            const auto n = ParseInteger(value, 1, 1'000'000);
            if (!n) {
                error = "--count musí být 1..1000000, ne '" + value + "'";
                return false;
            }
            o.rounds = static_cast<std::uint32_t>(*n);
        } else if (range.size() < 2) {
            range.push_back(arg);
        } else {
            error = "nečekaný argument '" + arg + "'";
            return false;
        }
    }
    if (range.size() == 1) {
        error = "chybí LAST";
        return false;
    }
    if (range.size() == 2) {
        const auto first = ParseInteger(range[0], 0, 127);
        const auto last = ParseInteger(range[1], 0, 127);
        if (!first || !last) {
            error = "FIRST a LAST musí být adresy stanic 0..127";
            return false;
        }
        if (*first > *last) {
            error = "FIRST nesmí být větší než LAST";
            return false;
        }
        o.scanFirst = static_cast<std::uint8_t>(*first);
        o.scanLast = static_cast<std::uint8_t>(*last);
    }
    return true;
}

namespace {

// The traffic window's column titles as single words, so that a script splits at blanks:
// "Bez odpovědi" as "bez-odpovědi", "Průměr [ms]" as "průměr-ms".
std::string StatsHeader() {
    std::string s;
    for (std::string title : StatsTitles()) {
        if (const std::size_t unit = title.find(" ["); unit != std::string::npos)
            title = title.substr(0, unit) + "-" + title.substr(unit + 2, title.size() - unit - 3);
        for (char& c : title)
            c = c == ' ' ? '-' : c;
        // The titles begin with an ASCII capital.
        if (!title.empty() && title[0] >= 'A' && title[0] <= 'Z')
            title[0] = static_cast<char>(title[0] - 'A' + 'a');
        s += (s.empty() ? "" : " ") + title;
    }
    return s + "\n";
}

} // namespace

std::string StatsTable(const TrafficLog& log, std::uint8_t first, std::uint8_t last) {
    std::string s = StatsHeader();
    for (unsigned a = first; a <= last; ++a) {
        s += std::to_string(a);
        for (const std::string& column : StatsColumns(log.stats(static_cast<std::uint8_t>(a)), '.'))
            s += ' ' + column;
        s += '\n';
    }
    return s;
}

int RunStats(const Options& o, Link& link, std::ostream& out) {
    SystemClock clock;
    TrafficLog log(clock, 16);
    link.observers.add(log);
    bool any = false;
    for (std::uint32_t round = 0; round < o.rounds; ++round)
        for (unsigned a = o.scanFirst; a <= o.scanLast; ++a) {
            SetDestinationAddress(link, static_cast<std::uint8_t>(a));
            any = RequestStatus(link) || any;
        }
    SetDestinationAddress(link, o.da);
    link.observers.remove(log);
    out << StatsTable(log, o.scanFirst, o.scanLast);
    return any ? kExitAccepted : kExitRejected;
}

} // namespace rk50::cli
