// The record: the listing's lines, the export file's bytes, the interval check, and the
// download against the simulated regulator on a virtual clock, one that samples meanwhile
// included.
#include "regulator/record_listing.h"

#include "buslink/frame.h"
#include "buslink/inprocess_backend.h"
#include "buslink/serial_line.h"
#include "buslink/services.h"
#include "model/bus.h"
#include "muting_peer.h"
#include "system/logfile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

namespace rk50 {
namespace {

// Fills every slot with its own index plus 0.25, so the listed text shows which slot it came from,
// for example slot 255 prints as "255,25" with the comma separator.
RegulatorRecord NumberedRecord(std::uint8_t writePosition) {
    RegulatorRecord r;
    for (int s = 0; s < kRecordSlots; ++s)
        r.values[static_cast<std::size_t>(s)] = static_cast<float>(s) + 0.25f;
    r.writePosition = writePosition;
    return r;
}

// Fixed date and time texts, with a comma as the decimal separator.
const ListingFormats kFormats{"02.03.2026", "10:00:09", ','};

TEST(RecordListing, HeaderStatesDateCircuitCountIntervalAndLength) {
    // 263 lines means 7 header lines followed by one line per slot for all 256 slots. The circuit
    // argument 2 is printed as "Okruh: 3", so the listing counts circuits from 1.
    const auto lines = RecordListing(NumberedRecord(0), 10, 2, kFormats);
    ASSERT_EQ(lines.size(), 263u);
    const std::vector<std::string> header(lines.begin(), lines.begin() + 7);
    EXPECT_EQ(header, (std::vector<std::string>{
                          "Záznam z regulátoru    02.03.2026     10:00:09",
                          "Okruh: 3",
                          "Počet zaznamenaných hodnot 256",
                          "Rychlost záznamu: 10[s]",
                          "Délka záznamu: 0hod., 42min.",
                          "Údaj s pořadovým číslem 1 je poslední (aktuální) záznam",
                          std::string(77, '-'),
                      }));
}

// The length is 256 samples times the interval, split into hours and minutes with integer division
// that truncates toward zero. For 10: 2560 s gives 0 h and 42 min, dropping the 40 s. For 32767:
// 8388352 s gives 2330 h with 352 s left, which is 5 min. For -32768: the remainder is -608 s,
// which gives -10 min.
TEST(RecordListing, LengthLineUsesTruncatingIntegerArithmetic) {
    struct Case {
        std::int16_t interval;
        const char* rate;
        const char* length;
    };
    const Case cases[] = {
        {0, "Rychlost záznamu: 0[s]", "Délka záznamu: 0hod., 0min."},
        {10, "Rychlost záznamu: 10[s]", "Délka záznamu: 0hod., 42min."},
        {60, "Rychlost záznamu: 60[s]", "Délka záznamu: 4hod., 16min."},
        {32767, "Rychlost záznamu: 32767[s]", "Délka záznamu: 2330hod., 5min."},
        // 32768 s and above come from the regulator's 16 bits as negative numbers.
        {-32768, "Rychlost záznamu: -32768[s]", "Délka záznamu: -2330hod., -10min."},
        {-1, "Rychlost záznamu: -1[s]", "Délka záznamu: 0hod., -4min."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.interval);
        // A record left at its defaults is enough here, because these lines depend only on the
        // interval.
        const auto lines = RecordListing(RegulatorRecord{}, c.interval, 0, kFormats);
        EXPECT_EQ(lines[2], "Počet zaznamenaných hodnot 256");
        EXPECT_EQ(lines[3], c.rate);
        EXPECT_EQ(lines[4], c.length);
    }
}

// The newest value sits just before the write position, and the listing walks backwards from
// there, wrapping at 0. With position 1 the lines read slot 0, then slot 255, and the list ends at
// slot 1, the oldest.
TEST(RecordListing, ValuesWalkBackFromTheWritePositionNewestFirst) {
    struct Case {
        std::uint8_t writePosition;
        const char* first;
        const char* second;
        const char* last;
    };
    const Case cases[] = {
        {0, "1;   255,25", "2;   254,25", "256;   0,25"},
        {255, "1;   254,25", "2;   253,25", "256;   255,25"},
        {1, "1;   0,25", "2;   255,25", "256;   1,25"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.writePosition));
        const auto lines = RecordListing(NumberedRecord(c.writePosition), 10, 0, kFormats);
        EXPECT_EQ(lines[7], c.first);
        EXPECT_EQ(lines[8], c.second);
        EXPECT_EQ(lines[262], c.last);
    }
}

TEST(RecordListing, ValuesHaveFiveSignificantDigitsAndTwoDecimals) {
    RegulatorRecord r;
    const float values[] = {123.456f, -0.004f, 123456.0f, 12.3456789f,
                            std::numeric_limits<float>::quiet_NaN()};
    for (std::size_t i = 0; i < std::size(values); ++i)
        r.values[255 - i] = values[i];
    const auto lines = RecordListing(r, 1, 0, {"d", "t", '.'});
    // Values print with at most five significant digits and two decimals. -0.004 rounds to "0.00"
    // with no sign. 123456 needs six digits, so it switches to exponent form. NaN prints as "NaN".
    EXPECT_EQ(lines[7], "1;   123.46");
    EXPECT_EQ(lines[8], "2;   0.00");
    EXPECT_EQ(lines[9], "3;   1.2346E+05");
    EXPECT_EQ(lines[10], "4;   12.35");
    EXPECT_EQ(lines[11], "5;   NaN");
}

TEST(RecordFile, LinesInCodePage1250EachEndedByCrLf) {
    const std::string bytes = RecordFileBytes({"Záznam z regulátoru", "Délka: 1", ""});
    // Each line, including an empty last one, gets CR LF. An empty list gives no bytes at all.
    EXPECT_EQ(bytes, "Z\xE1znam z regul\xE1toru\r\nD\xE9lka: 1\r\n\r\n");
    EXPECT_EQ(RecordFileBytes({}), "");

    const auto path = std::filesystem::temp_directory_path() / "rk50-record-file-test.txt";
    // The file is first filled with longer text, so the comparison below also proves that
    // WriteRecordFile truncates what was there.
    std::ofstream(path) << "an older and longer file that must go away entirely";
    const auto lines = RecordListing(NumberedRecord(7), 10, 0, kFormats);
    ASSERT_TRUE(WriteRecordFile(path.string(), lines));
    std::ifstream in(path, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(written, RecordFileBytes(lines));
    // The first 48 bytes are the 46 single-byte characters of the header's first line plus CR LF.
    EXPECT_EQ(written.substr(0, 48), "Z\xE1znam z regul\xE1toru    02.03.2026     10:00:09\r\n");
    EXPECT_EQ(written.substr(written.size() - 13), "256;   7,25\r\n");
    in.close(); // Windows removes no open file
    std::filesystem::remove(path);

    // A path in a directory that does not exist makes the write report failure instead of
    // throwing.
    EXPECT_FALSE(WriteRecordFile("/nonexistent-rk50-dir/record.txt", lines));
}

// The text must be a plain decimal int with an optional sign and nothing around it. Only its low
// 16 bits are sent. 65536 wraps to 0, -1 becomes 0xFFFF, and 2147483648 is refused because it does
// not fit an int.
TEST(RecordInterval, OnlyDecimalIntegersPassAndTheirLow16BitsAreSent) {
    struct Case {
        const char* text;
        std::optional<std::uint16_t> sent;
    };
    const Case cases[] = {
        {"10", 10},
        {"40000", 40000},
        {"65536", 0},
        {"-1", 0xFFFF},
        {"+7", 7},
        {"2147483647", 0xFFFF},
        {"-2147483648", 0},
        {"2147483648", std::nullopt},
        {"", std::nullopt},
        {"abc", std::nullopt},
        {"1.5", std::nullopt},
        {" 5", std::nullopt},
        {"5s", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseRecordInterval(c.text), c.sent);
    }
}

// A link to simulated regulators on a virtual clock.
class RecordDownloadTest : public ::testing::Test {
protected:
    // Passing true makes telegrams take wire time on the simulated bus, which
    // RecordDownloadOnTheWire relies on.
    explicit RecordDownloadTest(bool wireTime = false) : bus(vexa04::BusOptions{wireTime, 1000}) {}

    // The peer is attached at port 1's default device before the line opens it. Addressing sends
    // to station 1 from address 0. The bus is then brought up to the clock's current time, so
    // simulation starts where the clock stands.
    void SetUp() override {
        ports->addDevice(PortMap::defaultDevice(1), peer);
        ASSERT_EQ(line.OpenPort(1), 0);
        SetDestinationAddress(link, 1);
        SetSourceAddress(link, 0);
        bus.advanceTo(clock.nowUs());
    }

    vexa04::Vexa04Station& addStation(std::uint8_t address = 1) {
        vexa04::StationConfig config;
        config.address = address;
        return bus.addStation(config);
    }

    // The pause hook records each pause and advances the virtual clock by it, so waiting between
    // telegrams costs no real time. The empty third member is the stop check, which tests can set
    // later.
    RecordPacing pacing() {
        return {[this](int ms) {
                    pauses.push_back(ms);
                    clock.sleepMs(ms);
                },
                [this](int done) { progress.push_back(done); },
                {}};
    }

    // The members are built in declaration order, and each depends on those above it. ports needs
    // clock, peer needs bus and mute, line needs ports, and link needs line, so reordering them
    // breaks construction.
    VirtualClock clock;
    vexa04::SimulatedBus bus;
    std::function<bool(const rk50test::MutingPeer::Telegram&)> mute = [](const auto&) {
        return false;
    };
    // The peer calls through mute on every telegram, so a test can swap the rule after the peer
    // exists.
    rk50test::MutingPeer peer{bus, [this](const auto& t) { return mute(t); }};
    std::shared_ptr<InProcessPorts> ports = std::make_shared<InProcessPorts>(clock);
    SerialLine line{std::make_unique<InProcessBackend>(ports)};
    Link link{line};
    std::vector<int> pauses;
    std::vector<int> progress;
};

TEST_F(RecordDownloadTest, ACalmRegulatorsRecordArrivesWhole) {
    vexa04::Vexa04Station& station = addStation();
    RegulatorRecord record;
    const RecordDownload d = DownloadRecord(link, 2, record, pacing());
    EXPECT_TRUE(d.ok);
    EXPECT_EQ(d.interval, 10);
    EXPECT_EQ(record.writePosition, station.writePosition());
    for (int s = 0; s < kRecordSlots; ++s)
        ASSERT_EQ(record.values[static_cast<std::size_t>(s)], station.recordValue(2, s)) << s;

    // The write position before and after the values, the interval last; 3 ms after each
    // value, 10 ms before the interval.
    const auto& sent = ports->written(PortMap::defaultDevice(1));
    // 259 telegrams: the write position, 256 value reads, the write position again, and then the
    // interval.
    ASSERT_EQ(sent.size(), 259u);
    const std::vector<std::uint8_t> position{0x01, 0x00, 46, 0x00};
    EXPECT_EQ(std::vector<std::uint8_t>(sent[0].begin() + 7, sent[0].begin() + 11), position);
    // In the value reads, the third byte follows the circuit argument 2 and the fourth runs from 0
    // in the first value read to 255 in the last.
    EXPECT_EQ(std::vector<std::uint8_t>(sent[1].begin() + 7, sent[1].begin() + 11),
              (std::vector<std::uint8_t>{0x07, 0x00, 2, 0}));
    EXPECT_EQ(std::vector<std::uint8_t>(sent[256].begin() + 7, sent[256].begin() + 11),
              (std::vector<std::uint8_t>{0x07, 0x00, 2, 255}));
    EXPECT_EQ(std::vector<std::uint8_t>(sent[257].begin() + 7, sent[257].begin() + 11), position);
    EXPECT_EQ(std::vector<std::uint8_t>(sent[258].begin() + 7, sent[258].begin() + 11),
              (std::vector<std::uint8_t>{0x01, 0x01, 46, 0x01}));
    // The sleeps come as 257 pauses of 3 ms followed by a single 10 ms pause as the last one.
    std::vector<int> expectedPauses(257, 3);
    expectedPauses.push_back(10);
    EXPECT_EQ(pauses, expectedPauses);
    // Progress is reported once per slot, counting from 1 up to 256.
    ASSERT_EQ(progress.size(), 256u);
    EXPECT_EQ(progress.front(), 1);
    EXPECT_EQ(progress.back(), 256);
}

TEST_F(RecordDownloadTest, FailedReadsCountAsZeroAndMarkTheDownload) {
    vexa04::Vexa04Station& station = addStation();
    // Only the interval goes unanswered.
    mute = rk50test::MutingPeer::Read(0x01, 46, 1);
    RegulatorRecord record;
    RecordDownload d = DownloadRecord(link, 0, record, pacing());
    EXPECT_FALSE(d.ok);
    // The unread interval comes back as 0, and the listing then shows zero rate and zero length.
    EXPECT_EQ(d.interval, 0);
    EXPECT_EQ(record.writePosition, station.writePosition());
    const auto lines = RecordListing(record, d.interval, 0, kFormats);
    EXPECT_EQ(lines[3], "Rychlost záznamu: 0[s]");
    EXPECT_EQ(lines[4], "Délka záznamu: 0hod., 0min.");

    // A silent regulator: every slot 0, position 0.
    station.faults().silent = true;
    mute = [](const auto&) { return false; };
    // The record is pre-filled with numbered values and position 9, so the checks below show that
    // a failed download overwrites everything with zeros instead of keeping old data.
    record = NumberedRecord(9);
    d = DownloadRecord(link, 0, record, pacing());
    EXPECT_FALSE(d.ok);
    EXPECT_EQ(record.writePosition, 0);
    for (float v : record.values)
        ASSERT_EQ(v, 0.0f);
}

// With wire time at 9600 baud a download takes about ten seconds.
class RecordDownloadOnTheWire : public RecordDownloadTest {
protected:
    RecordDownloadOnTheWire() : RecordDownloadTest(true) {}
};

TEST_F(RecordDownloadOnTheWire, SlotsRewrittenDuringTheDownloadAreReadAgain) {
    vexa04::Vexa04Station& station = addStation();
    // A sample every second: the ring moves on several times while the values are read.
    ASSERT_TRUE(WriteWord(link, 46, 1, 1));
    for (int c = 0; c < 4; ++c)
        station.setProcessTemperature(c, 20.0);
    // 300 s at one sample a second is more than the ring's 256 slots, so every slot holds a
    // distinct reading before the download starts.
    clock.sleepMs(300'000); // a ring full of the cooling curves, every value its own
    bus.advanceTo(clock.nowUs());
    const std::uint8_t before = station.writePosition();

    RegulatorRecord record;
    const RecordDownload d = DownloadRecord(link, 0, record, pacing());
    ASSERT_TRUE(d.ok);
    // The difference is taken as 8 bits so that wrapping past slot 255 still counts correctly, for
    // example 250 to 4 gives 10.
    const int moved = static_cast<std::uint8_t>(station.writePosition() - before);
    ASSERT_GE(moved, 5) << "the regulator did not sample during the download";
    // Every listed value belongs to the ring as it stood at the last write position read.
    ASSERT_EQ(record.writePosition, station.writePosition());
    for (int s = 0; s < kRecordSlots; ++s)
        ASSERT_EQ(record.values[static_cast<std::size_t>(s)], station.recordValue(0, s)) << s;
}

TEST_F(RecordDownloadTest, AStopOrAPulledAdapterEndsTheDownloadBetweenSlots) {
    addStation();
    const std::string device = PortMap::defaultDevice(1);
    struct Case {
        const char* name;
        TransferStop how;
    };
    for (const Case c : {Case{"a stop asked for", TransferStop::Requested},
                         Case{"the adapter pulled out", TransferStop::DeviceGone}}) {
        SCOPED_TRACE(c.name);
        // The previous case ends by closing the port, and after an unplug the device is gone, so
        // each case plugs it back and reopens it first.
        if (!line.isOpen()) {
            ports->plugBack(device);
            ASSERT_EQ(line.OpenPort(1), 0);
        }
        // Clearing the written telegrams makes the 101 count below cover this case only.
        ports->clearWritten(device);
        bool stop = false;
        RecordPacing p = pacing();
        // The progress hook fires once 100 slots are reported. It either unplugs the device or
        // sets the flag that p.stop returns.
        p.progress = [&](int done) {
            if (done == 100) {
                if (c.how == TransferStop::DeviceGone)
                    ports->unplug(device);
                else
                    stop = true;
            }
        };
        p.stop = [&] { return stop; };
        // An earlier download's values and position, none of which may stay.
        RegulatorRecord record = NumberedRecord(200);
        const RecordDownload d = DownloadRecord(link, 0, record, p);
        EXPECT_EQ(d.stopped, c.how);
        EXPECT_FALSE(d.ok);
        EXPECT_FALSE(d.complete());
        // The position, then slots 0 .. 99 (the last one finding the device gone).
        EXPECT_EQ(d.slotsRead, 100);
        if (c.how == TransferStop::Requested) {
            // The count is checked only for a requested stop: the position plus 100 value reads.
            EXPECT_EQ(ports->written(device).size(), 101u);
        }
        // After an unplug, the read of slot 99 fails, so only slots 0 to 98 hold station values.
        // Every slot after that is zeroed.
        const int read = c.how == TransferStop::Requested ? 100 : 99;
        for (int s = 0; s < kRecordSlots; ++s)
            ASSERT_EQ(record.values[static_cast<std::size_t>(s)],
                      s < read ? bus.station(1)->recordValue(0, s) : 0.0f)
                << s;
        // The position from the pre-filled record, 200, does not survive. A stopped download
        // leaves 0.
        EXPECT_EQ(record.writePosition, 0);
        const auto lines = RecordListing(record, d, 0, kFormats);
        ASSERT_EQ(lines.size(), 264u);
        EXPECT_EQ(lines[6],
                  std::string("Záznam je neúplný (") +
                      (c.how == TransferStop::Requested ? "přerušeno" : "přístroj odpojen") +
                      ", přečteno 100 z 256 hodnot), nepřečtené hodnoty jsou 0");
        EXPECT_EQ(lines[7], std::string(77, '-'));
        // Closing at the end of each case keeps the next case starting from a port that is not
        // open.
        line.ClosePort();
    }
}

} // namespace
} // namespace rk50
