// rk50-exporter's options and its exposition, without a process: what a scrape shows of a
// station that answers, one that stopped, and texts a regulator sends.
#include "exporter.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <limits>
#include <string>

namespace rk50::exporter {
namespace {

// Thin wrapper over ParseArguments, so that each case can be written as a braced list of words.
// Every result checked here carries either options or a non-empty error text.
ParseResult Parse(const std::vector<std::string>& args) {
    return ParseArguments(args);
}

TEST(ExporterOptions, GoodCommandLinesGiveTheirSettingsAndBadOnesAReason) {
    // Station lists take single numbers and inclusive ranges, so "1,3,5-7" becomes 1,3,5,6,7. The
    // interval is given in seconds and kept in milliseconds (2.5 becomes 2500). The host of a
    // bracketed IPv6 listen address is kept without its brackets.
    const ParseResult ok = Parse({"--device", "/dev/ttyUSB0", "--baud", "19200", "--stations",
                                  "1,3,5-7", "--interval", "2.5", "--listen", "[::1]:9999"});
    ASSERT_TRUE(ok.options) << ok.error;
    EXPECT_EQ(ok.options->port.device, "/dev/ttyUSB0");
    EXPECT_EQ(ok.options->port.baud, 19200);
    EXPECT_EQ(ok.options->stations, (std::vector<std::uint8_t>{1, 3, 5, 6, 7}));
    EXPECT_EQ(ok.options->intervalMs, 2500);
    EXPECT_EQ(ok.options->listenHost, "::1");
    EXPECT_EQ(ok.options->listenPort, 9999);

    const ParseResult defaults = Parse({"--scan"});
    ASSERT_TRUE(defaults.options);
    EXPECT_EQ(defaults.options->listenHost, "127.0.0.1");
    EXPECT_EQ(defaults.options->listenPort, kDefaultListenPort);
    EXPECT_EQ(defaults.options->port.com, 1);

    // The joined "--option=value" spelling must give the same settings as the separated one: "0.5"
    // seconds becomes 500 ms, and "1-3" becomes stations 1,2,3.
    const ParseResult joined =
        Parse({"--com=3", "--stations=1-3", "--interval=0.5", "--down-after=3"});
    ASSERT_TRUE(joined.options) << joined.error;
    EXPECT_EQ(joined.options->downAfter, 3u);
    EXPECT_EQ(defaults.options->downAfter, 7u);
    EXPECT_EQ(joined.options->port.com, 3);
    EXPECT_EQ(joined.options->stations, (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(joined.options->intervalMs, 500);
    // The same words as rk50-cli for the same mistake.
    EXPECT_EQ(Parse({"--com=9", "--scan"}).error, "--com musí být 1..8, ne '9'");

    // Each entry must leave options empty and give a reason. The entries cover no arguments at
    // all, --stations together with --scan, and values just past the ones accepted above (station
    // 128, baud 9601, interval 0.05, port 0 and 65536, com 9, down-after 0 and 1001). They also
    // cover intervals written as 1e3 and -1, a listen address without a port, --com together with
    // --device, an option missing its value, and the options --da and -x.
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
        {"--stations=1", "--listen"},
        {"--stations=1", "--com=9"},
        {"--stations=1", "-x"},
        {"--stations=1", "--down-after=0"},
        {"--stations=1", "--down-after", "1001"},
    };
    for (const auto& args : bad) {
        const ParseResult r = Parse(args);
        // PrintToString puts the whole argument list in the failure message, so the rejected case
        // can be identified.
        EXPECT_FALSE(r.options) << ::testing::PrintToString(args);
        EXPECT_FALSE(r.error.empty());
    }
}

// Builds a station that has answered before. Its failure count is set to the run of failures
// given, and its last good read is at 1'765'000'000'123 ms, which the exposition prints as
// 1765000000.123 seconds. Array index i becomes circuit label i+1. The third field, 56, is exposed
// as output ratio 0.56 (100 gives 1), and the fourth as relay_on.
StationReading Reading(std::uint8_t address, std::uint32_t failuresInRow) {
    StationReading r;
    r.address = address;
    r.good = 3;
    r.failed = failuresInRow;
    r.haveValues = true;
    r.failuresInRow = failuresInRow;
    r.lastGoodMs = 1'765'000'000'123;
    r.values[0] = {21.5f, 22.0f, 56, 1};
    r.values[3] = {-4.25f, -5.0f, 100, 0};
    return r;
}

Snapshot OpenLine() {
    Snapshot s;
    s.lineOpen = true;
    return s;
}

// By the default rule, stations with 0, 1 and 6 failures in a row stay up and keep their last
// circuit values. Station 9, with 7 failures, and station 4, which never had values, are down with
// no circuit series. Their counters and last-good timestamp are still exposed.
TEST(ExporterExposition, AStationKeepsItsLastValuesUntilTheSeventhFailedReadInARow) {
    Snapshot s = OpenLine();
    // haveValues and lastGoodMs are left at their defaults here, yet the station still gets
    // rk50_up 0 and a failed_reads_total of 2.
    StationReading never;
    never.address = 4;
    never.failed = 2;
    never.failuresInRow = 2;
    s.readings = {Reading(1, 0), Reading(2, 1), Reading(3, 6), Reading(9, 7), never};
    // Buckets hold per-bucket counts, and the exposition makes them cumulative. Two responses in
    // bucket 4 give le=0.05 a count of 2, and one more in bucket 6 gives le=0.1 a count of 3. That
    // equals responses, which also becomes +Inf and _count. verdicts[1] is exposed under
    // verdict="no_reply".
    StationCounts c;
    c.verdicts[0] = 3;
    c.verdicts[1] = 2;
    c.buckets[4] = 2; // 0.035 < t <= 0.05
    c.buckets[6] = 1; // 0.075 < t <= 0.1
    c.responses = 3;
    c.responseSumSeconds = 0.19;
    // Station 9 has all-zero counts, but its series still appear, as the checksum line with value
    // 0 shows.
    s.counts = {{1, c}, {9, StationCounts{}}};
    s.identities[1] = {"VEXA 04 \"A\"\\", "v1\nx", "LX-T-40-03"};
    const std::string text = Exposition(s);
    const char* present[] = {
        "rk50_up{station=\"1\"} 1\n",
        "rk50_up{station=\"2\"} 1\n",
        "rk50_up{station=\"3\"} 1\n",
        "rk50_up{station=\"9\"} 0\n",
        "rk50_up{station=\"4\"} 0\n",
        "rk50_measured_value{station=\"1\",circuit=\"1\"} 21.5\n",
        "rk50_measured_value{station=\"3\",circuit=\"1\"} 21.5\n",
        "rk50_setpoint_value{station=\"1\",circuit=\"4\"} -5\n",
        "rk50_output_ratio{station=\"1\",circuit=\"1\"} 0.56\n",
        "rk50_output_ratio{station=\"1\",circuit=\"4\"} 1\n",
        "rk50_relay_on{station=\"1\",circuit=\"1\"} 1\n",
        "rk50_failed_reads_total{station=\"3\"} 6\n",
        "rk50_failed_reads_total{station=\"4\"} 2\n",
        "rk50_last_good_read_timestamp_seconds{station=\"9\"} 1765000000.123\n",
        "rk50_exchanges_total{station=\"1\",verdict=\"no_reply\"} 2\n",
        "rk50_exchanges_total{station=\"9\",verdict=\"checksum\"} 0\n",
        "rk50_response_time_seconds_bucket{station=\"1\",le=\"0.035\"} 0\n",
        "rk50_response_time_seconds_bucket{station=\"1\",le=\"0.05\"} 2\n",
        "rk50_response_time_seconds_bucket{station=\"1\",le=\"0.1\"} 3\n",
        "rk50_response_time_seconds_bucket{station=\"1\",le=\"+Inf\"} 3\n",
        "rk50_response_time_seconds_count{station=\"1\"} 3\n",
        ("rk50_regulator_info{station=\"1\",type=\"VEXA 04 \\\"A\\\"\\\\\",version=\"v1\\nx\","
         "firmware=\"LX-T-40-03\"} 1\n"),
        "# TYPE rk50_exchanges_total counter\n",
        "# TYPE rk50_failed_reads_total counter\n",
        "# TYPE rk50_response_time_seconds histogram\n",
        "rk50_exporter_line_open 1\n",
    };
    for (const char* line : present)
        EXPECT_NE(text.find(line), std::string::npos) << line;
    // Stations that are down must have no series with a circuit label at all.
    EXPECT_EQ(text.find("station=\"9\",circuit"), std::string::npos);
    EXPECT_EQ(text.find("station=\"4\",circuit"), std::string::npos);
    EXPECT_EQ(text.back(), '\n');

    // A stricter rule by option: the sixth failure in a row is already down.
    s.downAfter = 6;
    // Only downAfter changes. With it set to 6, station 3's six failures in a row are enough to
    // report it down.
    EXPECT_NE(Exposition(s).find("rk50_up{station=\"3\"} 0\n"), std::string::npos);
}

// The virtual clock moves only by advanceUs. The time between requestSent and replyJudged is
// therefore exactly the value in responsesMs.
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
    // A Checksum verdict adds no response time, so these 20 ms leave responses at 10.
    tap.replyJudged(reply, ExchangeResult{ReplyVerdict::Checksum, 6, 6});

    const StationCounts c = tap.counts(7);
    EXPECT_EQ(c.responses, 10u);
    //                                     5  10  20  35  50  75 100 200 350 600 ms
    const std::array<std::uint64_t, 10> own{2, 1, 0, 0, 2, 0, 2, 0, 1, 1};
    EXPECT_EQ(c.buckets, own);

    // lineOpen stays unset here; station 7's counters are exposed anyway.
    Snapshot s;
    s.counts = {{7, c}};
    const std::string text = Exposition(s);
    // Cumulative, in the order of the bounds, none above the count.
    const std::string prefix = "rk50_response_time_seconds_bucket{station=\"7\",le=\"";
    std::uint64_t sum = 0;
    std::size_t pos = 0;
    // Walks the bucket lines in bound order, each search starting where the last one ended, and
    // compares each value with the running sum of own. The last bound gives 9, while +Inf and
    // _count give 10 because of the 900 ms response.
    for (std::size_t b = 0; b < kResponseBuckets.size(); ++b) {
        sum += own[b];
        pos = text.find(prefix, pos);
        ASSERT_NE(pos, std::string::npos) << b;
        // Moves past "} " to the value. stoull stops at the newline that ends the line.
        pos = text.find("} ", pos) + 2;
        const std::uint64_t cumulative = std::stoull(text.substr(pos));
        EXPECT_EQ(cumulative, sum) << b;
        EXPECT_LE(cumulative, c.responses) << b;
    }
    EXPECT_NE(text.find("rk50_response_time_seconds_bucket{station=\"7\",le=\"+Inf\"} 10\n"),
              std::string::npos);
    EXPECT_NE(text.find("rk50_response_time_seconds_count{station=\"7\"} 10\n"), std::string::npos);
}

// Both stations had no failures, but a closed line reports each one down with no measured values,
// and rk50_exporter_line_open is 0.
TEST(ExporterExposition, WhileTheDeviceIsGoneEveryStationIsDownWithoutValues) {
    Snapshot s;
    s.lineOpen = false;
    s.readings = {Reading(1, 0), Reading(2, 0)};
    const std::string text = Exposition(s);
    EXPECT_NE(text.find("rk50_up{station=\"1\"} 0\n"), std::string::npos);
    EXPECT_NE(text.find("rk50_up{station=\"2\"} 0\n"), std::string::npos);
    EXPECT_EQ(text.find("rk50_measured_value{"), std::string::npos);
    EXPECT_NE(text.find("rk50_exporter_line_open 0\n"), std::string::npos);
}

// Each float must print as its shortest round-tripping text: 120.4f as 120.4 and not its longer
// exact expansion, 0.1f as 0.1, the largest finite float as 3.4028235e+38, and NaN and -infinity
// as the words "NaN" and "-Inf".
TEST(ExporterExposition, SinglePrecisionValuesPrintAsTheShortestTextThatReadsBack) {
    Snapshot s = OpenLine();
    StationReading r = Reading(1, 0);
    r.values[0].measuredValue = 120.4f;
    r.values[0].setpoint = 0.1f;
    r.values[1].measuredValue = std::numeric_limits<float>::quiet_NaN();
    r.values[2].measuredValue = -std::numeric_limits<float>::infinity();
    r.values[3].measuredValue = 3.4028235e38f;
    s.readings = {r};
    const std::string text = Exposition(s);
    const char* present[] = {
        "rk50_measured_value{station=\"1\",circuit=\"1\"} 120.4\n",
        "rk50_setpoint_value{station=\"1\",circuit=\"1\"} 0.1\n",
        "rk50_measured_value{station=\"1\",circuit=\"2\"} NaN\n",
        "rk50_measured_value{station=\"1\",circuit=\"3\"} -Inf\n",
        "rk50_measured_value{station=\"1\",circuit=\"4\"} 3.4028235e+38\n",
    };
    for (const char* line : present)
        EXPECT_NE(text.find(line), std::string::npos) << line;
}

TEST(ExporterExposition, TheExporterShowsItsVersionRoundsAndProcessUnderTheUsualNames) {
    Snapshot s = OpenLine();
    s.version = "1.2.3.4";
    s.rounds = 17;
    s.lastRoundSeconds = 0.25;
    // Only cpu seconds, resident bytes, open and max fds and start time are checked below. The
    // 8192 is not looked for.
    s.process = ProcessFigures{1.5, 4096, 8192, 7, 1024, 1765000000.5};
    const std::string text = Exposition(s);
    const char* present[] = {
        "rk50_exporter_build_info{version=\"1.2.3.4\"} 1\n",
        "rk50_exporter_rounds_total 17\n",
        "rk50_exporter_round_duration_seconds 0.25\n",
        "# TYPE process_cpu_seconds_total counter\n",
        "process_cpu_seconds_total 1.5\n",
        "process_resident_memory_bytes 4096\n",
        "process_open_fds 7\n",
        "process_max_fds 1024\n",
        "process_start_time_seconds 1765000000.5\n",
    };
    for (const char* line : present)
        EXPECT_NE(text.find(line), std::string::npos) << line;
    // A Snapshot with no process figures must leave out every process_ series.
    EXPECT_EQ(Exposition(OpenLine()).find("process_"), std::string::npos);
}

TEST(ExporterProcess, TheStatLineIsReadFromBehindTheCommandNameAndNothingElseIsTaken) {
    // pid (comm) state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt utime
    // stime cutime cstime priority nice threads itrealvalue starttime vsize rss ...
    const std::string tail = " S 1 1 1 0 -1 4194560 100 0 0 0 250 50 0 0 20 0 3 0 12345 "
                             "104857600 2560 18446744073709551615";
    // The command name contains spaces and parentheses, so fields are counted from its last ')'.
    // utime 250 plus stime 50 gives 300 ticks, vsize 104857600 gives virtualBytes and rss 2560
    // gives residentPages.
    const auto f = ParseProcStat("42 (rk50 (x) y)" + tail);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->cpuTicks, 300u);
    EXPECT_EQ(f->virtualBytes, 104857600u);
    EXPECT_EQ(f->residentPages, 2560u);
    // Rejected lines are an empty one, one without parentheses, one with "x" in the utime field,
    // and one that ends before utime.
    const char* bad[] = {"", "42 rk50 S 1", "42 (rk50) S 1 1 1 0 -1 4194560 100 0 0 0 x 50",
                         "42 (rk50) S 1 1 1"};
    for (const char* line : bad)
        EXPECT_FALSE(ParseProcStat(line)) << line;
    // Reads the test process itself. At least three open descriptors are expected, since the
    // standard streams are normally open.
    const auto self = ReadProcessFigures(1.0);
    ASSERT_TRUE(self);
    EXPECT_GT(self->residentBytes, 0);
    EXPECT_GE(self->openFds, 3);
}

} // namespace
} // namespace rk50::exporter
