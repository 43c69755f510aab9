/*
 * Carries out each station service as one request and one judged reply on the Link. The request is
 * built in link.tx, by BuildRequest or inline for the status request, and sent. The receive
 * functions check the reply in link.rx before values are taken from fixed offsets. Multi-byte
 * values travel lowest byte first in both directions. Services built on ReadValue repeat a request
 * once when only the checksum failed; the others do not. Results go to the caller's variables or
 * to link.ident and link.snapshot.
 */
#include "services.h"

#include "frame.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <initializer_list>

namespace rk50 {

namespace {

constexpr std::uint8_t kServiceIdent = 0;
constexpr std::uint8_t kServiceRead = 1;
constexpr std::uint8_t kServiceWrite = 2;
constexpr std::uint8_t kServiceMeasurements = 3;
constexpr std::uint8_t kServiceVersion = 4;
constexpr std::uint8_t kServiceRecord = 7;

constexpr std::uint8_t kType8 = 0x00;
constexpr std::uint8_t kType16 = 0x01;
constexpr std::uint8_t kType32 = 0x03;
constexpr std::uint8_t kTypeIndexed16 = 0x11;
constexpr std::uint8_t kTypeIndexed32 = 0x13;

// A value starts at rx[8], so a read of width w expects 8 + w + 2 bytes: 11 for a byte, 14 for a
// dword.
constexpr std::size_t kValueOffset = 8;
// 8 leading bytes, four 11-byte records and 2 trailing bytes: 8 + 44 + 2 = 54.
constexpr std::size_t kMeasurementsLength = 54;
constexpr std::size_t kRecordSize = 11;

// Fold passes the byte sum of the covered bytes through FoldChecksum; Plain hands them to
// PlainChecksum. Only the fallback identification requests use Plain.
enum class Checksum { Fold, Plain };

// Builds an SD2 telegram with the given function code and data unit in TxBuffer.
void BuildRequest(Link& link, std::uint8_t fc, std::initializer_list<std::uint8_t> data,
                  Checksum rule = Checksum::Fold) {
    // The length counts three bytes before the data unit, plus the data. A ReadByte request
    // carries four data bytes, so le = 7. The data sits at tx[7..10], the checksum over tx[4..10]
    // goes to tx[11] and the end delimiter to tx[12].
    const std::uint8_t le = static_cast<std::uint8_t>(3 + data.size());
    link.header.function = fc;
    link.header.length = le;
    BuildVariableHeader(link);
    std::copy(data.begin(), data.end(), link.tx.begin() + 7);
    const std::span<const std::uint8_t> covered(link.tx.data() + 4, le);
    link.tx[4u + le] =
        rule == Checksum::Fold ? FoldChecksum(ByteSum(covered)) : PlainChecksum(covered);
    link.tx[5u + le] = kEd;
}

// Sends the telegram in TxBuffer; the result of the write is not used, only the reply.
void Send(Link& link) {
    (void)SendVariableTelegram(link);
}

// Byte number `byte` of v, 0 being the lowest: Lo(0x1234, 1) is 0x12.
std::uint8_t Lo(std::uint32_t v, int byte) {
    return static_cast<std::uint8_t>(v >> (8 * byte));
}

// The first byte is the lowest: {0x34, 0x12} with width 2 gives 0x1234, undoing the Lo sequence.
std::uint32_t LittleEndian(const std::uint8_t* p, std::size_t width) {
    std::uint32_t v = 0;
    for (std::size_t i = width; i-- > 0;)
        v = (v << 8) | p[i];
    return v;
}

template <typename T> bool ReadValue(Link& link, std::size_t width, T& value) {
    // A wrong checksum, judged only when the caller asks, may be one disturbed reply: the
    // request goes once more before the value counts as unreadable.
    for (int attempt = 0;; ++attempt) {
        Send(link);
        if (ReceiveReply(link, kValueOffset + width + 2))
            break;
        // A second failure of any kind ends the read, and so does a first failure for any reason
        // other than the checksum. The repeat sends the telegram still in tx without rebuilding
        // it.
        if (attempt > 0 || link.lastExchange.verdict != ReplyVerdict::Checksum)
            return false;
    }
    // Written only after an accepted reply, so on false the caller's value stays as it was.
    value = static_cast<T>(LittleEndian(link.rx.data() + kValueOffset, width));
    return true;
}

// Writes succeed only on an acknowledgement and, unlike ReadValue, are never repeated.
bool WriteAcknowledged(Link& link) {
    Send(link);
    return ReceiveAcknowledgement(link);
}

// Copies bytes [from, to) of the reply, limited to what arrived, to the start of `text`.
// The text is cleared first, so nothing of an earlier reply shows through.
void CopyText(std::array<char, kIdentTextSize>& text, const Link& link, std::size_t from,
              std::size_t to, std::size_t end) {
    text.fill(0);
    to = std::min(to, end);
    if (to <= from)
        return;
    // One position is held back, so the zero left by fill always ends the text.
    const std::size_t n = std::min(to - from, kIdentTextSize - 1);
    std::memcpy(text.data(), link.rx.data() + from, n);
}

// The fallback identification requests: the whole data unit is the text.
bool ReadFallbackText(Link& link, std::uint8_t service, std::array<char, kIdentTextSize>& text) {
    BuildRequest(link, kFcRequestReply, {service}, Checksum::Plain);
    Send(link);
    // Cleared before reading, so any failure leaves the text empty.
    text.fill(0);
    const bool readOk = ReadReplyBytes(link, 255);
    ReplyVerdict verdict = VariableReplyVerdict(link.rx, link.rxCount, readOk);
    // A data unit shorter than the header's three bytes carries no text at all.
    if (verdict == ReplyVerdict::Accepted && link.rx[1] < 3)
        verdict = ReplyVerdict::Length;
    if (!RecordReply(link, verdict, 0))
        return false;
    const std::size_t le = link.rx[1];
    // The data unit runs from rx[7] to rx[3 + le]: le = 10 gives seven characters, fewer if less
    // arrived.
    CopyText(text, link, 7, 4 + le, link.rxCount);
    return true;
}

} // namespace

bool RequestStatus(Link& link) {
    link.header.function = kFcStatus;
    link.tx[0] = kSd1;
    link.tx[1] = link.header.destination;
    link.tx[2] = link.header.source;
    link.tx[3] = kFcStatus;
    // The checksum covers destination, source and function code; an SD1 telegram carries no length
    // or data.
    link.tx[4] = FoldChecksum(std::uint32_t{link.tx[1]} + link.tx[2] + link.tx[3]);
    link.tx[5] = kEd;
    // A request that could not be sent is recorded as such, and no reply is awaited.
    if (!SendShortTelegram(link)) {
        RecordUnsentRequest(link);
        return false;
    }
    return ReceiveStatusReply(link);
}

bool ReadIdentification(Link& link) {
    BuildRequest(link, kFcRequestReply, {kServiceIdent});
    Send(link);
    if (!ReceiveVariableReply(link))
        return false;
    // Only the data unit counts as text; checksum and end delimiter and anything not
    // received leave the positions empty.
    const std::size_t dataEnd = std::size_t{link.rx[1]} + 4;
    // With rx[1] = 80 the data ends at 84, so the version text gets only the twelve bytes 72..83.
    CopyText(link.ident.deviceTypeText, link, 40, 72, dataEnd);
    CopyText(link.ident.deviceVersionText, link, 72, 104, dataEnd);
    return true;
}

bool ReadDeviceType(Link& link) {
    return ReadFallbackText(link, kServiceIdent, link.ident.deviceTypeText);
}

bool ReadDeviceVersion(Link& link) {
    return ReadFallbackText(link, kServiceVersion, link.ident.deviceVersionText);
}

bool ReadByte(Link& link, std::uint8_t variable, std::uint8_t index, std::uint8_t& value) {
    BuildRequest(link, kFcRequestReply, {kServiceRead, kType8, variable, index});
    return ReadValue(link, 1, value);
}

bool ReadWord(Link& link, std::uint8_t variable, std::uint8_t index, std::uint16_t& value) {
    BuildRequest(link, kFcRequestReply, {kServiceRead, kType16, variable, index});
    return ReadValue(link, 2, value);
}

bool ReadDword(Link& link, std::uint8_t variable, std::uint8_t index, std::uint32_t& value) {
    BuildRequest(link, kFcRequestReply, {kServiceRead, kType32, variable, index});
    return ReadValue(link, 4, value);
}

bool ReadIndexedWord(Link& link, std::uint8_t variable, std::uint8_t i1, std::uint8_t i2,
                     std::uint8_t i3, std::uint16_t& value) {
    BuildRequest(link, kFcRequestReply, {kServiceRead, kTypeIndexed16, variable, i1, i2, i3});
    return ReadValue(link, 2, value);
}

bool ReadIndexedDword(Link& link, std::uint8_t variable, std::uint8_t i1, std::uint8_t i2,
                      std::uint8_t i3, std::uint32_t& value) {
    BuildRequest(link, kFcRequestReply, {kServiceRead, kTypeIndexed32, variable, i1, i2, i3});
    return ReadValue(link, 4, value);
}

bool WriteByte(Link& link, std::uint8_t variable, std::uint8_t index, std::uint8_t value) {
    BuildRequest(link, kFcWrite, {kServiceWrite, kType8, variable, index, value});
    return WriteAcknowledged(link);
}

bool WriteWord(Link& link, std::uint8_t variable, std::uint8_t index, std::uint16_t value) {
    BuildRequest(link, kFcWrite,
                 {kServiceWrite, kType16, variable, index, Lo(value, 0), Lo(value, 1)});
    return WriteAcknowledged(link);
}

bool WriteDword(Link& link, std::uint8_t variable, std::uint8_t index, std::uint32_t value) {
    BuildRequest(link, kFcWrite,
                 {kServiceWrite, kType32, variable, index, Lo(value, 0), Lo(value, 1), Lo(value, 2),
                  Lo(value, 3)});
    return WriteAcknowledged(link);
}

bool WriteIndexedWord(Link& link, std::uint8_t variable, std::uint8_t i1, std::uint8_t i2,
                      std::uint8_t i3, std::uint16_t value) {
    BuildRequest(link, kFcWrite,
                 {kServiceWrite, kTypeIndexed16, variable, i1, i2, i3, Lo(value, 0), Lo(value, 1)});
    return WriteAcknowledged(link);
}

bool WriteIndexedDword(Link& link, std::uint8_t variable, std::uint8_t i1, std::uint8_t i2,
                       std::uint8_t i3, std::uint32_t value) {
    BuildRequest(link, kFcWrite,
                 {kServiceWrite, kTypeIndexed32, variable, i1, i2, i3, Lo(value, 0), Lo(value, 1),
                  Lo(value, 2), Lo(value, 3)});
    return WriteAcknowledged(link);
}

bool ReadMeasurements(Link& link) {
    BuildRequest(link, kFcRequestReply, {kServiceMeasurements});
    Send(link);
    if (!ReceiveReply(link, kMeasurementsLength))
        return false;
    // The records come circuit 4 first.
    for (std::size_t r = 0; r < 4; ++r) {
        const std::uint8_t* rec = link.rx.data() + kValueOffset + kRecordSize * r;
        CircuitMeasurement& m = link.snapshot[3 - r];
        m.outputPercent = rec[1];
        m.setpoint = FloatFromBits(LittleEndian(rec + 2, 4));
        m.relayOn = rec[6];
        m.measuredValue = FloatFromBits(LittleEndian(rec + 7, 4));
    }
    return true;
}

bool ReadRecordValue(Link& link, std::uint8_t circuit, std::uint8_t index, std::uint32_t& value) {
    BuildRequest(link, kFcRequestReply, {kServiceRecord, kType8, circuit, index});
    return ReadValue(link, 4, value);
}

std::string firmwareId(const IdentificationBlock& ident) {
    const auto& text = ident.deviceVersionText;
    const std::size_t len =
        static_cast<std::size_t>(std::find(text.begin(), text.end(), '\0') - text.begin());
    // A 15-character text gives the six characters at 9..14. A text with no zero counts the whole
    // array.
    if (len <= 9)
        return {};
    return std::string(text.data() + 9, std::min<std::size_t>(10, len - 9));
}

int FirmwareVariant(const IdentificationBlock& ident) {
    const std::string id = firmwareId(ident);
    // Only an exact match counts; any other text, empty included, gives 0.
    if (id == "LX-T-40-01")
        return 1;
    if (id == "LX-T-40-02")
        return 2;
    if (id == "LX-T-40-03")
        return 3;
    return 0;
}

float FloatFromBits(std::uint32_t bits) {
    // Reinterprets the bits with no numeric conversion, so a float read by LittleEndian keeps its
    // exact value; BitsFromFloat reverses it.
    return std::bit_cast<float>(bits);
}

std::uint32_t BitsFromFloat(float value) {
    return std::bit_cast<std::uint32_t>(value);
}

} // namespace rk50
