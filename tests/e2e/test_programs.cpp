// The program transfers over a pseudo-terminal against vexa04-sim: a RAMP program written and
// started runs in the simulated regulator, and reads back as written.
#include "buslink/frame.h"
#include "buslink/serial_line.h"
#include "buslink/services.h"
#include "buslink/system_backend.h"
#include "process_util.h"
#include "regulator/program_transfer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using namespace rk50;

TEST(ProgramsAgainstSimulator, ARampProgramWrittenAndStartedLeadsTheSetpoint) {
    e2e::SimProcess sim{VEXA04_SIM_PATH, {"--no-wire-time", "--station", "1"}};
    ASSERT_FALSE(sim.path().empty()) << sim.output();
    SerialLine line{MakeSystemSerialBackend()};
    line.portMap.setDevice(1, sim.path());
    ASSERT_EQ(line.OpenPort(1), 0);
    Link link{line};
    SetDestinationAddress(link, 1);
    SetSourceAddress(link, 0);
    const ProgramPacing pacing{
        [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }, {}, {}};

    // Program 3 of circuit 2: up to 400 in one minute, then the end.
    ProgramRecord written;
    written.rampTemperature[3][0] = 400.0f;
    written.rampTime[3][0] = 1;
    written.rampTemperature[3][1] = 12.5f;
    EXPECT_EQ(WriteProgramTable(link, 2, ProgramProfile::Ramp, 3,
                                RowsFromRecord(written, ProgramProfile::Ramp, 3), pacing),
              0);
    ASSERT_TRUE(WriteProgramNumber(link, 2, 3));
    ASSERT_TRUE(WriteProfileType(link, 2, 1));

    ASSERT_TRUE(ReadMeasurements(link));
    const float start = link.snapshot[2].setpoint;
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    ASSERT_TRUE(ReadMeasurements(link));
    EXPECT_GT(link.snapshot[2].setpoint, start + 1.0f) << "the setpoint climbs towards 400";

    ProgramRecord read;
    ProgramKnown known;
    EXPECT_EQ(ReadProgramTable(link, 2, 3, ProgramProfile::Ramp, 3, read, known, pacing), 0);
    EXPECT_EQ(read.rampTemperature[3], written.rampTemperature[3]);
    EXPECT_EQ(read.rampTime[3], written.rampTime[3]);
    line.ClosePort();
}

} // namespace
