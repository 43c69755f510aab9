#pragma once
// A regulator's whole configuration as a text file: every parameter of the table for the four
// circuits, the regulator-wide settings and the setpoint programs of every profile. Saved from
// a regulator, compared with one, and written back into one with every value read back.
//
// The file is UTF-8, one value a line, readable and diffable:
//   c1 OPL_ ala.alarmLow = 0.1 0x3DCCCCCD  # Optický alarm LOW
// (circuit or "all", mnemonic, field, then the value; a float also carries its bits so that
// it reads back bit for bit). A header names the program version, the date, the firmware and
// the station it was read from; a closing "end = N" counts the values, so that a cut file is
// refused.
#include "regulator/group_transfer.h"
#include "regulator/parameter_image.h"
#include "regulator/parameter_table.h"
#include "regulator/program_record.h"

#include <array>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace rk50 {

struct Link;

// Where a value of a set lives: a row of the parameter table for a circuit (ignored for the
// regulator-wide rows), or a value of a circuit's setpoint programs.
struct SetValue {
    enum class Kind : std::uint8_t { Parameter, PlainSetpoint, ProfileType, ProgramNumber, Cell };
    Kind kind = Kind::Parameter;
    const ParameterInfo* parameter = nullptr; // Kind::Parameter
    int circuit = 0;
    // Kind::Cell: the table a profile shows, addressed as ProgramKnown does (SETP rows are the
    // programs; column 0 is the temperature, 1 the time or the air temperature).
    ProgramProfile profile = ProgramProfile::Setp;
    int program = 0;
    int row = 0;
    int column = 0;

    ParamWidth width() const;
    // "c1 OPL_ ala.alarmLow", "all FILT ost.filter", "c2 RAMP programs.rampTime[0][19]".
    std::string key() const;
    std::string mnemonic() const;
    std::string caption() const; // UTF-8
    // The circuit as the user counts it (1..4), 0 for a regulator-wide value.
    int shownCircuit() const;
    // The bits that travel (the byte, the two bytes, the four IEEE-754 bytes).
    std::uint32_t bits(const ParameterImage& image) const;
    void setBits(ParameterImage& image, std::uint32_t bits) const;
    // The value as a user reads it: "0.1", "-5", "1 (4 až 20 mA)".
    std::string text(const ParameterImage& image) const;
};

// What a firmware variant offers, in the order of the file and of the transfers: per circuit
// its parameter groups, then the regulator-wide ones, then per circuit the programs.
// The passwords only when `withPasswords`.
std::vector<SetValue> OfferedValues(int variant, bool withPasswords);

struct ParameterSetHeader {
    std::string program;  // the program version that wrote the file
    std::string date;     // when it was read, ISO 8601 UTC
    std::string firmware; // the firmware identifier, UTF-8
    int variant = 0;      // FirmwareVariant 0..3
    int station = 0;      // the address it was read from
};

// A saved configuration: the values in a ParameterImage and which of them the set holds.
class ParameterSet {
public:
    ParameterSetHeader header;
    ParameterImage image;
    // Value lines of its file that this program does not know: never compared nor written.
    int unknownValues = 0;

    bool has(const SetValue& v) const;
    void mark(const SetValue& v, bool present = true);
    bool hasPasswords() const;
    // The values the set holds, in file order.
    std::vector<SetValue> values() const;

private:
    FieldOrigins parameters_;
    std::array<ProgramKnown, kCircuits> programs_{};
    std::array<bool, kCircuits> profileType_{};
    std::array<bool, kCircuits> programNumber_{};
};

// What the file and the transfers share of the catalogue.
namespace set_catalogue {
// Every value any variant has, in file order.
const std::vector<SetValue>& AllValues();
// The number alone, as the file holds it before any float bits.
std::string NumberText(const SetValue& v, const ParameterImage& image);
// The list item a value names, if it is one.
std::optional<std::string_view> ItemText(const SetValue& v, const ParameterImage& image);
bool HasTables(int variant);
bool IsAddress(const SetValue& v);
bool IsPassword(const SetValue& v); // HES1, HES2
// The tables of a circuit's programs: (profile, program); SETP is one table of all programs.
std::vector<std::pair<ProgramProfile, int>> ProgramTables(int variant);
int TableValueCount(ProgramProfile profile);
// A value that may go to the regulator.
bool Sendable(const SetValue& v, const ParameterImage& image, int variant);
} // namespace set_catalogue

} // namespace rk50
