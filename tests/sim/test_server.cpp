// The vexa04-sim program itself, on a real pseudo-terminal.
#include "buslink/posix_termios2.h"
#include "child_process.h"
#include "sim_helpers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace simtest;
using Clock = std::chrono::steady_clock;

namespace {

// The simulator as a child process with a pipe for its commands; stopped by the destructor.
class SimProcess : public rk50test::ChildProcess {
public:
    explicit SimProcess(const std::vector<std::string>& args)
        : ChildProcess(VEXA04_SIM_PATH, args, true) {}
};

int OpenPort(const std::string& path, std::int32_t baud = 9600) {
    // O_NONBLOCK keeps both open and the reads in Exchange from waiting. O_NOCTTY stops the
    // terminal from becoming the test's controlling terminal. A negative fd is passed straight
    // back to the caller.
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return fd;
    rk50::posixtty::Framing f;
    // The rate set here is the one the simulator uses for its wire time.
    f.baudRate = baud;
    rk50::posixtty::ApplyRaw(fd, f);
    return fd;
}

// Writes the request and reads until `n` bytes came or `limit` passed.
Bytes Exchange(int fd, const Bytes& request, std::size_t n,
               std::chrono::milliseconds limit = std::chrono::seconds(3)) {
    Bytes got;
    // A short or failed write gives an empty result.
    if (write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size()))
        return got;
    const auto end = Clock::now() + limit;
    while (got.size() < n && Clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        // Polling in 20 ms slices lets the loop check the deadline again, even when no bytes
        // arrive.
        if (poll(&p, 1, 20) <= 0)
            continue;
        std::uint8_t buf[256];
        const ssize_t r = read(fd, buf, sizeof buf);
        if (r > 0)
            got.insert(got.end(), buf, buf + r);
    }
    return got;
}

} // namespace

TEST(SimProgram, ServesAStatusRequestOnItsTerminalAndStopsCleanly) {
    // A folder of this run's own: test runs of other builds may serve a link at the same time.
    char dir[] = "/tmp/vexa04-sim-test-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string link = std::string(dir) + "/link";
    SimProcess sim({"--station", "5", "--station", "9:fault=silent", "--link", link});
    // firstLine is the terminal path that the simulator prints. The --link path must be a symlink
    // to it.
    const std::string path = sim.firstLine();
    ASSERT_FALSE(path.empty());
    char target[256] = {};
    // readlink does not add a terminator, so the buffer is zeroed and one byte is left free.
    ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(std::string(target), path);

    // The tool opens and closes the port around every exchange; the server keeps serving.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const int fd = OpenPort(link);
        ASSERT_GE(fd, 0);
        const Bytes r = Exchange(fd, StatusRequest(5, 0), 6);
        // The status reply from station 5 is 6 bytes long.
        EXPECT_EQ(r, (Bytes{0x10, 0x00, 0x05, 0x00, 0x05, 0x16}));
        close(fd);
    }
    const int fd = OpenPort(path);
    ASSERT_GE(fd, 0);
    // Station 9 has the silent fault, so nothing arrives within 300 ms.
    EXPECT_TRUE(Exchange(fd, StatusRequest(9, 0), 6, std::chrono::milliseconds(300)).empty());
    const Bytes m = Exchange(fd, Sd2(5, 0, 0x6C, {0x03}), 54);
    EXPECT_EQ(m.size(), 54u);
    close(fd);

    // stop must return exit code 0, and on exit the simulator removes its link.
    EXPECT_EQ(sim.stop(), 0);
    struct stat st {};
    EXPECT_NE(lstat(link.c_str(), &st), 0) << "the link is removed on exit";
    rmdir(dir);
}

TEST(SimProgram, TakesTheWireTimeFromTheRateTheClientSet) {
    SimProcess sim({"--station", "1"});
    const std::string path = sim.firstLine();
    ASSERT_FALSE(path.empty());
    const int fd = OpenPort(path, 1200);
    ASSERT_GE(fd, 0);
    const auto start = Clock::now();
    const Bytes r = Exchange(fd, Sd2(1, 0, 0x6C, {0x03}), 54);
    const auto took = Clock::now() - start;
    close(fd);
    ASSERT_EQ(r.size(), 54u);
    // 54 bytes of 11 bits at 1200 Bd cannot arrive in less than 495 ms.
    EXPECT_GE(took, std::chrono::milliseconds(490));
    EXPECT_EQ(sim.stop(), 0);
}

TEST(SimProgram, EndsByItselfAfterTheGivenSeconds) {
    // --no-wire-time leaves out the transmission delay. --seconds 0.3 makes the program exit with
    // 0 on its own.
    SimProcess sim({"--seconds", "0.3", "--no-wire-time"});
    EXPECT_FALSE(sim.firstLine().empty());
    EXPECT_EQ(sim.wait(std::chrono::seconds(5)), 0);
}

TEST(SimProgram, HelpAndUsageErrors) {
    SimProcess help({"--help"});
    EXPECT_EQ(help.firstLine(), "Usage: vexa04-sim [OPTIONS]");
    EXPECT_EQ(help.wait(std::chrono::seconds(5)), 0);
    // Zero, negative, NaN or huge run times, an address above 127, a repeated address and a folder
    // passed as the config file all end with exit code 2.
    for (const char* seconds : {"0", "-1", "nan", "1e20"}) {
        SimProcess bad({"--seconds", seconds});
        EXPECT_EQ(bad.wait(std::chrono::seconds(5)), 2) << seconds;
    }
    SimProcess bad({"--station", "200"});
    EXPECT_EQ(bad.wait(std::chrono::seconds(5)), 2);
    SimProcess twice({"--station", "5", "--station", "5:fault=gap"});
    EXPECT_EQ(twice.wait(std::chrono::seconds(5)), 2);
    SimProcess folder({"--config", "/"});
    EXPECT_EQ(folder.wait(std::chrono::seconds(5)), 2);
}

TEST(SimProgram, FaultsChangeByCommandWhileItRuns) {
    SimProcess sim({"--station", "3", "--commands", "--no-wire-time"});
    const std::string path = sim.firstLine();
    ASSERT_FALSE(path.empty());
    const int fd = OpenPort(path);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(Exchange(fd, StatusRequest(3, 0), 6).size(), 6u);

    // With the truncated fault, the reply loses its last byte: 5 bytes with no 0x16.
    ASSERT_TRUE(sim.command("fault 3 truncated"));
    // The command is taken between two requests; try until it shows, within a bound.
    Bytes r;
    // Up to 50 tries of 100 ms each give the command about 5 s to take effect.
    for (int i = 0; i < 50 && r.size() != 5; ++i)
        r = Exchange(fd, StatusRequest(3, 0), 6, std::chrono::milliseconds(100));
    EXPECT_EQ(r, (Bytes{0x10, 0x00, 0x03, 0x00, 0x03}));

    ASSERT_TRUE(sim.command("fault 3 none"));
    for (int i = 0; i < 50 && r.size() != 6; ++i)
        r = Exchange(fd, StatusRequest(3, 0), 6, std::chrono::milliseconds(100));
    EXPECT_EQ(r.size(), 6u);
    close(fd);

    // The quit command ends the program with exit code 0.
    ASSERT_TRUE(sim.command("quit"));
    EXPECT_EQ(sim.wait(std::chrono::seconds(5)), 0);
}
