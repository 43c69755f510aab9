// Feeds arbitrary reply bytes to every reply rule and every station service. Whatever the
// line delivers must never make the bus link read or write outside its buffers.
//
// Input layout: byte 0 = DA, byte 1 = SA, byte 2 = flags (bit 0: the read call fails,
// bit 1: the write call fails), the rest = the bytes the station "sends" in reply to each
// request. Taking the addresses from the input lets the fuzzer reach the accepting paths.
#include "buslink/frame.h"
#include "buslink/serial_line.h"
#include "buslink/services.h"
#include "text/cp1250.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

namespace {

using namespace rk50;

// A port whose every read delivers the scripted reply (as much of it as was asked for).
class ScriptedBackend final : public SerialBackend {
public:
    std::span<const std::uint8_t> reply;
    bool readFails = false;
    bool writeFails = false;

    bool create(const std::string&) override {
        open_ = true;
        return true;
    }
    bool setupQueues(std::size_t, std::size_t) override { return true; }
    bool setTimeouts(const Timeouts&) override { return true; }
    bool getLineSettings(LineSettings&) override { return true; }
    bool setLineSettings(const LineSettings&) override { return true; }
    void purge(bool, bool) override {}
    bool write(const std::uint8_t* data, std::size_t n, std::size_t& written) override {
        // Touch every byte the caller claims to send, so a telegram overrunning TxBuffer
        // shows up under the address sanitizer.
        volatile std::uint8_t sink = 0;
        for (std::size_t i = 0; i < n; ++i)
            sink = static_cast<std::uint8_t>(sink ^ data[i]);
        written = writeFails ? 0 : n;
        return !writeFails;
    }
    bool read(std::uint8_t* buf, std::size_t n, std::size_t& received) override {
        received = 0;
        if (readFails)
            return false;
        received = std::min(n, reply.size());
        if (received > 0)
            std::memcpy(buf, reply.data(), received);
        return true;
    }
    void close() override { open_ = false; }
    bool isOpen() const override { return open_; }

private:
    bool open_ = false;
};

void CheckText(const std::array<char, kIdentTextSize>& text) {
    // Every text must stay zero-terminated inside its field.
    const void* end = std::memchr(text.data(), 0, text.size());
    if (end == nullptr)
        __builtin_trap();
    (void)Cp1250ToUtf8(std::string_view(text.data()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3)
        return 0;
    const std::uint8_t da = data[0];
    const std::uint8_t sa = data[1];
    const std::uint8_t flags = data[2];
    // Keep the reply in its own heap block so that any read past it is caught.
    const std::vector<std::uint8_t> reply(data + 3, data + size);
    const std::span<const std::uint8_t> bytes(reply);

    // The reply rules on their own, for every length a caller could ask.
    (void)JudgeStatusReply(bytes, bytes.size());
    (void)JudgeVariableReply(bytes, bytes.size());
    for (std::size_t n : {std::size_t{6}, std::size_t{11}, std::size_t{12}, std::size_t{14},
                          std::size_t{54}, bytes.size()}) {
        (void)JudgeAcknowledgement(bytes, n, true, sa, da);
        (void)JudgeFixedReply(bytes, n, n, true, sa, da);
    }

    // Every service over a line that answers with the input.
    auto owned = std::make_unique<ScriptedBackend>();
    ScriptedBackend& backend = *owned;
    backend.reply = bytes;
    backend.readFails = (flags & 1) != 0;
    backend.writeFails = (flags & 2) != 0;
    SerialLine line(std::move(owned));
    line.portMap.setDevice(1, "scripted");
    if (line.OpenPort(1) != 0)
        return 0;
    Link link(line);
    SetDestinationAddress(link, da);
    SetSourceAddress(link, sa);

    std::uint8_t b = 0;
    std::uint16_t w = 0;
    std::uint32_t d = 0;
    (void)RequestStatus(link);
    (void)ReadIdentification(link);
    CheckText(link.ident.deviceTypeText);
    CheckText(link.ident.deviceVersionText);
    (void)firmwareId(link.ident);
    (void)FirmwareVariant(link.ident);
    (void)ReadDeviceType(link);
    CheckText(link.ident.deviceTypeText);
    (void)ReadDeviceVersion(link);
    CheckText(link.ident.deviceVersionText);
    (void)firmwareId(link.ident);
    (void)FirmwareVariant(link.ident);
    (void)ReadByte(link, 1, 2, b);
    (void)ReadWord(link, 1, 2, w);
    (void)ReadDword(link, 1, 2, d);
    (void)ReadIndexedWord(link, 1, 2, 3, 4, w);
    (void)ReadIndexedDword(link, 1, 2, 3, 4, d);
    (void)WriteByte(link, 1, 2, 0xFF);
    (void)WriteWord(link, 1, 2, 0xFFFF);
    (void)WriteDword(link, 1, 2, 0xFFFFFFFFu);
    (void)WriteIndexedWord(link, 1, 2, 3, 4, 0xFFFF);
    (void)WriteIndexedDword(link, 1, 2, 3, 4, 0xFFFFFFFFu);
    (void)ReadMeasurements(link);
    for (const CircuitMeasurement& m : link.snapshot)
        (void)(m.measuredValue + m.setpoint);
    (void)ReadRecordValue(link, 3, 255, d);
    (void)FloatFromBits(d);
    if (link.rxCount > link.rx.size())
        __builtin_trap();

    // The regulator's texts pass through the code page conversion.
    (void)Cp1250ToUtf8(std::string_view(reinterpret_cast<const char*>(reply.data()), reply.size()));
    line.ClosePort();
    return 0;
}
