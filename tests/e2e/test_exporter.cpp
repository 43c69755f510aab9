// rk50-exporter's options and its exposition, without a process: what a scrape shows of a
// station that answers, one that stopped, and texts a regulator sends.
#include "exporter.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

namespace rk50::exporter {
namespace {

ParseResult Parse(const std::vector<std::string>& args) {
    return ParseArguments(args);
}

TEST(ExporterOptions, GoodCommandLinesGiveTheirSettingsAndBadOnesAReason) {
    const ParseResult ok = Parse({"--device", "/dev/ttyUSB0", "--baud", "19200", "--stations",
                                  "1,3,5-7", "--interval", "2.5", "--listen", "[::1]:9999"});
    ASSERT_TRUE(ok.options) << ok.error;
    EXPECT_EQ(ok.options->device, "/dev/ttyUSB0");
    EXPECT_EQ(ok.options->baud, 19200);
    EXPECT_EQ(ok.options->stations, (std::vector<std::uint8_t>{1, 3, 5, 6, 7}));
    EXPECT_EQ(ok.options->intervalMs, 2500);
    EXPECT_EQ(ok.options->listenHost, "::1");
    EXPECT_EQ(ok.options->listenPort, 9999);

    const ParseResult defaults = Parse({"--scan"});
    ASSERT_TRUE(defaults.options);
    EXPECT_EQ(defaults.options->listenHost, "127.0.0.1");
    EXPECT_EQ(defaults.options->listenPort, kDefaultListenPort);
    EXPECT_EQ(defaults.options->com, 1);

    const std::vector<std::vector<std::string>> bad = {
        {},
        {"--stations", "1", "--scan"},
        {"--stations", "128"},
        {"--stations", "1", "--baud", "9601"},
        {"--stations", "1", "--interval", "0.05"},
        {"--stations", "1", "--interval", "1e3"},
        {"--stations", "1", "--interval", "-1"},
        {"--stations", "1", "--listen", "localhost"},
        {"--stations", "1", "--listen", "127.0.0.1:0"},
        {"--stations", "1", "--listen", "127.0.0.1:65536"},
        {"--stations", "1", "--com", "9"},
        {"--stations", "1", "--com", "2", "--device", "/dev/ttyS0"},
        {"--stations"},
        {"--stations", "1", "--da", "1"},
    };
    for (const auto& args : bad) {
        const ParseResult r = Parse(args);
        EXPECT_FALSE(r.options) << ::testing::PrintToString(args);
        EXPECT_FALSE(r.error.empty());
    }
}

StationReading Reading(std::uint8_t address, bool answering) {
    StationReading r;
    r.address = address;
    r.good = 3;
    r.haveValues = true;
    r.failuresInRow = answering ? 0 : 1;
    r.lastGoodMs = 1'765'000'000'123;
    r.values[0] = {21.5f, 22.0f, 56, 1};
    r.values[3] = {-4.25f, -5.0f, 100, 0};
    return r;
}

TEST(ExporterExposition, AnAnsweringStationHasItsValuesAStoppedOneOnlyItsUpAndCounts) {
    Snapshot s;
    s.readings = {Reading(1, true), Reading(9, false)};
    StationCounts c;
    c.verdicts[0] = 3;
    c.verdicts[1] = 2;
    c.buckets[4] = 2; // 0.035 < t <= 0.05
    c.buckets[6] = 1; // 0.075 < t <= 0.1
    c.responses = 3;
    c.responseSumSeconds = 0.19;
    s.counts = {{1, c}, {9, StationCounts{}}};
    s.identities[1] = {"VEXA 04 \"A\"\\", "v1\nx", "LX-T-40-03"};
    const std::string text = Exposition(s);
    const char* present[] = {
        "rk50_up{station=\"1\"} 1\n",
        "rk50_up{station=\"9\"} 0\n",
        "rk50_measured_value{station=\"1\",circuit=\"1\"} 21.5\n",
        "rk50_setpoint_value{station=\"1\",circuit=\"4\"} -5\n",
        "rk50_output_ratio{station=\"1\",circuit=\"1\"} 0.56\n",
        "rk50_output_ratio{station=\"1\",circuit=\"4\"} 1\n",
        "rk50_relay_on{station=\"1\",circuit=\"1\"} 1\n",
        "rk50_last_good_read_timestamp_seconds{station=\"9\"} 1765000000.123\n",
        "rk50_exchanges_total{station=\"1\",verdict=\"no_reply\"} 2\n",
        "rk50_exchanges_total{station=\"9\",verdict=\"line_failed\"} 0\n",
        "rk50_response_time_seconds_bucket{station=\"1\",le=\"0.035\"} 0\n",
        "rk50_response_time_seconds_bucket{station=\"1\",le=\"0.05\"} 2\n",
        "rk50_response_time_seconds_bucket{station=\"1\",le=\"0.1\"} 3\n",
        "rk50_response_time_seconds_bucket{station=\"1\",le=\"+Inf\"} 3\n",
        "rk50_response_time_seconds_count{station=\"1\"} 3\n",
        ("rk50_regulator_info{station=\"1\",type=\"VEXA 04 \\\"A\\\"\\\\\",version=\"v1\\nx\","
         "firmware=\"LX-T-40-03\"} 1\n"),
        "# TYPE rk50_exchanges_total counter\n",
        "# TYPE rk50_response_time_seconds histogram\n",
    };
    for (const char* line : present)
        EXPECT_NE(text.find(line), std::string::npos) << line;
    EXPECT_EQ(text.find("station=\"9\",circuit"), std::string::npos);
    EXPECT_EQ(text.back(), '\n');
}

TEST(ExporterTap, EachResponseCountsInItsOwnBucketAndTheExpositionAddsThemUp) {
    VirtualClock clock;
    Tap tap(clock);
    const std::uint8_t request[] = {0x10, 0x07, 0x00, 0x49, 0x50, 0x16};
    const std::uint8_t reply[] = {0x10, 0x00, 0x07, 0x00, 0x07, 0x16};
    // Response times in ms: on a bound, between bounds, beyond the last.
    const std::int64_t responsesMs[] = {3, 5, 8, 40, 40, 90, 100, 250, 600, 900};
    for (const std::int64_t ms : responsesMs) {
        tap.requestSent(request, true);
        clock.advanceUs(ms * 1000);
        tap.replyJudged(reply, ExchangeResult{ReplyVerdict::Accepted, 6, 6});
    }
    // A failed exchange has no response time.
    tap.requestSent(request, true);
    clock.advanceUs(20'000);
    tap.replyJudged(reply, ExchangeResult{ReplyVerdict::Checksum, 6, 6});

    const StationCounts c = tap.counts(7);
    EXPECT_EQ(c.responses, 10u);
    //                                     5  10  20  35  50  75 100 200 350 600 ms
    const std::array<std::uint64_t, 10> own{2, 1, 0, 0, 2, 0, 2, 0, 1, 1};
    EXPECT_EQ(c.buckets, own);

    Snapshot s;
    s.counts = {{7, c}};
    const std::string text = Exposition(s);
    // Cumulative, in the order of the bounds, none above the count.
    const std::string prefix = "rk50_response_time_seconds_bucket{station=\"7\",le=\"";
    std::uint64_t sum = 0;
    std::size_t pos = 0;
    for (std::size_t b = 0; b < kResponseBuckets.size(); ++b) {
        sum += own[b];
        pos = text.find(prefix, pos);
        ASSERT_NE(pos, std::string::npos) << b;
        pos = text.find("} ", pos) + 2;
        const std::uint64_t cumulative = std::stoull(text.substr(pos));
        EXPECT_EQ(cumulative, sum) << b;
        EXPECT_LE(cumulative, c.responses) << b;
    }
    EXPECT_NE(text.find("rk50_response_time_seconds_bucket{station=\"7\",le=\"+Inf\"} 10\n"),
              std::string::npos);
    EXPECT_NE(text.find("rk50_response_time_seconds_count{station=\"7\"} 10\n"), std::string::npos);
}

TEST(ExporterExposition, ValuesTheRegulatorSendsThatAreNoNumbersStayReadable) {
    Snapshot s;
    StationReading r = Reading(1, true);
    r.values[1].measuredValue = std::numeric_limits<float>::quiet_NaN();
    r.values[2].measuredValue = -std::numeric_limits<float>::infinity();
    s.readings = {r};
    const std::string text = Exposition(s);
    EXPECT_NE(text.find("rk50_measured_value{station=\"1\",circuit=\"2\"} NaN\n"),
              std::string::npos);
    EXPECT_NE(text.find("rk50_measured_value{station=\"1\",circuit=\"3\"} -Inf\n"),
              std::string::npos);
}

} // namespace
} // namespace rk50::exporter
