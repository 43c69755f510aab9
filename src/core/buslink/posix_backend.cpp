#include "posix_backend.h"

#include "posix_termios2.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

namespace rk50 {

namespace {

std::int64_t MonotonicUs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
}

// Waits up to `us` microseconds for the events; returns poll's result with revents filled.
int PollFor(int fd, short events, std::int64_t us, short& revents) {
    pollfd p{fd, events, 0};
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(us / 1'000'000);
    ts.tv_nsec = static_cast<long>((us % 1'000'000) * 1000);
    const int r = ppoll(&p, 1, &ts, nullptr);
    revents = p.revents;
    return r;
}

// Slave sides of Linux pseudo-terminals: Unix98 (/dev/pts) and the old BSD kind.
bool IsPseudoTerminal(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
    const unsigned major = ::major(st.st_rdev);
    return (major >= 136 && major <= 143) || major == 3;
}

constexpr short kGone = POLLHUP | POLLERR | POLLNVAL;

OpenFailureInfo FailureOf(int err) {
    switch (err) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case ENOTDIR:
        return {OpenFailure::NotFound, err};
    case EACCES:
    case EPERM:
    case EROFS:
        return {OpenFailure::AccessDenied, err};
    case EBUSY:
    case EWOULDBLOCK:
        return {OpenFailure::Busy, err};
    case ENOTTY:
    case EISDIR: // a folder named as the device
        return {OpenFailure::NotASerialPort, err};
    default:
        return {OpenFailure::Other, err};
    }
}

} // namespace

PosixSerialBackend::~PosixSerialBackend() {
    close();
}

bool PosixSerialBackend::create(const std::string& name) {
    close();
    const int fd = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        lastError_ = errno;
        openFailure_ = FailureOf(lastError_);
        return false;
    }
    // One user of a port at a time. TIOCEXCL keeps out other openers except root; the lock
    // keeps out every program that takes it, root included, and a second open of our own.
    // Root gets past another program's TIOCEXCL, so that is looked at too: sharing the port
    // would mix two conversations, and our close would lift that program's exclusive mode.
    int err = 0;
    int heldExclusive = 0;
    if (!isatty(fd))
        err = ENOTTY;
    else if (flock(fd, LOCK_EX | LOCK_NB) != 0)
        err = errno;
    else if (ioctl(fd, TIOCGEXCL, &heldExclusive) == 0 && heldExclusive != 0)
        err = EBUSY;
    else if (ioctl(fd, TIOCEXCL) != 0)
        err = errno;
    if (err != 0) {
        lastError_ = err;
        openFailure_ = FailureOf(err);
        ::close(fd);
        return false;
    }
    fd_ = fd;
    isPty_ = IsPseudoTerminal(fd);
    waitMin_ = -1;
    waitTenths_ = -1;
    blocking_ = false;
    lastHeardUs_ = MonotonicUs();
    return true;
}

bool PosixSerialBackend::setupQueues(std::size_t, std::size_t) {
    // The driver's buffers are its own; there is nothing to size here.
    return isOpen();
}

bool PosixSerialBackend::setTimeouts(const Timeouts& t) {
    if (!isOpen())
        return false;
    timeouts_ = t;
    return true;
}

bool PosixSerialBackend::getLineSettings(LineSettings& s) {
    if (!isOpen())
        return false;
    posixtty::Framing f;
    if (int err = posixtty::ReadFraming(fd_, f)) {
        lastError_ = err;
        return false;
    }
    s.baudRate = f.baudRate;
    s.byteSize = static_cast<std::uint8_t>(f.dataBits);
    s.parity = static_cast<std::uint8_t>(f.parity);
    s.stopBits = f.twoStopBits ? 2 : 0;
    s.fBinary = true;
    s.fParity = f.parityCheck;
    return true;
}

bool PosixSerialBackend::setLineSettings(const LineSettings& s) {
    if (!isOpen())
        return false;
    // One and a half stop bits exist only on the other platform.
    if (s.stopBits == 1 || s.stopBits > 2) {
        lastError_ = EINVAL;
        return false;
    }
    posixtty::Framing want;
    want.baudRate = s.baudRate;
    want.dataBits = s.byteSize;
    want.parity = s.parity;
    want.twoStopBits = s.stopBits == 2;
    want.parityCheck = s.fParity;
    waitMin_ = -1; // raw mode resets the read count and gap
    if (int err = posixtty::ApplyRaw(fd_, want)) {
        lastError_ = err;
        return false;
    }
    posixtty::Framing got;
    if (int err = posixtty::ReadFraming(fd_, got)) {
        lastError_ = err;
        return false;
    }
    if (!posixtty::FramingKept(want, got, isPty_)) {
        lastError_ = EINVAL;
        return false;
    }
    baudRate_ = want.baudRate;
    return true;
}

void PosixSerialBackend::purge(bool receive, bool transmit) {
    if (!isOpen())
        return;
    if (receive && transmit)
        tcflush(fd_, TCIOFLUSH);
    else if (receive)
        tcflush(fd_, TCIFLUSH);
    else if (transmit)
        tcflush(fd_, TCOFLUSH);
}

bool PosixSerialBackend::write(const std::uint8_t* data, std::size_t n, std::size_t& written) {
    written = 0;
    if (!isOpen())
        return false;
    // No write time-out as such, but a driver that takes nothing for far longer than the
    // wire needs is stuck; give up rather than hang the program.
    const std::int64_t limitUs =
        MonotonicUs() + 2'000'000 + static_cast<std::int64_t>(n) * CharTimeUs(baudRate_);
    while (written < n) {
        const ssize_t k = ::write(fd_, data + written, n - written);
        if (k > 0) {
            written += static_cast<std::size_t>(k);
            continue;
        }
        if (k < 0 && errno == EINTR)
            continue;
        if (k < 0 && errno != EAGAIN) {
            lastError_ = errno;
            return false;
        }
        const std::int64_t left = limitUs - MonotonicUs();
        if (left <= 0) {
            lastError_ = ETIMEDOUT;
            return false;
        }
        short rev = 0;
        const int r = PollFor(fd_, POLLOUT, left, rev);
        if (r < 0 && errno != EINTR) {
            lastError_ = errno;
            return false;
        }
        if (r > 0 && (rev & kGone) && !(rev & POLLOUT)) {
            lastError_ = EIO;
            return false;
        }
    }
    // Return once the request has left the line, as the reply is timed from then on.
    while (tcdrain(fd_) != 0) {
        if (errno != EINTR) {
            lastError_ = errno;
            return false;
        }
    }
    return true;
}

bool PosixSerialBackend::setReadWait(int minBytes, int tenths) {
    if (minBytes == waitMin_ && tenths == waitTenths_)
        return true;
    if (int err = posixtty::SetReadWait(fd_, minBytes, tenths)) {
        lastError_ = err;
        waitMin_ = -1;
        return false;
    }
    waitMin_ = minBytes;
    waitTenths_ = tenths;
    return true;
}

bool PosixSerialBackend::setBlocking(bool on) {
    if (on == blocking_)
        return true;
    // O_NONBLOCK is the only status flag the port ever has.
    if (fcntl(fd_, F_SETFL, on ? 0 : O_NONBLOCK) != 0) {
        lastError_ = errno;
        return false;
    }
    blocking_ = on;
    return true;
}

bool PosixSerialBackend::read(std::uint8_t* buf, std::size_t n, std::size_t& received) {
    received = 0;
    if (!isOpen())
        return false;
    const ReadDeadline d = ComputeReadDeadline(timeouts_, n, baudRate_);
    const std::int64_t endUs = MonotonicUs() + d.totalUs;
    // The terminal's own gap timer counts in tenths of a second; it takes the whole tenths
    // of the gap, and poll() waits out the rest.
    const std::int64_t tenths = std::min<std::int64_t>(255, d.gapUs / 100'000);
    const std::int64_t tenthsUs = tenths * 100'000;
    // Bytes the terminal may collect in one call; see below.
    std::int64_t chunk = 0;
    std::int64_t lastByteUs = 0;
    bool ok = true;
    while (received < n) {
        const std::int64_t now = MonotonicUs();
        std::int64_t limit = endUs;
        if (received > 0)
            limit = std::min(limit, lastByteUs + d.gapUs);
        if (now >= limit)
            break;
        short rev = 0;
        const int r = PollFor(fd_, POLLIN, limit - now, rev);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            lastError_ = errno;
            ok = false;
            break;
        }
        if (r == 0)
            continue; // the loop head sees the deadline
        // A device pulled out: fail now, never spin on a descriptor that stays ready.
        if (rev & kGone) {
            lastError_ = EIO;
            ok = false;
            break;
        }
        // A byte is there. The terminal may collect more as long as even a byte arriving just
        // within every gap could not carry the read past the overall deadline: k bytes take
        // at most k - 1 gaps after the first. The count is chosen once, leaving room for the
        // rest of the reply at the line's pace, so that the terminal's settings rarely change;
        // it shrinks only where the deadline comes nearer than that. Near the deadline, or
        // with a gap under a tenth, the read takes what is there and poll() waits again.
        const std::size_t need = n - received;
        const std::int64_t leftUs = endUs - MonotonicUs();
        const std::int64_t afford = tenths > 0 ? 1 + leftUs / tenthsUs : 1;
        if (chunk == 0)
            chunk =
                tenths > 0
                    ? 1 + std::max<std::int64_t>(0, leftUs - WireTimeUs(need, baudRate_)) / tenthsUs
                    : 1;
        chunk = std::clamp<std::int64_t>(std::min(chunk, afford), 1, 255);
        // A count beyond what is asked for does no harm: the read ends with the last byte asked.
        const auto k = static_cast<std::size_t>(std::min<std::int64_t>(chunk, need));
        const bool wait = k > 1;
        if (!setBlocking(wait) ||
            (wait && !setReadWait(static_cast<int>(chunk), static_cast<int>(tenths)))) {
            ok = false;
            break;
        }
        const std::int64_t startUs = MonotonicUs();
        const ssize_t got = ::read(fd_, buf + received, need);
        const std::int64_t doneUs = MonotonicUs();
        if (got > 0) {
            received += static_cast<std::size_t>(got);
            // Short of the count, the terminal's gap timer ended the read (or a signal did,
            // early): the last byte came a gap ago, but not before the read began.
            lastByteUs = !wait || static_cast<std::size_t>(got) >= k
                             ? doneUs
                             : std::max(startUs, doneUs - tenthsUs);
            continue;
        }
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        // Readable yet nothing to read, or an I/O error: the device has gone.
        lastError_ = got == 0 ? EIO : errno;
        ok = false;
        break;
    }
    // A reply cut short may still be coming: the quiet after it counts from the read's end.
    if (received > 0)
        lastHeardUs_ = std::max({lastHeardUs_, lastByteUs, MonotonicUs()});
    // Writes and purges expect the descriptor as it was opened.
    if (!setBlocking(false))
        ok = false;
    return ok;
}

bool PosixSerialBackend::awaitQuiet(std::int64_t quietUs, std::int64_t limitUs) {
    if (!isOpen())
        return false;
    const std::int64_t endUs = MonotonicUs() + std::max<std::int64_t>(0, limitUs);
    std::uint8_t scrap[256];
    bool readable = false; // poll said so last time round
    for (;;) {
        // Take only what is queued, so that no read blocks whatever the terminal's settings.
        int queued = 0;
        if (ioctl(fd_, FIONREAD, &queued) != 0) {
            lastError_ = errno;
            return false;
        }
        if (queued > 0) {
            const ssize_t k = ::read(
                fd_, scrap, std::min<std::size_t>(sizeof scrap, static_cast<std::size_t>(queued)));
            if (k > 0) {
                lastHeardUs_ = MonotonicUs();
                readable = false;
                continue;
            }
            if (k < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            lastError_ = k == 0 ? EIO : errno;
            return false;
        }
        // Readable with nothing queued: the line has hung up.
        if (readable) {
            lastError_ = EIO;
            return false;
        }
        const std::int64_t now = MonotonicUs();
        const std::int64_t until = std::min(lastHeardUs_ + quietUs, endUs);
        if (now >= until)
            return true;
        short rev = 0;
        const int r = PollFor(fd_, POLLIN, until - now, rev);
        if (r < 0 && errno != EINTR) {
            lastError_ = errno;
            return false;
        }
        if (r > 0 && (rev & kGone)) {
            lastError_ = EIO;
            return false;
        }
        readable = r > 0 && (rev & POLLIN);
    }
}

void PosixSerialBackend::close() {
    if (fd_ < 0)
        return;
    // The exclusive flag belongs to the terminal, not to this descriptor: clear it, or a
    // device that somebody else keeps open would stay barred after we let go. Closing drops
    // the lock.
    ioctl(fd_, TIOCNXCL);
    ::close(fd_);
    fd_ = -1;
    isPty_ = false;
}

} // namespace rk50
