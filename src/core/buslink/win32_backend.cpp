#include "win32_backend.h"

#include <algorithm>
#include <limits>

namespace rk50 {

namespace {

DWORD CeilMs(std::int64_t us) {
    const std::int64_t ms = (us + 999) / 1000;
    if (ms <= 0)
        return 0;
    if (ms >= static_cast<std::int64_t>(std::numeric_limits<DWORD>::max()))
        return std::numeric_limits<DWORD>::max() - 1; // MAXDWORD has a meaning of its own
    return static_cast<DWORD>(ms);
}

COMMTIMEOUTS ToRecord(const Timeouts& t) {
    COMMTIMEOUTS c{};
    c.ReadIntervalTimeout = t.readInterval;
    c.ReadTotalTimeoutMultiplier = t.readTotalMultiplier;
    c.ReadTotalTimeoutConstant = t.readTotalConstant;
    c.WriteTotalTimeoutMultiplier = t.writeTotalMultiplier;
    c.WriteTotalTimeoutConstant = t.writeTotalConstant;
    return c;
}

bool SameRecord(const COMMTIMEOUTS& a, const COMMTIMEOUTS& b) {
    return a.ReadIntervalTimeout == b.ReadIntervalTimeout &&
           a.ReadTotalTimeoutMultiplier == b.ReadTotalTimeoutMultiplier &&
           a.ReadTotalTimeoutConstant == b.ReadTotalTimeoutConstant &&
           a.WriteTotalTimeoutMultiplier == b.WriteTotalTimeoutMultiplier &&
           a.WriteTotalTimeoutConstant == b.WriteTotalTimeoutConstant;
}

std::int64_t SteadyUs() {
    LARGE_INTEGER f{}, c{};
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&c);
    return static_cast<std::int64_t>(c.QuadPart / f.QuadPart * 1'000'000 +
                                     c.QuadPart % f.QuadPart * 1'000'000 / f.QuadPart);
}

// What the system said when a port could not be created.
OpenFailureInfo FailureOf(DWORD error) {
    const int code = static_cast<int>(error);
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_UNIT:
    case ERROR_DEV_NOT_EXIST:
        return {OpenFailure::NotFound, code};
    case ERROR_ACCESS_DENIED:
        return {OpenFailure::AccessDenied, code};
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
        return {OpenFailure::Busy, code};
    case ERROR_INVALID_NAME:
    case ERROR_NOT_SUPPORTED:
        return {OpenFailure::NotASerialPort, code};
    default:
        return {OpenFailure::Other, code};
    }
}

} // namespace

std::string Win32PortPath(const std::string& name) {
    const std::string prefix = "\\\\.\\";
    const std::string device = name.rfind(prefix, 0) == 0 ? name.substr(prefix.size()) : name;
    if (device.empty() || device.size() > 64)
        return {};
    for (const char c : device) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!plain)
            return {};
    }
    return prefix + device;
}

Win32SerialBackend::~Win32SerialBackend() {
    close();
}

bool Win32SerialBackend::create(const std::string& name) {
    close();
    openFailure_ = {};
    const std::string path = Win32PortPath(name);
    if (path.empty()) {
        openFailure_ = {OpenFailure::NotASerialPort, 0};
        return false;
    }
    // No sharing: a port held by another program cannot be created.
    handle_ = api_.createFile(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              0, nullptr);
    if (handle_ == INVALID_HANDLE_VALUE) {
        openFailure_ = FailureOf(api_.getLastError());
        return false;
    }
    lastHeardUs_ = SteadyUs();
    return true;
}

bool Win32SerialBackend::setupQueues(std::size_t inBytes, std::size_t outBytes) {
    if (!isOpen())
        return false;
    return api_.setupComm(handle_, static_cast<DWORD>(inBytes), static_cast<DWORD>(outBytes)) != 0;
}

bool Win32SerialBackend::setTimeouts(const Timeouts& t) {
    if (!isOpen())
        return false;
    COMMTIMEOUTS current{};
    api_.getCommTimeouts(handle_, &current); // read as the port has them; not used
    COMMTIMEOUTS record = ToRecord(t);
    if (!api_.setCommTimeouts(handle_, &record))
        return false;
    timeouts_ = t;
    applied_ = record;
    return true;
}

bool Win32SerialBackend::getLineSettings(LineSettings& s) {
    if (!isOpen())
        return false;
    DCB dcb{};
    dcb.DCBlength = sizeof(DCB);
    if (!api_.getCommState(handle_, &dcb))
        return false;
    dcb_ = dcb;
    haveDcb_ = true;
    s.baudRate = static_cast<std::int32_t>(dcb.BaudRate);
    s.byteSize = dcb.ByteSize;
    s.parity = dcb.Parity;
    s.stopBits = dcb.StopBits;
    s.fBinary = dcb.fBinary != 0;
    s.fParity = dcb.fParity != 0;
    s.fAbortOnError = dcb.fAbortOnError != 0;
    return true;
}

bool Win32SerialBackend::setLineSettings(const LineSettings& s) {
    if (!isOpen() || s.baudRate <= 0)
        return false;
    if (!haveDcb_) {
        // Nobody read the record yet: start from what the port holds, so that the fields
        // we do not write keep the port's values.
        dcb_ = DCB{};
        dcb_.DCBlength = sizeof(DCB);
        if (!api_.getCommState(handle_, &dcb_))
            return false;
        haveDcb_ = true;
    }
    DCB dcb = dcb_;
    dcb.BaudRate = static_cast<DWORD>(s.baudRate);
    dcb.ByteSize = s.byteSize;
    dcb.Parity = s.parity;
    dcb.StopBits = s.stopBits;
    dcb.fBinary = s.fBinary;
    dcb.fParity = s.fParity;
    dcb.fAbortOnError = s.fAbortOnError;
    if (!api_.setCommState(handle_, &dcb))
        return false;
    dcb_ = dcb;
    baudRate_ = s.baudRate;
    return true;
}

void Win32SerialBackend::clearLineErrors() {
    DWORD errors = 0;
    COMSTAT status{};
    api_.clearCommError(handle_, &errors, &status);
}

bool Win32SerialBackend::handleGone() {
    const DWORD error = api_.getLastError();
    DWORD errors = 0;
    COMSTAT status{};
    const bool cleared = api_.clearCommError(handle_, &errors, &status) != 0;
    // fAbortOnError turns one damaged character into a failed call.
    constexpr DWORD kLineErrors = CE_RXPARITY | CE_FRAME | CE_OVERRUN | CE_BREAK;
    if (cleared && (errors & kLineErrors) != 0)
        return false;
    switch (error) {
    case ERROR_ACCESS_DENIED:
    case ERROR_BAD_COMMAND:
    case ERROR_DEVICE_REMOVED:
    case ERROR_OPERATION_ABORTED: // aborted with no line error to abort for
        return true;
    default:
        break;
    }
    if (!cleared)
        return true;
    // Any other failure: the port is still there if it still tells its state.
    DCB dcb{};
    dcb.DCBlength = sizeof(DCB);
    return api_.getCommState(handle_, &dcb) == 0;
}

void Win32SerialBackend::purge(bool receive, bool transmit) {
    if (!isOpen())
        return;
    // An error left by the last exchange must not refuse the next one.
    clearLineErrors();
    if (receive)
        api_.purgeComm(handle_, PURGE_RXABORT | PURGE_RXCLEAR); // 10
    if (transmit)
        api_.purgeComm(handle_, PURGE_TXABORT | PURGE_TXCLEAR); // 5
}

bool Win32SerialBackend::write(const std::uint8_t* data, std::size_t n, std::size_t& written) {
    written = 0;
    if (!isOpen())
        return false;
    DWORD done = 0;
    BOOL ok = api_.writeFile(handle_, data, static_cast<DWORD>(n), &done, nullptr);
    // Noise that came in since the purge aborts the write; with the error fetched the request
    // goes out whole, once more.
    if (!ok && !handleGone()) {
        done = 0;
        ok = api_.writeFile(handle_, data, static_cast<DWORD>(n), &done, nullptr);
        if (!ok)
            clearLineErrors();
    }
    written = done;
    return ok != 0;
}

bool Win32SerialBackend::timeoutsFor(std::size_t n) {
    // The fixed record serves every read where the wire is fast enough; at slow rates the
    // read of these n bytes gets a record that lets them arrive.
    COMMTIMEOUTS want = ToRecord(timeouts_);
    const ReadDeadline d = ComputeReadDeadline(timeouts_, n, baudRate_);
    const std::int64_t fixedTotalUs =
        (static_cast<std::int64_t>(timeouts_.readTotalMultiplier) * static_cast<std::int64_t>(n) +
         timeouts_.readTotalConstant) *
        1000;
    const std::int64_t fixedGapUs = static_cast<std::int64_t>(timeouts_.readInterval) * 1000;
    if (d.totalUs != fixedTotalUs || d.gapUs != fixedGapUs) {
        want.ReadIntervalTimeout = CeilMs(d.gapUs);
        want.ReadTotalTimeoutMultiplier = 0;
        want.ReadTotalTimeoutConstant = CeilMs(d.totalUs);
    }
    return applyRecord(want);
}

bool Win32SerialBackend::applyRecord(const COMMTIMEOUTS& want) {
    if (SameRecord(want, applied_))
        return true;
    COMMTIMEOUTS record = want;
    if (!api_.setCommTimeouts(handle_, &record))
        return false;
    applied_ = want;
    return true;
}

bool Win32SerialBackend::read(std::uint8_t* buf, std::size_t n, std::size_t& received) {
    received = 0;
    if (!isOpen())
        return false;
    if (!timeoutsFor(n))
        return false;
    DWORD got = 0;
    const BOOL ok = api_.readFile(handle_, buf, static_cast<DWORD>(n), &got, nullptr);
    received = std::min<std::size_t>(got, n);
    if (got > 0)
        lastHeardUs_ = SteadyUs();
    if (ok)
        return true;
    if (handleGone())
        return false;
    // A damaged reply is one failed exchange, judged by what came before the damage; a damaged
    // character was heard too, and never makes the reply whole.
    lastHeardUs_ = SteadyUs();
    if (n > 0 && received >= n)
        received = n - 1;
    return true;
}

bool Win32SerialBackend::awaitQuiet(std::int64_t quietUs, std::int64_t limitUs) {
    if (!isOpen())
        return false;
    const std::int64_t endUs = SteadyUs() + (limitUs > 0 ? limitUs : 0);
    std::uint8_t scrap[64];
    for (;;) {
        const std::int64_t now = SteadyUs();
        const std::int64_t until = std::min(lastHeardUs_ + quietUs, endUs);
        if (now >= until)
            return true;
        // One read that ends at the first bytes or when the rest of the wait is over.
        COMMTIMEOUTS want{};
        want.ReadIntervalTimeout = 1;
        want.ReadTotalTimeoutConstant = CeilMs(until - now);
        if (!applyRecord(want))
            return false;
        DWORD got = 0;
        if (!api_.readFile(handle_, scrap, sizeof scrap, &got, nullptr)) {
            // A line error (noise on the line) aborts the read: it counts as a byte heard.
            if (handleGone())
                return false;
            lastHeardUs_ = SteadyUs();
            continue;
        }
        if (got > 0)
            lastHeardUs_ = SteadyUs();
    }
}

void Win32SerialBackend::close() {
    if (handle_ == INVALID_HANDLE_VALUE)
        return;
    api_.closeHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
}

} // namespace rk50
