#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace rk50 {

// The line-settings record of the port (the fields the program writes; the rest of the
// platform's record is kept inside the backend as the port reported it).
struct LineSettings {
    std::int32_t baudRate = 9600;
    std::uint8_t byteSize = 8;
    std::uint8_t parity = 2;   // 2 = even
    std::uint8_t stopBits = 0; // 0 = one stop bit
    bool fBinary = true;
    bool fParity = true;
    bool fAbortOnError = false;
};

// Read time-outs in the order of the Win32 COMMTIMEOUTS record, milliseconds.
struct Timeouts {
    std::uint32_t readInterval = 100;
    std::uint32_t readTotalMultiplier = 2;
    std::uint32_t readTotalConstant = 500;
    std::uint32_t writeTotalMultiplier = 0;
    std::uint32_t writeTotalConstant = 0;
};

// When a read of n bytes gives up. The fixed rule (100 ms gap, 2 ms a byte + 500 ms) is
// stretched only where the wire itself is slower: at the slowest rates one character takes
// longer than the gap allows. 11 bits a character (start, 8 data, parity, stop).
struct ReadDeadline {
    std::int64_t totalUs; // from the start of the read
    std::int64_t gapUs;   // longest pause after a received byte
};
ReadDeadline ComputeReadDeadline(const Timeouts& t, std::size_t n, std::int32_t baudRate);

// Time one character of 11 bits takes on the wire, microseconds (rounded up).
std::int64_t CharTimeUs(std::int32_t baudRate);
// Time n characters of 11 bits take on the wire, microseconds (rounded up); 0 for a rate that
// is not positive.
std::int64_t WireTimeUs(std::size_t n, std::int32_t baudRate);

// Why the last create() failed, as far as the system told.
enum class OpenFailure { Unknown, NotFound, AccessDenied, Busy, NotASerialPort, Other };
struct OpenFailureInfo {
    OpenFailure kind = OpenFailure::Unknown;
    int systemCode = 0; // errno or the Win32 error code, for Other
};

// One serial port as the operating system offers it. SerialLine drives it through the
// steps of opening a port; each returns false where the platform call failed.
class SerialBackend {
public:
    virtual ~SerialBackend() = default;
    // Exclusive open of the named device; false when it cannot be created.
    virtual bool create(const std::string& name) = 0;
    virtual bool setupQueues(std::size_t inBytes, std::size_t outBytes) = 0;
    virtual bool setTimeouts(const Timeouts& t) = 0;
    virtual bool getLineSettings(LineSettings& s) = 0;
    virtual bool setLineSettings(const LineSettings& s) = 0;
    virtual void purge(bool receive, bool transmit) = 0;
    // Returns once the bytes have left the line.
    virtual bool write(const std::uint8_t* data, std::size_t n, std::size_t& written) = 0;
    // Reads up to n bytes under the time-outs set; true also when the time-out ended it early.
    virtual bool read(std::uint8_t* buf, std::size_t n, std::size_t& received) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // Discards whatever arrives until the line has been quiet for `quietUs`, counted from the
    // last byte this port received (opening counts as hearing one: nobody listened before; the
    // end of a read that received bytes counts too: the reply it cut may go on),
    // and returns after `limitUs` at the latest. False when the device has gone. A backend
    // that cannot listen (a test's script) returns at once.
    virtual bool awaitQuiet(std::int64_t quietUs, std::int64_t limitUs) {
        (void)quietUs;
        (void)limitUs;
        return isOpen();
    }
    // Why the last create() failed; Unknown where the backend cannot tell.
    virtual OpenFailureInfo lastOpenFailure() const { return {}; }
    // The reason for the last failed create() or setLineSettings() in the user's words, where
    // the backend knows more than OpenFailure tells (a network line: what the server did);
    // empty otherwise.
    virtual std::string failureDetail() const { return {}; }
};

} // namespace rk50
