#include "posix_termios2.h"

#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <cerrno>

extern "C" int ioctl(int fd, unsigned long request, ...);

namespace rk50::posixtty {

namespace {

struct RateCode {
    std::int32_t rate;
    unsigned code;
};

// Rates with a code of their own; drivers that know only the classic table accept these.
// The others go through BOTHER with the rate in c_ospeed.
constexpr RateCode kRates[] = {
    {110, B110},       {300, B300},       {600, B600},       {1200, B1200},   {2400, B2400},
    {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400}, {57600, B57600},
    {115200, B115200}, {230400, B230400}, {460800, B460800},
};

unsigned CodeFor(std::int32_t rate) {
    for (const auto& r : kRates)
        if (r.rate == rate)
            return r.code;
    return BOTHER;
}

int Get(int fd, termios2& t) {
    return ioctl(fd, TCGETS2, &t) == 0 ? 0 : errno;
}

} // namespace

int ApplyRaw(int fd, const Framing& f) {
    if (f.baudRate <= 0 || f.dataBits < 5 || f.dataBits > 8 || f.parity < 0 || f.parity > 4)
        return EINVAL;
    termios2 t{};
    if (int err = Get(fd, t))
        return err;

    // Binary bytes: no break or CR/NL handling, no XON/XOFF (0x11 and 0x13 are data here).
    // A byte that fails the parity check is dropped, so the reply comes short and is rejected
    // rather than taken with a wrong value.
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF | IXANY | INPCK | IGNPAR);
    if (f.parity != 0 && f.parityCheck)
        t.c_iflag |= INPCK | IGNPAR;
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);

    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS |
                                        CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= CLOCAL | CREAD;
    static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    t.c_cflag |= kSizes[f.dataBits - 5];
    switch (f.parity) {
    case 1:
        t.c_cflag |= PARENB | PARODD;
        break;
    case 2:
        t.c_cflag |= PARENB;
        break;
    case 3:
        t.c_cflag |= PARENB | CMSPAR | PARODD;
        break;
    case 4:
        t.c_cflag |= PARENB | CMSPAR;
        break;
    default:
        break;
    }
    if (f.twoStopBits)
        t.c_cflag |= CSTOPB;

    const unsigned code = CodeFor(f.baudRate);
    t.c_cflag |= code | (code << IBSHIFT);
    t.c_ispeed = static_cast<speed_t>(f.baudRate);
    t.c_ospeed = static_cast<speed_t>(f.baudRate);

    // Until a read sets its own count and gap, the driver never waits.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;

    return ioctl(fd, TCSETS2, &t) == 0 ? 0 : errno;
}

int SetReadWait(int fd, int minBytes, int tenths) {
    termios2 t{};
    if (int err = Get(fd, t))
        return err;
    t.c_cc[VMIN] = static_cast<cc_t>(minBytes);
    t.c_cc[VTIME] = static_cast<cc_t>(tenths);
    return ioctl(fd, TCSETS2, &t) == 0 ? 0 : errno;
}

int ReadFraming(int fd, Framing& f) {
    termios2 t{};
    if (int err = Get(fd, t))
        return err;
    const unsigned code = t.c_cflag & CBAUD;
    f.baudRate = static_cast<std::int32_t>(t.c_ospeed);
    if (code != BOTHER) {
        for (const auto& r : kRates)
            if (r.code == code)
                f.baudRate = r.rate;
    }
    switch (t.c_cflag & CSIZE) {
    case CS5:
        f.dataBits = 5;
        break;
    case CS6:
        f.dataBits = 6;
        break;
    case CS7:
        f.dataBits = 7;
        break;
    default:
        f.dataBits = 8;
        break;
    }
    if (!(t.c_cflag & PARENB))
        f.parity = 0;
    else if (t.c_cflag & CMSPAR)
        f.parity = (t.c_cflag & PARODD) ? 3 : 4;
    else
        f.parity = (t.c_cflag & PARODD) ? 1 : 2;
    f.twoStopBits = (t.c_cflag & CSTOPB) != 0;
    f.parityCheck = (t.c_iflag & INPCK) != 0;
    return 0;
}

bool FramingKept(const Framing& want, const Framing& got, bool pseudoTerminal) {
    // Within 2 %: rounding of the divisor, which a UART receiver tolerates.
    const std::int64_t diff = static_cast<std::int64_t>(want.baudRate) - got.baudRate;
    const bool rateOk =
        (diff < 0 ? -diff : diff) * 100 <= static_cast<std::int64_t>(want.baudRate) * 2;
    if (!rateOk || got.twoStopBits != want.twoStopBits)
        return false;
    return pseudoTerminal || (got.dataBits == want.dataBits && got.parity == want.parity);
}

} // namespace rk50::posixtty
