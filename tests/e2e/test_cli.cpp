// rk50-cli against vexa04-sim through a pseudo-terminal: the command-line interface that
// scripts rely on, every service over a real serial backend, the faults a line can show.
#include "cli_runner.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using e2e::Describe;
using e2e::Lines;
using e2e::RunCli;
using e2e::RunResult;
using e2e::SimProcess;

const std::string kCli = RK50_CLI_PATH;
const std::string kSim = VEXA04_SIM_PATH;

bool IsFloatText(const std::string& s) {
    float f = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), f);
    return !s.empty() && ec == std::errc() && end == s.data() + s.size();
}

// A line with two healthy regulators at 1 and 5 (station 5 with its own type text and older
// firmware) and one station per fault from 20 on. No wire time: timing is not the point here.
class CliAgainstSimulator : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(sim.path().empty()) << sim.output(); }

    RunResult cli(std::vector<std::string> args) {
        args.insert(args.begin(), {"--device", sim.path()});
        return RunCli(kCli, args);
    }
    RunResult cliAt(int da, std::vector<std::string> args) {
        args.insert(args.begin(), {"--da", std::to_string(da)});
        return cli(std::move(args));
    }

    SimProcess sim{kSim,
                   {"--no-wire-time",
                    "--station",
                    "1",
                    "--station",
                    "5:firmware=LX-T-40-01:type=Měřicí ústředna č. 5",
                    "--station",
                    "20:fault=silent",
                    "--station",
                    "21:fault=refuse",
                    "--station",
                    "22:fault=wrongaddr",
                    "--station",
                    "23:fault=badcrc",
                    "--station",
                    "24:fault=truncated",
                    "--station",
                    "25:fault=gap",
                    "--station",
                    "26:fault=extra",
                    "--station",
                    "27:ident=fallback"}};
};

TEST_F(CliAgainstSimulator, StatusOfAnAnsweringStationSucceedsSilently) {
    const RunResult r = cliAt(1, {"status"});
    EXPECT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_EQ(r.out, "");
}

TEST_F(CliAgainstSimulator, IdentPrintsTypeAndVersionConvertedFromCodePage1250) {
    const RunResult r = cliAt(1, {"ident"});
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_EQ(r.out, "VEXA 04 regulátor 4 okruhy\nVer.1.30 LX-T-40-03\n");

    const RunResult five = cliAt(5, {"ident"});
    ASSERT_EQ(five.exitCode, 0) << Describe(five);
    EXPECT_EQ(five.out, "Měřicí ústředna č. 5\nVer.1.30 LX-T-40-01\n");
}

TEST_F(CliAgainstSimulator, TypeAndVersionUseTheFallbackRequests) {
    // An older regulator answers the two fallback requests with its texts.
    const RunResult type = cliAt(27, {"type"});
    ASSERT_EQ(type.exitCode, 0) << Describe(type);
    EXPECT_EQ(type.out, "VEXA 04 regulátor 4 okruhy\n");
    for (int da : {5, 27}) {
        SCOPED_TRACE(da);
        const RunResult version = cliAt(da, {"version"});
        ASSERT_EQ(version.exitCode, 0) << Describe(version);
        EXPECT_EQ(version.out, da == 5 ? "Ver.1.30 LX-T-40-01\n" : "Ver.1.30 LX-T-40-03\n");
    }
}

// Each width written and read back in the formats of the interface.
struct WriteRead {
    const char* name;
    std::vector<std::string> write; // after "write"
    std::vector<std::string> read;  // after "read"
    const char* printed;
};

TEST_F(CliAgainstSimulator, EveryWidthIsWrittenAndReadBackInItsFormat) {
    const WriteRead cases[] = {
        {"byte", {"byte", "37", "2", "45"}, {"byte", "37", "2"}, "45\n"},
        {"word given signed", {"word", "13", "1", "-32768"}, {"word", "13", "1"}, "-32768\n"},
        {"word given unsigned", {"word", "19", "0", "65535"}, {"word", "19", "0"}, "-1\n"},
        {"dword above 2^31",
         {"dword", "4", "2", "3267887104"},
         {"dword", "4", "2"},
         "3267887104\n"},
        {"the same bits as float",
         {"dword", "4", "2", "3267887104"},
         {"float", "4", "2"},
         "-100\n"},
        {"float shortest form", {"float", "5", "3", "0.1"}, {"float", "5", "3"}, "0.1\n"},
        {"float with exponent", {"float", "9", "0", "1e+20"}, {"float", "9", "0"}, "1e+20\n"},
        {"iword", {"iword", "28", "2", "19", "4", "-7"}, {"iword", "28", "2", "19", "4"}, "-7\n"},
        {"idword",
         {"idword", "27", "1", "0", "0", "1065353216"},
         {"ifloat", "27", "1", "0", "0"},
         "1\n"},
        {"ifloat",
         {"ifloat", "31", "3", "4", "4", "-2.5"},
         {"idword", "31", "3", "4", "4"},
         "3223322624\n"},
    };
    for (const WriteRead& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> write{"write"};
        write.insert(write.end(), c.write.begin(), c.write.end());
        const RunResult w = cliAt(1, write);
        ASSERT_EQ(w.exitCode, 0) << Describe(w);
        EXPECT_EQ(w.out, "");
        std::vector<std::string> read{"read"};
        read.insert(read.end(), c.read.begin(), c.read.end());
        const RunResult r = cliAt(1, read);
        ASSERT_EQ(r.exitCode, 0) << Describe(r);
        EXPECT_EQ(r.out, c.printed);
    }
}

TEST_F(CliAgainstSimulator, AWriteTheRegulatorRefusesExitsWithOneAndChangesNothing) {
    ASSERT_EQ(cliAt(1, {"write", "byte", "37", "0", "12"}).exitCode, 0);
    // Minutes stop at 59: the regulator refuses 60.
    const RunResult refused = cliAt(1, {"write", "byte", "37", "0", "60"});
    EXPECT_EQ(refused.exitCode, 1) << Describe(refused);
    EXPECT_NE(refused.err, "");
    EXPECT_EQ(cliAt(1, {"read", "byte", "37", "0"}).out, "12\n");
}

TEST_F(CliAgainstSimulator, MeasurePrintsFourCircuitLines) {
    const RunResult r = cliAt(1, {"measure"});
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 4u) << r.out;
    for (std::size_t c = 0; c < 4; ++c) {
        SCOPED_TRACE(lines[c]);
        std::istringstream fields(lines[c]);
        std::string circuit, measured, setpoint, output, relay, more;
        fields >> circuit >> measured >> setpoint >> output >> relay;
        EXPECT_FALSE(fields >> more);
        EXPECT_EQ(circuit, std::to_string(c + 1));
        EXPECT_TRUE(IsFloatText(measured));
        EXPECT_TRUE(IsFloatText(setpoint));
        EXPECT_LE(std::stoi(output), 100);
        EXPECT_TRUE(relay == "0" || relay == "1");
        // Single spaces between the fields.
        EXPECT_EQ(lines[c], circuit + " " + measured + " " + setpoint + " " + output + " " + relay);
    }
}

TEST_F(CliAgainstSimulator, RecordValuePrintsAFloatForAnyCircuitAndSlot) {
    for (const auto& [circuit, slot] : {std::pair{"1", "0"}, std::pair{"4", "255"}}) {
        const RunResult r = cliAt(1, {"record-value", circuit, slot});
        ASSERT_EQ(r.exitCode, 0) << Describe(r);
        const std::vector<std::string> lines = Lines(r.out);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(IsFloatText(lines[0])) << lines[0];
    }
}

TEST_F(CliAgainstSimulator, ScanListsTheAnsweringAddressesOnePerLine) {
    const RunResult r = cli({"scan", "0", "6"});
    EXPECT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_EQ(r.out, "1\n5\n");
}

TEST_F(CliAgainstSimulator, ScanWithNobodyAnsweringExitsWithOne) {
    const RunResult r = cli({"scan", "40", "41"});
    EXPECT_EQ(r.exitCode, 1) << Describe(r);
    EXPECT_EQ(r.out, "");
}

// What each fault of a station does to a command: the reply rules judge only what they judge,
// and a rejection says on standard error why.
struct FaultCase {
    int station;
    std::vector<std::string> command;
    int exitCode;
    std::string reason = {};
};

TEST_F(CliAgainstSimulator, FaultyRepliesAreJudgedByTheRulesOfTheirService) {
    const FaultCase cases[] = {
        {20, {"status"}, 1, "nepřišla žádná odpověď"}, // silent: after the time-out
        {20, {"read", "float", "4", "0"}, 1, "nepřišla žádná odpověď"}, // silent
        {21, {"write", "byte", "37", "0", "5"}, 1, "stanice 21 odmítla zápis (FC 0x02)"},
        {21, {"read", "byte", "37", "0"}, 0}, // ... still answers reads
        {22, {"read", "byte", "37", "0"}, 1, "jiné adresy stanic"},
        {22, {"write", "word", "13", "0", "5"}, 1, "jiné adresy stanic"}, // ... also in an ack
        {23, {"status"}, 1, "chybný kontrolní součet"},     // the status reply's checksum is judged
        {23, {"read", "word", "13", "0"}, 0},               // a read's checksum is not
        {24, {"measure"}, 1, "přerušila po 53 z 54 bajtů"}, // truncated
        {24, {"ident"}, 1, "přerušila po"},                 // ... also by its own LE
        {26, {"read", "word", "13", "0"}, 0},               // stray bytes after the reply
        {26, {"ident"}, 1, "neodpovídá ohlášené délce"},    // ... too many for LE
        // Last: the tail of a cut reply still comes down the line after the command gave up.
        {25, {"read", "dword", "4", "0"}, 1, "přerušila po 7 z 14 bajtů"}, // a long pause
    };
    for (const FaultCase& c : cases) {
        std::string what = std::to_string(c.station);
        for (const std::string& a : c.command)
            what += " " + a;
        SCOPED_TRACE(what);
        const RunResult r = cliAt(c.station, c.command);
        EXPECT_EQ(r.exitCode, c.exitCode) << Describe(r);
        if (c.exitCode == 1) {
            EXPECT_EQ(r.out, "");
            // A refusal is an answer, and says so without "no reply" before it.
            const bool refusal = c.reason.find("odmítla") != std::string::npos;
            EXPECT_EQ(r.err.find("žádná přijatá odpověď od stanice " + std::to_string(c.station) +
                                 ": ") != std::string::npos,
                      !refusal)
                << r.err;
            EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        }
    }
}

TEST_F(CliAgainstSimulator, StrayBytesOfOneReplyDoNotSpoilTheNextCommand) {
    ASSERT_EQ(cliAt(26, {"measure"}).exitCode, 0);
    const RunResult r = cliAt(26, {"read", "byte", "37", "0"});
    EXPECT_EQ(r.exitCode, 0) << Describe(r);
}

TEST_F(CliAgainstSimulator, ComNumbersMapToDevicesThroughTheProgramsSettings) {
    const e2e::UserPortMap portMap({{3, sim.path()}, {4, "/nonexistent/ttyRK50"}});

    const RunResult mapped = RunCli(kCli, {"--com", "3", "--da", "1", "status"});
    EXPECT_EQ(mapped.exitCode, 0) << Describe(mapped);
    const RunResult missing = RunCli(kCli, {"--com", "4", "--da", "1", "status"});
    EXPECT_EQ(missing.exitCode, 2) << Describe(missing);
    EXPECT_NE(missing.err.find("Sériový port COM4 nelze otevřít"), std::string::npos);
}

// A settings file that is no file (a pipe would block the reader, /dev/zero fill the memory)
// or too large is not read; with --device none is read at all.
TEST_F(CliAgainstSimulator, ASettingsFileThatIsNoSaneFileIsNotRead) {
    if (!e2e::CliUnderWine().empty())
        GTEST_SKIP() << "the Windows build keeps its settings in the registry";
    char dir[] = "/tmp/rk50-cli-settings-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string ini = std::string(dir) + "/OrbelLX_T40.ini";
    setenv("XDG_CONFIG_HOME", dir, 1);
    const std::string portmap = "[PORTMAP]\nCOM3=" + sim.path() + "\n";
    struct Case {
        const char* what;
        std::function<void()> make;
        const char* why;
    };
    const Case cases[] = {
        {"a named pipe", [&] { mkfifo(ini.c_str(), 0600); }, "is not a regular file"},
        {"/dev/zero", [&] { symlink("/dev/zero", ini.c_str()); }, "is not a regular file"},
        {"2 MB", [&] { std::ofstream(ini) << portmap << std::string(2 << 20, ';'); },
         "is larger than 1 MB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::remove(ini.c_str());
        c.make();
        const RunResult byDevice = cliAt(1, {"status"});
        EXPECT_EQ(byDevice.exitCode, 0) << Describe(byDevice);
        EXPECT_EQ(byDevice.err, "");
        const RunResult byCom =
            e2e::RunProgram(kCli, {"--com", "3", "--da", "1", "status"}, std::chrono::seconds(5));
        EXPECT_FALSE(byCom.timedOut);
        EXPECT_EQ(byCom.exitCode, 2) << Describe(byCom);
        EXPECT_NE(byCom.err.find(std::string("settings file ") + ini + " " + c.why),
                  std::string::npos)
            << byCom.err;
    }
    unsetenv("XDG_CONFIG_HOME");
    std::remove(ini.c_str());
    rmdir(dir);
}

TEST_F(CliAgainstSimulator, TheSourceAddressTravelsInTheRequest) {
    const RunResult r = cli({"--da", "1", "--sa", "3", "read", "byte", "24", "3"});
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_EQ(r.out, "1\n"); // variable 24 index 3: the station's own address
}

// With wire time the replies take their real time on the line, at the rate the client set.
TEST(CliWithWireTime, ExchangesSucceedAtTheRateTheClientSets) {
    SimProcess sim(kSim, {"--station", "1"});
    ASSERT_FALSE(sim.path().empty()) << sim.output();
    for (const char* baud : {"9600", "115200"}) {
        SCOPED_TRACE(baud);
        const RunResult r =
            RunCli(kCli, {"--device", sim.path(), "--baud", baud, "--da", "1", "measure"});
        EXPECT_EQ(r.exitCode, 0) << Describe(r);
        EXPECT_EQ(Lines(r.out).size(), 4u);
    }
}

// At 110 bit/s one character takes 100 ms: the status reply needs 600 ms on the wire, more
// than the fixed 512 ms, and its characters come 100 ms apart.
TEST(CliWithWireTime, AStatusReplyArrivesWholeAtTheSlowestRate) {
    SimProcess sim(kSim, {"--station", "1"});
    ASSERT_FALSE(sim.path().empty()) << sim.output();
    const RunResult r =
        RunCli(kCli, {"--device", sim.path(), "--baud", "110", "--da", "1", "status"});
    EXPECT_EQ(r.exitCode, 0) << Describe(r);
}

// Mistakes on the command line are found before any port is opened.
TEST(CliUsage, MistakesOnTheCommandLineExitWithTwoAndAMessage) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--device", "/dev/null"},
        {"hello"},
        {"status", "extra"},
        {"--bogus", "status"},
        {"--device"},
        {"--device", "/dev/null", "--com", "2", "status"},
        {"--com", "9", "status"},
        {"--baud", "fast", "status"},
        {"--baud", "1", "status"},
        {"--baud", "9601", "status"},
        {"--baud", "4000000", "status"},
        {"--da", "128", "status"},
        {"--sa", "-1", "status"},
        {"read"},
        {"read", "qword", "1", "0"},
        {"read", "byte", "256", "0"},
        {"read", "byte", "1"},
        {"read", "iword", "1", "0", "0"},
        {"write", "byte", "1", "0"},
        {"write", "byte", "1", "0", "256"},
        {"write", "byte", "1", "0", "-1"},
        {"write", "word", "1", "0", "65536"},
        {"write", "word", "1", "0", "-32769"},
        {"write", "dword", "1", "0", "-1"},
        {"write", "dword", "1", "0", "4294967296"},
        {"write", "float", "1", "0", "1,5"},
        {"write", "float", "1", "0", "nan"},
        {"write", "float", "1", "0", "1e39"},
        {"write", "ifloat", "1", "0", "0", "0", "x"},
        {"record-value", "0", "0"},
        {"record-value", "5", "0"},
        {"record-value", "1", "256"},
        {"scan", "5"},
        {"scan", "9", "3"},
        {"scan", "0", "128"},
    };
    for (const auto& args : cases) {
        std::string what;
        for (const std::string& a : args)
            what += a + " ";
        SCOPED_TRACE(what);
        const RunResult r = RunCli(kCli, args);
        EXPECT_EQ(r.exitCode, 2) << Describe(r);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("rk50-cli: "), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("nelze otevřít"), std::string::npos) << r.err;
    }
}

TEST(CliUsage, HelpShowsTheUsage) {
    const RunResult r = RunCli(kCli, {"--help"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out.rfind("Použití: rk50-cli [--device PATH | --com N]", 0), 0u) << r.out;
    EXPECT_NE(r.out.substr(0, r.out.find('\n')).find("[--trace"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("record-value CIRCUIT SLOT"), std::string::npos);
    // What decides the listing's formats, and how a port above COM 8 is named, as each system
    // has it.
    if (e2e::CliUnderWine().empty()) {
        EXPECT_NE(r.out.find("se řídí LC_TIME a LC_NUMERIC"), std::string::npos) << r.out;
    } else {
        EXPECT_NE(r.out.find("se řídí místním nastavením"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("--device COM12"), std::string::npos) << r.out;
    }
}

TEST(CliUsage, VersionPrintsTheProgramVersionWithoutOpeningAPort) {
    const RunResult r = RunCli(kCli, {"--com", "8", "--version"});
    EXPECT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_EQ(r.out, std::string("rk50-cli ") + RK50_VERSION + "\n");
}

TEST(CliUsage, AMissingDeviceExitsWithTwoAndTheCzechOpenError) {
    const RunResult r = RunCli(kCli, {"--device", "/dev/rk50-no-such-port", "status"});
    EXPECT_EQ(r.exitCode, 2) << Describe(r);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("nelze otevřít"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(e2e::CliDeviceName("/dev/rk50-no-such-port")), std::string::npos) << r.err;
    // The program names the device it was given, not COM 1, and the system's reason.
    EXPECT_EQ(r.err, "rk50-cli: Sériové zařízení " + e2e::CliDeviceName("/dev/rk50-no-such-port") +
                         " nelze otevřít (zařízení neexistuje)\n");
}

TEST(CliUsage, ADeviceThatIsNoTerminalCannotBeOpenedAndSaysWhyInWords) {
    // A folder is no port either, and says so rather than giving a system error number.
    for (const std::string device : {"/dev/null", "/tmp"}) {
        const RunResult r = RunCli(kCli, {"--device", device, "status"});
        EXPECT_EQ(r.exitCode, 2) << Describe(r);
        EXPECT_NE(r.err.find("nelze otevřít"), std::string::npos) << r.err;
        if (e2e::CliUnderWine().empty()) {
            EXPECT_EQ(r.err, "rk50-cli: Sériové zařízení " + device +
                                 " nelze otevřít (není to sériový port)\n");
        }
    }
}

} // namespace
