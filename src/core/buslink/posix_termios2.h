#pragma once
#include <cstdint>

// The line framing of a terminal through the kernel's termios2 interface, which takes any
// baud rate. Kept apart from <termios.h>: the two headers define the same names.
namespace rk50::posixtty {

struct Framing {
    std::int32_t baudRate = 9600;
    int dataBits = 8; // 5..8
    int parity = 2;   // 0 none, 1 odd, 2 even, 3 mark, 4 space
    bool twoStopBits = false;
    bool parityCheck = true; // input parity checking
};

// Raw mode with the given framing: no echo, no line editing, no character translation, no
// flow control, reads never block in the driver. Returns 0 or an errno value.
int ApplyRaw(int fd, const Framing& f);

// How a blocking read waits in the driver: until `minBytes` (1..255) have come, or until
// `tenths` tenths of a second (1..255) pass after a byte without another. Returns 0 or an
// errno value.
int SetReadWait(int fd, int minBytes, int tenths);

// The framing the driver holds now. Returns 0 or an errno value.
int ReadFraming(int fd, Framing& f);

// Whether the driver kept what was asked. Drivers round the rate a little and say nothing
// when they refuse the rest, so the framing read back decides. A pseudo-terminal always
// carries 8 bits without parity, which is accepted there and nowhere else.
bool FramingKept(const Framing& want, const Framing& got, bool pseudoTerminal);

} // namespace rk50::posixtty
