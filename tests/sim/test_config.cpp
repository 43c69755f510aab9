// Station descriptions of the simulator program's command line and files.
#include "model/config.h"

#include <gtest/gtest.h>

#include <filesystem>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

// One description sets the address, firmware text, identification mode, fault list and history
// flag. Options are separated by colons and come after the address, and faults are separated by
// commas.
TEST(StationDescription, ReadsAddressFirmwareIdentModeAndFaults) {
    vexa04::StationConfig c;
    std::string error;
    ASSERT_TRUE(vexa04::ParseStationDescription(
        "12:firmware=LX-T-40-02:ident=fallback:fault=silent,badcrc:history=off", c, error))
        << error;
    EXPECT_EQ(c.address, 12);
    EXPECT_EQ(c.firmware, "LX-T-40-02");
    EXPECT_EQ(c.ident, vexa04::IdentMode::FallbackOnly);
    EXPECT_TRUE(c.faults.silent);
    EXPECT_TRUE(c.faults.badChecksum);
    EXPECT_FALSE(c.faults.gap);
    EXPECT_FALSE(c.history);
    // FaultNames joins the set flags back into the same comma-separated names, so "silent,badcrc"
    // comes back unchanged.
    EXPECT_EQ(vexa04::FaultNames(c.faults), "silent,badcrc");

    // This parses into the same object that already holds the first description. The bare "127"
    // still comes back with default firmware LX-T-40-03, Full identification and no faults, so
    // options that are left out do not keep their earlier values.
    ASSERT_TRUE(vexa04::ParseStationDescription("127", c, error));
    EXPECT_EQ(c.address, 127);
    EXPECT_EQ(c.firmware, "LX-T-40-03");
    EXPECT_EQ(c.ident, vexa04::IdentMode::Full);
    EXPECT_FALSE(c.faults.any());

    // processValue is filled only by a pv= option, and after the reparse of "127" it is empty. The
    // value -12.75 shows that a sign and a fraction are both accepted.
    EXPECT_FALSE(c.processValue);
    ASSERT_TRUE(vexa04::ParseStationDescription("3:pv=-12.75", c, error)) << error;
    EXPECT_EQ(c.processValue, -12.75);

    // Texts come in UTF-8 and are kept in code page 1250.
    ASSERT_TRUE(vexa04::ParseStationDescription("1:type=Regulátor č. 1", c, error));
    EXPECT_EQ(c.typeText, "Regul\xE1tor \xE8. 1");

    // Each of the seven fault names sets its own flag. The names differ from the field names:
    // wrongaddr sets wrongAddress, badcrc sets badChecksum, extra sets extraBytes and refuse sets
    // refuseWrites.
    vexa04::StationFaults all;
    ASSERT_TRUE(
        vexa04::ParseFaultList("silent,wrongaddr,badcrc,truncated,gap,extra,refuse", all, error));
    EXPECT_TRUE(all.silent && all.wrongAddress && all.badChecksum && all.truncated && all.gap &&
                all.extraBytes && all.refuseWrites);
}

// A plant is written as plant=N:gain,lag,dead[,noise] with N from 1 to 4. Other options may stand
// between two plants, and circuit N is stored at plants[N-1].
TEST(StationDescription, APlantPerCircuitTakesGainLagDeadTimeAndNoise) {
    vexa04::StationConfig c;
    std::string error;
    ASSERT_TRUE(vexa04::ParseStationDescription(
        "5:plant=1:50,120,10:fault=none:plant=3:-20,30.5,2.4,0.1", c, error))
        << error;
    ASSERT_TRUE(c.plants[0]);
    EXPECT_EQ(c.plants[0]->gain, 50);
    EXPECT_EQ(c.plants[0]->tau, 120);
    EXPECT_EQ(c.plants[0]->dead, 10);
    EXPECT_EQ(c.plants[0]->noise, 0.0); // none given: a noise-free measurement
    // Circuit 2 has no plant option, so its slot stays empty.
    EXPECT_FALSE(c.plants[1]);
    ASSERT_TRUE(c.plants[2]);
    EXPECT_EQ(c.plants[2]->gain, -20);
    // The dead time 2.4 is stored as 2.
    EXPECT_EQ(c.plants[2]->dead, 2); // whole seconds
    EXPECT_EQ(c.plants[2]->noise, 0.1);
}

TEST(StationDescription, RejectsWhatItDoesNotKnowWithAMessage) {
    // The rejected inputs cover these cases: an empty description, an address above 127 or below
    // 0, trailing characters, unknown values and option names, an option without '=', a decimal
    // comma, a value beyond float range, and NaN. For plants they cover a missing number list,
    // circuit 5, fewer than three or more than four numbers, a zero lag, a negative dead time, a
    // fractional circuit and a non-number.
    for (const char* bad : {"",
                            "128",
                            "-1",
                            "1x",
                            "1:ident=both",
                            "1:fault=sleepy",
                            "1:colour=red",
                            "1:firmware",
                            "1:history=maybe",
                            "1:pv=",
                            "1:pv=21,5",
                            "1:pv=warm",
                            "1:pv=1e39",
                            "1:pv=nan",
                            "1:plant=1",
                            "1:plant=5:50,120,10",
                            "1:plant=1:50,120",
                            "1:plant=1:50,0,10",
                            "1:plant=1:50,120,-1",
                            "1:plant=1:50,120,10,0.1,9",
                            "1:plant=1.5:50,120,10",
                            "1:plant=1:x,120,10"}) {
        // Each case gets a fresh config, so a field filled by an earlier case cannot hide a
        // failure.
        vexa04::StationConfig c;
        std::string error;
        EXPECT_FALSE(vexa04::ParseStationDescription(bad, c, error)) << bad;
        // A rejection must also leave a message, not only return false.
        EXPECT_FALSE(error.empty()) << bad;
    }
}

#ifndef _WIN32
// LoadStationFile checks the kind of path before reading it. A directory, a FIFO and /dev/zero are
// all refused as not regular, and an oversized file is refused by size.
TEST(StationFile, OnlyARegularFileIsRead) {
    // The process id in the folder name keeps concurrent test runs from sharing it.
    const std::string dir = ::testing::TempDir() + "/stations-" + std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    ASSERT_EQ(mkfifo((dir + "/pipe.cfg").c_str(), 0600), 0);
    // 2 << 20 is 2,097,152 bytes. They are all '#', so only the size can make this file fail.
    std::ofstream(dir + "/big.cfg") << std::string(2 << 20, '#');
    const std::pair<std::string, const char*> cases[] = {
        {dir, "not a regular file"},
        {dir + "/pipe.cfg", "not a regular file"},
        {"/dev/zero", "not a regular file"},
        {dir + "/big.cfg", "larger than 1 MB"},
    };
    for (const auto& [path, why] : cases) {
        std::vector<vexa04::StationConfig> out;
        std::string error;
        EXPECT_FALSE(vexa04::LoadStationFile(path, out, error)) << path;
        // The message is the path, then ": ", then the reason.
        EXPECT_EQ(error, path + ": " + why);
        // A refused file leaves the output vector empty.
        EXPECT_TRUE(out.empty());
    }
    std::filesystem::remove_all(dir);
}
#endif

TEST(StationFile, TwoStationsWithOneAddressAreRefused) {
    std::vector<vexa04::StationConfig> stations(3);
    stations[0].address = 1;
    stations[1].address = 58;
    stations[2].address = 2;
    std::string error;
    // The addresses 1, 58 and 2 are distinct, so the check passes.
    EXPECT_TRUE(vexa04::CheckDistinctAddresses(stations, error));
    stations[2].address = 58;
    EXPECT_FALSE(vexa04::CheckDistinctAddresses(stations, error));
    // The message names the repeated address.
    EXPECT_EQ(error, "two stations with address 58");
}

TEST(StationFile, OneStationALineWithComments) {
    // Named after this process: runs of other builds may write their file at the same time.
    const std::string path =
        ::testing::TempDir() + "/stations-" + std::to_string(::getpid()) + ".cfg";
    {
        std::ofstream f(path);
        // The file has a comment line, a blank line, a CRLF line ending and a line padded with
        // spaces. All of these must be tolerated and must still give exactly two stations.
        f << "# two regulators\n\n1:firmware=LX-T-40-03\r\n  2:ident=fallback:fault=gap  \n";
    }
    std::vector<vexa04::StationConfig> out;
    std::string error;
    ASSERT_TRUE(vexa04::LoadStationFile(path, out, error)) << error;
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1].address, 2);
    EXPECT_TRUE(out[1].faults.gap);
    {
        std::ofstream f(path);
        f << "1\nnonsense\n";
    }
    out.clear();
    EXPECT_FALSE(vexa04::LoadStationFile(path, out, error));
    // The error must carry the failing line number as ":2:".
    EXPECT_NE(error.find(":2:"), std::string::npos) << error;
    // The valid first line is not kept, so a file loads in full or not at all.
    EXPECT_TRUE(out.empty());
    // A missing file also fails.
    EXPECT_FALSE(vexa04::LoadStationFile(path + ".missing", out, error));
    std::remove(path.c_str());
}
