/*
 * Lists every value a regulator configuration can hold and gives each one a key, caption, width
 * and text, and read and write access to its bits in a ParameterImage. The values are table
 * parameters (per circuit or regulator-wide) plus, for each circuit, its plain setpoint, profile
 * selector, program number and program-table cells. AllValues builds the full list once, in file
 * order, and OfferedValues filters it by firmware variant. ParameterSet records which catalogue
 * values a set holds: parameters in FieldOrigins, program values in per-circuit flags and
 * ProgramKnown. It lists them back in catalogue order. The file and transfer code share the
 * set_catalogue helpers, so the order and encodings are the same everywhere.
 */
#include "regulator/parameter_set.h"

#include "buslink/services.h"
#include "regulator/field_text.h"
#include "regulator/program_transfer.h"
#include "text/numfmt.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace rk50 {

namespace set_catalogue {

// Indexed by the ProgramProfile value in mnemonic() and by the raw profile-type byte in ItemText,
// so this order must follow the enum's order.
constexpr std::array<std::string_view, 4> kProfileNames{"SETP", "RAMP", "JUMP", "ETRM"};

// std::to_chars gives the shortest round-trip text (0.1f gives "0.1"); "?" only appears if the
// buffer were too small.
std::string ShortestFloat(float value) {
    // Shortest text that reads back to the same float, independent of the locale.
    char buf[64];
    const auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value);
    return ec == std::errc() ? std::string(buf, ptr) : std::string("?");
}

std::string Index(int i) {
    return "[" + std::to_string(i) + "]";
}

// Only variant 3 has the ETRM profile and its tables.
bool IsEtrmOffered(int variant) {
    return variant == 3;
}

// Variants 2 and 3 keep program tables; Offered gives variant 1 a plain setpoint instead, and
// variant 0 neither.
bool HasTables(int variant) {
    return variant == 2 || variant == 3;
}

// The passwords are rows 1 and 2 of variable 24, and the station address is row 3 of it.
bool IsPassword(const SetValue& v) {
    return v.kind == SetValue::Kind::Parameter && v.parameter->variable == 24 &&
           (v.parameter->index == 1 || v.parameter->index == 2);
}

bool IsAddress(const SetValue& v) {
    return v.kind == SetValue::Kind::Parameter && v.parameter->variable == 24 &&
           v.parameter->index == 3;
}

// The parameter groups of a circuit in the editor's order, and the regulator-wide one.
constexpr std::array<ParamGroup, 6> kCircuitGroups{ParamGroup::Sens, ParamGroup::Ala,
                                                   ParamGroup::Rego, ParamGroup::Standby,
                                                   ParamGroup::Go,   ParamGroup::Term};

// The tables of a circuit's programs: (profile, program); SETP is one table of all programs.
std::vector<std::pair<ProgramProfile, int>> ProgramTables(int variant) {
    // Variants 0 and 1 get no tables; variant 2 gets SETP plus kProgramCount RAMP and
    // kProgramCount JUMP tables; variant 3 adds kProgramCount ETRM tables.
    std::vector<std::pair<ProgramProfile, int>> t;
    if (!HasTables(variant))
        return t;
    t.emplace_back(ProgramProfile::Setp, 0);
    for (ProgramProfile p : {ProgramProfile::Ramp, ProgramProfile::Jump, ProgramProfile::Etrm}) {
        if (p == ProgramProfile::Etrm && !IsEtrmOffered(variant))
            continue;
        for (int n = 0; n < kProgramCount; ++n)
            t.emplace_back(p, n);
    }
    return t;
}

// SETP has one value a row (the programs' setpoints), the other profiles two.
int TableColumns(ProgramProfile profile) {
    return profile == ProgramProfile::Setp ? 1 : 2;
}

int TableValueCount(ProgramProfile profile) {
    // The number of cells AddTable emits for one table, rows times columns.
    return ProgramRowCount(profile) * TableColumns(profile);
}

// Emits cells row by row with the column inner, which fixes the file order of a table.
void AddTable(std::vector<SetValue>& out, int circuit, ProgramProfile profile, int program) {
    const int columns = TableColumns(profile);
    for (int row = 0; row < ProgramRowCount(profile); ++row)
        for (int column = 0; column < columns; ++column) {
            SetValue v;
            v.kind = SetValue::Kind::Cell;
            v.circuit = circuit;
            v.profile = profile;
            v.program = program;
            v.row = row;
            v.column = column;
            out.push_back(v);
        }
}

// A regulator-wide row is stored under circuit 0, so it has one key and one place in the image.
SetValue ParameterValue(const ParameterInfo& info, int circuit) {
    SetValue v;
    v.parameter = &info;
    v.circuit = info.perCircuit() ? circuit : 0;
    return v;
}

SetValue ProgramValue(SetValue::Kind kind, int circuit) {
    SetValue v;
    v.kind = kind;
    v.circuit = circuit;
    return v;
}

// Every value any variant has, in file order.
const std::vector<SetValue>& AllValues() {
    // Built on first use and kept. Parameters and tables come from variant 3's members and tables.
    // The Ost group comes first, then for each circuit its groups, its three program selectors and
    // its tables.
    static const std::vector<SetValue> all = [] {
        std::vector<SetValue> out;
        for (const ParameterInfo* info : GroupMembers(ParamGroup::Ost, 3))
            out.push_back(ParameterValue(*info, 0));
        for (int c = 0; c < kCircuits; ++c) {
            for (ParamGroup g : kCircuitGroups)
                for (const ParameterInfo* info : GroupMembers(g, 3))
                    out.push_back(ParameterValue(*info, c));
            out.push_back(ProgramValue(SetValue::Kind::PlainSetpoint, c));
            out.push_back(ProgramValue(SetValue::Kind::ProfileType, c));
            out.push_back(ProgramValue(SetValue::Kind::ProgramNumber, c));
            for (const auto& [profile, program] : ProgramTables(3))
                AddTable(out, c, profile, program);
        }
        return out;
    }();
    return all;
}

// Decides by kind. Parameters use their variant bit mask. Program selectors and cells need a table
// variant, and ETRM cells also need variant 3.
bool Offered(const SetValue& v, int variant) {
    switch (v.kind) {
    case SetValue::Kind::Parameter:
        return (v.parameter->variants & VariantBit(variant)) != 0;
    case SetValue::Kind::PlainSetpoint:
        return variant == 1;
    case SetValue::Kind::ProfileType:
    case SetValue::Kind::ProgramNumber:
        return HasTables(variant);
    case SetValue::Kind::Cell:
        return HasTables(variant) && (v.profile != ProgramProfile::Etrm || IsEtrmOffered(variant));
    }
    // Reached only for a kind outside the enum.
    return false;
}

// A float or time cell of a record, const or not.
template <class R> auto& FloatCell(R& r, const SetValue& v) {
    // A template so that one body serves both const and mutable ProgramRecords and returns a
    // reference into them. SETP ignores program and column. Any column of RAMP or JUMP lands on
    // the temperature here, so callers must first send time cells to TimeCell via IsTimeCell.
    const auto p = static_cast<std::size_t>(v.program);
    const auto i = static_cast<std::size_t>(v.row);
    switch (v.profile) {
    case ProgramProfile::Setp:
        return r.programSetpoint[i];
    case ProgramProfile::Ramp:
        return r.rampTemperature[p][i];
    case ProgramProfile::Jump:
        return r.jumpTemperature[p][i];
    case ProgramProfile::Etrm:
        break;
    }
    return v.column == 0 ? r.curveWater[p][i] : r.curveAir[p][i];
}

template <class R> auto& TimeCell(R& r, const SetValue& v) {
    const auto p = static_cast<std::size_t>(v.program);
    const auto i = static_cast<std::size_t>(v.row);
    // Any profile other than RAMP lands on jumpTime; callers pass only cells that IsTimeCell
    // accepts.
    return v.profile == ProgramProfile::Ramp ? r.rampTime[p][i] : r.jumpTime[p][i];
}

// Column 1 of RAMP and JUMP holds a time (a Word). ETRM's column 1 is the air temperature, which
// stays a float.
bool IsTimeCell(const SetValue& v) {
    return v.kind == SetValue::Kind::Cell && v.column == 1 &&
           (v.profile == ProgramProfile::Ramp || v.profile == ProgramProfile::Jump);
}

// A value that may go to the regulator: a finite float, a list index of the list, a station
// address that a regulator can have, a profile the variant has, a program 0..4.
bool Sendable(const SetValue& v, const ParameterImage& image, int variant) {
    // Floats are checked only for finiteness, so NaN and infinities are held back. Example: with
    // variant 2 a profile type of 3 is refused, with variant 3 it passes. Word values and
    // non-list, non-address bytes always pass.
    const std::uint32_t bits = v.bits(image);
    if (v.width() == ParamWidth::Float)
        return std::isfinite(FloatFromBits(bits));
    switch (v.kind) {
    case SetValue::Kind::Parameter: {
        // Lists must hold an index into their items, and the address must be from 0 to
        // kHighestStationAddress.
        const std::int32_t n = FieldInteger(image, *v.parameter, v.circuit);
        if (v.parameter->isList())
            return n >= 0 && static_cast<std::size_t>(n) < v.parameter->items.size();
        if (IsAddress(v))
            return n >= 0 && n <= kHighestStationAddress;
        return true;
    }
    case SetValue::Kind::ProfileType:
        return bits <= (IsEtrmOffered(variant) ? 3u : 2u);
    case SetValue::Kind::ProgramNumber:
        return IsProgramNumber(static_cast<int>(bits));
    default:
        return true;
    }
}

} // namespace set_catalogue

using namespace set_catalogue;

// ---- SetValue ----

ParamWidth SetValue::width() const {
    switch (kind) {
    case Kind::Parameter:
        return parameter->width;
    case Kind::PlainSetpoint:
        return ParamWidth::Float;
    case Kind::ProfileType:
    case Kind::ProgramNumber:
        return ParamWidth::Byte;
    case Kind::Cell:
        break;
    }
    // A program cell is a Word only when it holds a RAMP or JUMP time; every other cell is a
    // float.
    return IsTimeCell(*this) ? ParamWidth::Word : ParamWidth::Float;
}

std::string SetValue::mnemonic() const {
    switch (kind) {
    case Kind::Parameter:
        return std::string(parameter->mnemonic);
    case Kind::PlainSetpoint:
        return "SETP";
    case Kind::ProfileType:
        return "PR_H";
    case Kind::ProgramNumber:
        return "C_PR";
    case Kind::Cell:
        break;
    }
    // A cell's mnemonic is its profile's name, so all cells of one profile share it.
    return std::string(kProfileNames[static_cast<std::size_t>(profile)]);
}

std::string SetValue::key() const {
    const bool global = kind == Kind::Parameter && !parameter->perCircuit();
    // The scope word is "all" only for regulator-wide parameters; program values are always per
    // circuit, c1..c4.
    std::string scope = global ? "all" : "c" + std::to_string(circuit + 1);
    std::string field;
    switch (kind) {
    case Kind::Parameter:
        field = std::string(parameter->field);
        break;
    case Kind::PlainSetpoint:
        field = "programs.plainSetpoint";
        break;
    case Kind::ProfileType:
        field = "programs.profileType";
        break;
    case Kind::ProgramNumber:
        field = "programs.programNumber";
        break;
    case Kind::Cell: {
        // Rows follow ProgramProfile and columns the cell column. SETP has one column, so its
        // empty second entry is never used.
        static constexpr std::array<std::array<std::string_view, 2>, 4> kFields{{
            {"programSetpoint", ""},
            {"rampTemperature", "rampTime"},
            {"jumpTemperature", "jumpTime"},
            {"curveWater", "curveAir"},
        }};
        field = "programs." +
                std::string(
                    kFields[static_cast<std::size_t>(profile)][static_cast<std::size_t>(column)]);
        // Example: circuit 1, RAMP, program 0, row 19, column 1 gives "programs.rampTime[0][19]";
        // SETP row 5 gives "programs.programSetpoint[5]". The file reader finds values by these
        // keys, so changing them makes earlier files unreadable.
        field += profile == ProgramProfile::Setp ? Index(row) : Index(program) + Index(row);
        break;
    }
    }
    return scope + " " + mnemonic() + " " + field;
}

std::string SetValue::caption() const {
    switch (kind) {
    case Kind::Parameter:
        return std::string(parameter->caption);
    case Kind::PlainSetpoint:
        return "Žádaná hodnota";
    case Kind::ProfileType:
        return "Typ průběhu";
    case Kind::ProgramNumber:
        return "Číslo programu";
    case Kind::Cell:
        break;
    }
    switch (profile) {
    case ProgramProfile::Setp:
        // Programs, segments and points are counted from 0 in the captions, as in the keys.
        return "Žádaná hodnota programu " + std::to_string(row);
    case ProgramProfile::Ramp:
    case ProgramProfile::Jump:
        return std::string(column == 0 ? "Teplota" : "Čas") + ", program " +
               std::to_string(program) + ", úsek " + std::to_string(row);
    case ProgramProfile::Etrm:
        break;
    }
    return std::string(column == 0 ? "Teplota vody" : "Teplota vzduchu") + ", program " +
           std::to_string(program) + ", bod " + std::to_string(row);
}

int SetValue::shownCircuit() const {
    // The file writer starts a new circuit heading whenever this number changes.
    return kind == Kind::Parameter && !parameter->perCircuit() ? 0 : circuit + 1;
}

std::uint32_t SetValue::bits(const ParameterImage& image) const {
    // Fetched for every kind, so circuit must be 0..3 even for a regulator-wide parameter; the
    // catalogue stores 0 for those.
    const ProgramRecord& r = image.programs[static_cast<std::size_t>(circuit)];
    switch (kind) {
    case Kind::Parameter:
        return FieldBits(image, *parameter, circuit);
    case Kind::PlainSetpoint:
        return BitsFromFloat(r.plainSetpoint);
    case Kind::ProfileType:
        return r.profileType;
    case Kind::ProgramNumber:
        return r.programNumber;
    case Kind::Cell:
        break;
    }
    // A time is widened through uint16, so -1 travels as 0x0000FFFF, not sign-extended; a float
    // goes as its IEEE-754 bits.
    return IsTimeCell(*this) ? static_cast<std::uint16_t>(TimeCell(r, *this))
                             : BitsFromFloat(FloatCell(r, *this));
}

void SetValue::setBits(ParameterImage& image, std::uint32_t b) const {
    ProgramRecord& r = image.programs[static_cast<std::size_t>(circuit)];
    switch (kind) {
    case Kind::Parameter:
        SetFieldBits(image, *parameter, circuit, b);
        return;
    case Kind::PlainSetpoint:
        r.plainSetpoint = FloatFromBits(b);
        return;
    case Kind::ProfileType:
        // Only the low byte is kept, so 0x1FF is stored as 0xFF.
        r.profileType = static_cast<std::uint8_t>(b);
        return;
    case Kind::ProgramNumber:
        r.programNumber = static_cast<std::uint8_t>(b);
        return;
    case Kind::Cell:
        break;
    }
    // Takes the low 16 bits and reads them as signed: 0xFFFF is stored as -1.
    if (IsTimeCell(*this))
        TimeCell(r, *this) = static_cast<std::int16_t>(static_cast<std::uint16_t>(b));
    else
        FloatCell(r, *this) = FloatFromBits(b);
}

namespace set_catalogue {

// The number alone, as the file holds it before any float bits.
std::string NumberText(const SetValue& v, const ParameterImage& image) {
    const std::uint32_t b = v.bits(image);
    switch (v.width()) {
    case ParamWidth::Float:
        return ShortestFloat(FloatFromBits(b));
    case ParamWidth::Word:
        // Words are shown signed: bits 0xFFFF give "-1".
        return std::to_string(static_cast<std::int16_t>(static_cast<std::uint16_t>(b)));
    case ParamWidth::Byte:
        break;
    }
    // The table's bytes are signed; the program selectors plain bytes.
    return v.kind == SetValue::Kind::Parameter
               ? std::to_string(static_cast<std::int8_t>(static_cast<std::uint8_t>(b)))
               : std::to_string(b & 0xFFu);
}

// The list item a value names, if it is one.
std::optional<std::string_view> ItemText(const SetValue& v, const ParameterImage& image) {
    // The profile-type byte names a profile only while it indexes kProfileNames; larger bytes have
    // no item.
    if (v.kind == SetValue::Kind::ProfileType) {
        const std::uint32_t b = v.bits(image);
        if (b < kProfileNames.size())
            return kProfileNames[b];
        return std::nullopt;
    }
    if (v.kind != SetValue::Kind::Parameter || !v.parameter->isList())
        return std::nullopt;
    const std::int32_t n = FieldInteger(image, *v.parameter, v.circuit);
    // A list of plain numbers (the filter) needs no second word for its item.
    if (n >= 0 && static_cast<std::size_t>(n) < v.parameter->items.size() &&
        v.parameter->items[static_cast<std::size_t>(n)] != std::to_string(n))
        return v.parameter->items[static_cast<std::size_t>(n)];
    return std::nullopt;
}

} // namespace set_catalogue

// Gives "0.1", or "1 (4 až 20 mA)" when the value names a list item that is not just its own
// number.
std::string SetValue::text(const ParameterImage& image) const {
    std::string s = NumberText(*this, image);
    if (const auto item = ItemText(*this, image))
        s += " (" + std::string(*item) + ")";
    return s;
}

std::vector<SetValue> OfferedValues(int variant, bool withPasswords) {
    // Keeps the catalogue order; the passwords are dropped unless asked for.
    std::vector<SetValue> out;
    for (const SetValue& v : AllValues())
        if (Offered(v, variant) && (withPasswords || !IsPassword(v)))
            out.push_back(v);
    return out;
}

// ---- ParameterSet ----

bool ParameterSet::has(const SetValue& v) const {
    const auto c = static_cast<std::size_t>(v.circuit);
    switch (v.kind) {
    case SetValue::Kind::Parameter:
        // Parameter presence lives in FieldOrigins, keyed by parameter and circuit.
        return parameters_.known(*v.parameter, v.circuit);
    case SetValue::Kind::PlainSetpoint:
        return programs_[c].plainSetpoint;
    case SetValue::Kind::ProfileType:
        return profileType_[c];
    case SetValue::Kind::ProgramNumber:
        return programNumber_[c];
    case SetValue::Kind::Cell:
        break;
    }
    // Cells are tracked by ProgramKnown under the same profile, program, row and column as the
    // SetValue.
    return programs_[c].get(v.profile, v.program, v.row, v.column);
}

void ParameterSet::mark(const SetValue& v, bool present) {
    const auto c = static_cast<std::size_t>(v.circuit);
    switch (v.kind) {
    case SetValue::Kind::Parameter:
        // Marking a value absent forgets it, so values() and the written file leave it out.
        if (present)
            parameters_.markKnown(*v.parameter, v.circuit);
        else
            parameters_.forget(*v.parameter, v.circuit);
        return;
    case SetValue::Kind::PlainSetpoint:
        programs_[c].plainSetpoint = present;
        return;
    case SetValue::Kind::ProfileType:
        profileType_[c] = present;
        return;
    case SetValue::Kind::ProgramNumber:
        programNumber_[c] = present;
        return;
    case SetValue::Kind::Cell:
        programs_[c].set(v.profile, v.program, v.row, v.column, present);
        return;
    }
}

bool ParameterSet::hasPasswords() const {
    // Scans the whole catalogue through values() on each call.
    for (const SetValue& v : values())
        if (IsPassword(v))
            return true;
    return false;
}

std::vector<SetValue> ParameterSet::values() const {
    std::vector<SetValue> out;
    // Walks the catalogue rather than the order of mark calls, so a set always lists and writes
    // its values in file order.
    for (const SetValue& v : AllValues())
        if (has(v))
            out.push_back(v);
    return out;
}

} // namespace rk50
