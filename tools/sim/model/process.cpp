/*
 * Simulates one regulator circuit second by second. step senses the process, runs the controller
 * chosen by the circuit's control type, turns its output into actuator power, delays that power
 * through a dead-time queue and moves the temperature one first-order lag step. It then stores
 * what the measured-values reply shows. All noise comes from one seeded generator, so the same
 * seed and the same sequence of calls repeat exactly. reset clears the carried state,
 * setTemperature only re-primes the filter, and hold pins both the sensor and the process to one
 * value.
 */
#include "model/process.h"

#include <algorithm>
#include <cmath>

namespace vexa04 {

namespace {

// Settings come from the PC and may be anything; the loop uses a sane stand-in instead.
double Finite(float v, double fallback) {
    // NaN and infinities give `fallback`; a finite float is widened unchanged.
    return std::isfinite(v) ? static_cast<double>(v) : fallback;
}

double Clamp(double v, double lo, double hi) {
    return std::min(std::max(v, lo), hi);
}

double RoundTo(double v, int decimals) {
    const double scale = decimals <= 0 ? 1.0 : (decimals == 1 ? 10.0 : 100.0);
    return std::round(v * scale) / scale;
}

} // namespace

// OR-ing in 1 makes the seed odd, so seeds 0 and 1 give the same noise stream.
ProcessLoop::ProcessLoop(Plant plant, std::uint32_t seed) : plant_(plant), rng_(seed | 1u) {
    reset(plant.ambient);
}

// Clears every piece of controller and actuator state and empties the dead-time queue, so the next
// step starts as if freshly switched on at `temperature`. held_ is left as it is.
void ProcessLoop::reset(double temperature) {
    temperature_ = temperature;
    filtered_ = temperature;
    filterPrimed_ = false;
    relay_ = false;
    servo_ = 0;
    integralSum_ = 0;
    pidPrimed_ = false;
    pidOutput_ = 0;
    secondsSincePid_ = 0;
    delayed_.clear();
    reading_ = {};
    reading_.measuredValue = static_cast<float>(temperature);
}

// Keeps controller, actuator and dead-time state, but lets the filter re-prime on the next sample.
// This way the reading jumps to the new temperature instead of creeping towards it.
void ProcessLoop::setTemperature(double temperature) {
    temperature_ = temperature;
    filtered_ = temperature;
    filterPrimed_ = false;
}

void ProcessLoop::hold(double value) {
    held_ = true;
    heldValue_ = value;
    temperature_ = value;
    reading_.measuredValue = static_cast<float>(value);
}

// Linear congruential step modulo 2^32. The top 24 bits divided by 2^24 give a value in [0, 1).
double ProcessLoop::nextUniform() {
    rng_ = rng_ * 1664525u + 1013904223u;
    return static_cast<double>(rng_ >> 8) / static_cast<double>(1u << 24);
}

double ProcessLoop::nextNoise() {
    if (!plant_.noise) // a small deterministic sensor noise of about ±0.03 degrees
        return (nextUniform() - 0.5) * 0.06;
    // A set noise of zero, a negative one or NaN gives no noise at all.
    if (!(*plant_.noise > 0))
        return 0;
    // Normal, by Box and Muller, from the same deterministic generator.
    const double u1 = std::max(nextUniform(), 1e-12);
    // u1 is floored at 1e-12 above, so log never sees 0 and the result stays finite.
    const double u2 = nextUniform();
    return *plant_.noise * std::sqrt(-2 * std::log(u1)) * std::cos(6.283185307179586 * u2);
}

double ProcessLoop::sense(const CircuitParams& p) {
    double v = temperature_ + nextNoise();
    const double start = Finite(p.rangeStart, 0);
    const double end = Finite(p.rangeEnd, 0);
    // With the default range of 0..0 there is no clamping. The shift below is added after
    // clamping, so it can move the value past the range ends.
    if (end > start) // the sensor saturates at the ends of its range
        v = Clamp(v, start, end);
    v += Finite(p.rangeShift, 0);
    // The first sample after priming is taken as is, so the filter does not start from a stale
    // value.
    if (!filterPrimed_) {
        filtered_ = v;
        filterPrimed_ = true;
    }
    // First-order filter that moves 1/(filter+1) of the way each call. Filter 0 follows the input
    // exactly; with filter 3, filtered 100 and input 104, the result is 101.
    filtered_ += (v - filtered_) / static_cast<double>(filter_ + 1);
    return filtered_;
}

void ProcessLoop::step(const CircuitParams& p, double setpoint, std::int64_t second, int filter) {
    // Input filter values outside 0..15 are clamped, not rejected.
    filter_ = std::clamp(filter, 0, 15);
    const double measured = held_ ? heldValue_ : sense(p);
    const bool cooling = p.heatCool == 1;
    // Positive error means more power is needed, for heating and for cooling alike.
    const double error = cooling ? measured - setpoint : setpoint - measured;
    const bool running = p.run != 0;

    // Non-positive period or servo time fall back to 10 s and 60 s. servoRate is the valve travel
    // in percent per second: 100 / 60 ≈ 1.67.
    const std::int64_t period = p.period > 0 ? p.period : 10;
    const double servoRate = 100.0 / (p.servoTime > 0 ? p.servoTime : 60);
    const bool threePoint = p.controlType == kPro3 || p.controlType == kPid3;

    double demand = 0; // controller output, percent
    switch (p.controlType) {
    case kProi:
    case kPro3:
        // Example: power shift 25, gain 8 and error 5 give 65 %.
        demand = Finite(p.powerShift, 0) + Finite(p.gainProi, 0) * error;
        break;
    case kPidi:
    case kPid3: {
        const double ts = std::max(1.0, Finite(p.sampling, 1));
        // The PID runs on the first step and then once every round(ts) steps; in between, demand
        // holds the last output. With ts 3, the counter reaches 3 on every third second.
        if (++secondsSincePid_ >= static_cast<std::int64_t>(std::lround(ts)) || !pidPrimed_) {
            secondsSincePid_ = 0;
            const double gain = Finite(p.gainPid, 0);
            const double ti = Finite(p.integral, 0);
            const double td = std::max(0.0, Finite(p.derivative, 0));
            // Derivative on the measurement, so a setpoint change gives no kick.
            const double slope = pidPrimed_ ? (measured - lastMeasured_) / ts : 0;
            // When heating, a rising measurement lowers the output; when cooling, it raises it.
            const double dTerm = (cooling ? slope : -slope) * td;
            const double newSum = integralSum_ + error * ts;
            const double iTerm = ti > 0 ? newSum / ti : 0;
            // Example: gain 6, error 10, sum 10 and Ti 200, with no slope, gives 6 × (10 + 0.05) =
            // 60.3 %.
            const double out = gain * (error + iTerm + dTerm);
            // Stop integrating while the output is saturated in the same direction.
            if (!((out > 100 && error > 0) || (out < 0 && error < 0)))
                integralSum_ = newSum;
            pidOutput_ = out;
            lastMeasured_ = measured;
            pidPrimed_ = true;
        }
        demand = pidOutput_;
        break;
    }
    default: { // on/off with hysteresis
        const double h = std::abs(Finite(p.hysteresis, 0));
        // Inside the band ±h/2 the relay keeps its last state. For example, with h 2, an error of
        // 1.5 switches on and an error of −0.5 changes nothing.
        if (error > h / 2)
            relay_ = true;
        else if (error < -h / 2)
            relay_ = false;
        demand = relay_ ? 100 : 0;
        break;
    }
    }
    // A stopped circuit and a non-finite result both give zero demand.
    demand = running ? Clamp(std::isfinite(demand) ? demand : 0, 0, 100) : 0;

    double power = 0;
    if (threePoint) {
        // A motorised valve: the relay opens it at the servo's speed towards the demand.
        const double before = servo_;
        // The valve moves towards demand by at most servoRate per second. relay_ is on only in a
        // second when the valve opened further.
        servo_ = servo_ < demand ? std::min(demand, servo_ + servoRate)
                                 : std::max(demand, servo_ - servoRate);
        relay_ = servo_ > before;
        power = servo_;
        reading_.outputPercent = static_cast<std::uint8_t>(std::lround(servo_));
    } else if (p.controlType == kProi || p.controlType == kPidi) {
        // Time-proportioned relay: on for `demand` percent of every period.
        const auto phase = static_cast<double>(second % period);
        // Example: period 20 and demand 65 give a relay that is on while second % 20 < 13. The
        // reply shows the demand, not the on/off state.
        relay_ = running && phase < demand * static_cast<double>(period) / 100.0;
        power = relay_ ? 100 : 0;
        reading_.outputPercent = static_cast<std::uint8_t>(std::lround(demand));
    } else {
        // On/off and any unlisted control type end up here, switching full power.
        relay_ = running && relay_;
        power = relay_ ? 100 : 0;
        reading_.outputPercent = static_cast<std::uint8_t>(power);
    }

    if (plant_.dead > 0) {
        delayed_.push_back(power);
        // The queue fills to `dead` entries with zero power delivered. After that, each push
        // releases the power from `dead` seconds earlier; with dead 3, the power of second 0
        // arrives at second 3.
        if (delayed_.size() <= static_cast<std::size_t>(plant_.dead))
            power = 0; // nothing has arrived yet
        else {
            power = delayed_.front();
            delayed_.pop_front();
        }
    }
    const double target = cooling ? plant_.ambient - plant_.gain * power / 100
                                  : plant_.ambient + plant_.gain * power / 100;
    // Lag of 1/tau per second. Example: tau 400, 20 degrees, target 420, full heat gives +1.0
    // degree. A tau below 1 jumps straight to the target.
    temperature_ += (target - temperature_) / std::max(1.0, plant_.tau);
    temperature_ = held_ ? heldValue_ : Clamp(temperature_, -200, 2000);

    // Decimal-point settings above 2 display one decimal.
    const int decimals = p.decimalPoint <= 2 ? p.decimalPoint : 1;
    reading_.measuredValue = static_cast<float>(RoundTo(measured, decimals));
    reading_.setpoint = static_cast<float>(setpoint);
    reading_.relayOn = relay_ ? 1 : 0;
    // Bit 2 is set while running. Alarm bits are set only for finite limits and compare the
    // unrounded measurement.
    std::uint8_t status = running ? 4 : 0;
    if (std::isfinite(p.alarmLow) && measured < static_cast<double>(p.alarmLow))
        status |= 1;
    if (std::isfinite(p.alarmHigh) && measured > static_cast<double>(p.alarmHigh))
        status |= 2;
    reading_.status = status;
}

} // namespace vexa04
