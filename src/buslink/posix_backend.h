#pragma once
#include "serial_backend.h"

#include <cstdint>
#include <string>

namespace rk50 {

// A serial port of a POSIX system (Linux): a terminal device opened exclusively, 8E1 raw,
// any baud rate, reads under the time-out rule with poll() on the monotonic clock.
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
    int fd_ = -1;
    bool isPty_ = false;
    int lastError_ = 0;
    OpenFailureInfo openFailure_{};
    Timeouts timeouts_{};
    std::int32_t baudRate_ = 9600;
    std::int64_t lastHeardUs_ = 0; // monotonic time of the last byte received, or of the open
};

} // namespace rk50
