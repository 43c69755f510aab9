#include "buslink/frame.h"
#include "buslink/inprocess_backend.h"
#include "buslink/serial_line.h"
#include "buslink/services.h"
#include "model/bus.h"
#include "muting_peer.h"
#include "parameter_traffic.h"
#include "regulator/field_text.h"
#include "regulator/group_transfer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace rk50 {
namespace {

using Lines = std::vector<std::string>;

// One simulated regulator at address 1 on an in-process line, time on a virtual clock; the
// pause after each write runs on that clock and is logged between the telegrams.
struct GroupTransferTest : ::testing::Test {
    VirtualClock clock{1'000'000};
    std::shared_ptr<InProcessPorts> ports = std::make_shared<InProcessPorts>(clock);
    std::shared_ptr<vexa04::SimulatedBus> bus = std::make_shared<vexa04::SimulatedBus>();
    // The replies to the telegrams numbered in `lost` (from 1) never arrive.
    std::vector<int> lost;
    int telegramsSent = 0;
    rk50test::MutingPeer lossy{*bus, [this](const rk50test::MutingPeer::Telegram&) {
                                   return std::find(lost.begin(), lost.end(), ++telegramsSent) !=
                                          lost.end();
                               }};
    vexa04::Vexa04Station* station = nullptr;
    std::string device = PortMap::defaultDevice(1);
    SerialLine line{std::make_unique<InProcessBackend>(ports)};
    Link link{line};
    ParameterImage image;
    std::vector<std::int64_t> pauseAtUs;
    GroupTransfer transfer{link, image, [this](int ms) {
                               EXPECT_EQ(ms, kWritePauseMs);
                               pauseAtUs.push_back(clock.nowUs());
                               clock.sleepMs(ms);
                           }};

    void SetUp() override {
        vexa04::StationConfig config;
        config.address = 1;
        station = &bus->addStation(config);
        ports->addDevice(device, lossy);
        ASSERT_EQ(line.OpenPort(1), 0);
        SetDestinationAddress(link, 1);
        SetSourceAddress(link, 0);
    }
    Lines accesses() {
        Lines l = rk50test::DescribeAccesses(ports->written(device));
        ports->clearWritten(device);
        return l;
    }
    Lines telegrams() {
        Lines l = rk50test::DescribeTelegrams(ports->written(device));
        ports->clearWritten(device);
        return l;
    }
    std::uint32_t deviceValue(vexa04::VarType type, std::uint8_t variable, std::uint8_t index) {
        std::uint32_t v = 0;
        EXPECT_TRUE(station->readVariable(type, variable, index, 0, 0, v));
        return v;
    }
};

TEST_F(GroupTransferTest, EveryGroupTravelsInItsOrderForReadsAndWritesAlike) {
    struct Case {
        ParamGroup group;
        int variant;
        Lines order; // variable/index with circuit 2
    };
    const Case cases[] = {
        {ParamGroup::Sens, 3, {"6/2", "7/2", "8/2", "9/2", "10/2", "11/2"}},
        {ParamGroup::Ala, 3, {"4/2", "5/2"}},
        {ParamGroup::Rego,
         3,
         {"12/2", "13/2", "14/2", "15/2", "16/2", "17/2", "18/2", "19/2", "20/2", "21/2", "22/2",
          "23/2"}},
        {ParamGroup::Ost, 3, {"24/1", "24/2", "24/0", "24/3"}},
        {ParamGroup::Standby, 3, {"33/2", "34/2"}},
        {ParamGroup::Go, 2, {"35/2"}},
        {ParamGroup::Go, 3, {"35/2", "39/2", "38/2", "37/2"}},
        {ParamGroup::Term, 3, {"41/2", "40/2", "42/2", "44/2", "43/2", "45/2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.order.front() + " variant " + std::to_string(c.variant));
        EXPECT_EQ(transfer.ReadGroup(c.group, 2, c.variant), 0);
        Lines reads, writes;
        for (const std::string& o : c.order) {
            reads.push_back("read " + o);
            writes.push_back("write " + o);
        }
        EXPECT_EQ(accesses(), reads);
        pauseAtUs.clear();
        EXPECT_EQ(transfer.WriteGroup(c.group, 2, c.variant), 0);
        EXPECT_EQ(accesses(), writes);
        EXPECT_EQ(pauseAtUs.size(), c.order.size());
    }
}

TEST_F(GroupTransferTest, SilentRegulatorGivesTheDefaultsAndOneFailurePerVariable) {
    // Values that must not survive a failed read.
    for (int c = 0; c < kCircuits; ++c) {
        image.rego[c].hysteresis = 7;
        image.rego[c].servoTime = 7;
        image.sens[c].rangeEnd = 7;
    }
    image.ost.stationAddress = 58;
    station->faults().silent = true;
    EXPECT_EQ(transfer.ReadSensGroup(1), 6);
    EXPECT_EQ(transfer.ReadAlaGroup(1), 2);
    EXPECT_EQ(transfer.ReadRegoGroup(1), 12);
    EXPECT_EQ(transfer.ReadOstGroup(), 4);
    EXPECT_EQ(transfer.ReadStandbyGroup(1), 2);
    EXPECT_EQ(transfer.ReadGoGroup(1, 2), 1);
    EXPECT_EQ(transfer.ReadGoGroup(1, 3), 4);
    EXPECT_EQ(transfer.ReadTermGroup(1), 6);

    const RegoRecord& r = image.rego[1];
    EXPECT_EQ(r.servoTime, 60);
    EXPECT_EQ(r.period, 10);
    EXPECT_EQ(r.sampling, 1.0f);
    EXPECT_EQ(r.derivative, 1.0f);
    EXPECT_EQ(r.hysteresis, 0.0f);
    EXPECT_EQ(image.sens[1].rangeEnd, 0.0f);
    EXPECT_EQ(image.ost.stationAddress, 0);
    // The other circuits are untouched.
    EXPECT_EQ(image.rego[0].hysteresis, 7.0f);
    EXPECT_EQ(image.rego[0].servoTime, 7);
    // Writes to a silent regulator are all attempted, each followed by its pause.
    pauseAtUs.clear();
    EXPECT_EQ(transfer.WriteRegoGroup(1), 12);
    EXPECT_EQ(pauseAtUs.size(), 12u);
}

TEST_F(GroupTransferTest, ReadFailingHalfWayStillReadsTheRest) {
    ASSERT_EQ(station->writeVariable(vexa04::VarType::Dword, 14, 0, 0, 0, BitsFromFloat(2.5f)),
              vexa04::WriteResult::Stored);
    ASSERT_EQ(station->writeVariable(vexa04::VarType::Word, 19, 0, 0, 0, 90),
              vexa04::WriteResult::Stored);
    ASSERT_EQ(station->writeVariable(vexa04::VarType::Word, 20, 0, 0, 0, 33),
              vexa04::WriteResult::Stored);
    image.rego[0].servoTime = 5;
    lost = {8}; // variable 19, the eighth read
    EXPECT_EQ(transfer.ReadRegoGroup(0), 1);
    EXPECT_EQ(accesses().size(), 12u);
    EXPECT_EQ(image.rego[0].hysteresis, 2.5f);
    EXPECT_EQ(image.rego[0].servoTime, 60); // the default, not the stale 5 nor the device's 90
    EXPECT_EQ(image.rego[0].period, 33);
}

TEST_F(GroupTransferTest, FloatsAndNegativeWordsRoundTripBitForBit) {
    image.ala[3].alarmLow = 0.1f;
    image.ala[3].alarmHigh = -1234.5678f;
    EXPECT_EQ(transfer.WriteAlaGroup(3), 0);
    std::uint32_t bits = 0;
    std::memcpy(&bits, &image.ala[3].alarmLow, 4);
    EXPECT_EQ(telegrams(), (Lines{"write 4/3 CDCCCC3D", "write 5/3 2B529AC4"}));
    EXPECT_EQ(deviceValue(vexa04::VarType::Dword, 4, 3), bits);

    image.ost.password1 = -5;
    image.ost.password2 = 32767;
    image.ost.filter = 3;
    image.ost.stationAddress = 1;
    EXPECT_EQ(transfer.WriteOstGroup(), 0);
    EXPECT_EQ(telegrams(),
              (Lines{"write 24/1 FBFF", "write 24/2 FF7F", "write 24/0 03", "write 24/3 01"}));

    image = ParameterImage{};
    EXPECT_EQ(transfer.ReadAlaGroup(3), 0);
    EXPECT_EQ(transfer.ReadOstGroup(), 0);
    EXPECT_EQ(std::memcmp(&image.ala[3].alarmLow, &bits, 4), 0);
    EXPECT_EQ(image.ala[3].alarmHigh, -1234.5678f);
    EXPECT_EQ(image.ost.password1, -5);
    EXPECT_EQ(image.ost.password2, 32767);
}

TEST_F(GroupTransferTest, EachWriteIsFollowedByFifteenMillisecondsOnTheClock) {
    const std::int64_t t0 = clock.nowUs();
    EXPECT_EQ(transfer.WriteRegoGroup(0), 0);
    ASSERT_EQ(pauseAtUs.size(), 12u);
    // The next telegram starts only after the pause: the gaps between pauses hold one
    // exchange each, never less than 15 ms.
    for (std::size_t i = 1; i < pauseAtUs.size(); ++i)
        EXPECT_GT(pauseAtUs[i] - pauseAtUs[i - 1], 15'000);
    EXPECT_GE(clock.nowUs() - t0, 12 * 15'000);
    // Reads go back to back.
    pauseAtUs.clear();
    EXPECT_EQ(transfer.ReadRegoGroup(0), 0);
    EXPECT_TRUE(pauseAtUs.empty());
}

TEST_F(GroupTransferTest, WithOriginsOnlyFieldsReadFromThisRegulatorOrTypedAreWritten) {
    FieldOrigins origins;
    GroupTransfer guarded{link, image,
                          [this](int ms) {
                              pauseAtUs.push_back(clock.nowUs());
                              clock.sleepMs(ms);
                          },
                          &origins};
    // Nothing read yet: the zero station address and passwords of the image are not sent.
    EXPECT_EQ(guarded.WriteOstGroup(), 4);
    EXPECT_TRUE(accesses().empty());

    lost = {4}; // the station address is not read
    EXPECT_EQ(guarded.ReadOstGroup(), 1);
    accesses();
    EXPECT_EQ(guarded.WriteOstGroup(), 1);
    EXPECT_EQ(accesses(), (Lines{"write 24/1", "write 24/2", "write 24/0"}));

    // Typed by the user: sent.
    origins.markKnown(*FindParameter(24, 3), 0);
    image.ost.stationAddress = 1;
    EXPECT_EQ(guarded.WriteOstGroup(), 0);
    EXPECT_EQ(accesses().size(), 4u);

    // A per-circuit field read for circuit 0 is not known for circuit 1.
    EXPECT_EQ(guarded.ReadAlaGroup(0), 0);
    accesses();
    EXPECT_EQ(guarded.WriteAlaGroup(1), 2);
    EXPECT_TRUE(accesses().empty());
    origins.forgetAll();
    EXPECT_EQ(guarded.WriteAlaGroup(0), 2);
}

TEST(ParameterTable, RowsMatchTheirFieldsWidthsAndDefaults) {
    // The regulator's variables written out: variable, index (-1: the circuit), width, the
    // default a failed read leaves. Only DSER, PER_, TPID and DER_ default to other than 0.
    struct Row {
        const char* mnemonic;
        int variable;
        int index;
        ParamWidth width;
        double defaultValue;
    };
    constexpr ParamWidth F = ParamWidth::Float, W = ParamWidth::Word, B = ParamWidth::Byte;
    const Row rows[] = {
        {"OFFS", 7, -1, F, 0},  {"STRS", 8, -1, F, 0},   {"ENDS", 9, -1, F, 0},
        {"SENS", 6, -1, B, 0},  {"_DP_", 10, -1, B, 0},  {"OUTx", 11, -1, B, 0},
        {"OPL_", 4, -1, F, 0},  {"OPH_", 5, -1, F, 0},   {"HYST", 14, -1, F, 0},
        {"_PB_", 16, -1, F, 0}, {"PW_", 17, -1, F, 0},   {"_PB_", 18, -1, F, 0},
        {"INT_", 22, -1, F, 0}, {"DER_", 23, -1, F, 1},  {"TPID", 21, -1, F, 1},
        {"_AT_", 13, -1, W, 0}, {"DSER", 19, -1, W, 60}, {"PER_", 20, -1, W, 10},
        {"REGO", 12, -1, B, 0}, {"COHE", 15, -1, B, 0},  {"HES1", 24, 1, W, 0},
        {"HES2", 24, 2, W, 0},  {"FILT", 24, 0, B, 0},   {"ADR_", 24, 3, B, 0},
        {"SBY_", 33, -1, B, 0}, {"HOLD", 34, -1, B, 0},  {"_GO_", 35, -1, B, 0},
        {"DEN_", 39, -1, B, 0}, {"HOD_", 38, -1, B, 0},  {"MIN_", 37, -1, B, 0},
        {"HOD1", 40, -1, B, 0}, {"MIN1", 41, -1, B, 0},  {"COM_", 42, -1, B, 0},
        {"HOD2", 43, -1, B, 0}, {"MIN2", 44, -1, B, 0},  {"ECO_", 45, -1, B, 0},
    };
    ASSERT_EQ(ParameterTable().size(), std::size(rows));
    for (const Row& r : rows) {
        SCOPED_TRACE(r.mnemonic + std::string(" ") + std::to_string(r.variable));
        const ParameterInfo* p = FindParameter(static_cast<std::uint8_t>(r.variable),
                                               r.index < 0 ? kCircuitIndex : r.index);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->mnemonic, r.mnemonic);
        EXPECT_EQ(p->width, r.width);
        EXPECT_EQ(p->defaultValue, r.defaultValue);
        EXPECT_EQ(p->indexByte(2), r.index < 0 ? 2 : r.index);
        EXPECT_EQ(p->perCircuit(), r.index < 0);
    }

    ParameterImage image;
    for (const ParameterInfo& p : ParameterTable()) {
        SCOPED_TRACE(std::string(p.mnemonic) + " " + std::string(p.field));
        EXPECT_EQ(&ParameterTable()[ParameterRow(p)], &p);
        EXPECT_EQ(FindParameterByControl(p.control), &p);
        EXPECT_EQ(FindParameter(p.variable, p.index), &p);
        SetFieldDefault(image, p, 2);
        EXPECT_EQ(FieldFloat(image, p, 2), static_cast<float>(p.defaultValue));
        // Byte fields hold their low 8 bits and read back signed.
        if (p.width == ParamWidth::Byte) {
            SetFieldInteger(image, p, 2, 300);
            EXPECT_EQ(FieldInteger(image, p, 2), 44);
            SetFieldInteger(image, p, 2, 200);
            EXPECT_EQ(FieldInteger(image, p, 2), -56);
        }
    }
    EXPECT_EQ(ParameterTable().size(), 36u);
    EXPECT_EQ(FindParameter(36), nullptr);
    EXPECT_EQ(FindParameter(3), nullptr);
    EXPECT_THROW(FieldInteger(image, *FindParameter(33), 4), std::out_of_range);
}

TEST(FieldText, FloatsShowWithFifteenSignificantDigitsOfTheSingleValue) {
    struct Case {
        float value;
        char sep;
        const char* text;
    };
    const Case cases[] = {
        {20.0f, ',', "20"},
        {1.5f, ',', "1,5"},
        {0.1f, '.', "0.100000001490116"},
        {0.1f, ',', "0,100000001490116"},
        {-12.5f, ',', "-12,5"},
        {0.0f, '.', "0"},
        {1e20f, '.', "1.00000002004088E20"},
        {1e-6f, '.', "9.99999997475243E-7"},
        {std::numeric_limits<float>::quiet_NaN(), '.', "NaN"},
        {std::numeric_limits<float>::infinity(), '.', "INF"},
        {-std::numeric_limits<float>::infinity(), '.', "-INF"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatFieldFloat(c.value, c.sep), c.text) << c.text;
    // What is shown parses back to the same single value.
    for (float v : {0.1f, 1e20f, 1e-6f, 3.4028235e38f, -1.17549435e-38f})
        EXPECT_EQ(ParseFieldFloat(FormatFieldFloat(v, ','), ','), v);
}

TEST(FieldText, FieldsTakeOnlyTextsTheRegulatorCanHold) {
    EXPECT_EQ(ParseFieldFloat("12,5", ','), 12.5f);
    EXPECT_EQ(ParseFieldFloat("12.5", ','), std::nullopt);
    EXPECT_EQ(ParseFieldFloat("12.5", '.'), 12.5f);
    for (const char* refused :
         {"abc", "", "1e39", "-1e39", "3.4028236e38", "1e400", "nan", "NaN", "inf", "-INF"})
        EXPECT_EQ(ParseFieldFloat(refused, '.'), std::nullopt) << refused;

    struct Case {
        const char* text;
        ParamWidth width;
        std::optional<long long> value;
    };
    const Case cases[] = {
        {"-128", ParamWidth::Byte, -128},   {"255", ParamWidth::Byte, 255},
        {"256", ParamWidth::Byte, {}},      {"-129", ParamWidth::Byte, {}},
        {"300", ParamWidth::Byte, {}},      {"-32768", ParamWidth::Word, -32768},
        {"65535", ParamWidth::Word, 65535}, {"65536", ParamWidth::Word, {}},
        {"-32769", ParamWidth::Word, {}},   {"+7", ParamWidth::Word, 7},
        {"1.5", ParamWidth::Word, {}},      {" 7", ParamWidth::Word, {}},
        {"x", ParamWidth::Byte, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseFieldInteger(c.text, c.width), c.value) << c.text;

    const ParameterInfo& adr = *FindParameter(24, 3);
    EXPECT_EQ(ParseFieldInteger("127", adr), 127);
    EXPECT_EQ(ParseFieldInteger("0", adr), 0);
    EXPECT_EQ(ParseFieldInteger("128", adr), std::nullopt);
    EXPECT_EQ(ParseFieldInteger("-1", adr), std::nullopt);
    EXPECT_EQ(ParseFieldInteger("200", *FindParameter(24, 0)), 200);
}

} // namespace
} // namespace rk50
