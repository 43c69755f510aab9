/*
 * Builds the program page's table and entry-field texts from a ProgramRecord, and turns edited
 * table texts back into values to write. Reading back parses every row the profile shows and keeps
 * a value only where ProgramKnown marks its cell.
 */
#include "regulator/program_format.h"

#include "buslink/services.h"
#include "regulator/field_text.h"

namespace rk50 {

std::optional<std::int16_t> ParseProgramTime(std::string_view text) {
    const std::optional<long long> v = ParseFieldInteger(text, ParamWidth::Word);
    if (!v)
        return std::nullopt;
    // Masking to 16 bits before the signed cast keeps the conversion inside uint16_t, so −1 and
    // 65535 both end up as −1.
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(*v & 0xFFFF));
}

ProgramTableText ProgramTableTexts(const ProgramRecord& r, ProgramProfile profile, int program,
                                   char sep) {
    ProgramTableText t;
    // Every cell starts as a single space, so unused columns and the values withheld for an
    // invalid program come out as " ".
    for (auto& row : t.rows)
        row.fill(" ");
    const auto grid = [sep](float v) { return FormatProgramGrid(v, sep); };
    switch (profile) {
    case ProgramProfile::Setp:
        t.header1 = "Teplota";
        t.header2 = " ";
        for (std::size_t n = 0; n < kProgramCount; ++n) {
            // Row n holds program n's setpoint, so all five programs appear whichever program is
            // selected.
            t.rows[n][0] = "C_PR " + std::to_string(n);
            // With no program selected the page shows no values, not even SETP's.
            if (IsProgramNumber(program))
                t.rows[n][1] = grid(r.programSetpoint[n]);
        }
        return t;
    case ProgramProfile::Ramp:
    case ProgramProfile::Jump: {
        t.header1 = "Teplota";
        t.header2 = "Čas";
        const bool ramp = profile == ProgramProfile::Ramp;
        for (std::size_t i = 0; i < kSegmentCount; ++i) {
            t.rows[i][0] = "úsek " + std::to_string(i);
            // Row labels are still written for an invalid program; only the values are skipped.
            if (!IsProgramNumber(program))
                continue;
            const auto p = static_cast<std::size_t>(program);
            t.rows[i][1] = grid(ramp ? r.rampTemperature[p][i] : r.jumpTemperature[p][i]);
            // Times print as signed decimals, so a stored 40000 shows as −25536.
            t.rows[i][2] = std::to_string(ramp ? r.rampTime[p][i] : r.jumpTime[p][i]);
        }
        return t;
    }
    case ProgramProfile::Etrm:
        t.header1 = "Voda";
        t.header2 = "Vzduch";
        // ETRM fills five rows; rows 5 to 19 keep their " ".
        for (std::size_t n = 0; n < kCurvePointCount; ++n) {
            t.rows[n][0] = "C_PR " + std::to_string(n);
            if (!IsProgramNumber(program))
                continue;
            const auto p = static_cast<std::size_t>(program);
            t.rows[n][1] = grid(r.curveWater[p][n]);
            t.rows[n][2] = grid(r.curveAir[p][n]);
        }
        return t;
    }
    return t;
}

ProgramEditText ProgramEditTexts(const ProgramRecord& r, ProgramProfile profile, int program,
                                 char sep) {
    // An invalid program gives an empty first text and no second one.
    if (!IsProgramNumber(program))
        return {};
    const auto p = static_cast<std::size_t>(program);
    const auto edit = [sep](float v) { return FormatProgramEdit(v, sep); };
    switch (profile) {
    case ProgramProfile::Setp:
        return {edit(r.programSetpoint[p]), std::nullopt};
    case ProgramProfile::Ramp:
        return {edit(r.rampTemperature[p][0]), std::to_string(r.rampTime[p][0])};
    case ProgramProfile::Jump:
        return {edit(r.jumpTemperature[p][0]), std::to_string(r.jumpTime[p][0])};
    case ProgramProfile::Etrm:
        return {edit(r.curveWater[p][0]), edit(r.curveAir[p][0])};
    }
    return {};
}

std::optional<ProgramRows>
RowsFromTexts(const std::array<std::array<std::string, 2>, kSegmentCount>& texts,
              ProgramProfile profile, int program, const ProgramKnown& known, char sep) {
    if (!IsProgramNumber(program))
        return std::nullopt;
    const bool timed = profile == ProgramProfile::Ramp || profile == ProgramProfile::Jump;
    const bool hasSecond = profile != ProgramProfile::Setp;
    ProgramRows rows{};
    // Only the rows the profile shows are read: 5 for SETP and ETRM, 20 for RAMP and JUMP; later
    // texts are ignored.
    for (int i = 0; i < ProgramRowCount(profile); ++i) {
        const auto& text = texts[static_cast<std::size_t>(i)];
        ProgramRow& row = rows[static_cast<std::size_t>(i)];
        // Every shown text must parse even when its cell is not known, so one bad text refuses the
        // whole table.
        const std::optional<float> first = ParseFieldFloat(text[0], sep);
        if (!first)
            return std::nullopt;
        if (known.get(profile, program, i, 0))
            row.first = BitsFromFloat(*first);
        if (!hasSecond)
            continue;
        std::optional<std::uint32_t> second;
        if (timed) {
            // A time passes through int16_t and back to uint16_t, so −25536 is sent as the word
            // bits of 40000.
            if (const auto t = ParseProgramTime(text[1]))
                second = static_cast<std::uint16_t>(*t);
        } else if (const auto f = ParseFieldFloat(text[1], sep)) {
            second = BitsFromFloat(*f);
        }
        if (!second)
            return std::nullopt;
        if (known.get(profile, program, i, 1))
            row.second = second;
    }
    return rows;
}

} // namespace rk50
