/*
 * Defines every value a regulator's parameter set can hold and moves those values between a
 * ParameterImage, a text file and a regulator on a Link. AllValues fixes one ordered list of
 * SetValue entries: parameters, per-circuit program selectors and program table cells. Offered
 * filters that list by firmware variant, and each SetValue maps itself to raw bits in an image.
 * The text writer and reader turn a set into key = value lines and back again. ReadRegulator fills
 * a set from the device, CompareSets finds differences, and RestoreRegulator writes a set in
 * batches through Restorer, reading each batch back.
 */
#include "core/parameter_set.h"

#include "buslink/frame.h"
#include "buslink/services.h"
#include "core/cp1250.h"
#include "core/field_text.h"
#include "core/numfmt.h"
#include "core/program_transfer.h"
#include "core/version.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <system_error>

namespace rk50 {

namespace {

// The reader accepts a file only if its first line is exactly this word, "=" and kFormatVersion.
// Any other first word gives Foreign, and any other number gives Version.
constexpr std::string_view kMagic = "rk50-parameter-set";
constexpr int kFormatVersion = 1;
// Indexed by the ProgramProfile value cast to size_t, so the order must follow the profiles Setp,
// Ramp, Jump, Etrm. A profile-type byte also indexes it, for example 1 gives "RAMP".
constexpr std::array<std::string_view, 4> kProfileNames{"SETP", "RAMP", "JUMP", "ETRM"};

std::string ShortestFloat(float value) {
    // Shortest text that reads back to the same float, independent of the locale.
    char buf[64];
    const auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value);
    return ec == std::errc() ? std::string(buf, ptr) : std::string("?");
}

// Always "0x" followed by eight uppercase digits, for example 0x41AC0000 for 21.5f. ParseHex32
// requires exactly this 10-character shape.
std::string Hex32(std::uint32_t bits) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", bits);
    return buf;
}

std::string Index(int i) {
    return "[" + std::to_string(i) + "]";
}

// Only variant 3 offers ETRM tables, which decides whether the ETRM cells and a profile type of 3
// are allowed.
bool IsEtrmOffered(int variant) {
    return variant == 3;
}

// Variants 2 and 3 have program tables and selectors, while only variant 1 has the plain setpoint
// (see Offered).
bool HasTables(int variant) {
    return variant == 2 || variant == 3;
}

// OfferedValues drops these two values unless passwords are asked for, and hasPasswords looks for
// them.
bool IsPassword(const SetValue& v) {
    return v.kind == SetValue::Kind::Parameter && v.parameter->variable == 24 &&
           (v.parameter->index == 1 || v.parameter->index == 2);
}

// The station address: Sendable bounds it, CompareSets skips it unless asked, and RestoreRegulator
// writes it after everything else.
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
    // For variant 3 the list holds one SETP entry and then kProgramCount entries each for RAMP,
    // JUMP and ETRM. Variant 2 has no ETRM entries, and any other variant gets an empty list.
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
    // Also gives the number of slots in a table, which is the rows times this count.
    return profile == ProgramProfile::Setp ? 1 : 2;
}

int TableValueCount(ProgramProfile profile) {
    // Used both as a progress step after reading a table and as the slot count that
    // WriteProgramTable's result is compared against.
    return ProgramRowCount(profile) * TableColumns(profile);
}

// Appends cells row by row, with the column varying fastest. That order becomes the file order and
// the order of the table batches written.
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

SetValue ParameterValue(const ParameterInfo& info, int circuit) {
    SetValue v;
    v.parameter = &info;
    // A regulator-wide parameter is stored with circuit 0 whatever circuit is passed, so its key
    // and its place in the image do not depend on the circuit.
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
    // Built once, on the first call. The list takes the regulator-wide group, then for each
    // circuit its groups, the three selectors and the tables of variant 3, which include every
    // table of variant 2. Keys, file order and batch order all follow this list.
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

// Decides per kind whether a variant has the value; a parameter uses its variants bit mask.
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
    return false;
}

// A float or time cell of a record, const or not.
template <class R> auto& FloatCell(R& r, const SetValue& v) {
    // A SETP cell uses only the row, because the one SETP table holds every program's setpoint by
    // row. An ETRM cell picks water for column 0 and air otherwise. Callers pass only cells that
    // are not time cells.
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
    // Only RAMP and JUMP cells in column 1 are valid here; every other profile takes the jump
    // table.
    const auto p = static_cast<std::size_t>(v.program);
    const auto i = static_cast<std::size_t>(v.row);
    return v.profile == ProgramProfile::Ramp ? r.rampTime[p][i] : r.jumpTime[p][i];
}

bool IsTimeCell(const SetValue& v) {
    return v.kind == SetValue::Kind::Cell && v.column == 1 &&
           (v.profile == ProgramProfile::Ramp || v.profile == ProgramProfile::Jump);
}

// A value that may go to the regulator: a finite float, a list index of the list, a station
// address that a regulator can have, a profile the variant has, a program 0..4.
bool Sendable(const SetValue& v, const ParameterImage& image, int variant) {
    // A float value of any kind is checked only for being finite, so NaN and infinities are never
    // sent. For example, a list with 4 items accepts 0 to 3, and a profile type accepts up to 3
    // only when ETRM is offered.
    const std::uint32_t bits = v.bits(image);
    if (v.width() == ParamWidth::Float)
        return std::isfinite(FloatFromBits(bits));
    switch (v.kind) {
    case SetValue::Kind::Parameter: {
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

} // namespace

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
    // Time cells are 16-bit words, and every other cell is a float.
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
    // A cell's mnemonic is its profile name, so all cells of one table share it.
    return std::string(kProfileNames[static_cast<std::size_t>(profile)]);
}

std::string SetValue::key() const {
    // For example, program 2, row 5 of a RAMP table in the first circuit gives "c1 RAMP
    // programs.rampTemperature[2][5]". Row 3 of SETP in circuit 2 gives "c2 SETP
    // programs.programSetpoint[3]". The reader splits keys into three words and looks them up
    // through KeyIndex, so keys must be unique.
    const bool global = kind == Kind::Parameter && !parameter->perCircuit();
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
        static constexpr std::array<std::array<std::string_view, 2>, 4> kFields{{
            {"programSetpoint", ""},
            {"rampTemperature", "rampTime"},
            {"jumpTemperature", "jumpTime"},
            {"curveWater", "curveAir"},
        }};
        field = "programs." +
                std::string(
                    kFields[static_cast<std::size_t>(profile)][static_cast<std::size_t>(column)]);
        // SETP cells leave out the program index because their row already is the program.
        field += profile == ProgramProfile::Setp ? Index(row) : Index(program) + Index(row);
        break;
    }
    }
    return scope + " " + mnemonic() + " " + field;
}

// These are the texts shown to the user; the writer puts them after a '#', so reading the file
// ignores them.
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
    // Gives 0 for a regulator-wide value and the circuit counted from 1 otherwise. The writer
    // starts a new heading whenever this number changes.
    return kind == Kind::Parameter && !parameter->perCircuit() ? 0 : circuit + 1;
}

std::uint32_t SetValue::bits(const ParameterImage& image) const {
    // Floats are returned as their IEEE bits, and time cells are zero-extended, so -1 gives
    // 0xFFFF. A circuit's record is looked up even for parameters, which relies on circuit being a
    // valid index there as well.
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
    return IsTimeCell(*this) ? static_cast<std::uint16_t>(TimeCell(r, *this))
                             : BitsFromFloat(FloatCell(r, *this));
}

// The reverse of bits: bytes and words keep only their low 8 or 16 bits, and floats are rebuilt
// from the bits exactly.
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
        r.profileType = static_cast<std::uint8_t>(b);
        return;
    case Kind::ProgramNumber:
        r.programNumber = static_cast<std::uint8_t>(b);
        return;
    case Kind::Cell:
        break;
    }
    if (IsTimeCell(*this))
        TimeCell(r, *this) = static_cast<std::int16_t>(static_cast<std::uint16_t>(b));
    else
        FloatCell(r, *this) = FloatFromBits(b);
}

namespace {

// The number alone, as the file holds it before any float bits.
std::string NumberText(const SetValue& v, const ParameterImage& image) {
    // Bits 0xFFFF in a word print as "-1". A parameter byte 0xFF prints as "-1", but the same byte
    // in a selector prints as "255".
    const std::uint32_t b = v.bits(image);
    switch (v.width()) {
    case ParamWidth::Float:
        return ShortestFloat(FloatFromBits(b));
    case ParamWidth::Word:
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
    // A profile type of 2 gives "JUMP", and a value past the names gives nothing. A list item is
    // returned only if it differs from its index as text: for items {"0","1","2"} and value 1,
    // nothing is returned.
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

} // namespace

std::string SetValue::text(const ParameterImage& image) const {
    // For example, a profile type of 1 gives "1 (RAMP)".
    std::string s = NumberText(*this, image);
    if (const auto item = ItemText(*this, image))
        s += " (" + std::string(*item) + ")";
    return s;
}

std::vector<SetValue> OfferedValues(int variant, bool withPasswords) {
    // The result keeps the order of AllValues, so the batches later built from it come out
    // contiguous.
    std::vector<SetValue> out;
    for (const SetValue& v : AllValues())
        if (Offered(v, variant) && (withPasswords || !IsPassword(v)))
            out.push_back(v);
    return out;
}

// ---- ParameterSet ----

bool ParameterSet::has(const SetValue& v) const {
    // Parameters are tracked in parameters_, selectors in per-circuit flags, and cells in
    // programs_. The flags say which values the set holds, separately from the image that stores
    // them.
    const auto c = static_cast<std::size_t>(v.circuit);
    switch (v.kind) {
    case SetValue::Kind::Parameter:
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
    return programs_[c].get(v.profile, v.program, v.row, v.column);
}

void ParameterSet::mark(const SetValue& v, bool present) {
    // Clearing a value's mark drops it from values() and from the file, while its bits stay in the
    // image.
    const auto c = static_cast<std::size_t>(v.circuit);
    switch (v.kind) {
    case SetValue::Kind::Parameter:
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
    for (const SetValue& v : values())
        if (IsPassword(v))
            return true;
    return false;
}

std::vector<SetValue> ParameterSet::values() const {
    // Lists every held value in AllValues order, whether or not the header's variant offers it.
    std::vector<SetValue> out;
    for (const SetValue& v : AllValues())
        if (has(v))
            out.push_back(v);
    return out;
}

// ---- the file ----

std::string WriteParameterSetText(const ParameterSet& set) {
    // The header lines come first, then one line per held value under a heading for each circuit,
    // and last "end" with the number of value lines. For example: "c1 SETP programs.plainSetpoint
    // = 21.5 0x41AC0000  # Žádaná hodnota".
    const ParameterSetHeader& h = set.header;
    std::string s;
    s += std::string(kMagic) + " = " + std::to_string(kFormatVersion) + "\n";
    s += "# RK-50: parametry regulátoru. Řádek: okruh (c1..c4, all = celý regulátor), "
         "mnemonika, pole = hodnota; u čísel s plovoucí čárkou i jejich bity.\n";
    s += "program = " + h.program + "\n";
    s += "date = " + h.date + "\n";
    s += "firmware = " + h.firmware + "\n";
    s += "variant = " + std::to_string(h.variant) + "\n";
    s += "station = " + std::to_string(h.station) + "\n";
    int count = 0;
    int lastCircuit = -1;
    for (const SetValue& v : set.values()) {
        if (v.shownCircuit() != lastCircuit) {
            lastCircuit = v.shownCircuit();
            s += lastCircuit == 0 ? "\n# Celý regulátor\n"
                                  : "\n# Okruh " + std::to_string(lastCircuit) + "\n";
        }
        s += v.key() + " = " + NumberText(v, set.image);
        // Floats also carry their exact bits, which the reader checks against the number and then
        // uses.
        if (v.width() == ParamWidth::Float)
            s += " " + Hex32(v.bits(set.image));
        s += "  # " + v.caption();
        if (const auto item = ItemText(v, set.image))
            s += ": " + std::string(*item);
        s += "\n";
        ++count;
    }
    s += "\nend = " + std::to_string(count) + "\n";
    return s;
}

namespace {

// The line of the first byte that is not UTF-8, or 0.
int FirstNonUtf8Line(std::string_view text) {
    // Counts lines from 1 and returns the line of the first bad or truncated sequence. For
    // example, C3 A9 gives code point 0xE9 and passes, while the overlong C0 80 gives 0 below 0x80
    // and fails. A lead byte whose continuation bytes run past the end fails as well.
    int line = 1;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n')
            ++line;
        std::size_t n = 0;
        std::uint32_t cp = 0;
        if (c < 0x80)
            n = 0;
        else if ((c & 0xE0) == 0xC0)
            n = 1, cp = c & 0x1Fu;
        else if ((c & 0xF0) == 0xE0)
            n = 2, cp = c & 0x0Fu;
        else if ((c & 0xF8) == 0xF0)
            n = 3, cp = c & 0x07u;
        else
            return line;
        // The check needs n more bytes after index i, so i + n must be below the size.
        if (i + n >= text.size())
            return line;
        for (std::size_t k = 1; k <= n; ++k) {
            const auto d = static_cast<unsigned char>(text[i + k]);
            if ((d & 0xC0) != 0x80)
                return line;
            cp = (cp << 6) | (d & 0x3Fu);
        }
        // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
        if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) ||
            (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
            return line;
        i += n + 1;
    }
    return 0;
}

// Also strips a trailing '\r', so files with CRLF line ends read the same.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Splits on runs of spaces and tabs, so "a  b" gives {"a","b"}, and an empty or blank string gives
// none.
std::vector<std::string_view> Words(std::string_view s) {
    std::vector<std::string_view> w;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
            ++i;
        std::size_t j = i;
        while (j < s.size() && s[j] != ' ' && s[j] != '\t')
            ++j;
        if (j > i)
            w.push_back(s.substr(i, j - i));
        i = j;
    }
    return w;
}

std::optional<std::uint32_t> ParseHex32(std::string_view s) {
    if (s.size() != 10 || s[0] != '0' || (s[1] != 'x' && s[1] != 'X'))
        return std::nullopt;
    std::uint32_t v = 0;
    // Base-16 parsing accepts upper and lower case digits, and the whole eight-digit tail must be
    // used.
    const auto [ptr, ec] = std::from_chars(s.data() + 2, s.data() + s.size(), v, 16);
    if (ec != std::errc() || ptr != s.data() + s.size())
        return std::nullopt;
    return v;
}

std::optional<float> ParseFloatText(std::string_view s) {
    float f = 0;
    // The whole word must be the number, so "21.5x" fails; from_chars does not depend on the
    // locale.
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), f);
    if (ec != std::errc() || ptr != s.data() + s.size() || s.empty())
        return std::nullopt;
    return f;
}

// A value of the file for `v`: a number, and for a float optionally its bits, which must
// agree with it. The bits are what travels.
std::optional<std::uint32_t> ParseValueText(const SetValue& v, std::string_view text) {
    const std::vector<std::string_view> w = Words(text);
    if (v.width() == ParamWidth::Float) {
        // For example, "21.5 0x41AC0000" gives those bits, while "21.5 0x41AC0001" fails. A NaN
        // text agrees with any NaN bits, so a NaN's payload can travel.
        if (w.empty() || w.size() > 2)
            return std::nullopt;
        const auto f = ParseFloatText(w[0]);
        if (!f)
            return std::nullopt;
        if (w.size() == 1)
            return BitsFromFloat(*f);
        const auto bits = ParseHex32(w[1]);
        if (!bits)
            return std::nullopt;
        const float g = FloatFromBits(*bits);
        const bool agree = std::isnan(*f) ? std::isnan(g) : BitsFromFloat(*f) == *bits;
        return agree ? bits : std::nullopt;
    }
    if (w.size() != 1)
        return std::nullopt;
    // Selector bytes take plain 0 to 255.
    if (v.kind != SetValue::Kind::Parameter && v.width() == ParamWidth::Byte) {
        const auto n = ParseDecimalInteger(w[0]);
        if (!n || *n < 0 || *n > 255)
            return std::nullopt;
        return static_cast<std::uint32_t>(*n);
    }
    const auto n = ParseFieldInteger(w[0], v.width());
    if (!n)
        return std::nullopt;
    // Parameter numbers are cut to their width, so a byte of -1 is stored as 0xFF.
    return static_cast<std::uint32_t>(*n) & (v.width() == ParamWidth::Byte ? 0xFFu : 0xFFFFu);
}

const std::map<std::string, SetValue, std::less<>>& KeyIndex() {
    // Maps each key to its value, built once from AllValues. emplace keeps the first value if two
    // keys were ever equal.
    static const auto index = [] {
        std::map<std::string, SetValue, std::less<>> m;
        for (const SetValue& v : AllValues())
            m.emplace(v.key(), v);
        return m;
    }();
    return index;
}

} // namespace

ParameterFileRead ReadParameterSetText(std::string_view text) {
    ParameterFileRead result;
    // Records the first error with its line and returns a copy of the result, so reading stops at
    // the first problem.
    auto fail = [&](ParameterFileError::Kind kind, int line, std::string detail) {
        result.error = ParameterFileError{kind, line, std::move(detail)};
        return result;
    };
    using K = ParameterFileError::Kind;

    // A UTF-8 byte order mark is dropped before the encoding check, which covers the whole text
    // before any line is read.
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    if (const int bad = FirstNonUtf8Line(text))
        return fail(K::Encoding, bad, {});

    ParameterSet set;
    std::set<std::string, std::less<>> seenHeaders;
    std::set<std::string, std::less<>> seenKeys;
    int values = 0;
    std::optional<int> endLine;
    int lineNo = 0;
    bool magicSeen = false;
    std::size_t pos = 0;
    // Using <= also handles a last line without a line end. A text ending in '\n' yields one extra
    // empty line, which is skipped.
    while (pos <= text.size()) {
        std::size_t nl = text.find('\n', pos);
        if (nl == std::string_view::npos)
            nl = text.size();
        const std::string_view raw = text.substr(pos, nl - pos);
        pos = nl + 1;
        ++lineNo;
        const std::size_t hash = raw.find('#');
        const std::string_view content = Trim(raw.substr(0, hash));
        // The first line says what the file is; everything before it would be foreign.
        if (!magicSeen) {
            const std::vector<std::string_view> w = Words(content);
            if (w.size() != 3 || w[0] != kMagic || w[1] != "=")
                return fail(K::Foreign, lineNo, std::string(Trim(raw).substr(0, 40)));
            if (w[2] != std::to_string(kFormatVersion))
                return fail(K::Version, lineNo, std::string(w[2]));
            magicSeen = true;
            continue;
        }
        if (content.empty())
            continue;
        // After the end line, only blank or comment lines may follow.
        if (endLine)
            return fail(K::Syntax, lineNo, std::string(content));
        const std::size_t eq = content.find('=');
        if (eq == std::string_view::npos)
            return fail(K::Syntax, lineNo, std::string(content));
        const std::vector<std::string_view> key = Words(content.substr(0, eq));
        const std::string_view value = Trim(content.substr(eq + 1));
        // A key of one word is a header, and a key of three words is a value.
        if (key.size() == 1) {
            const std::string name(key[0]);
            if (!seenHeaders.insert(name).second)
                return fail(K::Duplicate, lineNo, name);
            ParameterSetHeader& h = set.header;
            // Free texts keep what follows the '=' whole, a '#' included.
            const std::string_view whole = Trim(Trim(raw).substr(raw.find('=') + 1));
            if (name == "program") {
                h.program = std::string(whole);
            } else if (name == "date") {
                h.date = std::string(whole);
            } else if (name == "firmware") {
                h.firmware = std::string(whole);
            } else if (name == "variant" || name == "station" || name == "end") {
                const auto n = ParseDecimalInteger(value);
                // The limits are 3 for variant, 127 for station and 1,000,000 for end.
                const long long hi = name == "variant" ? 3 : name == "station" ? 127 : 1'000'000;
                if (!n || *n < 0 || *n > hi)
                    return fail(K::Header, lineNo, name + " = " + std::string(value));
                if (name == "variant")
                    h.variant = static_cast<int>(*n);
                else if (name == "station")
                    h.station = static_cast<int>(*n);
                else if (*n != values)
                    return fail(K::Truncated, lineNo, std::to_string(values));
                else
                    endLine = lineNo;
            } else {
                // Unknown headers are collected and reported but do not stop reading.
                result.unknownKeys.push_back("line " + std::to_string(lineNo) + ": " + name);
            }
            continue;
        }
        if (key.size() != 3)
            return fail(K::Syntax, lineNo, std::string(content));
        // Counted before the duplicate and unknown checks, so the end check covers every value
        // line.
        ++values;
        const std::string name =
            std::string(key[0]) + " " + std::string(key[1]) + " " + std::string(key[2]);
        if (!seenKeys.insert(name).second)
            return fail(K::Duplicate, lineNo, name);
        const auto found = KeyIndex().find(name);
        if (found == KeyIndex().end()) {
            // An unknown value key is only reported, so a file that holds more values than this
            // list can still be read.
            result.unknownKeys.push_back("line " + std::to_string(lineNo) + ": " + name);
            continue;
        }
        const SetValue& v = found->second;
        const auto bits = ParseValueText(v, value);
        if (!bits)
            return fail(K::Value, lineNo, name + " = " + std::string(value));
        // Each value's bits go into the image and the value is marked held; any value left
        // unmarked stays out of the set.
        v.setBits(set.image, *bits);
        set.mark(v);
    }
    if (!magicSeen)
        return fail(K::Foreign, 1, {});
    for (const char* name : {"program", "date", "firmware", "variant", "station"})
        if (!seenHeaders.contains(name))
            return fail(K::Header, 0, name);
    // A file without an end line counts as truncated, which detects a file cut short.
    if (!endLine)
        return fail(K::Truncated, 0, std::to_string(values));
    result.set = std::move(set);
    return result;
}

// ---- operations on a regulator ----

namespace {

void Progress(const ParameterSetPacing& pacing, int done, int total) {
    // The progress callback is optional.
    if (pacing.progress)
        pacing.progress(done, total);
}

std::string FirmwareText(const IdentificationBlock& ident) {
    // Control bytes from the device become '?' before the CP1250 text is converted to UTF-8.
    std::string raw = firmwareId(ident);
    // Device text: no control characters into a file or a terminal.
    for (char& c : raw)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    return Cp1250ToUtf8(raw);
}

ProgramPacing TablePacing(const ParameterSetPacing& pacing) {
    return ProgramPacing{pacing.pause, {}};
}

// Status request, the pause and the identification; the variant (0 when not identified).
bool Identify(Link& link, const ParameterSetPacing& pacing, int& variant, std::string& firmware,
              bool& identified) {
    // Returns false only when the status request gets no answer. A failed identification still
    // returns true, with variant 0 and an empty firmware text.
    if (!RequestStatus(link))
        return false;
    pacing.pause(kIdentPauseMs);
    identified = ReadIdentification(link);
    variant = identified ? FirmwareVariant(link.ident) : 0;
    firmware = identified ? FirmwareText(link.ident) : std::string();
    return true;
}

// The program values of a circuit read into `set`, with what failed.
void ReadPrograms(Link& link, int circuit, int variant, const std::vector<SetValue>& wanted,
                  ParameterSet& set, std::vector<SetValue>& failed,
                  const ParameterSetPacing& pacing, int& done, int total) {
    // Whole tables are read into the record, and then each wanted value of this circuit is marked
    // held or failed by what was read. The steps passed to advance equal the offered value counts,
    // so done reaches total.
    ProgramRecord& record = set.image.programs[static_cast<std::size_t>(circuit)];
    ProgramKnown known;
    ProfileSelectionRead selection;
    const ProgramPacing tablePacing = TablePacing(pacing);
    auto advance = [&](int values) {
        done += values;
        Progress(pacing, done, total);
    };
    if (variant == 1) {
        // Variant 1 reads its plain setpoint through the SETP table with program 0.
        ReadProgramTable(link, circuit, 1, ProgramProfile::Setp, 0, record, known, tablePacing);
        advance(1);
    } else if (HasTables(variant)) {
        // The selection as the editor reads it, then every table of every profile, not only
        // the selected one.
        selection = ReadProfileSelection(link, circuit, record);
        advance(2);
        for (const auto& [profile, program] : ProgramTables(variant)) {
            ReadProgramTable(link, circuit, variant, profile, program, record, known, tablePacing);
            advance(TableValueCount(profile));
        }
    }
    // wanted covers every circuit and every parameter, so only this circuit's program values are
    // checked here.
    for (const SetValue& v : wanted) {
        if (v.circuit != circuit || v.kind == SetValue::Kind::Parameter)
            continue;
        bool ok = false;
        switch (v.kind) {
        case SetValue::Kind::PlainSetpoint:
            ok = known.plainSetpoint;
            break;
        case SetValue::Kind::ProfileType:
            ok = selection.profileRead;
            break;
        case SetValue::Kind::ProgramNumber:
            ok = selection.programRead;
            break;
        default:
            ok = known.get(v.profile, v.program, v.row, v.column);
            break;
        }
        // A value that failed is marked absent, so it is left out of the file written from this
        // set.
        set.mark(v, ok);
        if (!ok)
            failed.push_back(v);
    }
}

} // namespace

RegulatorRead ReadRegulator(Link& link, bool withPasswords, const std::string& date,
                            const ParameterSetPacing& pacing) {
    RegulatorRead r;
    bool identified = false;
    r.answered = Identify(link, pacing, r.variant, r.firmware, identified);
    if (!r.answered)
        return r;
    ParameterSetHeader& h = r.set.header;
    h.program = kProgramVersion;
    h.date = date;
    h.firmware = r.firmware;
    h.variant = r.variant;
    h.station = GetDestinationAddress(link);
    r.identified = identified;

    // The values come from the detected variant; with variant 0 neither program tables nor
    // selectors are offered.
    const std::vector<SetValue> values = OfferedValues(r.variant, withPasswords);
    const int total = static_cast<int>(values.size());
    int done = 0;
    GroupTransfer transfer(link, r.set.image, pacing.pause);
    for (const SetValue& v : values) {
        if (v.kind != SetValue::Kind::Parameter)
            continue;
        const bool ok = transfer.ReadValue(*v.parameter, v.circuit);
        r.set.mark(v, ok);
        if (!ok)
            r.failed.push_back(v);
        Progress(pacing, ++done, total);
    }
    for (int c = 0; c < kCircuits; ++c)
        ReadPrograms(link, c, r.variant, values, r.set, r.failed, pacing, done, total);
    return r;
}

std::vector<SetDifference> CompareSets(const ParameterSet& file, const ParameterSet& regulator,
                                       bool withAddress) {
    std::vector<SetDifference> out;
    for (const SetValue& v : file.values()) {
        if (IsAddress(v) && !withAddress)
            continue;
        if (regulator.has(v) && v.bits(file.image) == v.bits(regulator.image))
            continue;
        SetDifference d{v, v.text(file.image), std::nullopt};
        if (regulator.has(v))
            d.regulatorText = v.text(regulator.image);
        out.push_back(std::move(d));
    }
    return out;
}

namespace {

// Writes values one by one with the editor's transfers and pauses, then reads the batch back.
class Restorer {
public:
    // The writer works on its own copy of the set's image, and the reader fills readBack_. Both
    // images are declared before the transfers, so they are constructed before the transfers that
    // use them.
    Restorer(Link& link, const ParameterSet& set, int variant, const ParameterSetPacing& pacing,
             RestoreReport& report, int total)
        : link_(link), set_(set), variant_(variant), pacing_(pacing), report_(report),
          total_(total), image_(set.image), writer_(link, image_, pacing.pause),
          reader_(link, readBack_, nullptr) {}

    // One group of parameters of one circuit (or the regulator-wide group).
    void parameters(const std::vector<SetValue>& batch) {
        // All writes of the batch come first and then all read-backs, and only writes that were
        // accepted are read back.
        std::vector<SetValue> sent;
        for (const SetValue& v : batch) {
            if (!check(v))
                continue;
            if (writer_.WriteValue(*v.parameter, v.circuit))
                sent.push_back(v);
            else
                notTaken(v, NotTaken::Reason::Refused);
        }
        for (const SetValue& v : sent)
            verify(v, reader_.ReadValue(*v.parameter, v.circuit));
        advance(batch.size());
    }

    // One table of a circuit's programs: each value alone, so that each write's outcome is
    // known; a table with one value sends one telegram with its pause.
    void table(int circuit, ProgramProfile profile, int program,
               const std::vector<SetValue>& batch) {
        std::vector<SetValue> sent;
        // For a table of R rows and 2 columns there are 2R slots, and a single-value write counts
        // as accepted when 2R−1 slots are reported not stored.
        const int slots = TableValueCount(profile);
        for (const SetValue& v : batch) {
            if (!check(v))
                continue;
            ProgramRows rows{};
            ProgramRow& row = rows[static_cast<std::size_t>(v.row)];
            (v.column == 0 ? row.first : row.second) = v.bits(set_.image);
            // Every slot left out counts as not stored; the one sent is stored or not.
            if (WriteProgramTable(link_, circuit, profile, program, rows, TablePacing(pacing_)) ==
                slots - 1)
                sent.push_back(v);
            else
                notTaken(v, NotTaken::Reason::Refused);
        }
        // One read of the whole table checks every accepted cell of it.
        if (!sent.empty()) {
            ProgramKnown known;
            ReadProgramTable(link_, circuit, variant_, profile, program,
                             readBack_.programs[static_cast<std::size_t>(circuit)], known,
                             TablePacing(pacing_));
            for (const SetValue& v : sent)
                verify(v, known.get(v.profile, v.program, v.row, v.column));
        }
        advance(batch.size());
    }

    void plainSetpoint(const SetValue& v) {
        if (check(v)) {
            const bool ok = WritePlainSetpoint(link_, v.circuit, FloatFromBits(v.bits(set_.image)));
            // The parameter write's pause before the read-back follows at once.
            pacing_.pause(kWritePauseMs);
            if (ok) {
                ProgramKnown known;
                ReadProgramTable(link_, v.circuit, 1, ProgramProfile::Setp, 0,
                                 readBack_.programs[static_cast<std::size_t>(v.circuit)], known,
                                 TablePacing(pacing_));
                verify(v, known.plainSetpoint);
            } else {
                notTaken(v, NotTaken::Reason::Refused);
            }
        }
        advance(1);
    }

    // The profile and program a circuit runs, after its tables.
    void selectors(int circuit, const std::vector<SetValue>& batch) {
        std::vector<SetValue> sent;
        for (const SetValue& v : batch) {
            if (!check(v))
                continue;
            const auto b = static_cast<std::uint8_t>(v.bits(set_.image));
            const bool ok = v.kind == SetValue::Kind::ProfileType
                                ? WriteProfileType(link_, circuit, b)
                                : WriteProgramNumber(link_, circuit, b);
            pacing_.pause(kWritePauseMs);
            if (ok)
                sent.push_back(v);
            else
                notTaken(v, NotTaken::Reason::Refused);
        }
        if (!sent.empty()) {
            const ProfileSelectionRead r = ReadProfileSelection(
                link_, circuit, readBack_.programs[static_cast<std::size_t>(circuit)]);
            for (const SetValue& v : sent)
                verify(v, v.kind == SetValue::Kind::ProfileType ? r.profileRead : r.programRead);
        }
        // The whole batch advances progress, including values that were refused or invalid.
        advance(batch.size());
    }

    // The station address goes last: from its acknowledgement on the regulator answers at
    // the new address, where it is read back.
    void address(const SetValue& v) {
        // The link is switched to the new address only for the read-back and then set back, so it
        // ends addressed as before.
        if (check(v)) {
            const std::uint8_t before = GetDestinationAddress(link_);
            if (writer_.WriteValue(*v.parameter, v.circuit)) {
                SetDestinationAddress(link_, static_cast<std::uint8_t>(v.bits(set_.image)));
                verify(v, reader_.ReadValue(*v.parameter, v.circuit));
                SetDestinationAddress(link_, before);
            } else {
                notTaken(v, NotTaken::Reason::Refused);
            }
        }
        advance(1);
    }

private:
    bool check(const SetValue& v) {
        // A value that fails Sendable is reported as Invalid and never sent.
        if (Sendable(v, set_.image, variant_))
            return true;
        notTaken(v, NotTaken::Reason::Invalid);
        return false;
    }
    void verify(const SetValue& v, bool readOk) {
        // Each value checked ends in exactly one outcome: not read back, differing (with the text
        // read back), or counted as written.
        if (!readOk)
            notTaken(v, NotTaken::Reason::NotReadBack);
        else if (v.bits(readBack_) != v.bits(set_.image))
            notTaken(v, NotTaken::Reason::Differs, v.text(readBack_));
        else
            ++report_.written;
    }
    void notTaken(const SetValue& v, NotTaken::Reason reason, std::string readBack = {}) {
        report_.notTaken.push_back(NotTaken{v, reason, v.text(set_.image), std::move(readBack)});
    }
    void advance(std::size_t n) {
        // Progress counts whole batches, so done ends equal to total.
        done_ += static_cast<int>(n);
        Progress(pacing_, done_, total_);
    }

    Link& link_;
    const ParameterSet& set_;
    int variant_;
    const ParameterSetPacing& pacing_;
    RestoreReport& report_;
    int total_;
    int done_ = 0;
    ParameterImage image_; // the writer's copy of the set's values
    // Filled only by read-backs; the comparison in verify uses it against the set's image.
    ParameterImage readBack_;
    GroupTransfer writer_;
    GroupTransfer reader_;
};

// Consecutive values with equal keys form one batch.
struct BatchKey {
    int kind; // 0 parameters, 1 plain setpoint, 2 selectors, 3 table
    int group;
    int circuit;
    int profile;
    int program;
    bool operator==(const BatchKey&) const = default;
};

BatchKey BatchOf(const SetValue& v) {
    switch (v.kind) {
    case SetValue::Kind::Parameter:
        // A parameter batch is one group in one circuit; because AllValues lists each group's
        // members together, every group forms a single batch.
        return {0, static_cast<int>(v.parameter->group), v.circuit, 0, 0};
    case SetValue::Kind::PlainSetpoint:
        return {1, 0, v.circuit, 0, 0};
    case SetValue::Kind::ProfileType:
    case SetValue::Kind::ProgramNumber:
        return {2, 0, v.circuit, 0, 0};
    case SetValue::Kind::Cell:
        break;
    }
    return {3, 0, v.circuit, static_cast<int>(v.profile), v.program};
}

} // namespace

RestoreReport RestoreRegulator(Link& link, const ParameterSet& set, const RestoreOptions& options,
                               const ParameterSetPacing& pacing) {
    RestoreReport report;
    int variant = 0;
    std::string firmware;
    bool identified = false;
    if (!Identify(link, pacing, variant, firmware, identified))
        return report;
    report.targetVariant = variant;
    if (variant != set.header.variant && !options.force) {
        report.outcome = RestoreReport::Outcome::VariantMismatch;
        return report;
    }
    report.outcome = RestoreReport::Outcome::Done;

    std::vector<SetValue> toWrite;
    std::optional<SetValue> address;
    const std::vector<SetValue> held = set.values();
    for (const SetValue& v : OfferedValues(variant, options.withPasswords)) {
        if (!set.has(v))
            continue;
        if (IsAddress(v)) {
            if (options.withAddress)
                address = v;
            continue;
        }
        toWrite.push_back(v);
    }
    const int total = static_cast<int>(toWrite.size()) + (address ? 1 : 0);
    // Held values that are not written are counted as skipped: values not offered, passwords left
    // out, or the address when it is not asked for. For example, 500 held values with 480 written
    // give 20 skipped.
    report.skipped = static_cast<int>(held.size()) - total;

    // Each circuit's tables before its selectors, so that a program started by the selector
    // runs the new table from its start.
    Restorer r(link, set, variant, pacing, report, total);
    std::size_t i = 0;
    std::vector<SetValue> selectors;
    // Selectors come before their circuit's tables in AllValues, so they wait here and are written
    // when the first batch of another circuit arrives, or at the end.
    auto flushSelectors = [&] {
        if (!selectors.empty())
            r.selectors(selectors.front().circuit, selectors);
        selectors.clear();
    };
    while (i < toWrite.size()) {
        const BatchKey key = BatchOf(toWrite[i]);
        std::vector<SetValue> batch;
        while (i < toWrite.size() && BatchOf(toWrite[i]) == key)
            batch.push_back(toWrite[i++]);
        // Waiting selectors are sent before the new circuit's batch is dispatched, so each
        // circuit's selectors follow its own tables.
        if (!selectors.empty() && selectors.front().circuit != key.circuit)
            flushSelectors();
        switch (key.kind) {
        case 0:
            r.parameters(batch);
            break;
        case 1:
            r.plainSetpoint(batch.front());
            break;
        case 2:
            selectors = batch;
            break;
        default:
            r.table(key.circuit, static_cast<ProgramProfile>(key.profile), key.program, batch);
            break;
        }
    }
    flushSelectors();
    // The address goes last because the regulator answers at the new address from then on.
    if (address)
        r.address(*address);
    return report;
}

} // namespace rk50
