#pragma once
// The setpoint programs of one circuit as the parameter editor holds them, and the device
// variables they live in.
#include <array>
#include <cstddef>
#include <cstdint>

namespace rk50 {

constexpr int kProgramCount = 5;    // programs 0..4 of every profile
constexpr int kSegmentCount = 20;   // RAMP and JUMP cells
constexpr int kCurvePointCount = 5; // ETRM cells

// Device variables of the programs. Variable 3 is read plainly on a variant-1 regulator (its
// one setpoint) and indexed (circuit, cell 0, program) otherwise; 27..32 are always indexed
// (circuit, cell, program); 25 and 26 are plain bytes.
enum ProgramVariable : std::uint8_t {
    kVarSetpoint = 3,
    kVarProfileType = 25,
    kVarProgramNumber = 26,
    kVarRampTemperature = 27,
    kVarRampTime = 28,
    kVarJumpTemperature = 29,
    kVarJumpTime = 30,
    kVarCurveWater = 31,
    kVarCurveAir = 32,
};

// A variable of the programs, whose first index is the circuit.
constexpr bool IsProgramVariable(int variable) {
    return variable == kVarSetpoint || (variable >= kVarProfileType && variable <= kVarCurveAir);
}
// The program values that travel as IEEE-754 floats: the setpoints and temperatures (the times
// are words, the selectors bytes).
constexpr bool IsProgramFloat(int variable) {
    return variable == kVarSetpoint || variable == kVarRampTemperature ||
           variable == kVarJumpTemperature || variable == kVarCurveWater ||
           variable == kVarCurveAir;
}

// The kind of setpoint profile a circuit runs (variable 25).
enum class ProgramProfile { Setp = 0, Ramp = 1, Jump = 2, Etrm = 3 };

// The profile a selector index stands for: 0, 1 and 2 name SETP, RAMP and JUMP; anything
// else (ETRM, or no selection at all) is treated as ETRM.
constexpr ProgramProfile ProfileFromIndex(int index) {
    switch (index) {
    case 0:
        return ProgramProfile::Setp;
    case 1:
        return ProgramProfile::Ramp;
    case 2:
        return ProgramProfile::Jump;
    default:
        return ProgramProfile::Etrm;
    }
}

// Rows of the table a profile shows: SETP lists the five programs' setpoints, RAMP and JUMP
// twenty segments, ETRM five points of a curve.
constexpr int ProgramRowCount(ProgramProfile profile) {
    return profile == ProgramProfile::Ramp || profile == ProgramProfile::Jump ? kSegmentCount
                                                                              : kCurvePointCount;
}

constexpr bool IsProgramNumber(int program) {
    return program >= 0 && program < kProgramCount;
}

template <class T, int N> using ProgramCells = std::array<std::array<T, N>, kProgramCount>;

// One per circuit; all zero at start. Only the cells of the profile and program last read or
// edited hold device values.
struct ProgramRecord {
    float plainSetpoint = 0;                              // 3, plain
    std::array<float, kProgramCount> programSetpoint{};   // 3, indexed [program]
    ProgramCells<float, kCurvePointCount> curveWater{};   // 31 [program][cell]
    ProgramCells<float, kCurvePointCount> curveAir{};     // 32
    ProgramCells<float, kSegmentCount> rampTemperature{}; // 27
    ProgramCells<std::int16_t, kSegmentCount> rampTime{}; // 28
    ProgramCells<float, kSegmentCount> jumpTemperature{}; // 29
    ProgramCells<std::int16_t, kSegmentCount> jumpTime{}; // 30
    std::uint8_t profileType = 0;                         // 25: 0 SETP … 3 ETRM
    std::uint8_t programNumber = 0;                       // 26: 0..4
};

// Which values of a circuit's programs came from this regulator (or from the user) since the
// editor was opened on it, so that a write never sends back a zero that stands for a failed
// read or a value of another regulator. Addressed like the table a profile shows: row and
// column 0 (first value) or 1 (second value); SETP rows are the programs.
class ProgramKnown {
public:
    bool plainSetpoint = false;

    bool get(ProgramProfile profile, int program, int row, int column) const {
        return cells_[Slot(profile, program)][static_cast<std::size_t>(row)]
                     [static_cast<std::size_t>(column)];
    }
    void set(ProgramProfile profile, int program, int row, int column, bool known) {
        cells_[Slot(profile, program)][static_cast<std::size_t>(row)]
              [static_cast<std::size_t>(column)] = known;
    }

private:
    // SETP has one table for all programs; the other profiles one per program.
    static std::size_t Slot(ProgramProfile profile, int program) {
        return profile == ProgramProfile::Setp
                   ? 0
                   : 1 + static_cast<std::size_t>(static_cast<int>(profile) - 1) * kProgramCount +
                         static_cast<std::size_t>(program);
    }
    std::array<std::array<std::array<bool, 2>, kSegmentCount>, 1 + 3 * kProgramCount> cells_{};
};

} // namespace rk50
