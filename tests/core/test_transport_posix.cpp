// The POSIX port against a pseudo-terminal pair: the test holds the far (master) side.
#include "buslink/posix_backend.h"
#include "buslink/posix_termios2.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace rk50;
using Ms = std::chrono::milliseconds;

namespace {

class PtyPort : public ::testing::Test {
protected:
    void SetUp() override {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        char name[128];
        ASSERT_EQ(ptsname_r(master, name, sizeof name), 0);
        device = name;
    }
    void TearDown() override {
        port.close();
        if (master >= 0)
            ::close(master);
    }
    void openConfigured(const Timeouts& t = Timeouts{}) {
        ASSERT_TRUE(port.create(device));
        ASSERT_TRUE(port.setupQueues(256, 256));
        ASSERT_TRUE(port.setTimeouts(t));
        LineSettings s;
        ASSERT_TRUE(port.getLineSettings(s));
        s.baudRate = 115200;
        s.byteSize = 8;
        s.parity = 2;
        s.stopBits = 0;
        ASSERT_TRUE(port.setLineSettings(s));
    }
    void farSends(const std::vector<std::uint8_t>& bytes) const {
        ASSERT_EQ(::write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    std::vector<std::uint8_t> farReceives(std::size_t n) const {
        std::vector<std::uint8_t> got;
        pollfd p{master, POLLIN, 0};
        while (got.size() < n && poll(&p, 1, 1000) > 0) {
            std::uint8_t b[64];
            const ssize_t k = ::read(master, b, sizeof b);
            if (k <= 0)
                break;
            got.insert(got.end(), b, b + k);
        }
        return got;
    }
    // Reads n bytes; returns what came, the call's result in `ok` and its duration in `took`.
    std::vector<std::uint8_t> readN(std::size_t n) {
        std::vector<std::uint8_t> buf(n);
        std::size_t got = 0;
        const auto t0 = std::chrono::steady_clock::now();
        ok = port.read(buf.data(), n, got);
        took = std::chrono::duration_cast<Ms>(std::chrono::steady_clock::now() - t0);
        buf.resize(got);
        return buf;
    }

    int master = -1;
    std::string device;
    PosixSerialBackend port;
    bool ok = false;
    Ms took{0};
};

const std::vector<std::uint8_t> kTelegram{0x68, 0x04, 0x04, 0x68, 0x01,
                                          0x00, 0x6C, 0x03, 0x70, 0x16};

} // namespace

TEST_F(PtyPort, OpensAt8E1AtEveryListedRate) {
    ASSERT_TRUE(port.create(device));
    EXPECT_TRUE(port.isPseudoTerminal());
    for (std::int32_t baud : {110, 300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 56000, 57600,
                              115200, 128000, 256000}) {
        LineSettings s;
        s.baudRate = baud;
        EXPECT_TRUE(port.setLineSettings(s)) << baud;
        LineSettings got;
        ASSERT_TRUE(port.getLineSettings(got));
        EXPECT_EQ(got.baudRate, baud);
    }
}

TEST_F(PtyPort, RefusesSettingsNoDriverCanTake) {
    ASSERT_TRUE(port.create(device));
    LineSettings s;
    s.baudRate = 0;
    EXPECT_FALSE(port.setLineSettings(s));
    s.baudRate = 9600;
    s.stopBits = 1; // one and a half
    EXPECT_FALSE(port.setLineSettings(s));
}

TEST_F(PtyPort, DeviceOpensOnlyOnceWhoeverAsks) {
    ASSERT_TRUE(port.create(device));
    PosixSerialBackend second;
    EXPECT_FALSE(second.create(device));
    port.close();
    EXPECT_TRUE(second.create(device));
    second.close();

    // Another program holding the device's lock keeps us out, root or not.
    const int other = ::open(device.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_FALSE(port.create(device));
    ::close(other);
    EXPECT_TRUE(port.create(device));
    port.close();

    // Nor does a program that only made the terminal exclusive, which root could get past.
    const int exclusive = ::open(device.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(exclusive, 0);
    ASSERT_EQ(ioctl(exclusive, TIOCEXCL), 0);
    EXPECT_FALSE(port.create(device));
    int stillExclusive = 0;
    ASSERT_EQ(ioctl(exclusive, TIOCGEXCL, &stillExclusive), 0);
    EXPECT_EQ(stillExclusive, 1) << "the failed open must leave the other program's mode alone";
    ASSERT_EQ(ioctl(exclusive, TIOCNXCL), 0);
    ::close(exclusive);
    EXPECT_TRUE(port.create(device));
}

TEST_F(PtyPort, OnlyTerminalsThatExistCanBeCreated) {
    EXPECT_FALSE(port.create("/dev/null"));
    EXPECT_FALSE(port.create("/dev/rk50-no-such-port"));
    EXPECT_FALSE(port.isOpen());
    std::size_t n = 0;
    std::uint8_t b = 0;
    EXPECT_FALSE(port.read(&b, 1, n));
    EXPECT_FALSE(port.write(&b, 1, n));
}

TEST_F(PtyPort, WriteDeliversTheTelegramUntouched) {
    openConfigured();
    // Bytes a cooked terminal would translate or swallow.
    std::vector<std::uint8_t> raw = kTelegram;
    raw.insert(raw.end(), {0x0A, 0x0D, 0x11, 0x13, 0x03, 0x7F, 0xFF, 0x00});
    std::size_t written = 0;
    ASSERT_TRUE(port.write(raw.data(), raw.size(), written));
    EXPECT_EQ(written, raw.size());
    EXPECT_EQ(farReceives(raw.size()), raw);
}

TEST_F(PtyPort, LongerReplyLeavesItsTailQueuedUntilThePurge) {
    openConfigured(Timeouts{20, 0, 50, 0, 0});
    farSends({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    EXPECT_EQ(readN(6), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(readN(2), (std::vector<std::uint8_t>{7, 8}));
    port.purge(true, true);
    EXPECT_TRUE(readN(2).empty());
    EXPECT_TRUE(ok);
}

TEST_F(PtyPort, SilentLineEndsTheReadAtTheTotalDeadline) {
    openConfigured(Timeouts{100, 2, 100, 0, 0});
    EXPECT_TRUE(readN(6).empty());
    EXPECT_TRUE(ok) << "a time-out is not a failure";
    EXPECT_GE(took, Ms(112));
}

TEST_F(PtyPort, ReplySplitByALongPauseIsCutThereAndTheRestStaysQueued) {
    openConfigured();
    farSends({1, 2, 3});
    // Far beyond the 100 ms limit, so that a busy machine that starts the read late still
    // sees the pause.
    std::thread far([this] {
        std::this_thread::sleep_for(Ms(400));
        farSends({4, 5, 6});
    });
    const auto first = readN(6);
    far.join();
    EXPECT_TRUE(ok);
    EXPECT_EQ(first, (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_GE(took, Ms(100));
    EXPECT_EQ(readN(3), (std::vector<std::uint8_t>{4, 5, 6}));
}

TEST_F(PtyPort, ReplyArrivingByteByByteIsReadWholeAndInOrder) {
    openConfigured();
    std::vector<std::uint8_t> reply(54);
    for (std::size_t i = 0; i < reply.size(); ++i)
        reply[i] = static_cast<std::uint8_t>(0x68 + i * 7);
    // One byte a millisecond, as a line at 9600 bit/s delivers them.
    std::thread far([&] {
        for (std::uint8_t b : reply) {
            farSends({b});
            std::this_thread::sleep_for(Ms(1));
        }
    });
    const auto got = readN(reply.size());
    far.join();
    EXPECT_TRUE(ok);
    EXPECT_EQ(got, reply);
}

TEST_F(PtyPort, ReplyTricklingWithinTheGapIsCutAtTheOverallDeadline) {
    // Deadline 2 ms a byte + 300 ms = 408 ms for 54 bytes; a byte every 50 ms never leaves a
    // 100 ms gap, and the trickle goes on for a second.
    openConfigured(Timeouts{100, 2, 300, 0, 0});
    std::thread far([this] {
        for (int i = 0; i < 20; ++i) {
            farSends({static_cast<std::uint8_t>(i)});
            std::this_thread::sleep_for(Ms(50));
        }
    });
    const auto got = readN(54);
    far.join();
    EXPECT_TRUE(ok);
    EXPECT_LT(took, Ms(800)) << "the read must end at its deadline, not with the trickle";
    EXPECT_LT(got.size(), 20u);
    EXPECT_GE(got.size(), 1u);
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i], i);
}

TEST_F(PtyPort, AReadCollectingSeveralBytesAtOnceStillEndsNearItsDeadline) {
    // 54 bytes under the fixed rule: 608 ms. A byte every 80 ms stays within the gap; the
    // terminal may gather several per call, but never so many that the call outlasts the
    // deadline by more than one gap. Gathering a fixed count throughout ends near 1040 ms.
    openConfigured();
    std::atomic<bool> stop{false};
    std::thread far([&] {
        // On a schedule, so that one late wake-up does not shift the rest; a late one only
        // opens a gap that ends the read early.
        auto next = std::chrono::steady_clock::now();
        for (int i = 0; i < 30 && !stop; ++i) {
            farSends({static_cast<std::uint8_t>(i)});
            next += Ms(80);
            std::this_thread::sleep_until(next);
        }
    });
    const auto got = readN(54);
    stop = true;
    far.join();
    EXPECT_TRUE(ok);
    EXPECT_GE(got.size(), 1u);
    EXPECT_LT(took, Ms(850)) << got.size() << " bytes";
}

TEST_F(PtyPort, VanishedDeviceFailsAtOnceAndCannotBeOpenedAgain) {
    // A read deadline of 20 s: only a read that waits for it comes near the bound below,
    // however loaded the machine.
    openConfigured(Timeouts{100, 2, 20000, 0, 0});
    ::close(master);
    master = -1;
    const auto got = readN(54);
    EXPECT_FALSE(ok) << "a vanished device is a failure, not a time-out";
    EXPECT_TRUE(got.empty());
    EXPECT_LT(took, Ms(10000)) << "the read must not wait out its deadline";
    std::size_t written = 0;
    EXPECT_FALSE(port.write(kTelegram.data(), kTelegram.size(), written));
    port.close();
    EXPECT_FALSE(port.create(device));
}

TEST(PosixFraming, RealPortMustKeepParityAndSizeWhilePseudoTerminalMayNot) {
    using posixtty::Framing;
    const Framing want{56000, 8, 2, false, true};
    struct Case {
        Framing got;
        bool realPort;
        bool pseudoTerminal;
    };
    const Case cases[] = {
        {{56000, 8, 2, false, true}, true, true},   // all kept
        {{55930, 8, 2, false, true}, true, true},   // rate rounded by the driver
        {{56000, 8, 0, false, false}, false, true}, // parity dropped
        {{56000, 7, 2, false, true}, false, true},  // size changed
        {{57600, 8, 2, false, true}, false, false}, // another rate, 2.9 % off
        {{38400, 8, 0, false, false}, false, false},
        {{56000, 8, 2, true, true}, false, false}, // two stop bits
    };
    for (const Case& c : cases) {
        EXPECT_EQ(posixtty::FramingKept(want, c.got, false), c.realPort) << c.got.baudRate;
        EXPECT_EQ(posixtty::FramingKept(want, c.got, true), c.pseudoTerminal) << c.got.baudRate;
    }
}
