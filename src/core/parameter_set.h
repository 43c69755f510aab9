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
#include "core/group_transfer.h"
#include "core/parameter_image.h"
#include "core/parameter_table.h"
#include "core/program_record.h"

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

// ---- the file ----

// The file's text. The values the set holds, with the Czech caption (and a list's item) as a
// comment.
std::string WriteParameterSetText(const ParameterSet& set);

struct ParameterFileError {
    enum class Kind {
        Foreign,   // not a parameter set at all
        Version,   // a parameter set of a newer format
        Encoding,  // not UTF-8
        Syntax,    // a line that is neither a comment, a header nor a value
        Value,     // a value that does not fit its parameter, or float text and bits that differ
        Duplicate, // the same value twice
        Header,    // a header value missing or wrong
        Truncated, // no closing line, or fewer values than it counts
    };
    Kind kind = Kind::Syntax;
    int line = 0;       // 1-based; 0 when the fault is the file as a whole
    std::string detail; // the key or the value concerned (UTF-8)
};

struct ParameterFileRead {
    std::optional<ParameterSet> set;         // only when the whole file was read
    std::optional<ParameterFileError> error; // why not
    std::vector<std::string> unknownKeys;    // "line 12: c1 XXXX new.field", not fatal
};

ParameterFileRead ReadParameterSetText(std::string_view text);

// ---- operations on a regulator ----

struct ParameterSetPacing {
    std::function<void(int ms)> pause;                 // required
    std::function<void(int done, int total)> progress; // may be empty
};

// The pause between the status request and the identification.
constexpr int kIdentPauseMs = 10;

struct RegulatorRead {
    bool answered = false;   // the status request was answered
    bool identified = false; // and the identification
    int variant = 0;
    std::string firmware; // UTF-8, control characters as '?'
    ParameterSet set;     // what was read; a value whose read failed is not in it
    std::vector<SetValue> failed;
};

// Status request, identification, then every value the variant offers. The header gets the
// firmware, variant and the link's destination address; `date` is the caller's.
RegulatorRead ReadRegulator(Link& link, bool withPasswords, const std::string& date,
                            const ParameterSetPacing& pacing);

struct SetDifference {
    SetValue value;
    std::string fileText;
    std::optional<std::string> regulatorText; // nothing when it could not be read or the
                                              // regulator does not offer it
};

// What differs between a file and what was read, in file order. Floats compare bit for bit.
// The station address only when `withAddress`: a clone keeps its own.
std::vector<SetDifference> CompareSets(const ParameterSet& file, const ParameterSet& regulator,
                                       bool withAddress = false);

struct RestoreOptions {
    bool withAddress = false;   // write ADR_ (after everything else)
    bool withPasswords = false; // write HES1 and HES2 if the file holds them
    bool force = false;         // write into a regulator of another firmware variant
};

struct NotTaken {
    enum class Reason {
        Invalid,     // not sent: not a finite number, or outside the list or address range
        Refused,     // the write was not accepted
        NotReadBack, // the read-back failed
        Differs,     // read back another value
    };
    SetValue value;
    Reason reason = Reason::Refused;
    std::string fileText;
    std::string regulatorText; // what was read back (Differs)
};

struct RestoreReport {
    enum class Outcome { Done, NoAnswer, VariantMismatch };
    Outcome outcome = Outcome::NoAnswer;
    int targetVariant = 0;
    int written = 0; // values written and read back equal
    std::vector<NotTaken> notTaken;
    // The values of the file the target does not offer (another variant), or left out
    // (address, passwords) by the options.
    int skipped = 0;
    bool complete() const { return outcome == Outcome::Done && notTaken.empty(); }
};

// Writes the set into the regulator at the link's destination: status request (nothing is
// sent when it fails), identification and the variant check, then group by group with the
// editor's pauses, each group read back at once. The address last, read back at the new
// address; the link's destination is left as it was.
RestoreReport RestoreRegulator(Link& link, const ParameterSet& set, const RestoreOptions& options,
                               const ParameterSetPacing& pacing);

} // namespace rk50
