/*
 * Records the line's telegrams in two rings: fixed TrafficEntry slots, and a byte ring holding
 * each telegram's bytes at a running write position. Old telegrams drop out when either ring is
 * full. requestSent must come before the replyJudged of its answer, since it stores the send time
 * and station that the reply's response time and statistics use. While paused, both calls do
 * nothing. FormatTrafficRow pairs a reply with the request in the slot just before it, and
 * TrafficReport writes all rows and the station table as text.
 */
#include "traffic_log.h"

#include <algorithm>
#include <cstring>

namespace rk50 {

namespace {

// Room for the bytes: most telegrams are short, so an average of 24 bytes a telegram; older
// telegrams give way when long replies fill it first.
constexpr std::size_t kAverageBytes = 24;

} // namespace

// At least two entry slots, and 24 ring bytes per slot with a floor of 1024: 1000 telegrams give
// 24000 bytes, 10 telegrams give 1024.
TrafficLog::TrafficLog(Clock& clock, std::size_t maxTelegrams)
    : clock_(clock), entries_(std::max<std::size_t>(maxTelegrams, 2)),
      ring_(std::max<std::size_t>(entries_.size() * kAverageBytes, 1024)) {
    startUs_ = clock_.nowUs();
}

void TrafficLog::clear() {
    first_ = 0;
    count_ = 0;
    nextSeq_ = 0;
    stats_.fill(StationStats{});
    startUs_ = clock_.nowUs();
}

void TrafficLog::dropOldest() {
    first_ = (first_ + 1) % entries_.size();
    --count_;
}

void TrafficLog::append(std::span<const std::uint8_t> b, TrafficEntry e) {
    // Bytes past 255 are not stored, which keeps length within its uint16 field and within the
    // 256-byte room that bytes() copies into.
    const std::size_t n = std::min<std::size_t>(b.size(), 255);
    if (count_ == entries_.size())
        dropOldest();
    // writePos_ counts every byte ever stored, so writePos_ + n - oldest bytePos is the span the
    // ring would hold. Example: ring 1024, oldest at 100, writePos_ 1100 and n 30 give 1030, so
    // the oldest is dropped.
    while (count_ > 0 && writePos_ + n - at(0).bytePos > ring_.size())
        dropOldest();
    const std::size_t start = static_cast<std::size_t>(writePos_ % ring_.size());
    // A telegram crossing the ring's end is split: head bytes up to the end, the rest from
    // position 0.
    const std::size_t head = std::min(n, ring_.size() - start);
    if (n > 0) { // an empty reply may come without any storage behind it
        std::memcpy(ring_.data() + start, b.data(), head);
        std::memcpy(ring_.data(), b.data() + head, n - head);
    }
    // seq numbers stored entries in order; FormatTrafficRow relies on consecutive seq to pair a
    // reply with its request.
    e.seq = nextSeq_++;
    e.bytePos = writePos_;
    e.length = static_cast<std::uint16_t>(n);
    writePos_ += n;
    entries_[(first_ + count_) % entries_.size()] = e;
    ++count_;
}

void TrafficLog::requestSent(std::span<const std::uint8_t> telegram, bool written) {
    if (paused_)
        return;
    requestAtUs_ = clock_.nowUs();
    requestStation_ = RequestStation(telegram);
    ++stats_[requestStation_].requests;
    TrafficEntry e;
    e.atUs = requestAtUs_;
    e.request = true;
    e.written = written;
    e.station = requestStation_;
    append(telegram, e);
}

void TrafficLog::replyJudged(std::span<const std::uint8_t> reply, const ExchangeResult& result) {
    if (paused_)
        return;
    TrafficEntry e;
    e.atUs = clock_.nowUs();
    e.station = requestStation_;
    e.result = result;
    StationStats& s = stats_[requestStation_];
    ++s.verdicts[static_cast<std::size_t>(result.verdict)];
    // Only a non-empty reply gets a measured response time, otherwise responseUs stays as
    // TrafficEntry sets it. Only an accepted reply with a time of zero or more enters the mean and
    // the worst.
    if (!reply.empty())
        e.responseUs = e.atUs - requestAtUs_;
    if (result.verdict == ReplyVerdict::Accepted && e.responseUs >= 0) {
        ++s.responses;
        s.responseSumUs += e.responseUs;
        s.worstUs = std::max(s.worstUs, e.responseUs);
    }
    append(reply, e);
}

const TrafficEntry& TrafficLog::at(std::size_t i) const {
    return entries_[(first_ + i) % entries_.size()];
}

std::span<const std::uint8_t> TrafficLog::bytes(std::size_t i,
                                                std::array<std::uint8_t, 256>& room) const {
    // Copies the entry's bytes into the caller's room, joining a split at the ring's end; the span
    // points into room and is valid only while room is.
    const TrafficEntry& e = at(i);
    const std::size_t start = static_cast<std::size_t>(e.bytePos % ring_.size());
    const std::size_t head = std::min<std::size_t>(e.length, ring_.size() - start);
    std::memcpy(room.data(), ring_.data() + start, head);
    std::memcpy(room.data() + head, ring_.data(), e.length - head);
    return {room.data(), e.length};
}

std::vector<std::uint8_t> TrafficLog::stations() const {
    std::vector<std::uint8_t> out;
    for (std::size_t a = 0; a < stats_.size(); ++a)
        if (stats_[a].requests != 0)
            out.push_back(static_cast<std::uint8_t>(a));
    return out;
}

std::string FormatMs(std::int64_t us, char sep) {
    // Rounds to tenths of a millisecond: 1234 us gives 12 tenths, shown as 1, separator, 2; 1250
    // us gives 13.
    const std::int64_t tenths = (us + 50) / 100;
    return std::to_string(tenths / 10) + sep + std::to_string(tenths % 10);
}

TrafficRow FormatTrafficRow(const TrafficLog& log, std::size_t i, char sep, bool showPasswords) {
    TrafficRow row;
    const TrafficEntry& e = log.at(i);
    std::array<std::uint8_t, 256> room{};
    const std::span<const std::uint8_t> b = log.bytes(i, room);
    // Time since construction or clear(), rounded to ms: 1234567 us gives 1235 ms, written as 1,
    // separator, 235. The fraction is zero-padded, so 5 ms gives 005.
    const std::int64_t ms = std::max<std::int64_t>(0, (e.atUs - log.startUs() + 500) / 1000);
    std::string frac = std::to_string(ms % 1000);
    frac.insert(0, 3 - frac.size(), '0');
    row.time = std::to_string(ms / 1000) + sep + frac;
    if (e.request) {
        row.bytes = TelegramHex(b, {}, showPasswords);
        row.direction = "->";
        row.meaning = DescribeRequest(b, sep, showPasswords);
        if (!e.written)
            row.meaning += "; port zápis nepřijal";
        return row;
    }
    row.direction = "<-";
    // The request it answers, if the ring still holds it.
    std::array<std::uint8_t, 256> requestRoom{};
    std::span<const std::uint8_t> request;
    // The previous slot counts only if it is a request whose seq directly precedes; once that
    // request has dropped out of the ring, the reply is described without it.
    if (i > 0 && log.at(i - 1).request && log.at(i - 1).seq + 1 == e.seq)
        request = log.bytes(i - 1, requestRoom);
    row.bytes = TelegramHex(b, request, showPasswords);
    row.meaning = DescribeReply(b, request, sep, showPasswords);
    // A reader that judges checksums (parameter sets) has its verdict say it instead.
    const std::string_view unjudged = "; kontrolní součet nesedí (neposuzuje se)";
    // When the verdict already names the checksum, the note DescribeReply appended is cut off so
    // it is not said twice.
    if (e.result.verdict == ReplyVerdict::Checksum && row.meaning.ends_with(unjudged))
        row.meaning.resize(row.meaning.size() - unjudged.size());
    row.verdict = VerdictDetail(e.result);
    if (e.responseUs >= 0)
        row.response = FormatMs(e.responseUs, sep) + " ms";
    return row;
}

std::string TrafficRowLine(const TrafficRow& r) {
    // A reply that never came still gets its columns, so the verdict stays in its place.
    std::string s = r.time + " | " + r.direction + " | " + (r.bytes.empty() ? "-" : r.bytes) +
                    " | " + (r.meaning.empty() ? "-" : r.meaning);
    if (!r.verdict.empty())
        s += " | " + r.verdict;
    if (!r.response.empty())
        s += " | " + r.response;
    return s;
}

std::vector<std::string> StatsColumns(const StationStats& st, char sep) {
    std::vector<std::string> c;
    // Columns follow StatsTitles after its station column, which TrafficReport prepends: requests,
    // one count per verdict, then mean and worst, or "-" when no accepted reply was timed.
    c.push_back(std::to_string(st.requests));
    for (const std::uint32_t n : st.verdicts)
        c.push_back(std::to_string(n));
    const bool timed = st.responses != 0;
    c.push_back(timed ? FormatMs(st.meanUs(), sep) : "-");
    c.push_back(timed ? FormatMs(st.worstUs, sep) : "-");
    return c;
}

std::vector<std::string> StatsTitles() {
    return {"Stanice",   "Dotazy",   "Přijato",     "Bez odpovědi", "Přerušeno",
            "Délka",     "Adresy",   "Oddělovač",   "Kód funkce",   "Kontrolní součet",
            "Odmítnuto", "Odpojeno", "Průměr [ms]", "Nejhorší [ms]"};
}

std::vector<std::string> RowTitles() {
    return {"Čas [s]", "Směr", "Bajty", "Význam", "Výsledek", "Odezva"};
}

namespace {

std::string JoinColumns(const std::vector<std::string>& columns) {
    std::string s;
    for (std::size_t i = 0; i < columns.size(); ++i)
        s += (i ? " | " : "") + columns[i];
    return s;
}

} // namespace

std::string TrafficReport(const TrafficLog& log, char sep, std::string_view savedAt,
                          bool showPasswords) {
    std::string s = "RK-50 – provoz na lince, uloženo ";
    s += savedAt;
    s += "\n" + std::to_string(log.size()) + " telegramů";
    // The amount by which recorded() exceeds size() is the number of telegrams already dropped
    // from the ring.
    if (log.recorded() > log.size())
        s += " (nejstarších " + std::to_string(log.recorded() - log.size()) + " již vypuštěno)";
    s += "\n\n" + JoinColumns(RowTitles()) + "\n";
    for (std::size_t i = 0; i < log.size(); ++i)
        s += TrafficRowLine(FormatTrafficRow(log, i, sep, showPasswords)) + "\n";
    s += "\n" + JoinColumns(StatsTitles()) + "\n";
    for (const std::uint8_t a : log.stations()) {
        std::vector<std::string> row = StatsColumns(log.stats(a), sep);
        row.insert(row.begin(), std::to_string(a));
        s += JoinColumns(row) + "\n";
    }
    return s;
}

} // namespace rk50
