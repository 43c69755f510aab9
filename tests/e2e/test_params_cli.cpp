// rk50-cli params against vexa04-sim through a pseudo-terminal: a configuration saved from one
// station, loaded into another on the same line and compared equal; the exit statuses of a
// difference, a damaged file, another variant and a station that refuses every write.
// Variant-1 stations keep the real pauses short; the programs of variants 2 and 3 are covered
// by the core tests on a virtual clock.
#include "cli_runner.h"

#include "system/long_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using e2e::Describe;
using e2e::RunCli;
using e2e::RunResult;
using e2e::SimProcess;

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

class CliParams : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(sim.path().empty()) << sim.output();
        dir = std::filesystem::temp_directory_path() /
              ("rk50-params-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
        file = (dir / "set.txt").string();
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    RunResult cli(int da, std::vector<std::string> args) {
        args.insert(args.begin(), {"--device", sim.path(), "--da", std::to_string(da)});
        return RunCli(RK50_CLI_PATH, args, std::chrono::seconds(30));
    }

    SimProcess sim{VEXA04_SIM_PATH,
                   {"--no-wire-time", "--station", "4:firmware=LX-T-40-01", "--station",
                    "5:firmware=LX-T-40-01", "--station", "6:firmware=LX-T-40-02", "--station",
                    "20:firmware=LX-T-40-01:fault=silent", "--station",
                    "21:firmware=LX-T-40-01:fault=refuse"}};
    std::filesystem::path dir;
    std::string file;
};

TEST_F(CliParams, SavedFromOneStationLoadedIntoAnotherComparesEqual) {
    // Station 4 gets values of its own first, so that the load has something to change.
    for (const std::vector<std::string>& w :
         {std::vector<std::string>{"write", "float", "14", "1", "0.1"},
          {"write", "word", "13", "2", "-5"},
          {"write", "byte", "6", "3", "2"},
          {"write", "float", "3", "0", "1e-40"}})
        ASSERT_EQ(cli(4, w).exitCode, 0);

    RunResult r = cli(4, {"params", "save", file});
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_NE(r.out.find("firmware LX-T-40-01 (varianta 1), stanice 4"), std::string::npos);
    const std::string text = ReadText(file);
    // Lines end as the system's text files do.
    const std::string eol = e2e::CliUnderWine().empty() ? "\n" : "\r\n";
    EXPECT_NE(text.find("c2 HYST rego.hysteresis = 0.1 0x3DCCCCCD  # Hystereze" + eol),
              std::string::npos)
        << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\r'),
              e2e::CliUnderWine().empty() ? 0 : std::count(text.begin(), text.end(), '\n'));
    EXPECT_EQ(text.find("HES1"), std::string::npos);

    r = cli(5, {"params", "diff", file});
    EXPECT_EQ(r.exitCode, 1) << Describe(r);
    EXPECT_NE(r.out.find("2\tHYST\tHystereze\t0.1\t"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("3\t_AT_\tAkční zásah\t-5\t100\n"), std::string::npos) << r.out;

    r = cli(5, {"params", "load", file});
    EXPECT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_EQ(r.out.substr(r.out.find("; zapsáno, neověřeno")),
              "; zapsáno, neověřeno: 0; nepřijato: 0; nezapsáno: 0; vynecháno: 1\n")
        << r.out;

    r = cli(5, {"params", "diff", file});
    EXPECT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(cli(5, {"read", "float", "3", "0"}).out, "1e-40\n") << "a subnormal, bit for bit";
    EXPECT_EQ(cli(5, {"read", "byte", "24", "3"}).out, "5\n") << "the clone keeps its address";

    r = cli(5, {"params", "diff", file, "--with-address"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "0\tADR_\tAdresa regulátoru\t4\t5\n");
}

TEST_F(CliParams, ADamagedFileIsRefusedWithItsLineAndNothingIsWritten) {
    ASSERT_EQ(cli(4, {"params", "save", file}).exitCode, 0);
    const std::string good = ReadText(file);
    std::string text = good;
    const std::string hyst = "c2 HYST rego.hysteresis = ";
    const std::size_t at = text.find(hyst);
    ASSERT_NE(at, std::string::npos);
    const int line =
        static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(at), '\n')) + 1;
    text.replace(at + hyst.size(), 1, "7"); // text and bits disagree now
    WriteText(file, text);
    ASSERT_EQ(cli(5, {"write", "float", "14", "1", "3.5"}).exitCode, 0);

    RunResult r = cli(5, {"params", "load", file});
    EXPECT_EQ(r.exitCode, 2) << Describe(r);
    EXPECT_NE(r.err.find(file + ":" + std::to_string(line) + ": hodnota neodpovídá parametru"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(cli(5, {"read", "float", "14", "1"}).out, "3.5\n");

    // Cut at a line end, so that only the missing closing line tells.
    WriteText(file, good.substr(0, good.rfind('\n', good.size() / 2) + 1));
    r = cli(5, {"params", "load", file});
    EXPECT_EQ(r.exitCode, 2) << Describe(r);
    EXPECT_NE(r.err.find("neúplný"), std::string::npos) << r.err;

    r = cli(5, {"params", "load", (dir / "missing.txt").string()});
    EXPECT_EQ(r.exitCode, 2) << Describe(r);
}

TEST_F(CliParams, TextOfAFileIsEchoedWithControlCharactersWrittenOutAndLongTextCut) {
    ASSERT_EQ(cli(4, {"params", "save", file}).exitCode, 0);
    const std::string good = ReadText(file);
    const std::string sensor = "c2 SENS sens.sensorType = ";
    const std::size_t at = good.find(sensor);
    ASSERT_NE(at, std::string::npos);
    const std::size_t value = at + sensor.size();
    const std::size_t end = good.find('\n', value);
    auto withValue = [&](const std::string& v) {
        return good.substr(0, value) + v + good.substr(end);
    };
    struct Case {
        const char* what;
        std::string text;
        std::string shown; // in the error's detail
    };
    const Case cases[] = {
        {"a terminal title sequence", withValue("\x1b]0;pwned\x07"),
         "(c2 SENS sens.sensorType = \\x1B]0;pwned\\x07)"},
        {"a value hidden behind a carriage return", withValue(std::string("7\0\r", 3) + "1"),
         "(c2 SENS sens.sensorType = 7\\x00\\x0D1)"},
        // A byte is signed: 200 is refused, never shown as -56.
        {"a byte over 127", withValue("200"), "(c2 SENS sens.sensorType = 200)"},
        {"a line of 3.9 MB", withValue(std::string(3'900'000, '9')), " bajtů)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteText(file, c.text);
        const RunResult r = cli(5, {"params", "diff", file});
        EXPECT_EQ(r.exitCode, 2) << Describe(r);
        EXPECT_NE(r.err.find(c.shown), std::string::npos) << r.err.substr(0, 400);
        EXPECT_EQ(r.err.find('\x1b'), std::string::npos);
        EXPECT_EQ(r.err.find('\r'), std::string::npos);
        EXPECT_EQ(r.err.find("-56"), std::string::npos);
        EXPECT_LT(r.err.size(), 400u);
    }

    // An unknown key is listed the same way.
    const std::size_t close = good.find("end = ");
    WriteText(file, good.substr(0, close) + "c1 X\x1b[2J rego.future = 5\nend = " +
                        std::to_string(std::stoi(good.substr(close + 6)) + 1) + "\n");
    const RunResult r = cli(4, {"params", "diff", file});
    EXPECT_NE(r.err.find("neznámý údaj se vynechá: line "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("c1 X\\x1B[2J rego.future"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos);
}

TEST_F(CliParams, AnotherVariantASilentAndARefusingStationGiveExitOne) {
    ASSERT_EQ(cli(4, {"params", "save", file}).exitCode, 0);

    RunResult r = cli(6, {"params", "load", file});
    EXPECT_EQ(r.exitCode, 1) << Describe(r);
    EXPECT_NE(r.err.find("má variantu firmwaru 2, soubor variantu 1"), std::string::npos) << r.err;

    r = cli(20, {"params", "load", file});
    EXPECT_EQ(r.exitCode, 1) << Describe(r);
    EXPECT_NE(r.err.find("žádná přijatá odpověď od stanice 20"), std::string::npos);

    r = cli(21, {"params", "load", file});
    EXPECT_EQ(r.exitCode, 1) << Describe(r);
    EXPECT_NE(r.out.find("zapsáno a ověřeno čtením: 0; zapsáno, neověřeno: 0; nepřijato: 85; "
                         "nezapsáno: 0;"),
              std::string::npos)
        << r.out;
    EXPECT_NE(
        r.err.find("rk50-cli: c4 DER_ rego.derivative = 5: zápis nepřijat nebo bez odpovědi\n"),
        std::string::npos)
        << r.err;

    r = cli(20, {"params", "save", (dir / "silent.txt").string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_FALSE(std::filesystem::exists(dir / "silent.txt"));
}

TEST_F(CliParams, CloningOntoAnAddressWhereAStationAnswersWritesNoAddressAndFails) {
    ASSERT_EQ(cli(4, {"params", "save", file}).exitCode, 0);
    std::string text = ReadText(file);
    const std::string adr = "all ADR_ ost.stationAddress = 4";
    text.replace(text.find(adr), adr.size(), "all ADR_ ost.stationAddress = 6");
    WriteText(file, text);
    RunResult r = cli(5, {"params", "load", file, "--with-address"});
    EXPECT_EQ(r.exitCode, 1) << Describe(r);
    EXPECT_NE(r.err.find("all ADR_ ost.stationAddress = 6: nezapsáno: na nové adrese už odpovídá "
                         "jiná stanice"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(cli(5, {"read", "byte", "24", "3"}).out, "5\n") << "station 5 stays where it was";
}

TEST_F(CliParams, UnknownValuesAreNotTakenAndAFileOfNothingKnownIsRefused) {
    ASSERT_EQ(cli(4, {"params", "save", file}).exitCode, 0);
    std::string text = ReadText(file);
    const std::size_t end = text.find("end = ");
    const int count = std::stoi(text.substr(end + 6));
    text.replace(end, std::string::npos,
                 "c1 XYZ_ rego.future = 5\nend = " + std::to_string(count + 1) + "\n");
    WriteText(file, text);
    RunResult r = cli(4, {"params", "diff", file});
    EXPECT_EQ(r.exitCode, 1) << Describe(r);
    EXPECT_NE(r.err.find("neporovnáno 1 neznámých hodnot"), std::string::npos) << r.err;
    r = cli(5, {"params", "load", file});
    EXPECT_EQ(r.exitCode, 1) << Describe(r);
    EXPECT_NE(r.out.find("; nepřijato: 1;"), std::string::npos) << r.out;

    WriteText(file, "rk50-parameter-set = 1\nprogram = 1\ndate = d\nfirmware = LX-T-40-01\n"
                    "variant = 1\nstation = 4\nc1 XYZ_ rego.future = 5\nend = 1\n");
    for (const char* command : {"diff", "load"}) {
        r = cli(4, {"params", command, file});
        EXPECT_EQ(r.exitCode, 2) << Describe(r);
        EXPECT_NE(r.err.find("žádnou známou hodnotu"), std::string::npos) << r.err;
    }
}

TEST_F(CliParams, NamedPipesAndUnwritableTargetsFailAtOnceBeforeAnyTelegram) {
    const std::string fifo = (dir / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::vector<std::vector<std::string>> commands = {
        {"params", "diff", fifo},
        {"params", "load", fifo},
        {"params", "save", fifo},
        {"record", "1", fifo},
        {"params", "save", (dir / "no" / "x.txt").string()},
    };
    for (const auto& command : commands) {
        // The silent station: a telegram sent would cost a time-out and say "no reply".
        const RunResult r = cli(20, command);
        EXPECT_EQ(r.exitCode, 2) << command.back() << " " << Describe(r);
    }
}

TEST_F(CliParams, PasswordsAreShownAsDifferentOnlyAndTheirFileIsTheOwnersAlone) {
    ASSERT_EQ(cli(4, {"write", "word", "24", "1", "4321"}).exitCode, 0);
    ASSERT_EQ(cli(4, {"params", "save", file, "--with-passwords"}).exitCode, 0);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    RunResult r = cli(5, {"params", "diff", file});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("0\tHES1\tHeslo 1\t(liší se)\t(liší se)\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("4321"), std::string::npos) << r.out;
    r = cli(5, {"params", "diff", file, "--with-passwords"});
    EXPECT_NE(r.out.find("0\tHES1\tHeslo 1\t4321\t0\n"), std::string::npos) << r.out;
}

TEST_F(CliParams, HelpDocumentsTheCommandsAndBadArgumentsAreUsageErrors) {
    const RunResult help = RunCli(RK50_CLI_PATH, {"--help"});
    EXPECT_NE(help.out.find("params load FILE [--with-address] [--with-passwords] [--force]"),
              std::string::npos);
    for (const std::vector<std::string>& args : {std::vector<std::string>{"params"},
                                                 {"params", "save"},
                                                 {"params", "copy", "x"},
                                                 {"params", "save", "x", "--force"},
                                                 {"params", "diff", "x", "--force"},
                                                 {"params", "load", "x", "y"}}) {
        const RunResult r = cli(4, args);
        EXPECT_EQ(r.exitCode, 2) << args.back();
        EXPECT_NE(r.err.find("Nápověda: rk50-cli --help"), std::string::npos);
    }
}

} // namespace

namespace {

// `params load` of `file` into station 5, traced, once it has sent `telegrams` requests: a load
// under way that a test can stop halfway.
std::unique_ptr<rk50test::ChildProcess> StartLoad(const std::string& device,
                                                  const std::string& file, int telegrams) {
    auto child = std::make_unique<rk50test::ChildProcess>(
        RK50_CLI_PATH, std::vector<std::string>{"--device", device, "--da", "5", "--trace",
                                                "params", "load", file});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline && !child->ended()) {
        const std::string err = child->standardError();
        int sent = 0;
        for (std::size_t at = err.find("->"); at != std::string::npos; at = err.find("->", at + 2))
            ++sent;
        if (sent >= telegrams)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return child;
}

class CliLoadStopped : public CliParams, public ::testing::WithParamInterface<int> {};

TEST_P(CliLoadStopped, ASignalStopsTheLoadAtAValueBoundaryReleasesThePortAndReports) {
    const int signo = GetParam();
    ASSERT_EQ(cli(4, {"params", "save", file}).exitCode, 0);
    auto load = StartLoad(sim.path(), file, 20);
    ASSERT_FALSE(load->ended()) << load->output();
    load->signal(signo);
    EXPECT_EQ(load->wait(std::chrono::seconds(5)), 128 + signo) << load->output();
    const std::string err = load->standardError();
    EXPECT_NE(err.find("rk50-cli: přerušeno signálem, zapsáno "), std::string::npos) << err;
    // Standard output names the stop too, in the words of standard error's summary.
    const std::string out = load->standardOutput();
    EXPECT_EQ(out.rfind("přerušeno signálem, zapsáno a ověřeno čtením: ", 0), 0u) << out;
    const std::size_t summary = err.find("rk50-cli: přerušeno signálem, ");
    ASSERT_NE(summary, std::string::npos) << err;
    EXPECT_EQ(err.substr(summary + 10, out.size()), out) << err;
    // The first few values not written, then a file named in the message with all of them.
    std::vector<std::string> listed;
    std::string rest;
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("rk50-cli: nezapsáno: ", 0) == 0)
            listed.push_back(line.substr(std::string("rk50-cli: nezapsáno: ").size()));
        else if (line.rfind("rk50-cli: … a dalších ", 0) == 0)
            rest = line;
    }
    EXPECT_EQ(listed.size(), rk50::kShownListLines) << err;
    const std::string named = ", úplný seznam v souboru ";
    ASSERT_NE(rest.find(named), std::string::npos) << err;
    const std::string all = rest.substr(rest.find(named) + named.size());
    const std::string more = rest.substr(std::string("rk50-cli: … a dalších ").size());
    std::vector<std::string> keys;
    std::istringstream kept(ReadText(all));
    for (std::string key; std::getline(kept, key);)
        keys.push_back(key);
    std::filesystem::remove(all);
    EXPECT_EQ(keys.size(), listed.size() + std::stoul(more)) << rest;
    EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + long(listed.size())), listed);
    // The port is free again at once: the exclusive flag went with the close.
    const RunResult next = cli(5, {"status"});
    EXPECT_EQ(next.exitCode, 0) << Describe(next);
}

// SIGHUP: the ssh session of the technician dropped.
INSTANTIATE_TEST_SUITE_P(Signals, CliLoadStopped,
                         ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGPIPE),
                         [](const ::testing::TestParamInfo<int>& i) {
                             return std::string(i.param == SIGINT    ? "SIGINT"
                                                : i.param == SIGTERM ? "SIGTERM"
                                                : i.param == SIGHUP  ? "SIGHUP"
                                                                     : "SIGPIPE");
                         });

TEST_F(CliParams, ALoadWhoseDeviceGoesStopsAtOnceWithOneMessage) {
    ASSERT_EQ(cli(4, {"params", "save", file}).exitCode, 0);
    // A line of its own, which tells each request it gets.
    SimProcess line{VEXA04_SIM_PATH,
                    {"--no-wire-time", "--verbose", "--station", "5:firmware=LX-T-40-01"}};
    ASSERT_FALSE(line.path().empty()) << line.output();
    rk50test::ChildProcess load(RK50_CLI_PATH,
                                {"--device", line.path(), "--da", "5", "params", "load", file});
    // Gone once the load has begun writing.
    ASSERT_TRUE(e2e::WaitForError(line, "| zápis ")) << line.output() << load.output();
    line.kill(); // the line is gone: the terminal hangs up
    EXPECT_EQ(load.wait(std::chrono::seconds(5)), 1) << load.output();
    const std::string err = load.standardError();
    EXPECT_NE(err.find("rk50-cli: přístroj odpojen, zapsáno "), std::string::npos) << err;
    // One message and the list of what was not written, not an error per telegram: only the
    // write that found the device gone failed as a write.
    int refused = 0;
    for (std::size_t at = err.find("write refused"); at != std::string::npos;
         at = err.find("write refused", at + 1))
        ++refused;
    EXPECT_LE(refused, 1) << err;
}

TEST_F(CliParams, AValueWhoseReplyIsLostOnceIsAskedAgainAndTheSaveIsWhole) {
    // A line of its own whose station falls silent for a request or two in the middle of the
    // read, as a late reply on a busy line does; every reply slowed so the read is under way.
    rk50test::ChildProcess line(VEXA04_SIM_PATH,
                                {"--no-wire-time", "--turnaround-us", "20000", "--verbose",
                                 "--commands", "--station", "5:firmware=LX-T-40-01"},
                                true);
    const std::string path = line.firstLine();
    ASSERT_FALSE(path.empty()) << line.output();
    const RunResult whole = cli(4, {"params", "save", file});
    ASSERT_EQ(whole.exitCode, 0) << Describe(whole);

    const std::string saved = (dir / "lost-once.txt").string();
    const auto save =
        e2e::StartCli(RK50_CLI_PATH, {"--device", path, "--da", "5", "params", "save", saved});
    ASSERT_TRUE(e2e::WaitForError(line, "| čtení byte")) << line.output() << save->output();
    ASSERT_TRUE(line.command("fault 5 silent"));
    ASSERT_TRUE(e2e::WaitForError(line, "faults silent")) << line.output();
    // A request that goes unanswered, then the station answers again.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        const std::string log = line.standardError();
        if (log.find("vexa04-sim: <- ", log.find("faults silent")) != std::string::npos)
            break;
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << log << save->output();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(line.command("fault 5 none"));
    ASSERT_EQ(save->wait(std::chrono::seconds(30)), 0) << save->output();
    // The values of the set a whole save of the same kind of station gives.
    const std::string out = save->standardOutput();
    EXPECT_EQ(out.substr(0, out.find(',')), whole.out.substr(0, whole.out.find(','))) << out;
    EXPECT_TRUE(std::filesystem::is_regular_file(saved));
}

} // namespace
