#include "analysis/capture_file.h"
#include "analysis/step_response.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

using namespace rk50;

namespace {

// A unit step of a second-order system with damping zeta and natural frequency 1 rad/s, at
// time t after the step.
double SecondOrder(double zeta, double t) {
    const double wd = std::sqrt(1 - zeta * zeta);
    const double phi = std::acos(zeta);
    return 1 - std::exp(-zeta * t) / wd * std::sin(wd * t + phi);
}

// From 20 to 30 at t = 5 s: 100 samples of 20 before, then 20 + 10 * response.
std::vector<ResponseSample> SecondOrderCapture(double zeta, double dt, double length) {
    std::vector<ResponseSample> s;
    for (double t = 0; t < 5 - 1e-9; t += dt)
        s.push_back({t, 20, 20, 0});
    for (double t = 5; t <= 5 + length; t += dt)
        s.push_back({t, 20 + 10 * SecondOrder(zeta, t - 5), 30, 50});
    return s;
}

} // namespace

TEST(StepFigures, AnUnderdampedSecondOrderResponseGivesItsKnownFigures) {
    const double zeta = 0.3;
    const auto samples = SecondOrderCapture(zeta, 0.05, 40);
    const auto f = AnalyseStep(samples);
    ASSERT_TRUE(f);

    // The textbook values: overshoot exp(-pi zeta / sqrt(1 - zeta^2)), the decay ratio its
    // square, the period of the damped oscillation 2 pi / wd.
    const double wd = std::sqrt(1 - zeta * zeta);
    const double overshoot = std::exp(-std::numbers::pi * zeta / wd);
    EXPECT_NEAR(f->overshootPercent, overshoot * 100, 0.1);
    ASSERT_TRUE(f->decayRatio);
    EXPECT_NEAR(*f->decayRatio, overshoot * overshoot, 0.01);
    ASSERT_TRUE(f->period);
    EXPECT_NEAR(*f->period, 2 * std::numbers::pi / wd, 0.1); // two samples

    // Rise time, settling time and IAE from the formula on a fine grid.
    double t10 = -1, t90 = -1, lastOut = 0, iae = 0;
    for (double t = 0; t <= 40; t += 1e-4) {
        const double y = SecondOrder(zeta, t);
        if (t10 < 0 && y >= 0.1)
            t10 = t;
        if (t90 < 0 && y >= 0.9)
            t90 = t;
        if (std::abs(y - 1) > 0.02)
            lastOut = t;
        iae += std::abs(1 - y) * 10 * 1e-4;
    }
    ASSERT_TRUE(f->riseTime);
    EXPECT_NEAR(*f->riseTime, t90 - t10, 0.01);
    ASSERT_TRUE(f->settlingTime);
    EXPECT_NEAR(*f->settlingTime, lastOut, 0.05);
    EXPECT_NEAR(f->iae, iae, 0.01 * iae);
    EXPECT_NEAR(f->steadyStateError, 0, 0.01);
    EXPECT_DOUBLE_EQ(f->stepTime, 5);
    EXPECT_DOUBLE_EQ(f->stepSize, 10);
}

TEST(StepFigures, AResponseThatNeverReachesTheBandHasNoSettlingTimeAndKeepsItsError) {
    // First order towards 28 instead of 30: 2 units short.
    std::vector<ResponseSample> s{{0, 20, 20, 0}};
    for (double t = 1; t <= 100; t += 1)
        s.push_back({t, 20 + 8 * (1 - std::exp(-t / 10)), 30, 40});
    const auto f = AnalyseStep(s);
    ASSERT_TRUE(f);
    EXPECT_FALSE(f->settlingTime);
    EXPECT_NEAR(f->steadyStateError, 2, 0.01);
    EXPECT_EQ(f->overshootPercent, 0);
    EXPECT_FALSE(f->period);
}

TEST(StepFigures, CapturesThatHoldNoStepGiveNoFigures) {
    const std::vector<std::vector<ResponseSample>> cases{
        {},
        {{0, 20, 20, 0}},
        {{0, 20, 20, 0}, {1, 20, 20, 0}, {2, 20, 20, 0}}, // already at the setpoint
        {{0, 20, 20, 0}, {1, 20, 30, 0}, {1, 21, 30, 0}}, // time stands still
        {{0, 20, 20, 0}, {1, NAN, 30, 0}, {2, 21, 30, 0}},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(AnalyseStep(c));
}

TEST(ProcessIdentification, AFirstOrderProcessWithDeadTimeAndNoiseIsFoundAgain) {
    // Open loop: the output steps from 20 % to 70 % at t = 10 s; K 0.4 unit/%, tau 30 s,
    // dead time 5 s, noise of 0.05 units, sampled every second.
    const double k = 0.4, tau = 30, dead = 5;
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0, 0.05);
    std::vector<ResponseSample> s;
    for (int i = 0; i <= 200; ++i) {
        const double t = i;
        const double since = t - 10 - dead;
        const double y = 25 + (since > 0 ? k * 50 * (1 - std::exp(-since / tau)) : 0);
        s.push_back({t, y + noise(rng), 40, t < 10 ? 20.0 : 70.0});
    }
    const auto m = IdentifyProcess(s);
    ASSERT_TRUE(m);
    EXPECT_NEAR(m->gain, k, 0.02 * k);
    EXPECT_NEAR(m->timeConstant, tau, 0.05 * tau);
    EXPECT_NEAR(m->deadTime, dead, 1.0); // one sample
    EXPECT_GT(m->fit, 0.99);
}

TEST(ProcessIdentification, AnOutputThatNeverMovedIdentifiesNothing) {
    std::vector<ResponseSample> s;
    for (int i = 0; i < 50; ++i)
        s.push_back({double(i), 20 + 0.1 * i, 30, 100});
    EXPECT_FALSE(IdentifyProcess(s));
}

TEST(SimcTuning, FollowsTheRuleForTightControl) {
    // K 0.5 per %, tau 120 s, dead time 10 s: tau_c = 10 s, gain 120 / (0.5 * 20) = 12 % per
    // unit, integral time min(120, 4 * 20) = 80 s, no derivative.
    const PidTuning p = SimcTuning({0.5, 120, 10, 1}, 1);
    EXPECT_DOUBLE_EQ(p.closedLoopTime, 10);
    EXPECT_DOUBLE_EQ(p.gain, 12);
    EXPECT_DOUBLE_EQ(p.integralTime, 80);
    EXPECT_DOUBLE_EQ(p.derivativeTime, 0);
    // No dead time to speak of: tau_c is one sample interval; a slow process keeps its tau.
    const PidTuning q = SimcTuning({2, 10, 0, 1}, 0.5);
    EXPECT_DOUBLE_EQ(q.closedLoopTime, 0.5);
    EXPECT_DOUBLE_EQ(q.gain, 10.0);
    EXPECT_DOUBLE_EQ(q.integralTime, 2);
}

TEST(CaptureFile, ACaptureReadsBackAsWritten) {
    Capture c;
    c.header = {{"station", "5"}, {"circuit", "1"}, {"control_type", "PIDI"}};
    c.samples = {{0, 20.25, 20, 12}, {0.2, 20.5, 30, 100}, {0.4, 21.125, 30, 100}};
    Capture back;
    std::string error;
    ASSERT_TRUE(ReadCaptureCsv(WriteCaptureCsv(c), back, error)) << error;
    EXPECT_EQ(back.header, c.header);
    ASSERT_EQ(back.samples.size(), 3u);
    EXPECT_DOUBLE_EQ(back.samples[2].t, 0.4);
    EXPECT_DOUBLE_EQ(back.samples[2].measured, 21.125);
    EXPECT_DOUBLE_EQ(back.samples[1].output, 100);
}

TEST(CaptureFile, DamagedFilesAreRefusedWithTheLine) {
    const struct {
        const char* text;
        const char* says;
    } cases[] = {
        {"station,5\n", "chybí záhlaví"},
        {"time_s,measured,setpoint,output_pct\n0,1,2\n", "řádek 2: očekávány čtyři hodnoty"},
        {"time_s,measured,setpoint,output_pct\n0,1,2,3,4\n", "řádek 2: očekávány čtyři hodnoty"},
        {"time_s,measured,setpoint,output_pct\n0,x,2,3\n", "řádek 2: hodnota není číslo"},
        {"time_s,measured,setpoint,output_pct\n0,nan,2,3\n", "řádek 2: hodnota není číslo"},
        {"time_s,measured,setpoint,output_pct\r\n1,1,2,3\r\n1,1,2,3\r\n", "řádek 3: čas neroste"},
        {"a table without commas\n", "řádek 1: očekáváno"},
    };
    for (const auto& c : cases) {
        Capture out;
        std::string error;
        EXPECT_FALSE(ReadCaptureCsv(c.text, out, error)) << c.text;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
}
