// The program transfers against a simulated regulator on a virtual clock: the telegrams in
// their order with the pauses between them, what lands in the record and in the regulator,
// and the counts of what failed.
#include "buslink/clock.h"
#include "buslink/frame.h"
#include "buslink/inprocess_backend.h"
#include "buslink/serial_line.h"
#include "buslink/services.h"
#include "logging_peer.h"
#include "model/bus.h"
#include "parameter_traffic.h"
#include "regulator/field_text.h"
#include "regulator/program_format.h"
#include "regulator/program_transfer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace rk50;

namespace {

using Log = std::vector<std::string>;
using rk50test::LoggingPeer;

// The value bytes of a write in wire order, as the log shows them.
std::string Hex(std::uint32_t v, int width) {
    // Each byte is taken lowest first and printed as two uppercase hex digits, so Hex(0xFFFB, 2)
    // gives "FBFF" and a four-byte float shows its low byte first.
    std::string s;
    for (int i = 0; i < width; ++i) {
        char b[3];
        std::snprintf(b, sizeof b, "%02X", (v >> (8 * i)) & 0xFFu);
        s += b;
    }
    return s;
}
// Joins the four indexed-access fields with slashes, e.g. Access(27, 1, 3, 2) gives "27/1/3/2";
// plain reads and writes log only "var/circuit", as in "read 3/2".
std::string Access(int var, int c, int cell, int p) {
    return std::to_string(var) + "/" + std::to_string(c) + "/" + std::to_string(cell) + "/" +
           std::to_string(p);
}
std::string Read(int var, int c, int cell, int p) {
    return "read " + Access(var, c, cell, p);
}
std::string WriteFloat(int var, int c, int cell, int p, float v) {
    // The float is compared by its bit pattern, so the expected text is exact with no rounding.
    return "write " + Access(var, c, cell, p) + " " + Hex(BitsFromFloat(v), 4);
}
std::string WriteTime(int var, int c, int cell, int p, std::int16_t v) {
    // The cast to unsigned keeps the two's complement bits, so -5 becomes 0xFFFB and prints as
    // "FBFF".
    return "write " + Access(var, c, cell, p) + " " + Hex(static_cast<std::uint16_t>(v), 2);
}

// Matches the entry the fixture's pause hook pushes, so expected logs can interleave pauses with
// telegrams.
std::string Pause(int ms) {
    return "pause " + std::to_string(ms);
}

// Station 1 sits on a simulated bus behind a LoggingPeer, so every telegram and every pacing pause
// lands in one ordered log that the tests compare whole.
class ProgramTransfer : public ::testing::Test {
protected:
    ProgramTransfer() {
        vexa04::StationConfig c;
        c.address = 1;
        c.history = false;
        // Station 1 runs without history; tests read and write its variables directly through this
        // pointer, which leaves no entry in the log.
        station = &bus.addStation(c);
        ports->addDevice("bus", peer);
        line.portMap.setDevice(1, "bus");
        // OpenPort returns 0 on success; every later exchange in the fixture depends on port 1
        // being open on the "bus" device.
        EXPECT_EQ(line.OpenPort(1), 0);
        SetDestinationAddress(link, 1);
        SetSourceAddress(link, 0);
        // The pause both logs and advances the virtual clock, so the timing test sees every 20 ms
        // pause in nowUs without real waiting.
        pacing.pause = [this](int ms) {
            log.push_back(Pause(ms));
            clock.sleepMs(ms);
        };
        // Steps are summed so a test can check the total a transfer reports, e.g. 25 for the five
        // SETP reads and 100 for any whole write.
        pacing.advance = [this](int step) { progress += step; };
    }

    // Reads the stored bits straight from the station and reinterprets them as a float; if the
    // read fails, v stays 0 and the result is 0.0f.
    float stationFloat(std::uint8_t var, int c, int cell, int program) const {
        std::uint32_t v = 0;
        EXPECT_TRUE(station->readVariable(
            vexa04::VarType::IndexedDword, var, static_cast<std::uint8_t>(c),
            static_cast<std::uint8_t>(cell), static_cast<std::uint8_t>(program), v));
        return FloatFromBits(v);
    }
    // Only the low 16 bits are kept as signed, so a stored 0xFFFB comes back as -5.
    std::int16_t stationTime(std::uint8_t var, int c, int cell, int program) const {
        std::uint32_t v = 0;
        EXPECT_TRUE(station->readVariable(
            vexa04::VarType::IndexedWord, var, static_cast<std::uint8_t>(c),
            static_cast<std::uint8_t>(cell), static_cast<std::uint8_t>(program), v));
        return static_cast<std::int16_t>(v);
    }

    VirtualClock clock;
    // The 1 ms turnaround is the per-exchange delay that the timing bounds add between request and
    // reply.
    vexa04::SimulatedBus bus{{.wireTime = true, .turnaroundUs = 1000}};
    vexa04::Vexa04Station* station = nullptr;
    Log log;
    // The peer holds references to bus and log, so both must be declared above it; member order is
    // construction order.
    LoggingPeer peer{bus, log};
    // ports must come before line, whose backend holds it, and line before link.
    std::shared_ptr<InProcessPorts> ports = std::make_shared<InProcessPorts>(clock);
    SerialLine line{std::make_unique<InProcessBackend>(ports)};
    Link link{line};
    ProgramPacing pacing;
    int progress = 0;
    ProgramRecord record;
    ProgramKnown known;
};

// The log a read of one profile gives, circuit 1, program 2.
Log ExpectedRead(ProgramProfile profile) {
    // SETP reads variable 3, cell 0, across all five programs whatever program is asked for; RAMP,
    // JUMP and ETRM read a temperature and then its time or air value per cell of the asked
    // program. Every read is followed by a 20 ms pause.
    Log l;
    switch (profile) {
    case ProgramProfile::Setp:
        for (int n = 0; n < 5; ++n)
            l.insert(l.end(), {Read(3, 1, 0, n), Pause(20)});
        break;
    case ProgramProfile::Ramp:
    case ProgramProfile::Jump: {
        // The second variable of each cell is always the temperature variable plus one: 28 after
        // 27, 30 after 29.
        const int temperature = profile == ProgramProfile::Ramp ? 27 : 29;
        for (int i = 0; i < 20; ++i)
            l.insert(l.end(), {Read(temperature, 1, i, 2), Pause(20),
                               Read(temperature + 1, 1, i, 2), Pause(20)});
        break;
    }
    case ProgramProfile::Etrm:
        for (int i = 0; i < 5; ++i)
            l.insert(l.end(), {Read(31, 1, i, 2), Pause(20), Read(32, 1, i, 2), Pause(20)});
        break;
    }
    return l;
}

TEST_F(ProgramTransfer, EachProfileIsReadInItsOrderWithTwentyMillisecondsAfterEveryRead) {
    struct Case {
        ProgramProfile profile;
        int progress;
    };
    for (const Case& c : {Case{ProgramProfile::Setp, 25}, Case{ProgramProfile::Ramp, 40},
                          Case{ProgramProfile::Jump, 40}, Case{ProgramProfile::Etrm, 25}}) {
        SCOPED_TRACE(static_cast<int>(c.profile));
        log.clear();
        progress = 0;
        // Circuit 1, variant 3, program 2; a return of 0 means no read failed.
        EXPECT_EQ(ReadProgramTable(link, 1, 3, c.profile, 2, record, known, pacing), 0);
        EXPECT_EQ(log, ExpectedRead(c.profile));
        EXPECT_EQ(progress, c.progress);
        for (int row = 0; row < ProgramRowCount(c.profile); ++row) {
            // Every row's first value becomes known; a second value exists for every profile
            // except SETP.
            EXPECT_TRUE(known.get(c.profile, 2, row, 0));
            EXPECT_EQ(known.get(c.profile, 2, row, 1), c.profile != ProgramProfile::Setp);
        }
    }
    // The simulator's programs of circuit 1 (setpoint 65, +10 a program), bit for bit.
    EXPECT_EQ(record.programSetpoint[4], stationFloat(3, 1, 0, 4));
    EXPECT_EQ(record.rampTemperature[2][1], stationFloat(27, 1, 1, 2));
    EXPECT_EQ(record.rampTime[2][0], stationTime(28, 1, 0, 2));
    EXPECT_EQ(record.jumpTime[2][3], stationTime(30, 1, 3, 2));
    EXPECT_EQ(record.curveWater[2][4], stationFloat(31, 1, 4, 2));
    EXPECT_EQ(record.curveAir[2][0], stationFloat(32, 1, 0, 2));
    // Only program 2's slot is filled; program 0's ramp stays at the record's initial zero.
    EXPECT_EQ(record.rampTemperature[0][1], 0.0f) << "another program is left alone";
}

TEST_F(ProgramTransfer, PausesRunOnTheClockBetweenTheExchanges) {
    // At 9600 baud each exchange takes its wire time; the pauses come on top of it.
    const std::int64_t start = clock.nowUs();
    ReadProgramTable(link, 1, 3, ProgramProfile::Etrm, 2, record, known, pacing);
    // ETRM makes 10 exchanges: a 15-byte request and a 14-byte reply each at 9600 baud.
    const std::int64_t request = WireTimeUs(15, 9600), reply = WireTimeUs(14, 9600);
    // Lower bound: each exchange costs request, 1 ms turnaround and reply, and 10 pauses of 20 ms
    // are added on top.
    EXPECT_GE(clock.nowUs() - start, 10 * (request + 1000 + reply) + 10 * 20'000);
    // The upper bound allows up to one more millisecond per exchange.
    EXPECT_LE(clock.nowUs() - start, 10 * (request + 2000 + reply) + 10 * 20'000);
}

TEST_F(ProgramTransfer, AVariantOneRegulatorIsReadWithThePlainServiceAndAnUnknownOneNotAtAll) {
    // Variant 1 makes a single plain read of variable 3 whatever the profile and program, with no
    // pause after it, and fills plainSetpoint.
    EXPECT_EQ(ReadProgramTable(link, 2, 1, ProgramProfile::Ramp, 0, record, known, pacing), 0);
    EXPECT_EQ(log, (Log{"read 3/2"}));
    EXPECT_EQ(record.plainSetpoint, 85.0f);
    EXPECT_TRUE(known.plainSetpoint);

    log.clear();
    // Variant 0 is refused before anything reaches the line; the returned 1 counts it as one
    // failure.
    EXPECT_EQ(ReadProgramTable(link, 2, 0, ProgramProfile::Setp, 0, record, known, pacing), 1);
    EXPECT_TRUE(log.empty());

    // The plain write uses the same short address form, and the station keeps the value at cell 0,
    // program 0.
    EXPECT_TRUE(WritePlainSetpoint(link, 2, 91.5f));
    EXPECT_EQ(log, (Log{"write 3/2 " + Hex(BitsFromFloat(91.5f), 4)}));
    EXPECT_EQ(stationFloat(3, 2, 0, 0), 91.5f);
}

// The table is prefilled with 7s and marked known, so zeros and unknown flags afterwards can only
// come from the failed reads.
TEST_F(ProgramTransfer, FailedReadsStoreZerosMarkTheValuesUnknownAndStillPause) {
    for (float& v : record.rampTemperature[2])
        v = 7;
    for (int i = 0; i < 20; ++i)
        known.set(ProgramProfile::Ramp, 2, i, 0, true);
    station->faults().silent = true;
    // With the station silent, all 40 reads fail and each counts once; every read still gets its
    // 20 ms pause.
    EXPECT_EQ(ReadProgramTable(link, 1, 2, ProgramProfile::Ramp, 2, record, known, pacing), 40);
    EXPECT_EQ(std::count(log.begin(), log.end(), Pause(20)), 40);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(record.rampTemperature[2][static_cast<std::size_t>(i)], 0.0f);
        EXPECT_FALSE(known.get(ProgramProfile::Ramp, 2, i, 0));
    }

    record.plainSetpoint = 3;
    // A failed plain read counts 1 and zeroes plainSetpoint, unlike ReadProfileSelection, which
    // keeps the old values.
    EXPECT_EQ(ReadProgramTable(link, 1, 1, ProgramProfile::Setp, 0, record, known, pacing), 1);
    EXPECT_EQ(record.plainSetpoint, 0.0f);
    EXPECT_FALSE(known.plainSetpoint);
}

TEST_F(ProgramTransfer, CellsLeftUnreadByAStopOrALostPortAreZeroNotAnEarlierTransfersValues) {
    for (std::uint8_t i = 0; i < 20; ++i) {
        station->writeVariable(vexa04::VarType::IndexedDword, 27, 1, i, 2,
                               BitsFromFloat(40.5f + i));
        station->writeVariable(vexa04::VarType::IndexedWord, 28, 1, i, 2, 100u + i);
    }
    // One pass stops through pacing.stop, the other unplugs the device; both leave the same record
    // state.
    for (const bool unplug : {false, true}) {
        SCOPED_TRACE(unplug ? "the port gone" : "a stop asked for");
        // Reopens only when an earlier pass left the port closed.
        if (!line.isOpen()) {
            ports->plugBack("bus");
            ASSERT_EQ(line.OpenPort(1), 0);
        }
        // An earlier transfer's table, known as this regulator's.
        for (std::size_t i = 0; i < 20; ++i) {
            record.rampTemperature[2][i] = 7;
            record.rampTime[2][i] = 9;
            known.set(ProgramProfile::Ramp, 2, int(i), 0, true);
            known.set(ProgramProfile::Ramp, 2, int(i), 1, true);
        }
        // Three segments read whole, then the stop or the loss.
        int reads = 0;
        bool stop = false;
        // This hook replaces the logging pause; reads come in pairs per segment, so the sixth
        // pause follows the third segment's time read.
        pacing.pause = [&](int) {
            if (++reads == 6) {
                if (unplug)
                    ports->unplug("bus");
                else
                    stop = true;
            }
        };
        pacing.stop = [&] { return stop; };
        // 40 planned reads minus the 6 that succeeded gives 34: every read not made after the stop
        // or loss counts as a failure.
        EXPECT_EQ(ReadProgramTable(link, 1, 2, ProgramProfile::Ramp, 2, record, known, pacing), 34);
        for (int i = 0; i < 20; ++i) {
            const auto k = static_cast<std::size_t>(i);
            const bool read = i < 3;
            // Segments 3 to 19 must be 0 and unknown, not the 7s and 9s left from before.
            EXPECT_EQ(record.rampTemperature[2][k], read ? stationFloat(27, 1, i, 2) : 0.0f) << i;
            EXPECT_EQ(record.rampTime[2][k], read ? stationTime(28, 1, i, 2) : 0) << i;
            EXPECT_EQ(known.get(ProgramProfile::Ramp, 2, i, 0), read) << i;
            EXPECT_EQ(known.get(ProgramProfile::Ramp, 2, i, 1), read) << i;
        }
    }
}

TEST_F(ProgramTransfer, AProgramOutsideTheFiveIsNeitherReadNorWritten) {
    // Programs are valid only from 0 to 4; -1, 5 and 255 each give one failure for the read and
    // one for the write.
    for (int program : {-1, 5, 255}) {
        EXPECT_EQ(
            ReadProgramTable(link, 0, 3, ProgramProfile::Ramp, program, record, known, pacing), 1);
        EXPECT_EQ(WriteProgramTable(link, 0, ProgramProfile::Setp, program,
                                    RowsFromRecord(record, ProgramProfile::Setp, 0), pacing),
                  1);
    }
    // None of the refused calls put anything on the line.
    EXPECT_TRUE(log.empty());
}

TEST_F(ProgramTransfer, ProfileSelectionKeepsTheOldValueOfAFailedRead) {
    // Variable 25 holds the profile type and 26 the program number, both plain bytes of circuit 3.
    station->writeVariable(vexa04::VarType::Byte, 25, 3, 0, 0, 2);
    station->writeVariable(vexa04::VarType::Byte, 26, 3, 0, 0, 4);
    // Two plain reads with no pacing between them, profile type first.
    ProfileSelectionRead r = ReadProfileSelection(link, 3, record);
    EXPECT_EQ(r.failures(), 0);
    EXPECT_EQ(log, (Log{"read 25/3", "read 26/3"}));
    EXPECT_EQ(record.profileType, 2);
    EXPECT_EQ(record.programNumber, 4);

    // With both reads failing, each flag is false and failures() counts 2, yet the record keeps 2
    // and 4.
    station->faults().silent = true;
    r = ReadProfileSelection(link, 3, record);
    EXPECT_FALSE(r.profileRead);
    EXPECT_FALSE(r.programRead);
    EXPECT_EQ(r.failures(), 2);
    EXPECT_EQ(record.profileType, 2);
    EXPECT_EQ(record.programNumber, 4);
}

TEST_F(ProgramTransfer, EachProfileIsWrittenWithThirtyMillisecondsAfterEveryValue) {
    for (std::size_t i = 0; i < 20; ++i) {
        record.rampTemperature[3][i] = 100.5f + static_cast<float>(i);
        // Cell 7's time is negative so the write of a two's complement word can be checked.
        record.rampTime[3][i] = static_cast<std::int16_t>(i == 7 ? -5 : 10 * i);
        record.jumpTemperature[3][i] = -static_cast<float>(i);
        record.jumpTime[3][i] = static_cast<std::int16_t>(i);
    }
    for (std::size_t i = 0; i < 5; ++i) {
        record.programSetpoint[i] = 50.25f + static_cast<float>(i);
        record.curveWater[3][i] = 60.0f - static_cast<float>(i);
        record.curveAir[3][i] = 0.1f * static_cast<float>(i);
    }
    // SETP writes the setpoints of all five programs, one value per program, with no pause between
    // writes.
    EXPECT_EQ(WriteProgramTable(link, 1, ProgramProfile::Setp, 3,
                                RowsFromRecord(record, ProgramProfile::Setp, 3), pacing),
              0);
    Log expected;
    for (int n = 0; n < 5; ++n)
        expected.push_back(
            WriteFloat(3, 1, 0, n, record.programSetpoint[static_cast<std::size_t>(n)]));
    EXPECT_EQ(log, expected) << "no pauses for the five setpoints";
    EXPECT_EQ(progress, 100);
    // programSetpoint[4] is 50.25 + 4, which is 54.25.
    EXPECT_EQ(stationFloat(3, 1, 0, 4), 54.25f);

    for (ProgramProfile profile : {ProgramProfile::Ramp, ProgramProfile::Jump}) {
        log.clear();
        progress = 0;
        EXPECT_EQ(
            WriteProgramTable(link, 1, profile, 3, RowsFromRecord(record, profile, 3), pacing), 0);
        const bool ramp = profile == ProgramProfile::Ramp;
        const int var = ramp ? 27 : 29;
        expected.clear();
        // Each cell logs four entries: temperature write, pause, time write, pause, with 30 ms
        // pauses for writes.
        for (std::size_t i = 0; i < 20; ++i) {
            const int cell = static_cast<int>(i);
            expected.insert(
                expected.end(),
                {WriteFloat(var, 1, cell, 3,
                            ramp ? record.rampTemperature[3][i] : record.jumpTemperature[3][i]),
                 Pause(30),
                 WriteTime(var + 1, 1, cell, 3,
                           ramp ? record.rampTime[3][i] : record.jumpTime[3][i]),
                 Pause(30)});
        }
        EXPECT_EQ(log, expected);
        EXPECT_EQ(progress, 100);
        if (ramp) {
            // Cell 7 starts at entry 28, so entry 30 is its time write.
            EXPECT_EQ(log[30], "write 28/1/7/3 FBFF") << "-5 travels as 0xFFFB, low byte first";
        }
    }
    EXPECT_EQ(stationTime(28, 1, 7, 3), -5);
    EXPECT_EQ(stationFloat(29, 1, 19, 3), -19.0f);

    log.clear();
    EXPECT_EQ(WriteProgramTable(link, 1, ProgramProfile::Etrm, 3,
                                RowsFromRecord(record, ProgramProfile::Etrm, 3), pacing),
              0);
    // ETRM has 5 cells of four entries each, 20 in all.
    ASSERT_EQ(log.size(), 20u);
    EXPECT_EQ(log[0], WriteFloat(31, 1, 0, 3, 60.0f));
    EXPECT_EQ(log[1], Pause(30));
    EXPECT_EQ(log[2], WriteFloat(32, 1, 0, 3, 0.0f));
    EXPECT_EQ(log[3], Pause(30));
    // 0.1f * 3.0f is compared exactly because the float's bits are sent unchanged.
    EXPECT_EQ(stationFloat(32, 1, 3, 3), 0.1f * 3.0f) << "a float travels bit for bit";
}

TEST_F(ProgramTransfer, ValuesLeftOutAndRefusedWritesCountAndTheRestIsStillSent) {
    // Values reset in the rows are left out: the water value of cell 1 and the air value of cell
    // 4.
    ProgramRows rows = RowsFromRecord(record, ProgramProfile::Etrm, 0);
    rows[1].first.reset();
    rows[4].second.reset();
    // Each left-out value counts as one failure, so the return is 2, while the other eight values
    // are still written.
    EXPECT_EQ(WriteProgramTable(link, 0, ProgramProfile::Etrm, 0, rows, pacing), 2);
    EXPECT_EQ(std::count(log.begin(), log.end(), Pause(30)), 8) << "no pause for nothing sent";
    EXPECT_EQ(log.size(), 16u);
    EXPECT_EQ(log.back(), Pause(30));
    // The last write is cell 4's water value, since its air value was left out.
    EXPECT_EQ(log[log.size() - 2], WriteFloat(31, 0, 4, 0, 0.0f));

    log.clear();
    station->faults().refuseWrites = true;
    EXPECT_EQ(WriteProgramTable(link, 0, ProgramProfile::Ramp, 0,
                                RowsFromRecord(record, ProgramProfile::Ramp, 0), pacing),
              40);
    EXPECT_EQ(log.size(), 80u);
    EXPECT_FALSE(WriteProfileType(link, 0, 1));
    EXPECT_FALSE(WriteProgramNumber(link, 0, 1));
}

TEST_F(ProgramTransfer, SelectorWritesGoToVariables25And26) {
    EXPECT_TRUE(WriteProgramNumber(link, 2, 4));
    EXPECT_TRUE(WriteProfileType(link, 2, 1));
    // Each selector write sends one byte, logged in call order: program number to 26, then profile
    // type to 25.
    EXPECT_EQ(log, (Log{"write 26/2 04", "write 25/2 01"}));
}

// ---- formats and table texts ----

TEST(ProgramFormat, EditAndGridFormatsRoundToTheirDigitsWithTheRegionalSeparator) {
    struct Case {
        double value;
        const char* edit;
        const char* grid;
    };
    // The cases show the edit form rounding to five significant digits and the grid form to six,
    // then padding to two or three decimals; e.g. 1234.5678 gives "1234,60" and "1234,570", and
    // 99999.5 rounds up to six digits in the edit form, so it switches to exponent form.
    const Case cases[] = {
        {12.5, "12,50", "12,500"},
        {0.1f, "0,10", "0,100"},
        {-3.14159, "-3,14", "-3,142"},
        {1234.5678, "1234,60", "1234,570"},
        {99999.5, "1,0000E+05", "99999,500"},
        {123456.0, "1,2346E+05", "123456,000"},
        {1234567.0, "1,2346E+06", "1,23457E+06"},
        {0.0004, "0,00", "0,000"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatProgramEdit(c.value, ','), c.edit) << c.value;
        EXPECT_EQ(FormatProgramGrid(c.value, ','), c.grid) << c.value;
    }
    EXPECT_EQ(FormatProgramGrid(12.5, '.'), "12.500");
}

TEST(ProgramFormat, ParsingRefusesWhatTheRegulatorCannotHold) {
    // The separator passed in is the only one accepted; "12.5" fails with ','.
    EXPECT_EQ(ParseFieldFloat("12,5", ','), 12.5f);
    EXPECT_EQ(ParseFieldFloat("1,23457E+06", ','), 1234570.0f);
    // Non-finite values, values past the float range such as 1e39, and trailing characters are
    // refused.
    for (const char* bad : {"12.5", "", "abc", "NaN", "INF", "-INF", "1e39", "1,5x"})
        EXPECT_FALSE(ParseFieldFloat(bad, ',')) << bad;

    EXPECT_EQ(ParseProgramTime("-32768"), -32768);
    // Times from -32768 to 65535 are accepted and kept as their low 16 bits, so 40000 becomes
    // 40000 - 65536 = -25536.
    EXPECT_EQ(ParseProgramTime("40000"), 40000 - 65536) << "low 16 bits, shown negative";
    EXPECT_EQ(ParseProgramTime("65535"), -1);
    for (const char* bad : {"65536", "-32769", "1,5", "", "x", "99999999999999999999"})
        EXPECT_FALSE(ParseProgramTime(bad)) << bad;
}

TEST(ProgramFormat, TableTextsFollowTheProfile) {
    ProgramRecord r;
    r.programSetpoint = {10, 20, 30, 40, 50};
    r.rampTemperature[1][19] = 7.25f;
    r.rampTime[1][19] = -25536;
    r.curveWater[1][4] = 35;
    r.curveAir[1][4] = 20;

    // SETP labels its five rows "C_PR n" and shows them in grid form; rows from 5 on are blank,
    // and a blank cell is a single space.
    ProgramTableText t = ProgramTableTexts(r, ProgramProfile::Setp, 1, ',');
    EXPECT_EQ(t.header1, "Teplota");
    EXPECT_EQ(t.header2, " ");
    EXPECT_EQ(t.rows[0], (std::array<std::string, 3>{"C_PR 0", "10,000", " "}));
    EXPECT_EQ(t.rows[4][1], "50,000");
    EXPECT_EQ(t.rows[5], (std::array<std::string, 3>{" ", " ", " "}));

    t = ProgramTableTexts(r, ProgramProfile::Ramp, 1, ',');
    EXPECT_EQ(t.header2, "Čas");
    // RAMP labels rows "úsek n" and prints the time as a signed integer.
    EXPECT_EQ(t.rows[19], (std::array<std::string, 3>{"úsek 19", "7,250", "-25536"}));

    t = ProgramTableTexts(r, ProgramProfile::Etrm, 1, '.');
    EXPECT_EQ(t.header1, "Voda");
    EXPECT_EQ(t.header2, "Vzduch");
    EXPECT_EQ(t.rows[4], (std::array<std::string, 3>{"C_PR 4", "35.000", "20.000"}));
    EXPECT_EQ(t.rows[5][0], " ");

    // An out-of-range program keeps the row labels but blanks every value cell.
    t = ProgramTableTexts(r, ProgramProfile::Ramp, 5, ',');
    EXPECT_EQ(t.rows[0], (std::array<std::string, 3>{"úsek 0", " ", " "}));
    t = ProgramTableTexts(r, ProgramProfile::Setp, -1, ',');
    EXPECT_EQ(t.rows[0], (std::array<std::string, 3>{"C_PR 0", " ", " "}));

    r.curveWater[1][0] = 75;
    r.curveAir[1][0] = -20;
    // The edit texts use the edit form with two decimals; SETP has no second value, and a RAMP
    // time prints as a plain integer.
    const ProgramEditText e = ProgramEditTexts(r, ProgramProfile::Etrm, 1, ',');
    EXPECT_EQ(e.first, "75,00");
    EXPECT_EQ(e.second, "-20,00");
    EXPECT_EQ(ProgramEditTexts(r, ProgramProfile::Setp, 4, ',').first, "50,00");
    EXPECT_FALSE(ProgramEditTexts(r, ProgramProfile::Setp, 4, ',').second);
    EXPECT_EQ(ProgramEditTexts(r, ProgramProfile::Ramp, 1, ',').second, "0");
}

TEST(ProgramFormat, TableTextsBecomeRowsOnlyWhenEveryCellReadsBack) {
    std::array<std::array<std::string, 2>, kSegmentCount> texts;
    for (auto& row : texts)
        row = {"1,500", "30"};
    ProgramKnown known;
    for (int i = 0; i < 20; ++i) {
        known.set(ProgramProfile::Ramp, 2, i, 0, true);
        // Segment 3's time is marked unknown, so its second value must be left out of the rows.
        known.set(ProgramProfile::Ramp, 2, i, 1, i != 3);
    }
    // Texts are parsed with the given separator; a value is kept only when known marks it for this
    // profile and program.
    std::optional<ProgramRows> rows = RowsFromTexts(texts, ProgramProfile::Ramp, 2, known, ',');
    ASSERT_TRUE(rows);
    EXPECT_EQ((*rows)[0].first, BitsFromFloat(1.5f));
    EXPECT_EQ((*rows)[0].second, 30u);
    EXPECT_FALSE((*rows)[3].second) << "a value not known is left out";
    // Nothing is known for program 1, so values there are left out, though the texts parse.
    EXPECT_FALSE(RowsFromTexts(texts, ProgramProfile::Ramp, 1, known, ',')->at(0).first)
        << "another program's values are not known";

    texts[19][1] = "40000";
    // The row keeps the raw 16-bit value, 40000, where ParseProgramTime returns it as -25536.
    EXPECT_EQ(RowsFromTexts(texts, ProgramProfile::Ramp, 2, known, ',')->at(19).second, 40000u);
    for (const char* bad : {"abc", "70000", ""}) {
        texts[19][1] = bad;
        // One cell that fails to parse, out of range or empty, makes the whole result empty.
        EXPECT_FALSE(RowsFromTexts(texts, ProgramProfile::Ramp, 2, known, ',')) << bad;
    }
    texts[19][1] = "30";
    // A NaN in a temperature column fails the whole table just as a bad time does.
    texts[10][0] = "NaN";
    EXPECT_FALSE(RowsFromTexts(texts, ProgramProfile::Ramp, 2, known, ','));
    // SETP reads only the first column of its five rows.
    EXPECT_TRUE(RowsFromTexts(texts, ProgramProfile::Setp, 2, known, ','));
}

} // namespace
