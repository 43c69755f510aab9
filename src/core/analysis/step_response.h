#pragma once
// The figures of a setpoint step and what they say of the process: rise, overshoot, settling,
// error and IAE of a captured response; a first-order-plus-dead-time model fitted to the output
// and the measured value together; and the PID that a published rule derives from that model.
// Pure functions of the samples, shared by rk50-cli's step and analyze and the response window.
#include <cstddef>
#include <optional>
#include <span>

namespace rk50 {

// One sample of a circuit: seconds since the capture began, measured value, setpoint, output %.
struct ResponseSample {
    double t = 0;
    double measured = 0;
    double setpoint = 0;
    double output = 0;
};

struct StepFigures {
    double stepTime = 0; // when the setpoint changed (the first sample, if it never did)
    double initial = 0;  // the measured value at the step
    double target = 0;   // the new setpoint
    double stepSize = 0; // target - initial
    double bandPercent = 2;
    std::optional<double> riseTime;     // 10 % to 90 % of the step, seconds
    double overshootPercent = 0;        // of the step
    std::optional<double> settlingTime; // from the step until it stays in the band
    double steadyStateError = 0;        // target - the mean of the last tenth of the capture
    double iae = 0; // integral of |target - measured| from the step, unit-seconds
    // For a response that oscillates: the time between two peaks on the same side and the ratio
    // of the second such peak to the first.
    std::optional<double> period;
    std::optional<double> decayRatio;
};

// Needs at least two samples after the step and a step that is not zero; nullopt otherwise.
std::optional<StepFigures> AnalyseStep(std::span<const ResponseSample> samples,
                                       double bandPercent = 2.0);

// y(t) - y0 = gain * (u(t - deadTime) - u0) through a first-order lag of `timeConstant`.
struct ProcessModel {
    double gain = 0;         // measured units per % of output
    double timeConstant = 0; // seconds
    double deadTime = 0;     // seconds
    double fit = 0;          // 1 - residual / variance of the measured value (1: exact)
};

// Fits the model to how the measured value followed the output over the whole capture, from a
// start taken as settled. Needs the output to have moved; nullopt otherwise.
std::optional<ProcessModel> IdentifyProcess(std::span<const ResponseSample> samples);

// A PID in the ideal form: output % = gain * (e + 1/integralTime * ∫e dt + derivativeTime * de/dt).
struct PidTuning {
    double gain = 0;
    double integralTime = 0;
    double derivativeTime = 0;
    double closedLoopTime = 0; // the rule's tau_c
};

// The mean time between two samples of a capture (1 s for fewer than two samples).
double SampleInterval(std::span<const ResponseSample> samples);

// Skogestad's SIMC rule for a first-order process with dead time, tau_c = dead time (or one sample
// interval, when the dead time is shorter): tight control without much overshoot.
PidTuning SimcTuning(const ProcessModel& model, double sampleInterval);

} // namespace rk50
