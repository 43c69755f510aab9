/*
 * Writes and reads the journal of parameter writes: one record per line, each a flat JSON object
 * whose last key "prev" links it to the line before it. VerifyJournal expects each record's prev
 * to equal Sha256Hex of the previous record's line, and kChainStart for the first. JournalTap sits
 * on the link as an observer and forwards every event to the next observer. It decodes read and
 * write requests from the request telegram, and on the judged reply turns writes into records
 * ("written", "refused", "noanswer") and matching read-backs into "verified". Times are ISO text
 * with a zone offset, written by LocalTimeText and read back by RecordEpoch, and password values
 * are kept out of every record.
 */
#include "journal/journal.h"

#include "buslink/frame.h"
#include "buslink/services.h"
#include "regulator/parameter_table.h"
#include "text/cp1250.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

namespace rk50 {

namespace {

void PutString(std::string& out, std::string_view key, std::string_view value) {
    out += '"';
    out += key;
    out += "\":\"";
    for (const char ch : value) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20 || c == 0x7F) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out += ch;
        }
    }
    out += "\",";
}

// The trailing comma is there for RecordLine, which turns the last comma into the closing brace.
void PutNumber(std::string& out, std::string_view key, long long value) {
    out += '"';
    out += key;
    out += "\":";
    out += std::to_string(value);
    out += ',';
}

// A flat object of strings, integers, booleans and integer arrays: all a record holds.
class FlatReader {
public:
    explicit FlatReader(std::string_view s) : s_(s) {}
    // Accepts only the compact layout this file writes: no whitespace, string keys, and nothing
    // after the closing brace. Unknown keys are parsed and then dropped. A repeated key leaves its
    // last value, and "{}" parses as an empty record.
    bool Parse(JournalRecord& r) {
        if (!Eat('{'))
            return false;
        bool first = true;
        while (!Eat('}')) {
            if (!first && !Eat(','))
                return false;
            first = false;
            std::string key;
            if (!String(key) || !Eat(':'))
                return false;
            if (!Value(key, r))
                return false;
        }
        return pos_ == s_.size();
    }

private:
    bool Eat(char c) {
        if (pos_ < s_.size() && s_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    bool String(std::string& out) {
        if (!Eat('"'))
            return false;
        while (pos_ < s_.size()) {
            const char c = s_[pos_++];
            if (c == '"')
                return true;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (pos_ >= s_.size())
                return false;
            const char e = s_[pos_++];
            if (e == '"' || e == '\\' || e == '/')
                out += e;
            else if (e == 'u' && pos_ + 4 <= s_.size()) {
                unsigned v = 0;
                const auto [p, ec] = std::from_chars(s_.data() + pos_, s_.data() + pos_ + 4, v, 16);
                if (ec != std::errc{} || p != s_.data() + pos_ + 4 || v > 0x7F)
                    return false;
                out += static_cast<char>(v);
                pos_ += 4;
            } else
                return false;
        }
        return false;
    }
    bool Number(long long& v) {
        // from_chars takes an optional minus but no plus sign or leading space, and an
        // out-of-range value fails through ec.
        const auto [p, ec] = std::from_chars(s_.data() + pos_, s_.data() + s_.size(), v);
        if (ec != std::errc{})
            return false;
        pos_ = static_cast<std::size_t>(p - s_.data());
        return true;
    }
    bool Value(const std::string& key, JournalRecord& r) {
        if (pos_ >= s_.size())
            return false;
        if (s_[pos_] == '"') {
            std::string v;
            if (!String(v))
                return false;
            // Only known string keys have a field; any other key maps to nullptr and its value is
            // dropped.
            std::string* field = key == "time"         ? &r.time
                                 : key == "host"       ? &r.context.host
                                 : key == "user"       ? &r.context.user
                                 : key == "program"    ? &r.context.program
                                 : key == "device"     ? &r.context.device
                                 : key == "type"       ? &r.type
                                 : key == "version"    ? &r.version
                                 : key == "firmware"   ? &r.firmware
                                 : key == "mnemonic"   ? &r.mnemonic
                                 : key == "caption"    ? &r.caption
                                 : key == "before"     ? &r.before
                                 : key == "beforeFrom" ? &r.beforeFrom
                                 : key == "sent"       ? &r.sent
                                 : key == "outcome"    ? &r.outcome
                                 : key == "prev"       ? &r.prev
                                                       : nullptr;
            if (field != nullptr)
                *field = std::move(v);
            return true;
        }
        // A compare that runs past the end only sees the shorter remainder, so a truncated "tru"
        // at the end does not match. The boolean is stored only for "changed".
        if (s_.compare(pos_, 4, "true") == 0 || s_.compare(pos_, 5, "false") == 0) {
            const bool v = s_[pos_] == 't';
            pos_ += v ? 4 : 5;
            if (key == "changed")
                r.changed = v;
            return true;
        }
        // An empty "[]" is allowed. Items are narrowed to int, and only "index" keeps them.
        if (Eat('[')) {
            std::vector<int> items;
            while (!Eat(']')) {
                if (!items.empty() && !Eat(','))
                    return false;
                long long v = 0;
                if (!Number(v))
                    return false;
                items.push_back(static_cast<int>(v));
            }
            if (key == "index")
                r.index = std::move(items);
            return true;
        }
        long long v = 0;
        if (!Number(v))
            return false;
        if (key == "da")
            r.da = static_cast<int>(v);
        else if (key == "circuit")
            r.circuit = static_cast<int>(v);
        else if (key == "variable")
            r.variable = static_cast<int>(v);
        return true;
    }

    std::string_view s_;
    std::size_t pos_ = 0;
};

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
    // Counts months from March, so that a leap day falls at the end of the counted year. For
    // 1970-01-01: y = 1969, era = 4, yoe = 369, doy = 306, doe = 134685 + 92 - 3 + 306 = 135080,
    // and 584388 + 135080 - 719468 = 0.
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

struct CivilTime {
    // used is how many characters matched: 10 for a date, 16 with hours and minutes, 19 with
    // seconds.
    int y = 0, mo = 1, d = 1, h = 0, mi = 0, s = 0;
    std::size_t used = 0;
};

// "YYYY-MM-DD[THH:MM[:SS]]" (a space instead of T too).
std::optional<CivilTime> ParseCivil(std::string_view t) {
    CivilTime c;
    int n = 0;
    // %n must reach exactly 10, so a date such as "2024-1-05" (n = 9) is refused.
    if (std::sscanf(std::string(t).c_str(), "%4d-%2d-%2d%n", &c.y, &c.mo, &c.d, &n) != 3 || n != 10)
        return std::nullopt;
    c.used = 10;
    if (t.size() > 10 && (t[10] == 'T' || t[10] == ' ')) {
        int m = 0;
        if (std::sscanf(std::string(t.substr(11)).c_str(), "%2d:%2d%n", &c.h, &c.mi, &m) != 2 ||
            m != 5)
            return std::nullopt;
        c.used = 16;
        if (t.size() > 16 && t[16] == ':') {
            if (std::sscanf(std::string(t.substr(17)).c_str(), "%2d%n", &c.s, &m) != 1 || m != 2)
                return std::nullopt;
            c.used = 19;
        }
    }
    // Checks ranges only, not the length of each month. A second of 60 is let through.
    if (c.mo < 1 || c.mo > 12 || c.d < 1 || c.d > 31 || c.h > 23 || c.mi > 59 || c.s > 60)
        return std::nullopt;
    return c;
}

// Seconds since 1970, treating the fields as UTC.
long long CivilEpoch(const CivilTime& c) {
    return DaysFromCivil(c.y, static_cast<unsigned>(c.mo), static_cast<unsigned>(c.d)) * 86400 +
           c.h * 3600 + c.mi * 60 + c.s;
}

// The width comes from the low nibble of type: 0 means 1 byte, 1 means 2 bytes, and anything else
// 4 bytes. Float parameters print in shortest form whatever the width. A known 1-byte value is
// signed, so bits 0xFF print "-1", while for an unknown parameter they print "255". 2-byte values
// print signed and 4-byte values unsigned.
std::string FormatBits(int type, const ParameterInfo* info, std::uint32_t bits) {
    const int width = (type & 0x0F) == 0 ? 1 : (type & 0x0F) == 1 ? 2 : 4;
    if (info != nullptr && info->width == ParamWidth::Float) {
        char buf[32];
        const float f = FloatFromBits(bits);
        const auto [p, ec] = std::to_chars(buf, buf + sizeof buf, f);
        return ec == std::errc{} ? std::string(buf, p) : std::string("?");
    }
    if (width == 1)
        return std::to_string(info != nullptr ? static_cast<int>(static_cast<std::int8_t>(bits))
                                              : static_cast<int>(bits & 0xFF));
    if (width == 2)
        return std::to_string(static_cast<std::int16_t>(bits));
    return std::to_string(bits);
}

} // namespace

// Keys come in a fixed order, and empty strings are written too. A record with "changed" set
// carries no before, beforeFrom or sent, and "prev" always comes last.
std::string RecordLine(const JournalRecord& r) {
    std::string out = "{";
    PutString(out, "time", r.time);
    PutString(out, "host", r.context.host);
    PutString(out, "user", r.context.user);
    PutString(out, "program", r.context.program);
    PutString(out, "device", r.context.device);
    PutNumber(out, "da", r.da);
    PutString(out, "type", r.type);
    PutString(out, "version", r.version);
    PutString(out, "firmware", r.firmware);
    PutNumber(out, "circuit", r.circuit);
    PutString(out, "mnemonic", r.mnemonic);
    PutString(out, "caption", r.caption);
    PutNumber(out, "variable", r.variable);
    out += "\"index\":[";
    for (std::size_t i = 0; i < r.index.size(); ++i)
        out += (i ? "," : "") + std::to_string(r.index[i]);
    out += "],";
    if (r.changed) {
        out += "\"changed\":";
        out += *r.changed ? "true," : "false,";
    } else {
        PutString(out, "before", r.before);
        PutString(out, "beforeFrom", r.beforeFrom);
        PutString(out, "sent", r.sent);
    }
    PutString(out, "outcome", r.outcome);
    PutString(out, "prev", r.prev);
    // Each field before this leaves a trailing comma, so replacing the last character closes the
    // object.
    out.back() = '}';
    return out;
}

// A line counts as a record only with a 64-character prev and a non-empty time; what prev holds is
// checked by VerifyJournal, not here.
std::optional<JournalRecord> ParseRecordLine(std::string_view line) {
    JournalRecord r;
    FlatReader reader(line);
    if (!reader.Parse(r) || r.prev.size() != 64 || r.time.empty())
        return std::nullopt;
    return r;
}

// Only the full form "YYYY-MM-DDTHH:MM:SS+hh:mm" of 25 characters is accepted. The offset is
// subtracted, so "2024-01-01T01:00:00+01:00" gives midnight UTC.
std::optional<long long> RecordEpoch(std::string_view time) {
    const auto c = ParseCivil(time);
    if (!c || c->used != 19 || time.size() != 25)
        return std::nullopt;
    const std::string_view zone = time.substr(19);
    int zh = 0, zm = 0;
    if ((zone[0] != '+' && zone[0] != '-') || zone[3] != ':' ||
        std::sscanf(std::string(zone.substr(1)).c_str(), "%2d:%2d", &zh, &zm) != 2)
        return std::nullopt;
    // The sign applies to the hours and the minutes together.
    const long long offset = (zh * 3600 + zm * 60) * (zone[0] == '-' ? -1 : 1);
    return CivilEpoch(*c) - offset;
}

// Any of the three ParseCivil forms is accepted, but it must cover the whole text. tm_isdst = -1
// lets mktime decide daylight saving for that date.
std::optional<long long> LocalEpoch(std::string_view text) {
    const auto c = ParseCivil(text);
    if (!c || c->used != text.size())
        return std::nullopt;
    std::tm tm{};
    tm.tm_year = c->y - 1900;
    tm.tm_mon = c->mo - 1;
    tm.tm_mday = c->d;
    tm.tm_hour = c->h;
    tm.tm_min = c->mi;
    tm.tm_sec = c->s;
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1))
        return std::nullopt;
    return static_cast<long long>(t);
}

// Falls back to the variable and its indexes: variable 12 with index {3} gives "var12[3]".
std::string JournalValueName(const JournalRecord& r) {
    if (!r.mnemonic.empty())
        return r.mnemonic;
    std::string s = "var" + std::to_string(r.variable) + "[";
    for (std::size_t i = 0; i < r.index.size(); ++i)
        s += (i ? "," : "") + std::to_string(r.index[i]);
    return s + "]";
}

// When changed is set, the record is a password's and has no before value, so "-" is shown. "?"
// means nothing was read before the write.
std::string JournalBeforeText(const JournalRecord& r) {
    if (r.changed)
        return "-";
    return r.before.empty() ? "?" : r.before;
}

std::string JournalSentText(const JournalRecord& r) {
    if (r.changed)
        return *r.changed ? "(změněno)" : "(beze změny)";
    if (r.mnemonic == "HES1" || r.mnemonic == "HES2")
        return "(heslo)";
    return r.sent;
}

// Reads the local clock's fields as if they were UTC and subtracts the real epoch to get the
// offset: 14:00 local at 12:00 UTC gives +120 minutes and "+02:00". The text has the exact form
// RecordEpoch reads.
std::string LocalTimeText(long long epoch) {
    const std::time_t t = static_cast<std::time_t>(epoch);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &t);
#else
    localtime_r(&t, &local);
#endif
    // The offset is what the local clock shows less UTC, so no zone name is needed.
    const long long shown = CivilEpoch({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                        local.tm_hour, local.tm_min, local.tm_sec, 0});
    const long long offset = (shown - epoch) / 60;
    // Reducing modulo one day keeps the hour part to two digits.
    const int minutes = static_cast<int>((offset < 0 ? -offset : offset) % (24 * 60));
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
    return buf;
}

namespace {

// Lines of the file and whether the last one ended.
bool ReadLines(const std::string& path, std::vector<std::string>& lines, bool& lastEnded) {
    // Binary mode keeps a '\r'. A line ending in CRLF then has text after its closing brace and
    // does not parse.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream all;
    all << in.rdbuf();
    const std::string text = all.str();
    std::size_t start = 0;
    lastEnded = true;
    // An empty file gives no lines, and a final '\n' adds no empty line after it.
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            lastEnded = false;
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return true;
}

} // namespace

// result.lines holds each record's 1-based line number, in step with result.records. Empty lines
// are not counted as skipped. A file that cannot be opened gives opened false and no records.
JournalRead ReadJournal(const std::string& path) {
    JournalRead result;
    std::vector<std::string> lines;
    bool ended = true;
    result.opened = ReadLines(path, lines, ended);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // A line cut by a crash is no whole object; one cut just before its line end is whole.
        std::optional<JournalRecord> r = ParseRecordLine(lines[i]);
        if (!r) {
            if (!lines[i].empty())
                ++result.skipped;
            continue;
        }
        result.records.push_back(std::move(*r));
        result.lines.push_back(i + 1);
    }
    return result;
}

// Stops at the first record whose prev is not the hash expected, reporting its line number and
// text.
JournalVerdict VerifyJournal(const std::string& path) {
    JournalVerdict v;
    std::vector<std::string> lines;
    bool ended = true;
    v.opened = ReadLines(path, lines, ended);
    std::string expected = kChainStart;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::optional<JournalRecord> r = ParseRecordLine(lines[i]);
        // A fragment a crash left is no record; the chain runs past it, so a record made
        // unreadable on purpose still breaks the chain at the record after it.
        if (!r) {
            if (!lines[i].empty())
                ++v.skipped;
            continue;
        }
        if (r->prev != expected) {
            v.intact = false;
            v.badLine = i + 1;
            v.badText = lines[i];
            return v;
        }
        // The hash covers the raw line, so changing any byte of a record breaks the link to the
        // record after it.
        expected = Sha256Hex(lines[i]);
        ++v.records;
    }
    return v;
}

JournalTap::JournalTap(JournalFile& file, const Link& link, JournalContext context,
                       LinkObserver* next)
    : file_(file), link_(link), context_(std::move(context)), next_(next) {}

// Forwarding comes first, so the next observer sees every telegram, journaled or not. Each new
// request drops any pending access, so a reply is only ever paired with the request sent just
// before it.
void JournalTap::requestSent(std::span<const std::uint8_t> t, bool written) {
    if (next_ != nullptr)
        next_->requestSent(t, written);
    pending_.reset();
    // SD2 telegrams of the read and write services: 68 LE LE 68 DA SA FC service type var idx...
    if (t.size() < 12 || t[0] != kSd2 || (t[6] != kFcWrite && t[6] != kFcRequestReply))
        return;
    const bool write = t[6] == kFcWrite;
    if (t[7] != (write ? 2 : 1))
        return;
    Access a;
    a.write = write;
    a.da = t[4];
    a.type = t[8];
    a.variable = t[9];
    // Type bit 0x10 means three index bytes; otherwise there is one.
    const bool indexed = (a.type & 0x10) != 0;
    const std::size_t indexes = indexed ? 3 : 1;
    const int widthCode = a.type & 0x0F;
    const std::size_t width = widthCode == 0 ? 1 : widthCode == 1 ? 2 : 4;
    // An indexed 4-byte write, for example, needs at least 10 + 3 + 4 + 2 = 19 bytes.
    if (t.size() < 10 + indexes + (write ? width : 0) + 2)
        return;
    for (std::size_t i = 0; i < indexes; ++i)
        a.index.push_back(t[10 + i]);
    if (write)
        for (std::size_t i = width; i-- > 0;)
            a.bits = (a.bits << 8) | t[10 + indexes + i];
    // The 4-byte case keeps the full mask and so avoids shifting by 32.
    a.bits &= width == 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
    pending_ = a;
}

// A read reply updates lastRead_ and may complete a write that waits for verification. A write
// reply always becomes a record.
void JournalTap::replyJudged(std::span<const std::uint8_t> reply, const ExchangeResult& result) {
    if (next_ != nullptr)
        next_->replyJudged(reply, result);
    if (!pending_)
        return;
    Access a = std::move(*pending_);
    pending_.reset();
    const Key key{a.da, a.variable, a.index};
    if (!a.write) {
        const int widthCode = a.type & 0x0F;
        const std::size_t width = widthCode == 0 ? 1 : widthCode == 1 ? 2 : 4;
        // The value starts at reply[8], little-endian, in the width that was requested.
        if (result.verdict != ReplyVerdict::Accepted || reply.size() < 8 + width)
            return;
        std::uint32_t bits = 0;
        for (std::size_t i = width; i-- > 0;)
            bits = (bits << 8) | reply[8 + i];
        lastRead_[key] = bits;
        // A group is read back after all its writes: each waits for its own read.
        if (const auto w = unverified_.find(key); w != unverified_.end()) {
            // A read-back that differs from what was written gives no "verified" record, but it
            // still ends the wait.
            if (bits == w->second.bits) {
                JournalRecord r = Describe(w->second);
                r.outcome = "verified";
                Append(std::move(r));
            }
            unverified_.erase(w);
        }
        return;
    }
    JournalRecord r = Describe(a);
    // Any verdict other than Accepted or Refused is journaled as "noanswer".
    r.outcome = result.verdict == ReplyVerdict::Accepted  ? "written"
                : result.verdict == ReplyVerdict::Refused ? "refused"
                                                          : "noanswer";
    Append(std::move(r));
    if (result.verdict == ReplyVerdict::Accepted) {
        unverified_[key] = a;
        // What the regulator now holds is what was sent, until read otherwise.
        lastRead_[key] = a.bits;
    } else {
        // A refused or unanswered write also drops any verification still waiting from an earlier
        // write to the same key.
        unverified_.erase(key);
    }
}

// The device type, version and firmware come from the link's identity as it stands now. Mnemonic,
// caption and circuit come from FindParameter, looked up by the variable and the first index byte,
// which requestSent always supplies.
JournalRecord JournalTap::Describe(const Access& a) const {
    JournalRecord r;
    r.context = context_;
    r.da = a.da;
    // The regulator's own texts, in UTF-8 like the rest of the file.
    const auto text = [](const std::array<char, kIdentTextSize>& t) {
        return DeviceTextToUtf8(t.data(), t.size());
    };
    r.type = text(link_.ident.deviceTypeText);
    r.version = text(link_.ident.deviceVersionText);
    r.firmware = firmwareId(link_.ident);
    r.variable = a.variable;
    r.index = a.index;
    const ParameterInfo* info = FindParameter(static_cast<std::uint8_t>(a.variable), a.index[0]);
    if (info != nullptr) {
        r.mnemonic = info->mnemonic;
        r.caption = info->caption;
        if (info->perCircuit())
            r.circuit = a.index[0];
    }
    r.sent = FormatBits(a.type, info, a.bits);
    // A before value exists only once the key has been read, or written and accepted, during this
    // tap's life.
    const auto before = lastRead_.find(Key{a.da, a.variable, a.index});
    if (before != lastRead_.end()) {
        r.before = FormatBits(a.type, info, before->second);
        r.beforeFrom = "read";
    }
    if (r.mnemonic == "HES1" || r.mnemonic == "HES2") {
        // A password's value never goes into a file; only whether it changed, when known.
        if (before != lastRead_.end())
            r.changed = before->second != a.bits;
        r.before.clear();
        r.beforeFrom.clear();
        r.sent.clear();
    }
    return r;
}

// Records a value that was stopped before it was sent. The circuit is stored zero-based, one less
// than the shown circuit, and a password's text is never stored.
void JournalTap::NotSent(int da, const SetValue& value, const std::string& text) {
    JournalRecord r;
    r.context = context_;
    r.da = da;
    r.mnemonic = value.mnemonic();
    r.caption = value.caption();
    r.circuit = value.shownCircuit() - 1;
    if (value.parameter != nullptr) {
        r.variable = value.parameter->variable;
        r.index = {value.parameter->indexByte(value.circuit)};
    }
    if (r.mnemonic == "HES1" || r.mnemonic == "HES2")
        r.changed.reset();
    else
        r.sent = text;
    r.outcome = "stopped";
    Append(std::move(r));
}

// Only the first failure reaches onFailure; while failed_ is set, later failures return quietly.
void JournalTap::Append(JournalRecord record) {
    std::string problem;
    if (file_.Append(record, problem) || failed_)
        return;
    failed_ = true;
    if (onFailure)
        onFailure(problem);
}

} // namespace rk50
