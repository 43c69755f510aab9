#pragma once
// A setpoint step on one circuit, captured: the setpoint and the controller's settings read
// first, the new setpoint written as the program table writes it (the active program's SETP
// value, or the plain setpoint of a regulator without programs), the measurements sampled at a
// fixed rate until the response has settled or the time is up, and the old setpoint put back
// unless asked to keep the new one. rk50-cli's step and the response window run it; the
// figures come from the analysis room.
#include "analysis/capture_file.h"
#include "buslink/clock.h"
#include "buslink/link.h"
#include "regulator/transfer_stop.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace rk50 {

struct StepTestSettings {
    int circuit = 0; // 0..3
    float target = 0;
    double maxSeconds = 600;
    double intervalSeconds = 1;
    double bandPercent = 2; // of the step, around the new setpoint
    int samplesBefore = 10; // taken before the step, for where it started
    bool keepNewSetpoint = false;
};

// What the controller was set to before the step; empty where it could not be read.
struct ControllerSettings {
    std::optional<std::uint8_t> controlType; // 0 ONOF .. 4 PID3
    std::optional<float> gain;               // "_PB_" of the control type in use
    std::optional<float> integral;           // "INT_"
    std::optional<float> derivative;         // "DER_"
    std::optional<float> sampling;           // "TPID"
};

enum class StepOutcome {
    Settled,    // the response stayed in the band for a while
    TimeUp,     // the time limit came first
    Stopped,    // a stop was asked for
    DeviceGone, // the port failed: nothing more reached the regulator
    NotStarted, // the setpoint could not be read or written: nothing was changed
};

struct StepTestResult {
    StepOutcome outcome = StepOutcome::NotStarted;
    std::string problem; // why it did not start, in Czech
    float oldSetpoint = 0;
    ControllerSettings controller;
    Capture capture;
    int failedReads = 0;
    bool restored = false; // the old setpoint written back (when it had to be)
};

// The control types' names as the editor lists them.
const char* ControlTypeName(std::uint8_t type);

// Runs the step on the station `link` addresses. `onSample` sees each sample as it comes.
StepTestResult RunStepTest(Link& link, Clock& clock, const StepTestSettings& settings,
                           const StopRequest& stop,
                           const std::function<void(const ResponseSample&)>& onSample = {});

} // namespace rk50
