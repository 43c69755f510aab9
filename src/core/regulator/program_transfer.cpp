/*
 * Moves a circuit's program tables between the regulator and a ProgramRecord, one bus variable per
 * value. ReadProgramTable walks a whole table for one profile. It stores each value into the
 * record, marks it in ProgramKnown and counts failures, while ProgramPacing supplies the pauses,
 * progress steps and stop check. ReadProgramValue repeats one cell of that walk without pausing.
 * For writing, RowsFromRecord turns the record into ProgramRows of raw bits, and WriteProgramTable
 * sends them and skips every empty value. The remaining functions write the profile and program
 * selectors and the single plain setpoint.
 */
#include "regulator/program_transfer.h"

#include "buslink/services.h"
#include "regulator/transfer_stop.h"

namespace rk50 {

namespace {

// Keeps only the low 8 bits, so 260 would become 4: circuit, cell and program each go on the bus
// as one byte.
std::uint8_t U8(int v) {
    return static_cast<std::uint8_t>(v);
}

// Progress is optional: with an empty advance callback every step does nothing.
void Advance(const ProgramPacing& pacing, int step) {
    if (pacing.advance)
        pacing.advance(step);
}

// The temperature and time variables of RAMP and JUMP.
struct SegmentVariables {
    std::uint8_t temperature;
    std::uint8_t time;
};
// Any profile other than Ramp gets the JUMP variables; the callers pass only Ramp or Jump.
SegmentVariables SegmentVariablesOf(ProgramProfile profile) {
    return profile == ProgramProfile::Ramp ? SegmentVariables{kVarRampTemperature, kVarRampTime}
                                           : SegmentVariables{kVarJumpTemperature, kVarJumpTime};
}

// A float read into `target`; 0 when it fails.
bool ReadFloat(Link& link, std::uint8_t variable, int circuit, int cell, int program,
               float& target) {
    std::uint32_t bits = 0;
    const bool ok = ReadIndexedDword(link, variable, U8(circuit), U8(cell), U8(program), bits);
    target = ok ? FloatFromBits(bits) : 0.0f;
    return ok;
}

// The 16 bits are taken as signed, so 0xFFFF reads as -1; a failed read stores 0.
bool ReadTime(Link& link, std::uint8_t variable, int circuit, int cell, int program,
              std::int16_t& target) {
    std::uint16_t bits = 0;
    const bool ok = ReadIndexedWord(link, variable, U8(circuit), U8(cell), U8(program), bits);
    target = ok ? static_cast<std::int16_t>(bits) : std::int16_t{0};
    return ok;
}

// Sends one value if it may be sent; a value left out is a failure without a telegram.
template <class Send> bool SendIf(const std::optional<std::uint32_t>& value, Send send) {
    return value && send(*value);
}

} // namespace

// Both selectors are read even when the first read fails; the shared v reaches the record only
// after its own read succeeded.
ProfileSelectionRead ReadProfileSelection(Link& link, int circuit, ProgramRecord& record) {
    ProfileSelectionRead r;
    std::uint8_t v = 0;
    if ((r.profileRead = ReadByte(link, kVarProfileType, U8(circuit), v)))
        record.profileType = v;
    if ((r.programRead = ReadByte(link, kVarProgramNumber, U8(circuit), v)))
        record.programNumber = v;
    return r;
}

int ReadProgramTable(Link& link, int circuit, int variant, ProgramProfile profile, int program,
                     ProgramRecord& r, ProgramKnown& known, const ProgramPacing& pacing) {
    // Variant 1 has no tables, so only the plain setpoint is read. A pending stop skips even that
    // read, leaves known.plainSetpoint false and returns one failure.
    if (variant == 1) {
        std::uint32_t bits = 0;
        known.plainSetpoint =
            !(pacing.stop && pacing.stop()) && ReadDword(link, kVarSetpoint, U8(circuit), bits);
        r.plainSetpoint = known.plainSetpoint ? FloatFromBits(bits) : 0.0f;
        return known.plainSetpoint ? 0 : 1;
    }
    // Only variants 2 and 3 hold tables, and p below indexes the per-program arrays, so the
    // program number is checked before any read.
    if ((variant != 2 && variant != 3) || !IsProgramNumber(program))
        return 1;

    const auto p = static_cast<std::size_t>(program);
    int failures = 0;
    // Every value goes through note, so ProgramKnown and the returned count agree: each false ok
    // marks its cell unknown and adds one failure.
    auto note = [&](int row, int column, bool ok) {
        known.set(profile, program, row, column, ok);
        failures += ok ? 0 : 1;
    };
    // After the port failed, or a stop that cannot wait, the rest of the table is not read,
    // nor paused for.
    auto gone = [&] { return DeviceGone(link) || (pacing.stop && pacing.stop()); };
    // Once gone() holds, both the reads and the pauses are skipped. If the device vanishes before
    // the first RAMP value, every value fails at once and counts one failure, with no telegram and
    // no pause.
    auto pause = [&] {
        if (!gone())
            pacing.pause(kProgramReadPauseMs);
    };
    // A value not asked for is 0 like a failed one: the table must not show an earlier
    // transfer's value as this regulator's.
    auto readFloat = [&](std::uint8_t variable, int cell, int prog, float& target) {
        if (gone()) {
            target = 0.0f;
            return false;
        }
        return ReadFloat(link, variable, circuit, cell, prog, target);
    };
    // Times always use the requested program; floats take the program as a parameter because SETP
    // reads one setpoint from each program.
    auto readTime = [&](std::uint8_t variable, int cell, std::int16_t& target) {
        if (gone()) {
            target = 0;
            return false;
        }
        return ReadTime(link, variable, circuit, cell, program, target);
    };
    switch (profile) {
    case ProgramProfile::Setp:
        // SETP rows are the programs: row n is program n's setpoint at cell 0, and note files it
        // as row n under the requested program.
        for (int n = 0; n < kProgramCount; ++n) {
            note(n, 0,
                 readFloat(kVarSetpoint, 0, n, r.programSetpoint[static_cast<std::size_t>(n)]));
            Advance(pacing, 5);
            pause();
        }
        break;
    case ProgramProfile::Ramp:
    case ProgramProfile::Jump: {
        const SegmentVariables vars = SegmentVariablesOf(profile);
        const bool ramp = profile == ProgramProfile::Ramp;
        auto& temperatures = ramp ? r.rampTemperature[p] : r.jumpTemperature[p];
        auto& times = ramp ? r.rampTime[p] : r.jumpTime[p];
        for (int i = 0; i < kSegmentCount; ++i) {
            const auto k = static_cast<std::size_t>(i);
            // The order is temperature, pause, time, pause, and progress moves by 2 for each
            // segment once both values are read.
            note(i, 0, readFloat(vars.temperature, i, program, temperatures[k]));
            pause();
            note(i, 1, readTime(vars.time, i, times[k]));
            pause();
            Advance(pacing, 2);
        }
        break;
    }
    case ProgramProfile::Etrm:
        // Each curve point is a water/air pair read as two floats, with a pause after each and
        // progress of 5 per point.
        for (int i = 0; i < kCurvePointCount; ++i) {
            const auto k = static_cast<std::size_t>(i);
            note(i, 0, readFloat(kVarCurveWater, i, program, r.curveWater[p][k]));
            pause();
            note(i, 1, readFloat(kVarCurveAir, i, program, r.curveAir[p][k]));
            pause();
            Advance(pacing, 5);
        }
        break;
    }
    return failures;
}

bool ReadProgramValue(Link& link, int circuit, ProgramProfile profile, int program, int row,
                      int column, ProgramRecord& r) {
    // A program out of range or a row beyond ProgramRowCount is refused before any array is
    // indexed; nothing is sent then.
    if (!IsProgramNumber(program) || row < 0 || row >= ProgramRowCount(profile))
        return false;
    const auto p = static_cast<std::size_t>(program);
    const auto k = static_cast<std::size_t>(row);
    switch (profile) {
    case ProgramProfile::Setp:
        // For SETP the row selects the program, read at cell 0; any column but 0 is refused.
        return column == 0 && row < kProgramCount &&
               ReadFloat(link, kVarSetpoint, circuit, 0, row, r.programSetpoint[k]);
    case ProgramProfile::Ramp:
    case ProgramProfile::Jump: {
        const SegmentVariables vars = SegmentVariablesOf(profile);
        const bool ramp = profile == ProgramProfile::Ramp;
        // Column 0 is the temperature; any other column reads the time.
        if (column == 0)
            return ReadFloat(link, vars.temperature, circuit, row, program,
                             (ramp ? r.rampTemperature : r.jumpTemperature)[p][k]);
        return ReadTime(link, vars.time, circuit, row, program,
                        (ramp ? r.rampTime : r.jumpTime)[p][k]);
    }
    case ProgramProfile::Etrm:
        // Column 0 reads the water value; any other column reads the air value.
        return ReadFloat(link, column == 0 ? kVarCurveWater : kVarCurveAir, circuit, row, program,
                         (column == 0 ? r.curveWater : r.curveAir)[p][k]);
    }
    return false;
}

int WriteProgramTable(Link& link, int circuit, ProgramProfile profile, int program,
                      const ProgramRows& rows, const ProgramPacing& pacing) {
    // Checked before any send, and like ReadProgramTable it counts one failure for an invalid
    // program.
    if (!IsProgramNumber(program))
        return 1;
    const std::uint8_t c = U8(circuit);
    const std::uint8_t p = U8(program);
    int failures = 0;
    // Every 32-bit value goes through SendIf, so an empty optional costs one failure and no
    // telegram.
    auto dword = [&](std::uint8_t variable, int cell, std::uint8_t prog,
                     const std::optional<std::uint32_t>& value) {
        return SendIf(value, [&](std::uint32_t v) {
            return WriteIndexedDword(link, variable, c, U8(cell), prog, v);
        });
    };
    // A value left out sends nothing, so it needs no pause after it either.
    auto paced = [&](const std::optional<std::uint32_t>& value, bool ok) {
        failures += ok ? 0 : 1;
        if (value)
            pacing.pause(kProgramWritePauseMs);
    };
    switch (profile) {
    case ProgramProfile::Setp:
        for (int n = 0; n < kProgramCount; ++n) {
            // SETP writes each program's setpoint at cell 0 and counts failures directly rather
            // than through paced; progress moves by 20 per program.
            Advance(pacing, 20);
            failures +=
                dword(kVarSetpoint, 0, U8(n), rows[static_cast<std::size_t>(n)].first) ? 0 : 1;
        }
        break;
    case ProgramProfile::Ramp:
    case ProgramProfile::Jump: {
        const SegmentVariables vars = SegmentVariablesOf(profile);
        for (int i = 0; i < kSegmentCount; ++i) {
            const ProgramRow& row = rows[static_cast<std::size_t>(i)];
            Advance(pacing, 5);
            // Writes check for neither a stop nor a vanished device, so every row is attempted and
            // each value present is followed by the write pause.
            paced(row.first, dword(vars.temperature, i, p, row.first));
            // The time travels as a 16-bit word: a stored -1 is 65535 in the row and 0xFFFF on the
            // wire.
            paced(row.second, SendIf(row.second, [&](std::uint32_t v) {
                      return WriteIndexedWord(link, vars.time, c, U8(i), p,
                                              static_cast<std::uint16_t>(v));
                  }));
        }
        break;
    }
    case ProgramProfile::Etrm:
        for (int i = 0; i < kCurvePointCount; ++i) {
            const ProgramRow& row = rows[static_cast<std::size_t>(i)];
            Advance(pacing, 20);
            // Each point sends water, then air, as raw float bits, pausing only after a value that
            // was actually sent.
            paced(row.first, dword(kVarCurveWater, i, p, row.first));
            paced(row.second, dword(kVarCurveAir, i, p, row.second));
        }
        break;
    }
    return failures;
}

ProgramRows RowsFromRecord(const ProgramRecord& r, ProgramProfile profile, int program) {
    // Rows start empty, so for an invalid program every row comes back empty, and
    // WriteProgramTable counts those as values left out.
    ProgramRows rows{};
    if (!IsProgramNumber(program))
        return rows;
    const auto p = static_cast<std::size_t>(program);
    // Only ProgramRowCount rows are filled; any further rows stay empty, and SETP rows never get a
    // second value.
    for (std::size_t i = 0; i < static_cast<std::size_t>(ProgramRowCount(profile)); ++i) {
        ProgramRow& row = rows[i];
        switch (profile) {
        case ProgramProfile::Setp:
            row.first = BitsFromFloat(r.programSetpoint[i]);
            break;
        case ProgramProfile::Ramp:
            row.first = BitsFromFloat(r.rampTemperature[p][i]);
            // The signed time keeps its 16 bits: -1 becomes 65535, which ReadTime turns back into
            // -1.
            row.second = static_cast<std::uint16_t>(r.rampTime[p][i]);
            break;
        case ProgramProfile::Jump:
            row.first = BitsFromFloat(r.jumpTemperature[p][i]);
            row.second = static_cast<std::uint16_t>(r.jumpTime[p][i]);
            break;
        case ProgramProfile::Etrm:
            row.first = BitsFromFloat(r.curveWater[p][i]);
            row.second = BitsFromFloat(r.curveAir[p][i]);
            break;
        }
    }
    return rows;
}

bool WritePlainSetpoint(Link& link, int circuit, float value) {
    return WriteDword(link, kVarSetpoint, U8(circuit), BitsFromFloat(value));
}

// The selectors are single bytes written as given, with no range check here.
bool WriteProfileType(Link& link, int circuit, std::uint8_t profile) {
    return WriteByte(link, kVarProfileType, U8(circuit), profile);
}

bool WriteProgramNumber(Link& link, int circuit, std::uint8_t program) {
    return WriteByte(link, kVarProgramNumber, U8(circuit), program);
}

} // namespace rk50
