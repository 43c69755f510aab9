#pragma once
// A tap on the bus link that keeps the line's recent traffic and per-station counts. On the
// exchange path it only stamps the time and copies the bytes into room taken up front;
// decoding and formatting happen when somebody reads the rows.
#include "clock.h"
#include "link.h"
#include "traffic.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rk50 {

struct TrafficEntry {
    std::uint64_t seq = 0;        // running number since the last clear
    std::int64_t atUs = 0;        // when the write or the read returned
    std::int64_t responseUs = -1; // replies with bytes: from the request's last byte to this
    std::uint64_t bytePos = 0;    // where the bytes lie in the byte ring
    std::uint16_t length = 0;
    bool request = false;
    bool written = true; // requests: the port took it
    std::uint8_t station = 0;
    ExchangeResult result; // replies: the link's verdict
};

struct StationStats {
    std::uint32_t requests = 0;
    std::array<std::uint32_t, kVerdictCount> verdicts{}; // replies by verdict
    std::uint32_t responses = 0;                         // accepted replies that were timed
    std::int64_t responseSumUs = 0;
    std::int64_t worstUs = 0;

    std::uint32_t count(ReplyVerdict v) const { return verdicts[static_cast<std::size_t>(v)]; }
    // Mean response time of accepted replies in microseconds; 0 when none came.
    std::int64_t meanUs() const { return responses ? responseSumUs / responses : 0; }
};

class TrafficLog final : public LinkObserver {
public:
    static constexpr std::size_t kDefaultTelegrams = 100'000;

    explicit TrafficLog(Clock& clock, std::size_t maxTelegrams = kDefaultTelegrams);

    void requestSent(std::span<const std::uint8_t> telegram, bool written) override;
    void replyJudged(std::span<const std::uint8_t> reply, const ExchangeResult& result) override;

    // Forgets every telegram and count; times count from now.
    void clear();
    // While paused nothing is recorded.
    void setPaused(bool paused) { paused_ = paused; }
    bool paused() const { return paused_; }

    std::size_t size() const { return count_; }              // telegrams held
    std::size_t capacity() const { return entries_.size(); } // the most it holds
    std::uint64_t recorded() const { return nextSeq_; }      // since the last clear
    const TrafficEntry& at(std::size_t i) const;             // 0 = the oldest held
    std::span<const std::uint8_t> bytes(std::size_t i, std::array<std::uint8_t, 256>& room) const;
    std::int64_t startUs() const { return startUs_; }

    const StationStats& stats(std::uint8_t station) const { return stats_[station]; }
    // The stations that were addressed since the last clear, lowest first.
    std::vector<std::uint8_t> stations() const;

private:
    void append(std::span<const std::uint8_t> b, TrafficEntry e);
    void dropOldest();

    Clock& clock_;
    std::vector<TrafficEntry> entries_;
    std::vector<std::uint8_t> ring_;
    std::size_t first_ = 0; // index of the oldest entry
    std::size_t count_ = 0;
    std::uint64_t writePos_ = 0; // bytes written into the ring ever
    std::uint64_t nextSeq_ = 0;
    std::int64_t startUs_ = 0;
    std::int64_t requestAtUs_ = 0;
    std::uint8_t requestStation_ = 0;
    bool paused_ = false;
    std::array<StationStats, 256> stats_{};
};

// One row of the traffic as the window shows it and the texts carry it.
struct TrafficRow {
    std::string time;      // seconds since the start, with milliseconds
    std::string direction; // "->" request, "<-" reply (plain ASCII: it goes into code page 1250)
    std::string bytes;     // hex
    std::string meaning;
    std::string verdict;  // replies only
    std::string response; // replies with a timed answer, "12,3 ms"
};
// Passwords ("HES1", "HES2") are hidden in the bytes and the meaning unless `showPasswords`.
TrafficRow FormatTrafficRow(const TrafficLog& log, std::size_t i, char decimalSeparator,
                            bool showPasswords = false);
// The row as one line of text, columns separated by " | ", no line end.
std::string TrafficRowLine(const TrafficRow& row);
// Milliseconds with one decimal, e.g. "12,3".
std::string FormatMs(std::int64_t us, char decimalSeparator);

// A station's counts as the columns of its table row: requests, then the replies by verdict
// in the order of ReplyVerdict (accepted first), then the mean and worst response time of the
// accepted replies in ms ("-" when none came).
std::vector<std::string> StatsColumns(const StationStats& stats, char decimalSeparator);
// Czech titles of those columns, with "Stanice" first.
std::vector<std::string> StatsTitles();
// Czech titles of the row columns.
std::vector<std::string> RowTitles();

// The whole history and the table per station as text, "\n" line ends, for a file to send to
// the maker; `savedAt` names the moment in the first line.
std::string TrafficReport(const TrafficLog& log, char decimalSeparator, std::string_view savedAt,
                          bool showPasswords = false);

} // namespace rk50
