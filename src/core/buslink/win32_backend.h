#pragma once
// Built on Windows only.
#include "serial_backend.h"

#include <windows.h>

#include <cstdint>
#include <string>

namespace rk50 {

// The path CreateFileA opens for a port name: the device namespace "\\.\" + name (COM10 and
// above are reachable only there; it serves the low numbers as well). A name already in that
// namespace is kept. Empty for anything that is no plain device name (a stored PORTMAP entry
// names a port, never a file or a share).
std::string Win32PortPath(const std::string& name);

// The Win32 calls the backend makes on a port, in one table so that a test can stand in for
// a port and its faults.
struct Win32CommApi {
    decltype(&::CreateFileA) createFile = &::CreateFileA;
    decltype(&::SetupComm) setupComm = &::SetupComm;
    decltype(&::GetCommTimeouts) getCommTimeouts = &::GetCommTimeouts;
    decltype(&::SetCommTimeouts) setCommTimeouts = &::SetCommTimeouts;
    decltype(&::GetCommState) getCommState = &::GetCommState;
    decltype(&::SetCommState) setCommState = &::SetCommState;
    decltype(&::PurgeComm) purgeComm = &::PurgeComm;
    decltype(&::ReadFile) readFile = &::ReadFile;
    decltype(&::WriteFile) writeFile = &::WriteFile;
    decltype(&::ClearCommError) clearCommError = &::ClearCommError;
    decltype(&::GetLastError) getLastError = &::GetLastError;
    decltype(&::CloseHandle) closeHandle = &::CloseHandle;
};

// A COM port through the Win32 communications calls, used synchronously.
class Win32SerialBackend final : public SerialBackend {
public:
    explicit Win32SerialBackend(const Win32CommApi& api = {}) : api_(api) {}
    ~Win32SerialBackend() override;
    Win32SerialBackend(const Win32SerialBackend&) = delete;
    Win32SerialBackend& operator=(const Win32SerialBackend&) = delete;

    bool create(const std::string& name) override;
    bool setupQueues(std::size_t inBytes, std::size_t outBytes) override;
    bool setTimeouts(const Timeouts& t) override;
    bool getLineSettings(LineSettings& s) override;
    bool setLineSettings(const LineSettings& s) override;
    void purge(bool receive, bool transmit) override;
    bool write(const std::uint8_t* data, std::size_t n, std::size_t& written) override;
    bool read(std::uint8_t* buf, std::size_t n, std::size_t& received) override;
    void close() override;
    bool isOpen() const override { return handle_ != INVALID_HANDLE_VALUE; }
    bool awaitQuiet(std::int64_t quietUs, std::int64_t limitUs) override;
    OpenFailureInfo lastOpenFailure() const override { return openFailure_; }

private:
    // With fAbortOnError set, one line error (parity, framing, overrun, a break) makes the port
    // refuse every later read and write until the error is fetched: one bad byte would cost
    // every exchange that follows on the handle, such as the rest of an address scan.
    void clearLineErrors();
    // Why a ReadFile or WriteFile failed, fetching (and so clearing) the port's errors: noise
    // on the line (parity, framing, overrun, a break) costs one exchange; only a handle that
    // is gone (the adapter pulled out, the driver refusing the port) loses the device.
    bool handleGone();
    // Puts the record for a read of n bytes in place when it differs from the one set.
    bool timeoutsFor(std::size_t n);
    bool applyRecord(const COMMTIMEOUTS& want);

    Win32CommApi api_;
    HANDLE handle_ = INVALID_HANDLE_VALUE;
    // The port's own record as last read, with our fields written in; kept between opens
    // so that a rate change can be applied to the port again.
    DCB dcb_{};
    bool haveDcb_ = false;
    Timeouts timeouts_{};
    COMMTIMEOUTS applied_{};
    std::int32_t baudRate_ = 9600;
    std::int64_t lastHeardUs_ = 0; // the last byte received, or the open
    OpenFailureInfo openFailure_{};
};

} // namespace rk50
