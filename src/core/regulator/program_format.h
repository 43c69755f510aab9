#pragma once
// How the program page writes and reads its numbers, and the texts of its table.
#include "regulator/program_record.h"
#include "regulator/program_transfer.h"
#include "text/numfmt.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rk50 {

// The entry fields: 5 significant digits, 2 decimals.
inline std::string FormatProgramEdit(double value, char decimalSeparator) {
    return FormatSignificant(value, 5, 2, decimalSeparator);
}
// The table: 6 significant digits, 3 decimals.
inline std::string FormatProgramGrid(double value, char decimalSeparator) {
    return FormatSignificant(value, 6, 3, decimalSeparator);
}

// Temperatures are read back with ParseFieldFloat (finite in single precision). A time: a
// whole number in −32768 … 65535, kept in its low 16 bits (so 40000 becomes −25536); anything
// else is refused.
std::optional<std::int16_t> ParseProgramTime(std::string_view text);

// The texts of the table for a profile and program (UTF-8): the two column headers and the
// 20 rows of three columns (row label, first value, second value); unused cells hold " ". A
// program outside 0..4 leaves the values blank.
struct ProgramTableText {
    std::string header1;
    std::string header2;
    std::array<std::array<std::string, 3>, kSegmentCount> rows;
};
ProgramTableText ProgramTableTexts(const ProgramRecord& record, ProgramProfile profile, int program,
                                   char decimalSeparator);

// What the entry fields show for a profile and program: cell 0 of the program (SETP: the
// program's setpoint, and no second value).
struct ProgramEditText {
    std::string first;
    std::optional<std::string> second;
};
ProgramEditText ProgramEditTexts(const ProgramRecord& record, ProgramProfile profile, int program,
                                 char decimalSeparator);

// The values the table's texts stand for, ready to write. A value is sent only when `known`
// says it came from the regulator or the user; nothing at all when any text of the profile's
// rows cannot be read back, so a table is never left half written.
std::optional<ProgramRows>
RowsFromTexts(const std::array<std::array<std::string, 2>, kSegmentCount>& texts,
              ProgramProfile profile, int program, const ProgramKnown& known,
              char decimalSeparator);

} // namespace rk50
