#pragma once
// rk50-cli's view of the line: --trace prints each telegram as the traffic view shows it, and
// the stats command polls stations and prints their counts.
#include "buslink/clock.h"
#include "buslink/link.h"
#include "buslink/traffic_log.h"
#include "cli.h"

#include <iosfwd>
#include <string>
#include <vector>

namespace rk50::cli {

// Writes every request and every judged reply as one row to `err`, after the reply has been
// judged (so the printing never sits between a request and its reply).
class TracePrinter final : public LinkObserver {
public:
    TracePrinter(Clock& clock, std::ostream& err, bool showPasswords = false)
        : log_(clock, 4), err_(err), showPasswords_(showPasswords) {}
    void requestSent(std::span<const std::uint8_t> telegram, bool written) override;
    void replyJudged(std::span<const std::uint8_t> reply, const ExchangeResult& result) override;

private:
    TrafficLog log_;
    std::ostream& err_;
    bool showPasswords_;
};

// "[FIRST LAST] [--count N]" after the stats command, from args[pos] on; the range defaults
// to the --da station. False with `error` set on a usage error.
bool ParseStatsArguments(const std::vector<std::string>& args, std::size_t& pos, Options& o,
                         std::string& error);

// Sends o.rounds status requests to each station of the range, then prints one header line
// and one line per station. 0 when any reply was accepted.
int RunStats(const Options& o, Link& link, std::ostream& out);

// The table of RunStats from a log's counts.
std::string StatsTable(const TrafficLog& log, std::uint8_t first, std::uint8_t last);

} // namespace rk50::cli
