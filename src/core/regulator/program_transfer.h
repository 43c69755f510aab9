#pragma once
// Moving a circuit's setpoint programs between the regulator and its ProgramRecord. The
// editor's program page and whole-regulator parameter sets both go through these.
#include "regulator/program_record.h"
#include "regulator/transfer_stop.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

namespace rk50 {

struct Link;

// The pauses the regulator needs between program transfers, and the progress they make.
struct ProgramPacing {
    std::function<void(int ms)> pause;     // required
    std::function<void(int step)> advance; // may be empty
    StopRequest stop; // a table read stops between values when it says so; may be empty
};

// Pauses after each program read and each table write (ms).
constexpr int kProgramReadPauseMs = 20;
constexpr int kProgramWritePauseMs = 30;

struct ProfileSelectionRead {
    bool profileRead = false; // variable 25 answered; profileType holds it
    bool programRead = false; // variable 26 answered; programNumber holds it
    int failures() const { return (profileRead ? 0 : 1) + (programRead ? 0 : 1); }
};

// Reads variables 25 and 26 of `circuit`; a failed read leaves its field as it was.
ProfileSelectionRead ReadProfileSelection(Link& link, int circuit, ProgramRecord& record);

// Reads what the page shows for `profile` and `program` into `record` and returns the number
// of failed reads; a failed read sets its value to 0 and marks it unknown. FirmwareVariant 1
// reads the plain setpoint; 2 and 3 the table; any other variant, or a program outside 0..4,
// sends nothing and counts one failure.
int ReadProgramTable(Link& link, int circuit, int variant, ProgramProfile profile, int program,
                     ProgramRecord& record, ProgramKnown& known, const ProgramPacing& pacing);

// One value of a table, as ReadProgramTable reads it (row and column as ProgramKnown counts
// them; SETP rows are the programs), without a pause; true when it was read into `record`.
bool ReadProgramValue(Link& link, int circuit, ProgramProfile profile, int program, int row,
                      int column, ProgramRecord& record);

// One row of a table to write: the bits of each value that travel, nothing for a value that
// must not be sent. The first value is a float; the second a float (ETRM) or the low 16 bits
// of a time (RAMP, JUMP); SETP has none.
struct ProgramRow {
    std::optional<std::uint32_t> first;
    std::optional<std::uint32_t> second;
};
using ProgramRows = std::array<ProgramRow, kSegmentCount>;

// Writes the rows of `profile` (SETP: the five programs' setpoints; otherwise the cells of
// `program`) and returns the number of values not stored: failed writes and values left
// out. Every value is attempted. A program outside 0..4 sends nothing and counts one failure.
int WriteProgramTable(Link& link, int circuit, ProgramProfile profile, int program,
                      const ProgramRows& rows, const ProgramPacing& pacing);

// Every value of `profile` and `program` from the record, ready to write.
ProgramRows RowsFromRecord(const ProgramRecord& record, ProgramProfile profile, int program);

// The single setpoint of a variant-1 (or unidentified) regulator, and the two selectors.
bool WritePlainSetpoint(Link& link, int circuit, float value);
bool WriteProfileType(Link& link, int circuit, std::uint8_t profile);
bool WriteProgramNumber(Link& link, int circuit, std::uint8_t program);

} // namespace rk50
