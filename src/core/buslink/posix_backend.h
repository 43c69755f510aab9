#pragma once
#include "serial_backend.h"

#include <cstdint>
#include <string>

namespace rk50 {

// A serial port of a POSIX system (Linux): a terminal device opened exclusively, 8E1 raw,
// any baud rate. A read waits in poll() for the first byte of the reply under the overall
// deadline on the monotonic clock; then the terminal itself collects the rest, ending at the
// count or at the gap after a byte (VMIN, VTIME), in one call wherever the overall deadline
// allows.
class PosixSerialBackend final : public SerialBackend {
public:
    PosixSerialBackend() = default;
    ~PosixSerialBackend() override;
    PosixSerialBackend(const PosixSerialBackend&) = delete;
    PosixSerialBackend& operator=(const PosixSerialBackend&) = delete;

    bool create(const std::string& name) override;
    bool setupQueues(std::size_t inBytes, std::size_t outBytes) override;
    bool setTimeouts(const Timeouts& t) override;
    bool getLineSettings(LineSettings& s) override;
    bool setLineSettings(const LineSettings& s) override;
    void purge(bool receive, bool transmit) override;
    bool write(const std::uint8_t* data, std::size_t n, std::size_t& written) override;
    bool read(std::uint8_t* buf, std::size_t n, std::size_t& received) override;
    void close() override;
    bool isOpen() const override { return fd_ >= 0; }
    bool awaitQuiet(std::int64_t quietUs, std::int64_t limitUs) override;
    OpenFailureInfo lastOpenFailure() const override { return openFailure_; }

    // True when the open device is a pseudo-terminal (which keeps 8 bits without parity).
    bool isPseudoTerminal() const { return isPty_; }
    // errno of the last failed call, for diagnostics.
    int lastError() const { return lastError_; }

private:
    // Sets the terminal's read count and gap unless it holds them already.
    bool setReadWait(int minBytes, int tenths);
    // Blocking reads wait in the driver; otherwise it answers at once.
    bool setBlocking(bool on);

    int fd_ = -1;
    bool isPty_ = false;
    // The count and gap the terminal holds; -1 when not known (after an open or new settings).
    int waitMin_ = -1;
    int waitTenths_ = -1;
    bool blocking_ = false;
    int lastError_ = 0;
    OpenFailureInfo openFailure_{};
    Timeouts timeouts_{};
    std::int32_t baudRate_ = 9600;
    std::int64_t lastHeardUs_ = 0; // monotonic time of the last byte received, or of the open
};

} // namespace rk50
