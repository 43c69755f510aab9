// The simulated control loops and the internal record, on a virtual clock.
#include "model/config.h"
#include "sim_helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

using namespace simtest;
using vexa04::VarType;

namespace {

// Measured sends the measurement service request (FC 0x6C, data unit 0x03) and takes one circuit's
// measured float from the 54-byte reply. Records are 11 bytes long from byte 8 with circuit index
// 3 first, so circuit c is record 3-c and its float sits 7 bytes into the record. For example,
// circuit 0 is at 8 + 33 + 7 = 48, in bytes 48 to 51.
float Measured(Line& line, std::uint8_t da, int circuit) {
    const Bytes r = line.exchange(Sd2(da, 0, 0x6C, {0x03}));
    EXPECT_EQ(r.size(), 54u);
    // A reply of the wrong length gives NaN instead of reading past its end, and NaN makes every
    // comparison that follows fail.
    if (r.size() != 54)
        return NAN;
    return Float(Le(r, 8 + 11 * static_cast<std::size_t>(3 - circuit) + 7, 4));
}

} // namespace

// Every control type starts near an ambient of 20 with a setpoint of 150. It must rise by more
// than 2 within a minute and reach the setpoint within its tolerance after an hour.
TEST(ControlLoop, EveryControlTypeBringsAColdProcessToItsSetpoint) {
    struct Case {
        const char* what;
        std::uint8_t controlType;
        float tolerance; // proportional control keeps an offset
    };
    const Case cases[] = {
        {"on/off", 0, 3.0f}, {"PROI", 1, 10.0f}, {"PRO3", 2, 10.0f},
        {"PIDI", 3, 2.0f},   {"PID3", 4, 2.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Line line;
        // Station(1, false) is the start that the trace further on calls cold.
        vexa04::Vexa04Station& st = line.bus.addStation(Station(1, false));
        // Byte variable 12 of circuit 0 is the control type. Reply byte [3] is the acknowledgement
        // code, and 0 means the write was taken.
        ASSERT_EQ(line.exchange(WriteRequest(1, 0, 0x00, 12, 0, 0, 0, c.controlType))[3], 0);
        // Dword variable 3 is the setpoint, written here as the bit pattern of 150.0f.
        ASSERT_EQ(line.exchange(WriteRequest(1, 0, 0x03, 3, 0, 0, 0, Bits(150.0f)))[3], 0);

        const float start = Measured(line, 1, 0);
        EXPECT_NEAR(start, 20.0f, 1.0f);
        line.advanceSeconds(60);
        const float early = Measured(line, 1, 0);
        EXPECT_GT(early, start + 2.0f) << "heats up";
        line.advanceSeconds(3600);
        EXPECT_NEAR(Measured(line, 1, 0), 150.0f, c.tolerance);
        // The setpoint reads back exactly as it was written, whatever the measurement does.
        EXPECT_EQ(st.reading(0).setpoint, 150.0f);
    }
}

TEST(ControlLoop, AGivenPlantAnswersAnOutputStepWithItsGainLagAndDeadTime) {
    // Circuit 1 behind 50 units at full power, a 120 s lag and 10 s dead time, no noise: held
    // at 50 % by a three-point proportional controller with no gain and a valve that moves at
    // once, then stepped to 100 %.
    Line line;
    vexa04::StationConfig config = Station(1, false);
    std::string error;
    // history=off starts the station without a prehistory, and the plant option puts the given
    // model on circuit index 0.
    ASSERT_TRUE(vexa04::ParseStationDescription("1:history=off:plant=1:50,120,10", config, error));
    line.bus.addStation(config);
    ASSERT_EQ(line.exchange(WriteRequest(1, 0, 0x00, 12, 0, 0, 0, 2))[3], 0);           // PRO3
    ASSERT_EQ(line.exchange(WriteRequest(1, 0, 0x03, 16, 0, 0, 0, Bits(0.0f)))[3], 0);  // _PB_
    ASSERT_EQ(line.exchange(WriteRequest(1, 0, 0x03, 17, 0, 0, 0, Bits(50.0f)))[3], 0); // shift
    ASSERT_EQ(line.exchange(WriteRequest(1, 0, 0x01, 19, 0, 0, 0, 1))[3], 0);           // servo 1 s
    // 3000 s is 25 lags of 120 s, so the plant has settled at 20 + 50 × 0.5 = 45.
    line.advanceSeconds(3000);
    EXPECT_NEAR(Measured(line, 1, 0), 20 + 25, 0.1f); // ambient + gain * 50 %
    // Raising the shift to 100 steps the output from 50 % to 100 %.
    ASSERT_EQ(line.exchange(WriteRequest(1, 0, 0x03, 17, 0, 0, 0, Bits(100.0f)))[3], 0);
    // After exactly the 10 s dead time the step has not reached the measurement yet.
    line.advanceSeconds(10);
    EXPECT_NEAR(Measured(line, 1, 0), 45, 0.1f) << "nothing before the dead time";
    // 120 s after the dead time, the expected value is 45 + 25 × (1 − e⁻¹), which is about 60.8.
    line.advanceSeconds(120);
    // One time constant after the dead time: 63 % of the 25 units to come.
    EXPECT_NEAR(Measured(line, 1, 0), 45 + 25 * (1 - std::exp(-1.0)), 0.5f);
}

TEST(ControlLoop, CoolingCircuitPullsItsProcessDownToTheSetpoint) {
    Line line;
    vexa04::Vexa04Station& st = line.bus.addStation(Station(1, false));
    // Circuit 4 is a chiller by default; start it warm.
    st.setProcessTemperature(3, 30.0);
    line.advanceSeconds(1);
    const float warm = Measured(line, 1, 3);
    line.advanceSeconds(3600);
    const float cold = Measured(line, 1, 3);
    EXPECT_LT(cold, warm - 10.0f);
    // Within the hour the cooling output brings it down by more than 10, to within 1 of 12.
    EXPECT_NEAR(cold, 12.0f, 1.0f);
}

TEST(ControlLoop, OnOffRelaySwitchesAroundTheSetpointAndOutputFollowsIt) {
    Line line;
    // Station(1) uses the default history, so the process is already running near its setpoint.
    vexa04::Vexa04Station& st = line.bus.addStation(Station(1));
    std::set<int> relay;
    for (int s = 0; s < 600; ++s) {
        line.advanceSeconds(1);
        const auto r = st.reading(1); // circuit 2: on/off, hysteresis 2
        // relayOn is 0 or 1. Collecting it in a set shows whether both states occurred during the
        // 600 s.
        relay.insert(r.relayOn);
        // An on/off output is only ever 0 % or 100 %, matching the relay.
        EXPECT_EQ(r.outputPercent, r.relayOn ? 100 : 0);
        EXPECT_NEAR(r.measuredValue, 65.0f, 4.0f);
    }
    EXPECT_EQ(relay.size(), 2u) << "the relay both switched on and off";
}

TEST(ControlLoop, StoppedCircuitHasNoOutputAndCoolsDown) {
    Line line;
    vexa04::Vexa04Station& st = line.bus.addStation(Station(1));
    const float hot = st.reading(0).measuredValue;
    // Writing 0 to byte variable 35 of circuit 0 stops that circuit.
    ASSERT_EQ(line.exchange(WriteRequest(1, 0, 0x00, 35, 0, 0, 0, 0))[3], 0);
    line.advanceSeconds(600);
    EXPECT_EQ(st.reading(0).outputPercent, 0);
    EXPECT_EQ(st.reading(0).relayOn, 0);
    // After 10 minutes without output, the process has lost more than 20.
    EXPECT_LT(st.reading(0).measuredValue, hot - 20.0f);
}

TEST(ControlLoop, ReadingsChangeFromSecondToSecond) {
    Line line;
    vexa04::Vexa04Station& st = line.bus.addStation(Station(1));
    int changes = 0;
    auto before = st.reading(2);
    for (int s = 0; s < 10; ++s) {
        line.advanceSeconds(1);
        const auto now = st.reading(2);
        // A second counts as a change if either the measured value or the relay differs from the
        // second before.
        if (now.measuredValue != before.measuredValue || now.relayOn != before.relayOn)
            ++changes;
        before = now;
    }
    EXPECT_GE(changes, 5);
}

TEST(ControlLoop, AFixedProcessValueIsMeasuredExactlyWhileTheControllersGoOn) {
    for (const bool history : {true, false}) {
        SCOPED_TRACE(history ? "warm" : "cold");
        Line line;
        vexa04::StationConfig c = Station(1, history);
        c.processValue = 21.5;
        vexa04::Vexa04Station& st = line.bus.addStation(c);
        for (int s = 0; s < 30; ++s) {
            // All four circuits are checked every second for 30 seconds, not only at the end.
            for (int k = 0; k < 4; ++k)
                ASSERT_EQ(Measured(line, 1, k), 21.5f) << "second " << s << ", circuit " << k;
            line.advanceSeconds(1);
        }
        // Far below its setpoint of 120, circuit 1 heats at full output; the setpoints stay.
        EXPECT_EQ(st.reading(0).outputPercent, 100);
        EXPECT_EQ(st.reading(0).setpoint, 120.0f);
        EXPECT_EQ(st.reading(3).setpoint, 12.0f);
    }
}

// Indexed variable 27 is a segment's target and variable 28 its time in minutes. The indexes are
// circuit, segment and program, and a time of 0 ends the program. Variable 26 selects the program
// and variable 25 the profile.
TEST(ControlLoop, RampProgramLeadsTheSetpointFromSegmentToSegment) {
    Line line;
    vexa04::Vexa04Station& st = line.bus.addStation(Station(1, false));
    // Program 1 of circuit 1: to 100 in 10 minutes, then 200 for 5 minutes, then the end.
    ASSERT_EQ(line.exchange(WriteRequest(1, 0, 0x13, 27, 0, 0, 1, Bits(100.0f)))[3], 0);
    ASSERT_EQ(line.exchange(WriteRequest(1, 0, 0x11, 28, 0, 0, 1, 10))[3], 0);
    ASSERT_EQ(line.exchange(WriteRequest(1, 0, 0x13, 27, 0, 1, 1, Bits(200.0f)))[3], 0);
    ASSERT_EQ(line.exchange(WriteRequest(1, 0, 0x11, 28, 0, 1, 1, 5))[3], 0);
    ASSERT_EQ(line.exchange(WriteRequest(1, 0, 0x11, 28, 0, 2, 1, 0))[3], 0);
    ASSERT_EQ(line.exchange(WriteRequest(1, 0, 0x00, 26, 0, 0, 0, 1))[3], 0);
    ASSERT_EQ(line.exchange(WriteRequest(1, 0, 0x00, 25, 0, 0, 0, 1))[3], 0); // RAMP starts
    // The ramp starts from the measured value. So at 300 s, half of the 10-minute first segment,
    // the setpoint is half way from there to 100.
    const float from = st.reading(0).measuredValue;
    line.advanceSeconds(300);
    EXPECT_NEAR(st.reading(0).setpoint, from + (100.0f - from) / 2, 1.0f);
    // 750 s in total is 150 s into the 300 s second segment: 100 + 100 × 150/300 = 150.
    line.advanceSeconds(450); // 12.5 minutes: half way up the second segment
    EXPECT_NEAR(st.reading(0).setpoint, 150.0f, 1.0f);
    // 1050 s is past the 900 s that the two segments take.
    line.advanceSeconds(300);
    EXPECT_EQ(st.reading(0).setpoint, 200.0f);
    line.advanceSeconds(600);
    EXPECT_EQ(st.reading(0).setpoint, 200.0f) << "holds the last segment";
}

TEST(ControlLoop, EachProfileTakesItsSetpointFromTheActiveProgram) {
    Line line;
    vexa04::Vexa04Station& st = line.bus.addStation(Station(1, false));
    // Program 2 of circuit 3: setpoint 77; JUMP 50 for a minute, then 80 for a minute; a
    // flat ETRM curve at 42.
    ASSERT_EQ(line.exchange(WriteRequest(1, 0, 0x13, 3, 3, 0, 2, Bits(77.0f)))[3], 0);
    const Bytes jump[] = {
        WriteRequest(1, 0, 0x13, 29, 3, 0, 2, Bits(50.0f)),
        WriteRequest(1, 0, 0x11, 30, 3, 0, 2, 1),
        WriteRequest(1, 0, 0x13, 29, 3, 1, 2, Bits(80.0f)),
        WriteRequest(1, 0, 0x11, 30, 3, 1, 2, 1),
        WriteRequest(1, 0, 0x11, 30, 3, 2, 2, 0),
    };
    for (const Bytes& request : jump)
        ASSERT_EQ(line.exchange(request)[3], 0);
    // All five ETRM cells, 0 to 4, are set to 42, so the curve gives 42 for any input.
    for (std::uint8_t cell = 0; cell < 5; ++cell)
        ASSERT_EQ(line.exchange(WriteRequest(1, 0, 0x13, 31, 3, cell, 2, Bits(42.0f)))[3], 0);

    // Variable 26 selects program 2 for circuit index 3. The profile is not changed yet, so that
    // program's plain setpoint of 77 applies.
    ASSERT_EQ(line.exchange(WriteRequest(1, 0, 0x00, 26, 3, 0, 0, 2))[3], 0);
    line.advanceSeconds(2);
    EXPECT_EQ(st.reading(3).setpoint, 77.0f) << "SETP";

    // Profile 2 starts JUMP. At 30 s it is in the first one-minute segment, and at 90 s in the
    // second.
    ASSERT_EQ(line.exchange(WriteRequest(1, 0, 0x00, 25, 3, 0, 0, 2))[3], 0);
    line.advanceSeconds(30);
    EXPECT_EQ(st.reading(3).setpoint, 50.0f) << "JUMP, first segment";
    line.advanceSeconds(60);
    EXPECT_EQ(st.reading(3).setpoint, 80.0f) << "JUMP, second segment";

    // Profile 3 switches to the ETRM curve.
    ASSERT_EQ(line.exchange(WriteRequest(1, 0, 0x00, 25, 3, 0, 0, 3))[3], 0);
    line.advanceSeconds(2);
    EXPECT_EQ(st.reading(3).setpoint, 42.0f) << "ETRM";
}

TEST(ControlLoop, ARampWrittenToTheRunningProgramStartsItAgain) {
    Line line;
    vexa04::Vexa04Station& st = line.bus.addStation(Station(1));
    // Profile 1 starts RAMP on program 0, which is selected because variable 26 is left as it is.
    ASSERT_EQ(line.exchange(WriteRequest(1, 0, 0x00, 25, 0, 0, 0, 1))[3], 0);
    line.advanceSeconds(3 * 3600); // the default program has ended and holds its last value
    const float held = st.reading(0).setpoint;
    line.advanceSeconds(60);
    ASSERT_EQ(st.reading(0).setpoint, held);

    // Program 0, the running one: to 300 in 10 minutes, then the end.
    ASSERT_EQ(line.exchange(WriteRequest(1, 0, 0x13, 27, 0, 0, 0, Bits(300.0f)))[3], 0);
    ASSERT_EQ(line.exchange(WriteRequest(1, 0, 0x11, 28, 0, 0, 0, 10))[3], 0);
    ASSERT_EQ(line.exchange(WriteRequest(1, 0, 0x11, 28, 0, 1, 0, 0))[3], 0);
    const float from = st.reading(0).measuredValue;
    line.advanceSeconds(60);
    const float oneMinute = st.reading(0).setpoint;
    EXPECT_NEAR(oneMinute, from + (300.0f - from) / 10, 1.0f);
    line.advanceSeconds(60);
    EXPECT_GT(st.reading(0).setpoint, oneMinute);

    // Another program's table leaves the running one alone.
    ASSERT_EQ(line.exchange(WriteRequest(1, 0, 0x11, 28, 0, 0, 1, 10))[3], 0);
    line.advanceSeconds(60);
    EXPECT_NEAR(st.reading(0).setpoint, from + (300.0f - from) * 3 / 10, 1.0f);
}

TEST(Record, SamplesEveryIntervalIntoARingOf256) {
    Line line;
    vexa04::Vexa04Station& st = line.bus.addStation(Station(1, false));
    // Word variable 46 with index 1 is the record interval, here 5 s. Byte variable 46 with index
    // 0 is the write position, which starts at 0 on a cold station.
    ASSERT_EQ(line.exchange(WriteRequest(1, 0, 0x01, 46, 1, 0, 0, 5))[3], 0);
    EXPECT_EQ(line.exchange(ReadRequest(1, 0, 0x00, 46, 0)).at(8), 0);

    // 12.5 s at 5 s intervals takes two samples, so the write position is 2 and slot 2 is still
    // empty.
    line.advanceSeconds(12.5);
    EXPECT_EQ(st.writePosition(), 2);
    const float sample1 = st.recordValue(0, 1);
    EXPECT_NE(sample1, 0.0f);
    EXPECT_EQ(st.recordValue(0, 2), 0.0f);

    // Every value, through the record service, carries the slot's float.
    const Bytes r = line.exchange(Sd2(1, 0, 0x6C, {0x07, 0x00, 0, 1}));
    ASSERT_EQ(r.size(), 14u);
    EXPECT_TRUE(rk50::JudgeFixedReply(r, 14, 14, true, 0, 1));
    EXPECT_EQ(Float(Le(r, 8, 4)), sample1);

    // 256 further samples come round to the same position and overwrite the ring.
    line.advanceSeconds(256 * 5);
    EXPECT_EQ(line.exchange(ReadRequest(1, 0, 0x00, 46, 0)).at(8), 2);
    EXPECT_NE(st.recordValue(0, 1), sample1);
    for (int c = 0; c < 4; ++c)
        EXPECT_NE(st.recordValue(c, 255), 0.0f) << "circuit " << c;
}

TEST(Record, IntervalZeroStopsSamplingAndAStartedStationHasAFullRecord) {
    Line line;
    vexa04::Vexa04Station& st = line.bus.addStation(Station(1));
    // A station started with history begins with all 256 slots of circuit 0 filled.
    for (int slot = 0; slot < 256; ++slot)
        ASSERT_NE(st.recordValue(0, slot), 0.0f) << slot;
    // An interval of 0 stops sampling, so the position stays put for 100 s.
    ASSERT_EQ(line.exchange(WriteRequest(1, 0, 0x01, 46, 1, 0, 0, 0))[3], 0);
    const auto pos = st.writePosition();
    line.advanceSeconds(100);
    EXPECT_EQ(st.writePosition(), pos);
}

TEST(ControlLoop, ASpeededLineRunsTheStationsClocksThatManyTimesFaster) {
    vexa04::BusOptions options;
    // With speed 10, 12.5 s on the line is 125 station seconds.
    options.speed = 10;
    Line line(options);
    vexa04::Vexa04Station& st = line.bus.addStation(Station(1, false));
    const std::int64_t before = st.secondsRun();
    line.advanceSeconds(12.5);
    EXPECT_EQ(st.secondsRun() - before, 125);
}
