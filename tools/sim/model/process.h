#pragma once
// The settings of one control circuit and the heated (or cooled) process it drives.
#include <array>
#include <cstdint>
#include <deque>
#include <optional>

namespace vexa04 {

// Control types of variable 12, in the order of the regulator's list.
enum ControlType : std::uint8_t { kOnOff = 0, kProi = 1, kPro3 = 2, kPidi = 3, kPid3 = 4 };
// Profile types of variable 25.
enum ProfileType : std::uint8_t { kSetp = 0, kRamp = 1, kJump = 2, kEtrm = 3 };

constexpr int kPrograms = 5;
constexpr int kSegments = 20;   // RAMP and JUMP cells
constexpr int kCurvePoints = 5; // ETRM cells

// Every per-circuit device variable, by variable number.
struct CircuitParams {
    std::array<float, kPrograms> programSetpoint{}; // 3 (plain: active program)
    float alarmLow = 0;                             // 4
    float alarmHigh = 0;                            // 5
    std::uint8_t sensorType = 1;                    // 6
    float rangeShift = 0;                           // 7
    float rangeStart = 0;                           // 8
    float rangeEnd = 0;                             // 9
    std::uint8_t decimalPoint = 1;                  // 10
    std::uint8_t inputAssignment = 0;               // 11
    std::uint8_t controlType = kOnOff;              // 12
    std::int16_t action = 100;                      // 13
    float hysteresis = 1;                           // 14
    std::uint8_t heatCool = 0;                      // 15
    float gainProi = 5;                             // 16
    float powerShift = 20;                          // 17
    float gainPid = 5;                              // 18
    std::int16_t servoTime = 60;                    // 19
    std::int16_t period = 10;                       // 20
    float sampling = 1;                             // 21
    float integral = 200;                           // 22
    float derivative = 10;                          // 23
    std::uint8_t profileType = kSetp;               // 25
    std::uint8_t programNumber = 0;                 // 26
    std::array<std::array<float, kSegments>, kPrograms> rampTemperature{}; // 27
    std::array<std::array<std::int16_t, kSegments>, kPrograms> rampTime{}; // 28
    std::array<std::array<float, kSegments>, kPrograms> jumpTemperature{}; // 29
    std::array<std::array<std::int16_t, kSegments>, kPrograms> jumpTime{}; // 30
    std::array<std::array<float, kCurvePoints>, kPrograms> curveWater{};   // 31
    std::array<std::array<float, kCurvePoints>, kPrograms> curveAir{};     // 32
    std::uint8_t standby = 0;                                              // 33
    std::uint8_t hold = 0;                                                 // 34
    std::uint8_t run = 1;                                                  // 35
    std::uint8_t reserved36 = 0;                                           // 36
    std::uint8_t startMinute = 0;                                          // 37
    std::uint8_t startHour = 6;                                            // 38
    std::uint8_t startDay = 1;                                             // 39
    std::uint8_t hour1 = 6;                                                // 40
    std::uint8_t minute1 = 0;                                              // 41
    std::uint8_t curve1 = 0;                                               // 42
    std::uint8_t hour2 = 22;                                               // 43
    std::uint8_t minute2 = 0;                                              // 44
    std::uint8_t curve2 = 1;                                               // 45
};

// The physical process behind a circuit: a first-order lag towards `ambient` plus (heating)
// or minus (cooling) `gain` degrees at full power, the power reaching it `dead` seconds late.
struct Plant {
    double ambient = 20;
    double gain = 200;
    double tau = 300; // seconds
    int dead = 0;     // whole seconds
    // The measurement noise's standard deviation; unset, a small noise of about ±0.03 degrees.
    std::optional<double> noise;
};

// What the measured-values reply carries for one circuit.
struct CircuitReading {
    float measuredValue = 0;
    float setpoint = 0;
    std::uint8_t outputPercent = 0;
    std::uint8_t relayOn = 0;
    // Record byte 0 (the PC does not interpret it): bit 0 below the low alarm, bit 1 above
    // the high alarm, bit 2 control running.
    std::uint8_t status = 0;
};

// One control loop: controller, actuator and process, stepped once a second.
class ProcessLoop {
public:
    ProcessLoop() = default;
    ProcessLoop(Plant plant, std::uint32_t seed);

    void reset(double temperature);
    void setTemperature(double temperature);
    // Holds the process at `value` for good: the sensor reads it exactly (no noise, range,
    // shift or filter) and the controller keeps acting on it.
    void hold(double value);
    double temperature() const { return temperature_; }

    // One second: reads the sensor, runs the controller of the configured type towards
    // `setpoint`, drives the actuator and lets the process respond. `second` is the station's
    // running second (for the time-proportioning period); `filter` the input filter 0..15.
    void step(const CircuitParams& p, double setpoint, std::int64_t second, int filter);

    CircuitReading reading() const { return reading_; }

private:
    double sense(const CircuitParams& p);
    double nextNoise();
    double nextUniform();

    Plant plant_{};
    std::uint32_t rng_ = 1;
    double temperature_ = 20;
    double filtered_ = 20;
    bool filterPrimed_ = false;
    bool held_ = false;
    double heldValue_ = 0;
    bool relay_ = false;
    double servo_ = 0;        // actuator position of the three-point types, percent
    double integralSum_ = 0;  // PID integral of the error, degree-seconds
    double lastMeasured_ = 0; // PID: the value at the previous sample
    bool pidPrimed_ = false;
    double pidOutput_ = 0;
    std::int64_t secondsSincePid_ = 0;
    int filter_ = 0;
    // The power of the last `dead` seconds, oldest first, on its way to the process.
    std::deque<double> delayed_;
    CircuitReading reading_{};
};

} // namespace vexa04
