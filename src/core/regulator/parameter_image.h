#pragma once
// The in-memory copy of the regulator's parameters of four circuits. One for the whole run,
// all zero at start, owned by the program and passed to what needs it.
#include "regulator/program_record.h"

#include <array>
#include <cstdint>

namespace rk50 {

constexpr int kCircuits = 4;

struct SensRecord {
    float rangeShift = 0;
    float rangeStart = 0;
    float rangeEnd = 0;
    std::int8_t sensorType = 0;
    std::int8_t decimalPoint = 0;
    std::int8_t inputAssignment = 0;
};

struct AlaRecord {
    float alarmLow = 0;
    float alarmHigh = 0;
};

struct RegoRecord {
    float hysteresis = 0;
    float gainProi = 0;
    float powerShift = 0;
    float gainPid = 0;
    float integral = 0;
    float derivative = 0;
    float sampling = 0;
    std::int16_t action = 0;
    std::int16_t servoTime = 0;
    std::int16_t period = 0;
    std::int8_t controlType = 0;
    std::int8_t heatCool = 0;
};

// The regulator-wide settings and the per-circuit standby and hold switches.
struct OstSettings {
    std::int16_t password1 = 0;
    std::int16_t password2 = 0;
    std::int8_t filter = 0;
    std::int8_t stationAddress = 0;
    std::array<std::int8_t, kCircuits> standby{};
    std::array<std::int8_t, kCircuits> hold{};
};

struct GoRecord {
    std::int8_t run = 0;
    std::int8_t day = 0;
    std::int8_t hour = 0;
    std::int8_t minute = 0;
};

struct TermRecord {
    std::int8_t hour1 = 0;
    std::int8_t minute1 = 0;
    std::int8_t curve1 = 0;
    std::int8_t hour2 = 0;
    std::int8_t minute2 = 0;
    std::int8_t curve2 = 0;
};

struct ParameterImage {
    std::array<ProgramRecord, kCircuits> programs{};
    std::array<SensRecord, kCircuits> sens{};
    std::array<AlaRecord, kCircuits> ala{};
    std::array<RegoRecord, kCircuits> rego{};
    OstSettings ost{};
    std::array<GoRecord, kCircuits> go{};
    std::array<TermRecord, kCircuits> term{};
};

} // namespace rk50
