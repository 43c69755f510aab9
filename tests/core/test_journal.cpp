// The change journal: records that read back as written, a hash chain that finds an edited,
// removed or reordered record, a torn last line skipped, two writers at once, a full disk,
// and the tap that turns the telegrams of a link into records.
#include "journal/journal.h"

#include "buslink/frame.h"
#include "buslink/inprocess_backend.h"
#include "buslink/serial_line.h"
#include "buslink/services.h"
#include "model/bus.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#endif

namespace {

namespace fs = std::filesystem;
using namespace rk50;

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

void WriteAll(const fs::path& p, const std::vector<std::string>& lines, bool lastEnded = true) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    for (std::size_t i = 0; i < lines.size(); ++i)
        out << lines[i] << (i + 1 < lines.size() || lastEnded ? "\n" : "");
}

JournalRecord Sample(int n) {
    JournalRecord r;
    r.context = {"pc", "technik", "rk50 test", "/dev/ttyUSB0"};
    r.da = 4;
    r.circuit = n % 4;
    r.mnemonic = "OPL_";
    r.caption = "Dolní mez \"alarmu\"\n";
    r.variable = 10;
    r.index = {static_cast<int>(n % 4)};
    r.before = std::to_string(n);
    r.beforeFrom = "read";
    r.sent = std::to_string(n + 1);
    r.outcome = "written";
    return r;
}

class Journal : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("rk50-journal-" +
               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir);
        path = (dir / "sub" / "journal.jsonl").string();
    }
    void TearDown() override { fs::remove_all(dir); }

    void AppendSamples(int count) {
        JournalFile file(path);
        for (int i = 0; i < count; ++i) {
            JournalRecord r = Sample(i);
            std::string problem;
            ASSERT_TRUE(file.Append(r, problem)) << problem;
        }
    }

    fs::path dir;
    std::string path;
};

TEST_F(Journal, RecordsReadBackAsWrittenChainedFromTheFirst) {
    AppendSamples(3);
    const JournalRead read = ReadJournal(path);
    ASSERT_EQ(read.records.size(), 3u);
    EXPECT_EQ(read.skipped, 0);
    const JournalRecord& r = read.records[1];
    EXPECT_EQ(r.caption, "Dolní mez \"alarmu\"\n");
    EXPECT_EQ(r.context.user, "technik");
    EXPECT_EQ(r.before, "1");
    EXPECT_EQ(r.sent, "2");
    EXPECT_EQ(read.records[0].prev, kChainStart);
    const auto lines = LinesOf(ReadAll(path));
    EXPECT_EQ(read.records[2].prev, Sha256Hex(lines[1]));
    EXPECT_EQ(lines[0].find('\n'), std::string::npos) << "one record a line";
    // The time carries its offset, so that it reads back as the same instant anywhere.
    ASSERT_TRUE(RecordEpoch(r.time));
    EXPECT_LE(std::abs(*RecordEpoch(r.time) - static_cast<long long>(std::time(nullptr))), 5);
    EXPECT_TRUE(VerifyJournal(path).intact);
#ifndef _WIN32
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the user's alone";
#endif
}

TEST_F(Journal, VerifyFindsTheFirstRecordAfterAnEditARemovalOrAReordering) {
    AppendSamples(6);
    const auto original = LinesOf(ReadAll(path));
    struct Case {
        const char* what;
        std::function<void(std::vector<std::string>&)> tamper;
        std::size_t badLine;
    };
    const Case cases[] = {
        {"edited", [](auto& l) { l[2].replace(l[2].find("\"sent\":\"3\""), 10, "\"sent\":\"9\""); },
         4},
        {"removed", [](auto& l) { l.erase(l.begin() + 2); }, 3},
        {"reordered", [](auto& l) { std::swap(l[3], l[4]); }, 4},
        {"first edited", [](auto& l) { l[0].replace(l[0].find("technik"), 7, "nikdo  "); }, 2},
        {"made unreadable", [](auto& l) { l[1] = "{garbage"; }, 3},
    };
    for (const Case& c : cases) {
        auto lines = original;
        c.tamper(lines);
        WriteAll(path, lines);
        const JournalVerdict v = VerifyJournal(path);
        EXPECT_FALSE(v.intact) << c.what;
        EXPECT_EQ(v.badLine, c.badLine) << c.what;
    }
}

TEST_F(Journal, ATornLastLineIsSkippedAndTheNextRecordChainsPastIt) {
    AppendSamples(3);
    auto lines = LinesOf(ReadAll(path));
    const std::string whole = lines[2];
    lines[2] = whole.substr(0, whole.size() / 2);
    WriteAll(path, lines, false);
    JournalRead read = ReadJournal(path);
    EXPECT_EQ(read.records.size(), 2u);
    EXPECT_EQ(read.skipped, 1);
    JournalVerdict v = VerifyJournal(path);
    EXPECT_TRUE(v.intact);
    EXPECT_EQ(v.records, 2u);

    AppendSamples(1);
    read = ReadJournal(path);
    ASSERT_EQ(read.records.size(), 3u);
    EXPECT_EQ(read.lines.back(), 4u) << "the fragment keeps a line of its own";
    v = VerifyJournal(path);
    EXPECT_TRUE(v.intact) << v.badLine;
    EXPECT_EQ(v.records, 3u);

    // A record that lost only its line end is whole, and the next one follows it.
    lines[2] = whole;
    WriteAll(path, lines, false);
    AppendSamples(1);
    EXPECT_EQ(ReadJournal(path).records.size(), 4u);
    EXPECT_TRUE(VerifyJournal(path).intact);
}

TEST_F(Journal, ReadingAndVerifyingLineByLineFindWhatReadingAtOnceFinds) {
    AppendSamples(6);
    auto lines = LinesOf(ReadAll(path));
    lines[2].replace(lines[2].find("\"sent\":\"3\""), 10, "\"sent\":\"9\"");
    lines.insert(lines.begin() + 1, "");
    lines.back() = lines.back().substr(0, 40);
    WriteAll(path, lines, false);
    const std::string bytes = ReadAll(path);

    JournalScan read(bytes, JournalScan::Mode::Read);
    std::size_t steps = 0;
    for (std::size_t at = 0; read.Step(1); at = read.position()) {
        ASSERT_GT(read.position(), at);
        ++steps;
    }
    EXPECT_EQ(steps + 1, lines.size());
    const JournalRead whole = ReadJournal(path);
    EXPECT_EQ(read.read().lines, whole.lines);
    EXPECT_EQ(read.read().lines, (std::vector<std::size_t>{1, 3, 4, 5, 6}));
    EXPECT_EQ(read.read().skipped, 1);

    JournalScan verify(bytes, JournalScan::Mode::Verify);
    while (verify.Step(1)) {
    }
    EXPECT_FALSE(verify.verdict().intact);
    EXPECT_EQ(verify.verdict().badLine, 5u);
    EXPECT_EQ(verify.verdict().badLine, VerifyJournal(path).badLine);
    EXPECT_EQ(verify.verdict().badText, lines[4]);
}

TEST_F(Journal, TwoWritersAtOnceBothGetEveryRecordInWhole) {
    constexpr int kEach = 300;
    const auto writer = [this] {
        JournalFile file(path);
        for (int i = 0; i < kEach; ++i) {
            JournalRecord r = Sample(i);
            std::string problem;
            if (!file.Append(r, problem))
                ADD_FAILURE() << problem;
        }
    };
    std::thread a(writer), b(writer);
    a.join();
    b.join();
    const JournalRead read = ReadJournal(path);
    EXPECT_EQ(read.records.size(), 2u * kEach);
    EXPECT_EQ(read.skipped, 0);
    const JournalVerdict v = VerifyJournal(path);
    EXPECT_TRUE(v.intact) << v.badLine;
}

#ifndef _WIN32
TEST_F(Journal, ANamedPipeInTheJournalsPlaceIsNotWaitedOn) {
    fs::create_directories(fs::path(path).parent_path());
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    EXPECT_FALSE(ReadJournal(path).opened);
    EXPECT_FALSE(VerifyJournal(path).opened);
}

TEST_F(Journal, AFullDiskIsSaidAndLeavesNoTornRecord) {
    AppendSamples(1);
    const auto size = static_cast<rlim_t>(fs::file_size(path));
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old;
    limit.rlim_cur = size + 100; // room for part of one more record
    setrlimit(RLIMIT_FSIZE, &limit);
    JournalFile file(path);
    JournalRecord r = Sample(1);
    std::string problem;
    const bool appended = file.Append(r, problem);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(appended);
    EXPECT_FALSE(problem.empty());
    // What did fit is a torn line: skipped, and the chain still holds.
    EXPECT_EQ(ReadJournal(path).records.size(), 1u);
    EXPECT_TRUE(VerifyJournal(path).intact);
    AppendSamples(1);
    EXPECT_EQ(ReadJournal(path).records.size(), 2u);
    EXPECT_TRUE(VerifyJournal(path).intact);
}
#endif

// A simulated regulator at address 1 on an in-process line, with a tap on the link.
struct JournalTapTest : Journal {
    VirtualClock clock{1'000'000};
    std::shared_ptr<InProcessPorts> ports = std::make_shared<InProcessPorts>(clock);
    vexa04::SimulatedBus bus;
    SerialLine line{std::make_unique<InProcessBackend>(ports)};
    Link link{line};
    std::optional<JournalFile> file;
    std::optional<JournalTap> tap;
    int said = 0;

    void SetUp() override {
        Journal::SetUp();
        vexa04::StationConfig config;
        config.address = 1;
        bus.addStation(config);
        ports->addDevice(PortMap::defaultDevice(1), bus);
        ASSERT_EQ(line.OpenPort(1), 0);
        SetDestinationAddress(link, 1);
        file.emplace(path);
        tap.emplace(*file, link, SessionContext("test", "sim"));
        tap->onFailure = [this](const std::string&) { ++said; };
        link.observers.add(*tap);
    }
};

TEST_F(JournalTapTest, AWriteIsRecordedWithTheValueReadBeforeAndItsReadBack) {
    const ParameterInfo& sens = *FindParameter(6, 0); // SENS of circuit 1, a byte
    std::uint8_t before = 0;
    ASSERT_TRUE(ReadByte(link, sens.variable, 0, before));
    const std::uint8_t sent = before == 1 ? 2 : 1;
    ASSERT_TRUE(WriteByte(link, sens.variable, 0, sent));
    std::uint8_t after = 0;
    ASSERT_TRUE(ReadByte(link, sens.variable, 0, after));
    EXPECT_EQ(after, sent);
    // A station that does not exist: no answer, recorded all the same.
    SetDestinationAddress(link, 9);
    EXPECT_FALSE(WriteByte(link, sens.variable, 0, sent));

    const JournalRead read = ReadJournal(path);
    ASSERT_EQ(read.records.size(), 3u);
    const JournalRecord& w = read.records[0];
    EXPECT_EQ(w.mnemonic, sens.mnemonic);
    EXPECT_EQ(w.circuit, 0);
    EXPECT_EQ(w.da, 1);
    EXPECT_EQ(w.before, std::to_string(before));
    EXPECT_EQ(w.beforeFrom, "read");
    EXPECT_EQ(w.sent, std::to_string(sent));
    EXPECT_EQ(w.outcome, "written");
    EXPECT_EQ(read.records[1].outcome, "verified");
    EXPECT_EQ(read.records[1].before, std::to_string(before)); // the same write
    EXPECT_EQ(read.records[1].sent, std::to_string(sent));
    EXPECT_EQ(read.records[2].outcome, "noanswer");
    EXPECT_EQ(read.records[2].da, 9);
    EXPECT_EQ(said, 0);
}

TEST_F(JournalTapTest, PasswordsAreRecordedAsChangedOrNotNeverTheirValues) {
    ASSERT_TRUE(WriteWord(link, 24, 1, 4711)); // HES1, nothing known before
    std::uint16_t held = 0;
    ASSERT_TRUE(ReadWord(link, 24, 2, held)); // HES2
    ASSERT_TRUE(WriteWord(link, 24, 2, held));
    ASSERT_TRUE(WriteWord(link, 24, 2, 4712));
    const std::string text = ReadAll(path);
    EXPECT_EQ(text.find("4711"), std::string::npos);
    EXPECT_EQ(text.find("4712"), std::string::npos);
    const JournalRead read = ReadJournal(path);
    ASSERT_EQ(read.records.size(), 3u);
    EXPECT_FALSE(read.records[0].changed.has_value());
    EXPECT_EQ(read.records[1].changed, std::optional<bool>(false));
    EXPECT_EQ(read.records[2].changed, std::optional<bool>(true));
}

TEST_F(JournalTapTest, EachStationIsRecordedAsThisProgramLastIdentifiedIt) {
    vexa04::StationConfig other;
    other.address = 2;
    other.firmware = "LX-T-40-02";
    bus.addStation(other);
    ASSERT_TRUE(WriteByte(link, 6, 0, 1)); // not identified yet
    ASSERT_TRUE(ReadIdentification(link));
    ASSERT_TRUE(WriteByte(link, 6, 0, 1));
    // Another station identified since: station 1 is still the one identified before.
    SetDestinationAddress(link, 2);
    ASSERT_TRUE(ReadIdentification(link));
    SetDestinationAddress(link, 1);
    ASSERT_TRUE(WriteByte(link, 6, 0, 1));
    SetDestinationAddress(link, 2);
    ASSERT_TRUE(WriteByte(link, 6, 0, 1));

    const JournalRead read = ReadJournal(path);
    ASSERT_EQ(read.records.size(), 4u);
    const std::string firmware[] = {"", "LX-T-40-03", "LX-T-40-03", "LX-T-40-02"};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(read.records[i].firmware, firmware[i]) << i;
        EXPECT_EQ(read.records[i].type.empty(), i == 0) << i;
        EXPECT_EQ(read.records[i].context.device, "sim");
    }

    // A program whose port changes names none: each record has the port the line last opened.
    link.observers.remove(*tap);
    JournalTap portless(*file, link, SessionContext("test", ""));
    link.observers.add(portless);
    ASSERT_TRUE(WriteByte(link, 6, 0, 1));
    EXPECT_EQ(ReadJournal(path).records.back().context.device, PortMap::defaultDevice(1));
    link.observers.remove(portless);
}

TEST_F(JournalTapTest, AFileThatCannotBeWrittenIsSaidOnceAndTheWritesGoOn) {
    std::string problem;
    EXPECT_TRUE(file->Writable(problem)) << problem;
    fs::remove(path);
    fs::create_directories(path); // a folder where the file should be
    EXPECT_FALSE(file->Writable(problem));
    EXPECT_FALSE(problem.empty());
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(WriteByte(link, 6, 0, 1));
    EXPECT_EQ(said, 1);
    EXPECT_TRUE(tap->failed());
}

} // namespace
