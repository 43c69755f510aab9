/*
 * Runs a setpoint step on one circuit and records how the measured value responds. RunStepTest
 * identifies the regulator, works out where the setpoint lives (a program table cell from firmware
 * variant 2 on, the plain setpoint variable before that), and reads the old setpoint and the
 * controller settings. It then samples the measurements at a fixed interval, writing the new
 * setpoint once the samples before the step are taken, until Settled holds, the time is up, a stop
 * is asked for or the device is gone. Afterwards it writes the old setpoint back and fills the
 * capture header. ReadSetpoint and WriteSetpoint share one SetpointPlace, so the write goes to the
 * cell that was read.
 */
#include "regulator/step_test.h"

#include "buslink/frame.h"
#include "buslink/services.h"

#include <algorithm>
#include <cmath>

namespace rk50 {

namespace {

constexpr std::uint8_t kSetpointVar = 3;
constexpr std::uint8_t kControlTypeVar = 12;
constexpr std::uint8_t kGainProiVar = 16;
constexpr std::uint8_t kGainPidVar = 18;
constexpr std::uint8_t kSamplingVar = 21;
constexpr std::uint8_t kIntegralVar = 22;
constexpr std::uint8_t kDerivativeVar = 23;
constexpr std::uint8_t kProfileVar = 25;
constexpr std::uint8_t kProgramVar = 26;

// Empty when the dword read fails; otherwise the 32 bits are taken as a float.
std::optional<float> ReadFloat(Link& link, std::uint8_t variable, std::uint8_t circuit) {
    std::uint32_t bits = 0;
    if (!ReadDword(link, variable, circuit, bits))
        return std::nullopt;
    return FloatFromBits(bits);
}

// Where the circuit's setpoint lives: the active program's SETP cell, or the plain setpoint.
struct SetpointPlace {
    // True when the setpoint is a cell of the program table, chosen by `program`, rather than the
    // plain variable.
    bool indexed = false;
    std::uint8_t program = 0;
};

// `value` is assigned even when the read fails. A value read but not finite, such as NaN or
// infinity, also counts as a failed read.
bool ReadSetpoint(Link& link, std::uint8_t c, const SetpointPlace& at, float& value) {
    std::uint32_t bits = 0;
    const bool ok = at.indexed ? ReadIndexedDword(link, kSetpointVar, c, 0, at.program, bits)
                               : ReadDword(link, kSetpointVar, c, bits);
    value = FloatFromBits(bits);
    return ok && std::isfinite(value);
}

bool WriteSetpoint(Link& link, std::uint8_t c, const SetpointPlace& at, float value) {
    return at.indexed
               ? WriteIndexedDword(link, kSetpointVar, c, 0, at.program, BitsFromFloat(value))
               : WriteDword(link, kSetpointVar, c, BitsFromFloat(value));
}

// Settled: every sample of the last stretch inside the band, the stretch being ten samples or a
// fifth of the time since the step, whichever is longer.
bool Settled(const std::vector<ResponseSample>& s, double stepAt, double target, double band) {
    if (s.empty())
        return false;
    const double now = s.back().t;
    // Example: step at 10 s, last sample at 60 s, so hold = 10 s. At least ten samples back from
    // the newest must lie in the band, reaching a sample taken at 50 s or earlier. Any sample
    // outside the band on the way gives false. Reaching samples taken before the step ends the
    // walk with false.
    const double hold = std::max(0.2 * (now - stepAt), 0.0);
    std::size_t inside = 0;
    for (auto it = s.rbegin(); it != s.rend() && it->t >= stepAt; ++it) {
        if (std::abs(it->measured - target) > band)
            return false;
        ++inside;
        if (inside >= 10 && now - it->t >= hold)
            return true;
    }
    return false;
}

} // namespace

const char* ControlTypeName(std::uint8_t type) {
    static const char* const kNames[] = {"ONOF", "PROI", "PRO3", "PIDI", "PID3"};
    // Types 0..4 index the table; any other value gives "?".
    return type < 5 ? kNames[type] : "?";
}

StepTestResult RunStepTest(Link& link, Clock& clock, const StepTestSettings& settings,
                           const StopRequest& stop,
                           const std::function<void(const ResponseSample&)>& onSample) {
    StepTestResult r;
    const auto c = static_cast<std::uint8_t>(settings.circuit);
    // Nothing changed yet: why not, the device gone named as such wherever it happened.
    auto fail = [&](const char* why) {
        // When the device is gone, `why` is not used, which is why the call further down can pass
        // an empty text.
        const bool gone = DeviceGone(link);
        r.outcome = gone ? StepOutcome::DeviceGone : StepOutcome::NotStarted;
        r.problem = gone ? "přístroj odpojen" : why;
        return r;
    };

    SetpointPlace at;
    if (!ReadIdentification(link))
        return fail("regulátor se neidentifikoval");
    // From variant 2 on, the step is run only on a circuit whose profile is 0 and whose program
    // number is 0..4. Then the setpoint is that program's cell.
    if (FirmwareVariant(link.ident) >= 2) {
        std::uint8_t profile = 0;
        if (!ReadByte(link, kProfileVar, c, profile) || !ReadByte(link, kProgramVar, c, at.program))
            return fail("nelze přečíst průběh okruhu");
        if (profile != 0)
            return fail("okruh neběží podle pevné žádané hodnoty (průběh SETP)");
        if (at.program > 4)
            return fail("regulátor hlásí neplatné číslo programu");
        at.indexed = true;
    }
    if (!ReadSetpoint(link, c, at, r.oldSetpoint))
        return fail("nelze přečíst žádanou hodnotu");

    std::uint8_t type = 0;
    if (ReadByte(link, kControlTypeVar, c, type))
        r.controller.controlType = type;
    // Types 1 and 2 (PROI, PRO3) keep their gain in a separate variable. If the type read fails,
    // `type` stays 0 and the PID gain is read.
    const bool proportional = type == 1 || type == 2;
    r.controller.gain = ReadFloat(link, proportional ? kGainProiVar : kGainPidVar, c);
    r.controller.integral = ReadFloat(link, kIntegralVar, c);
    r.controller.derivative = ReadFloat(link, kDerivativeVar, c);
    r.controller.sampling = ReadFloat(link, kSamplingVar, c);
    // Each settings read may fail on its own and is left empty. Only a gone device ends the test
    // here.
    if (DeviceGone(link))
        return fail("");

    std::vector<ResponseSample>& samples = r.capture.samples;
    const std::int64_t startUs = clock.nowUs();
    const auto intervalUs = static_cast<std::int64_t>(settings.intervalSeconds * 1e6);
    const auto maxUs = static_cast<std::int64_t>(settings.maxSeconds * 1e6);
    std::int64_t next = startUs;
    std::int64_t stepUs = -1;
    double stepAt = 0;
    // Example: old setpoint 50, target 60, 2 % gives a band of 0.2 around 60. A zero step gives a
    // zero band.
    const double band = std::abs(settings.target - r.oldSetpoint) * settings.bandPercent / 100.0;
    int taken = 0;
    // Stays TimeUp unless a stop, a gone device or settling changes it.
    r.outcome = StepOutcome::TimeUp;
    for (;;) {
        if (const TransferStop s = CheckStop(link, stop); s != TransferStop::None) {
            r.outcome =
                s == TransferStop::DeviceGone ? StepOutcome::DeviceGone : StepOutcome::Stopped;
            break;
        }
        const std::int64_t now = clock.nowUs();
        if (next > now)
            clock.sleepUs(next - now);
        // `taken` counts rounds, failed reads included. With samplesBefore = 10, the write comes
        // at the start of the eleventh round, just before that round's sample.
        if (stepUs < 0 && taken >= settings.samplesBefore) {
            if (!WriteSetpoint(link, c, at, settings.target))
                return fail("regulátor nepřijal novou žádanou hodnotu");
            stepUs = clock.nowUs();
            stepAt = static_cast<double>(stepUs - startUs) / 1e6;
        }
        // Taken before the read, so t marks when the request went out. It is seconds since
        // startUs.
        const std::int64_t sampledUs = clock.nowUs();
        if (ReadMeasurements(link)) {
            // The snapshot's entries are the circuits in order.
            const CircuitMeasurement& m = link.snapshot[c];
            const ResponseSample sample{static_cast<double>(sampledUs - startUs) / 1e6,
                                        m.measuredValue, m.setpoint,
                                        static_cast<double>(m.outputPercent)};
            // Samples that are not finite or not strictly later are dropped without counting as
            // failed reads.
            if (std::isfinite(sample.measured) && std::isfinite(sample.setpoint) &&
                (samples.empty() || sample.t > samples.back().t)) {
                samples.push_back(sample);
                if (onSample)
                    onSample(sample);
            }
        } else {
            ++r.failedReads;
        }
        ++taken;
        if (stepUs >= 0 && Settled(samples, stepAt, settings.target, band)) {
            r.outcome = StepOutcome::Settled;
            break;
        }
        // The limit runs from the step, not from the start, so the samples before the step add to
        // the total time.
        if (stepUs >= 0 && clock.nowUs() - stepUs >= maxUs)
            break;
        // A late sample does not make the next ones late.
        next += intervalUs;
        // Example: interval 1 s, next at 5 s, and a slow read leaves now at 8.5 s. next goes 6, 7,
        // then 8, which is no longer at or below 7.5. So one sample comes at once and the
        // following one at 9 s.
        while (next <= clock.nowUs() - intervalUs)
            next += intervalUs;
    }

    // A stopped test is put back too. A gone device is not written to.
    if (stepUs >= 0 && !settings.keepNewSetpoint && r.outcome != StepOutcome::DeviceGone)
        r.restored = WriteSetpoint(link, c, at, r.oldSetpoint);

    auto& h = r.capture.header;
    // The header records the station the link addresses and the circuit counted from 1.
    h.emplace_back("station", std::to_string(GetDestinationAddress(link)));
    h.emplace_back("circuit", std::to_string(settings.circuit + 1));
    h.emplace_back("control_type",
                   r.controller.controlType ? ControlTypeName(*r.controller.controlType) : "?");
    // Settings that could not be read appear as "?".
    auto put = [&](const char* key, const std::optional<float>& v) {
        h.emplace_back(key, v ? FormatFigure(*v, 7) : std::string("?"));
    };
    put("_PB_", r.controller.gain);
    put("INT_", r.controller.integral);
    put("DER_", r.controller.derivative);
    put("TPID", r.controller.sampling);
    h.emplace_back("setpoint_before", FormatFigure(r.oldSetpoint, 7));
    h.emplace_back("setpoint_step", FormatFigure(settings.target, 7));
    return r;
}

} // namespace rk50
