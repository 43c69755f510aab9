/*
 * Turns raw bus telegrams into the texts of the traffic view: hex dumps, a description of each
 * request and reply, and verdict names. SD1 and SD2 telegrams are first recognised by IsSd1 and
 * IsSd2, whose length checks keep the fixed indexes read later inside the bytes; every further
 * read has its own length test before it. A reply is described through the request it answers,
 * whose service, type and variable decide how its data is read. Password values are masked through
 * IsPasswordRequest, both in descriptions and in TelegramHex.
 */
#include "traffic.h"

#include "frame.h"
#include "text/cp1250.h"
#include "text/numfmt.h"

#include <bit>
#include <cstdio>

namespace rk50 {

namespace {

using Bytes = std::span<const std::uint8_t>;

// Only the low byte is printed, so the result is always two digits.
std::string Hex2(std::uint32_t v) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02X", static_cast<unsigned>(v & 0xFFu));
    return buf;
}

std::string HexValue(std::uint32_t v, int width) {
    char buf[16];
    // width is in bytes, two digits each: HexValue(0x0A, 1) gives 0x0A and HexValue(0x1234, 2)
    // gives 0x1234.
    std::snprintf(buf, sizeof buf, "0x%0*X", width * 2, static_cast<unsigned>(v));
    return buf;
}

std::string Num(unsigned v) {
    return std::to_string(v);
}

std::uint32_t LittleEndian(Bytes b, std::size_t at, std::size_t width) {
    std::uint32_t v = 0;
    // Builds from the last byte down, so bytes 34 12 with width 2 give 0x1234; callers check
    // beforehand that at + width fits.
    for (std::size_t i = width; i-- > 0;)
        v = (v << 8) | b[at + i];
    return v;
}

std::string FloatText(std::uint32_t bits, char sep) {
    return FormatSignificant(std::bit_cast<float>(bits), 7, 4, sep);
}

// A value of `width` bytes as it travels: unsigned, signed 16-bit for words, and the float a
// 32-bit value may be.
std::string ValueText(std::uint32_t v, std::size_t width, char sep) {
    switch (width) {
    case 1:
        return Num(v);
    case 2:
        // Example: 0xFFFE shows its unsigned value 65534, its signed value -2 and its hex form;
        // every width other than 1 and 2 takes the 32-bit branch.
        return Num(v) + " (" + std::to_string(static_cast<std::int16_t>(v)) + ", " +
               HexValue(v, 2) + ")";
    default:
        return Num(v) + " (" + HexValue(v, 4) + ", jako float " + FloatText(v, sep) + ")";
    }
}

// The width a read/write type byte names, 0 when unknown; `indexed` for the three-index forms.
std::size_t TypeWidth(std::uint8_t type, bool& indexed) {
    indexed = type == 0x11 || type == 0x13;
    switch (type) {
    case 0x00:
        return 1;
    case 0x01:
    case 0x11:
        return 2;
    case 0x03:
    case 0x13:
        return 4;
    default:
        return 0;
    }
}

// An SD2 telegram whose header and length hang together; the data unit is bytes 7 .. 3+LE.
bool IsSd2(Bytes t) {
    // LE must appear twice and agree. The bytes must reach past the checksum at 4 + LE, which is
    // the LE + 6 test. LE of at least 4 leaves DA, SA, FC and at least one data byte.
    return t.size() >= 9 && t[0] == kSd2 && t[3] == kSd2 && t[1] == t[2] &&
           t.size() >= std::size_t{t[1]} + 6 && t[1] >= 4;
}

bool IsSd1(Bytes t) {
    return t.size() >= 6 && t[0] == kSd1;
}

// Whether an SD2 telegram's checksum matches the fold rule (or the plain one).
bool Sd2ChecksumMatches(Bytes t) {
    const std::size_t le = t[1];
    const Bytes covered = t.subspan(4, le);
    const std::uint8_t fcs = t[4 + le];
    // The checksum covers the LE bytes from offset 4, DA onwards; either rule is accepted here.
    return FoldChecksum(ByteSum(covered)) == fcs || PlainChecksum(covered) == fcs;
}

bool UsesPlainChecksum(Bytes t) {
    const std::size_t le = t[1];
    const Bytes covered = t.subspan(4, le);
    // A telegram that both rules accept counts as using the fold rule, so this is true only when
    // the plain rule alone matches.
    return PlainChecksum(covered) == t[4 + le] && FoldChecksum(ByteSum(covered)) != t[4 + le];
}

// A text of the regulator from `from` up to `to` (exclusive) or its first zero, made safe.
std::string TextAt(Bytes b, std::size_t from, std::size_t to) {
    if (to > b.size())
        to = b.size();
    std::string raw;
    // Stops at the first zero byte; control bytes and 0x7F become '?' before the CP1250 text is
    // converted to UTF-8 and quoted.
    for (std::size_t i = from; i < to && b[i] != 0; ++i)
        raw += static_cast<char>(b[i] < 0x20 || b[i] == 0x7F ? '?' : b[i]);
    return "„" + Cp1250ToUtf8(raw) + "“";
}

std::string Stations(Bytes t, std::size_t da, std::size_t sa) {
    return "stanice " + Num(t[da]) + " (od " + Num(t[sa]) + ")";
}

std::string DescribeSd2Request(Bytes t, char sep, bool showPasswords) {
    const std::size_t le = t[1];
    // LE counts DA, SA and FC before the data unit, and IsSd2 demands LE >= 4, so dataLen is at
    // least 1 and d[0] always exists.
    const std::size_t dataLen = le - 3;
    const Bytes d = t.subspan(7, dataLen);
    const std::string who = Stations(t, 4, 5);
    const std::uint8_t fc = t[6];
    if (fc != kFcRequestReply && fc != kFcWrite)
        return "SD2 FC " + HexValue(fc, 1) + ", " + who;
    switch (d[0]) {
    case 0:
        // Service 0 is named by the checksum rule the request used; DescribeData makes the same
        // split when it reads the reply.
        return (UsesPlainChecksum(t) ? "typ přístroje, " : "identifikace, ") + who;
    case 4:
        return "verze přístroje, " + who;
    case 3:
        return "měřené hodnoty, " + who;
    case 7:
        if (dataLen >= 4)
            return "hodnota záznamu, " + who + ", okruh " + Num(d[2] + 1u) + " (" + Num(d[2]) +
                   "), pozice " + Num(d[3]);
        break;
    case 1:
    case 2: {
        if (dataLen < 4)
            break;
        bool indexed = false;
        const std::size_t width = TypeWidth(d[1], indexed);
        if (width == 0)
            break;
        // Data unit: service, type, variable, then one index or three, then for writes the
        // little-endian value; a word write with one index thus needs dataLen of at least 6.
        const std::size_t valueAt = indexed ? 6 : 4; // after the variable and its indexes
        const bool write = d[0] == 2;
        if (dataLen < valueAt + (write ? width : 0))
            break;
        std::string s = std::string(write ? "zápis " : "čtení ") +
                        (width == 1   ? "byte"
                         : width == 2 ? "word"
                                      : "dword") +
                        ", " + who + ", proměnná " + Num(d[2]);
        s += indexed ? ", indexy " + Num(d[3]) + " " + Num(d[4]) + " " + Num(d[5])
                     : ", index " + Num(d[3]);
        if (write)
            s += " = " + (showPasswords || !IsPasswordRequest(t)
                              ? ValueText(LittleEndian(d, valueAt, width), width, sep)
                              : std::string(kHiddenValue));
        return s;
    }
    default:
        break;
    }
    // Each break above, for a service too short or with an unknown type, ends here.
    return "neznámá služba " + Num(d[0]) + ", " + who;
}

std::string ChecksumNote(Bytes reply) {
    bool wrong = false;
    // An SD1 reply's checksum is the fold of bytes 1 to 3; telegrams neither IsSd1 nor IsSd2
    // accepts are not judged and get no note.
    if (IsSd1(reply))
        wrong = FoldChecksum(std::uint32_t{reply[1]} + reply[2] + reply[3]) != reply[4];
    else if (IsSd2(reply))
        wrong = !Sd2ChecksumMatches(reply);
    return wrong ? "; kontrolní součet nesedí (neposuzuje se)" : "";
}

std::string DescribeData(Bytes r, Bytes q, char sep, bool showPasswords) {
    // r[4] and r[5] are in range because DescribeReply passes only replies of at least 8 bytes;
    // without a well-formed SD2 request nothing more is read.
    const std::string from = "od " + Num(r[5]) + " pro " + Num(r[4]);
    if (!IsSd2(q))
        return "data " + from;
    const std::size_t qLen = std::size_t{q[1]} - 3;
    const Bytes d = q.subspan(7, qLen);
    switch (d[0]) {
    case 0:
        if (UsesPlainChecksum(q))
            return "typ " + TextAt(r, 7, std::size_t{r[1]} + 4) + ", " + from;
        // TextAt clamps `to` to the reply's length, so a short reply gives a shortened or empty
        // text rather than a read past its end.
        return "typ " + TextAt(r, 40, 72) + ", verze " + TextAt(r, 72, 104) + ", " + from;
    case 4:
        return "verze " + TextAt(r, 7, std::size_t{r[1]} + 4) + ", " + from;
    case 3: {
        // Four 11-byte records start at offset 8; the one read first starts at 8 + 33 = 41, and
        // its float at 41 + 7 ends at byte 51, hence 52.
        if (r.size() < 52)
            break;
        std::string s;
        // The records come circuit 4 first.
        for (std::size_t c = 0; c < 4; ++c) {
            const std::size_t at = 8 + 11 * (3 - c);
            s += (c ? "; " : "") + Num(static_cast<unsigned>(c + 1)) + ": " +
                 FormatMeasured(std::bit_cast<float>(LittleEndian(r, at + 7, 4)), sep) + " / " +
                 FormatMeasured(std::bit_cast<float>(LittleEndian(r, at + 2, 4)), sep) + ", " +
                 Num(r[at + 1]) + " %, relé " + (r[at + 6] ? "zap" : "vyp");
        }
        return s;
    }
    case 7:
        if (r.size() >= 12)
            return "= " + FloatText(LittleEndian(r, 8, 4), sep) + ", " + from;
        break;
    case 1: {
        bool indexed = false;
        const std::size_t width = qLen >= 2 ? TypeWidth(d[1], indexed) : 0;
        // A reply's value starts at offset 8 and needs width bytes; when showPasswords is false a
        // password's value is replaced by kHiddenValue.
        if (width != 0 && r.size() >= 8 + width && !showPasswords && IsPasswordRequest(q))
            return std::string("= ") + kHiddenValue + ", " + from;
        if (width != 0 && r.size() >= 8 + width)
            return "= " + ValueText(LittleEndian(r, 8, width), width, sep) + ", " + from;
        break;
    }
    default:
        break;
    }
    return "data " + from;
}

} // namespace

std::string HexBytes(std::span<const std::uint8_t> bytes) {
    std::string s;
    s.reserve(bytes.size() * 3);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i)
            s += ' ';
        s += Hex2(bytes[i]);
    }
    return s;
}

// DA sits at offset 1 in SD1 and at offset 4 in SD2.
std::uint8_t RequestStation(std::span<const std::uint8_t> t) {
    if (t.size() >= 6 && t[0] == kSd1)
        return t[1];
    if (t.size() >= 7 && t[0] == kSd2)
        return t[4];
    return 0xFF;
}

bool IsPasswordRequest(std::span<const std::uint8_t> t) {
    // 68 LE LE 68 DA SA FC, then service (1 read, 2 write), type, variable, index.
    if (!IsSd2(t) || t.size() < 11 || (t[6] != kFcRequestReply && t[6] != kFcWrite))
        return false;
    return (t[7] == 1 || t[7] == 2) && t[9] == 24 && (t[10] == 1 || t[10] == 2);
}

std::string TelegramHex(std::span<const std::uint8_t> t, std::span<const std::uint8_t> q,
                        bool showPasswords) {
    // hideFrom equal to t.size() hides nothing; the hidden span runs from hideFrom up to, but not
    // including, a trailing end delimiter.
    std::size_t hideFrom = t.size();
    // A written password's value starts after the index at offset 10; in an SD2 reply to a
    // password request the value starts at offset 8.
    if (!showPasswords) {
        if (IsPasswordRequest(t) && t[7] == 2)
            hideFrom = 11; // the written value, then the checksum
        else if (IsPasswordRequest(q) && t.size() > 8 && t[0] == kSd2)
            hideFrom = 8; // the value read, then the checksum
    }
    // The end delimiter stays: it tells a whole telegram.
    const std::size_t hideTo = t.size() >= 2 && t.back() == kEd ? t.size() - 1 : t.size();
    std::string s;
    s.reserve(t.size() * 3);
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (i)
            s += ' ';
        s += i >= hideFrom && i < hideTo ? std::string("**") : Hex2(t[i]);
    }
    return s;
}

std::string DescribeRequest(std::span<const std::uint8_t> t, char sep, bool showPasswords) {
    if (IsSd1(t)) {
        if (t[3] == kFcStatus)
            return "stav, " + Stations(t, 1, 2);
        return "SD1 FC " + HexValue(t[3], 1) + ", " + Stations(t, 1, 2);
    }
    if (IsSd2(t))
        return DescribeSd2Request(t, sep, showPasswords);
    return "neúplný telegram";
}

std::string DescribeReply(std::span<const std::uint8_t> r, std::span<const std::uint8_t> q,
                          char sep, bool showPasswords) {
    if (r.empty())
        return {};
    if (IsSd1(r)) {
        const std::uint8_t fc = r[3];
        // The status rule judges the checksum itself: the verdict says it.
        if (IsSd1(q) && q[3] == kFcStatus)
            return "stav stanice " + Num(r[2]) + " pro " + Num(r[1]) + ", FC " + HexValue(fc, 1);
        std::string s;
        if (fc == kFcRefused)
            s = "zápis odmítnut, od " + Num(r[2]) + " pro " + Num(r[1]);
        else
            s = "potvrzení FC " + HexValue(fc, 1) + ", od " + Num(r[2]) + " pro " + Num(r[1]);
        return s + ChecksumNote(r);
    }
    // Any reply of 8 bytes or more that starts with the SD2 byte is described, even when IsSd2
    // rejects its length; ChecksumNote judges only a well-formed one.
    if (r.size() >= 8 && r[0] == kSd2)
        return DescribeData(r, q, sep, showPasswords) + ChecksumNote(r);
    return "útržek " + Num(static_cast<unsigned>(r.size())) + " B";
}

const char* VerdictText(ReplyVerdict v) {
    switch (v) {
    case ReplyVerdict::Accepted:
        return "přijato";
    case ReplyVerdict::NoReply:
        return "bez odpovědi";
    case ReplyVerdict::Cut:
        return "přerušeno mezerou";
    case ReplyVerdict::Length:
        return "chybná délka";
    case ReplyVerdict::Addresses:
        return "chybné adresy";
    case ReplyVerdict::Delimiter:
        return "chybný oddělovač";
    case ReplyVerdict::FunctionCode:
        return "chybný kód funkce";
    case ReplyVerdict::Checksum:
        return "chybný kontrolní součet";
    case ReplyVerdict::Refused:
        return "odmítnutý zápis";
    case ReplyVerdict::LineFailed:
        return "přístroj odpojen";
    }
    return "?";
}

std::string VerdictDetail(const ExchangeResult& r) {
    std::string s = VerdictText(r.verdict);
    const std::string got = Num(r.received);
    // Only cut or wrong-length replies get counts: received 7 of expected 14 adds " (7 z 14 B)",
    // while expected 0 adds just " (7 B)".
    if (r.verdict == ReplyVerdict::Cut || r.verdict == ReplyVerdict::Length)
        s += r.expected != 0 ? " (" + got + " z " + Num(r.expected) + " B)" : " (" + got + " B)";
    return s;
}

} // namespace rk50
