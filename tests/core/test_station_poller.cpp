// Reading a list of stations in turn: on a line of simulated regulators, one silent and one
// whose replies are rejected, and the station list's text form.
#include "buslink/frame.h"
#include "buslink/inprocess_backend.h"
#include "buslink/serial_line.h"
#include "model/bus.h"
#include "regulator/station_poller.h"

#include <gtest/gtest.h>

#include <memory>

namespace rk50 {
namespace {

// Three simulated stations share one in-process port: 1 answers, 3 stays silent and 5 replies with
// a wrong address. Time comes from a virtual clock.
struct LineOfStations : ::testing::Test {
    VirtualClock clock;
    std::shared_ptr<InProcessPorts> ports = std::make_shared<InProcessPorts>(clock);
    std::shared_ptr<vexa04::SimulatedBus> bus = std::make_shared<vexa04::SimulatedBus>();
    SerialLine line{std::make_unique<InProcessBackend>(ports)};
    Link link{line};
    StationPoller poller;

    void SetUp() override {
        for (const int a : {1, 3, 5}) {
            vexa04::StationConfig config;
            config.address = static_cast<std::uint8_t>(a);
            config.faults.silent = a == 3;
            config.faults.wrongAddress = a == 5;
            bus->addStation(config);
        }
        ports->addDevice("bus", bus);
        // Port 1 is mapped to the device named "bus", and OpenPort must return 0 before any test
        // runs.
        line.portMap.setDevice(1, "bus");
        ASSERT_EQ(line.OpenPort(1), 0);
        // 58 is the link's own destination, which the poller must restore after reading each
        // station.
        SetDestinationAddress(link, 58);
    }
};

TEST_F(LineOfStations, EachStationIsReadInTurnAndTheMainStationIsPutBack) {
    poller.setStations({1, 3, 5});
    std::vector<std::uint8_t> order;
    // Two rounds run over three stations, and readNext returns a reading even for the failing
    // ones. Its third argument is the time in ms, so station 1's second good read at i = 3 gives
    // lastGoodMs 1003.
    for (int i = 0; i < 6; ++i) {
        order.push_back(*poller.nextStation());
        const StationReading* r = poller.readNext(link, clock, 1000 + i);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(GetDestinationAddress(link), 58);
        // Station 1's reading holds the same circuit values the link's snapshot got from that
        // read.
        if (r->address == 1) {
            EXPECT_EQ(r->values[0].measuredValue, link.snapshot[0].measuredValue);
            EXPECT_EQ(r->values[3].setpoint, link.snapshot[3].setpoint);
        }
    }
    EXPECT_EQ(order, (std::vector<std::uint8_t>{1, 3, 5, 1, 3, 5}));
    const StationReading& good = *poller.find(1);
    EXPECT_EQ(good.good, 2u);
    EXPECT_EQ(good.failed, 0u);
    EXPECT_EQ(good.state, StationState::Answering);
    EXPECT_EQ(good.lastGoodMs, 1003);
    EXPECT_GT(good.lastExchangeUs, 0);
}

TEST_F(LineOfStations, TheErrorStateComesAtTheSeventhFailureInARowWithTheReason) {
    poller.setStations({3, 5});
    // Each round reads both stations once. States stay NotRead through six failures in a row and
    // change at the seventh: NotAnswering for silence, Error for the wrong address.
    for (int round = 1; round <= 7; ++round) {
        poller.readNext(link, clock, round);
        poller.readNext(link, clock, round);
        const StationState expected3 =
            round < 7 ? StationState::NotRead : StationState::NotAnswering;
        const StationState expected5 = round < 7 ? StationState::NotRead : StationState::Error;
        EXPECT_EQ(poller.find(3)->state, expected3) << round;
        EXPECT_EQ(poller.find(5)->state, expected5) << round;
    }
    EXPECT_EQ(poller.find(3)->last.verdict, ReplyVerdict::NoReply);
    EXPECT_EQ(poller.find(5)->last.verdict, ReplyVerdict::Addresses);
    EXPECT_EQ(poller.find(5)->failed, 7u);
    EXPECT_FALSE(poller.find(5)->lastGoodMs);

    // The station comes back: the first good read ends the error state.
    bus->station(5)->faults().wrongAddress = false;
    // One good read resets the failures in a row and shows values again.
    poller.readNext(link, clock, 100);
    poller.readNext(link, clock, 100);
    EXPECT_EQ(poller.find(5)->state, StationState::Answering);
    EXPECT_EQ(poller.find(5)->failuresInRow, 0u);
    EXPECT_EQ(poller.find(5)->good, 1u);
    EXPECT_TRUE(poller.find(5)->showsValues());
}

TEST_F(LineOfStations, GarbledRepliesFailTheirChecksumAndShowAsSuchWithoutChangingTheLink) {
    vexa04::StationConfig config;
    config.address = 7;
    config.faults.badChecksum = true;
    bus->addStation(config);
    poller.setStations({7});
    // The state is checked before each read, so the loop proves it stays unchanged through six
    // failures and turns only after the seventh.
    for (int i = 0; i < 7; ++i) {
        EXPECT_NE(poller.find(7)->state, StationState::BadChecksum) << i;
        poller.readNext(link, clock, i);
    }
    EXPECT_EQ(poller.find(7)->last.verdict, ReplyVerdict::Checksum);
    EXPECT_EQ(poller.find(7)->state, StationState::BadChecksum);
    EXPECT_STREQ(StationStateText(StationState::BadChecksum), "chybný součet");
    EXPECT_EQ(poller.find(7)->failed, 7u);
    EXPECT_FALSE(poller.find(7)->haveValues);
    // Checksum verdicts were reached, yet the link's judgeChecksums flag is still false
    // afterwards.
    EXPECT_FALSE(link.judgeChecksums);
}

TEST_F(LineOfStations, ARoundWithoutTheLineFailsEveryStationAndKeepsCountingPastTheErrorState) {
    poller.setStations({1, 5});
    poller.readNext(link, clock, 1);
    ExchangeResult gone;
    gone.verdict = ReplyVerdict::LineFailed;
    // countFailedRound charges every listed station and keeps counting past the seventh failure.
    // It does not advance the round: station 5 stays next after station 1 was read.
    for (int round = 0; round < 10; ++round)
        poller.countFailedRound(gone);
    for (const std::uint8_t a : {std::uint8_t{1}, std::uint8_t{5}}) {
        EXPECT_EQ(poller.find(a)->failuresInRow, 10u) << int(a);
        EXPECT_EQ(poller.find(a)->failed, 10u) << int(a);
        EXPECT_EQ(poller.find(a)->state, StationState::Error) << int(a);
        EXPECT_EQ(poller.find(a)->last.verdict, ReplyVerdict::LineFailed) << int(a);
    }
    EXPECT_EQ(poller.find(1)->good, 1u);
    EXPECT_EQ(poller.nextStation(), 5);
}

TEST_F(LineOfStations, AFailingStationIsPlannedWithTheWholeTimeOutAnAnsweringOneWithItsWireTime) {
    poller.setStations({1, 3});
    // The budget is for the next station: before station 1 has been read it gets the worst case
    // plus 60 000 µs, and once it has answered, its wire time plus 30 000 µs.
    EXPECT_EQ(poller.budgetUs(9600), MeasurementWorstCaseUs(9600) + 60'000);
    poller.readNext(link, clock, 0);
    poller.readNext(link, clock, 0);
    EXPECT_EQ(poller.budgetUs(9600), MeasurementWireTimeUs(9600) + 30'000);
    // 64 bytes of 11 bits at 9600 Bd; the silent station cost its whole time-out, within what
    // it was planned with.
    EXPECT_EQ(MeasurementWireTimeUs(9600), 73'334);
    EXPECT_GE(poller.find(3)->lastExchangeUs, 500'000);
    EXPECT_LE(poller.find(3)->lastExchangeUs, MeasurementWorstCaseUs(9600) + 60'000);
}

TEST_F(LineOfStations, ANewListKeepsTheCountsOfStationsThatStayAndGoesOnWhereItWas) {
    poller.setStations({1, 3, 5});
    poller.readNext(link, clock, 0);
    poller.readNext(link, clock, 0);
    EXPECT_EQ(poller.nextStation(), 5);
    // After 1 and 3 were read, 5 is next. The new list drops 3, adds 4, collapses the duplicate 5,
    // and keeps 5 as next along with station 1's count.
    poller.setStations({1, 4, 5, 5});
    EXPECT_EQ(poller.stations(), (std::vector<std::uint8_t>{1, 4, 5}));
    EXPECT_EQ(poller.nextStation(), 5);
    EXPECT_EQ(poller.find(1)->good, 1u);
    EXPECT_EQ(poller.find(4)->good + poller.find(4)->failed, 0u);
    poller.setStations({});
    EXPECT_EQ(poller.readNext(link, clock, 0), nullptr);
}

TEST(StationList, ReadsAddressesAndRangesAndRefusesAnythingElse) {
    struct Case {
        const char* text;
        std::optional<std::vector<std::uint8_t>> list;
    };
    using V = std::vector<std::uint8_t>;
    // Accepted are decimal addresses 0 to 127 and ascending ranges, separated by commas with
    // spaces allowed, and the result is sorted without duplicates. Refused are out-of-range
    // values, reversed or open ranges, negatives, empty items or text, other separators, hex and
    // leading zeros.
    const Case cases[] = {
        {"1,3,5-9", V{1, 3, 5, 6, 7, 8, 9}},
        {" 7 , 2 ,2", V{2, 7}},
        {"0-127", std::nullopt}, // filled below
        {"126-127", V{126, 127}},
        {"128", std::nullopt},
        {"5-3", std::nullopt},
        {"-1", std::nullopt},
        {"1,,2", std::nullopt},
        {"", std::nullopt},
        {"1;2", std::nullopt},
        {"0x10", std::nullopt},
        {"00001", std::nullopt},
        {"1-", std::nullopt},
    };
    for (const Case& c : cases) {
        // 0-127 is checked by size, since its 128 addresses are not written out in the table.
        if (std::string_view(c.text) == "0-127") {
            ASSERT_TRUE(ParseStationList(c.text));
            EXPECT_EQ(ParseStationList(c.text)->size(), 128u);
            continue;
        }
        EXPECT_EQ(ParseStationList(c.text), c.list) << c.text;
    }
}

TEST(StationList, WritesTheShortestFormThatReadsBack) {
    // Runs of three or more become a range, two neighbours stay a list, and unsorted input is
    // written sorted; each text parses back to the sorted list.
    const std::vector<std::uint8_t> lists[] = {{1, 3, 5, 6, 7, 8, 9}, {2, 3}, {0}, {127, 0, 1, 2}};
    const char* texts[] = {"1,3,5-9", "2,3", "0", "0-2,127"};
    for (std::size_t i = 0; i < std::size(lists); ++i) {
        EXPECT_EQ(FormatStationList(lists[i]), texts[i]);
        auto sorted = lists[i];
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(ParseStationList(texts[i]), sorted);
    }
}

} // namespace
} // namespace rk50
