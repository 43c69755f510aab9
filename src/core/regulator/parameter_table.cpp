/*
 * Holds the constant table of editor parameters and the accessors that read and write a
 * parameter's bytes inside a ParameterImage. Each row's locate function returns the address of its
 * field, for a given circuit when the row is per-circuit. Lookups by variable and index, or by
 * control name, scan the table linearly. The group lists are built at compile time as pointers
 * into the same table, in bus order. All field access copies raw bytes of the row's width, so
 * integer, float and raw-bit reads and writes share one width switch.
 */
#include "regulator/parameter_table.h"

#include <array>
#include <cmath>
#include <cstring>

namespace rk50 {
namespace {

using sv = std::string_view;

// Pick-list texts for the rows whose items point at these arrays; isList() is true for exactly
// those rows.
constexpr std::array<sv, 3> kSensorTypes{"0 až 20 mA", "4 až 20 mA", "0 až 5 V"};
constexpr std::array<sv, 3> kDecimalPoints{"0000.", "000.0", "00.00"};
constexpr std::array<sv, 4> kInputs{"vstup 1 (IN_1)", "vstup 2 (IN_2)", "vstup 3 (IN_3)",
                                    "vstup 4 (IN_4)"};
constexpr std::array<sv, 5> kControlTypes{"ONOF", "PROI", "PRO3", "PIDI", "PID3"};
constexpr std::array<sv, 2> kHeatCool{"Topení (HEAT)", "Chlazení (COOL)"};
// FILT offers its sixteen settings as a pick list, not a free number, so it counts as a list row.
constexpr std::array<sv, 16> kFilters{"0", "1", "2",  "3",  "4",  "5",  "6",  "7",
                                      "8", "9", "10", "11", "12", "13", "14", "15"};
constexpr std::array<sv, 2> kNoYes{"ne (_NO_)", "ano (YES)"};
constexpr std::array<sv, 2> kRun{"vypnout (_NO_)", "spustit (YES)"};
constexpr std::array<sv, 5> kCurves{"křivka 0", "křivka 1", "křivka 2", "křivka 3", "křivka 4"};
// The empty span marks a numeric row, for which isList() is false.
constexpr std::span<const sv> kNumber{};

using W = ParamWidth;
using G = ParamGroup;
// C in a row's index column makes the row per-circuit, so indexByte sends the circuit; FILT, HES1,
// HES2 and ADR_ instead carry fixed indexes 0 to 3 under variable 24.
constexpr int C = kCircuitIndex;
constexpr VariantMask kAll = kAllVariants;

// Each locate is a captureless lambda converted to a plain function pointer, which keeps kTable
// constexpr. Per-circuit fields take the circuit through at(c), and the ost globals ignore it.
// Mnemonics repeat (two _PB_ rows, variables 16 and 18), so rows are told apart by variable, index
// or control. The Term rows are read on variants 2 and 3 but shown and written only on 3.
#define RK50_FIELD(expr) [](ParameterImage& im, [[maybe_unused]] int c) -> void* { return &(expr); }

// clang-format off
constexpr std::array<ParameterInfo, kParameterCount> kTable{{
    {"OPL_", "Optický alarm LOW", "ala.alarmLow", W::Float, 4, C, G::Ala, "ed_opl", "Label1", "Label41", kNumber, 0, kAll, kAll, RK50_FIELD(im.ala.at(c).alarmLow)},
    {"OPH_", "Optický alarm HIGH", "ala.alarmHigh", W::Float, 5, C, G::Ala, "ed_oph", "Label2", "Label42", kNumber, 0, kAll, kAll, RK50_FIELD(im.ala.at(c).alarmHigh)},
    {"SENS", "Typ senzoru", "sens.sensorType", W::Byte, 6, C, G::Sens, "box_typsens", "Label7", "Label47", kSensorTypes, 0, kAll, kAll, RK50_FIELD(im.sens.at(c).sensorType)},
    {"OFFS", "Posuv rozsahu", "sens.rangeShift", W::Float, 7, C, G::Sens, "ed_offs", "Label11", "Label51", kNumber, 0, kAll, kAll, RK50_FIELD(im.sens.at(c).rangeShift)},
    {"STRS", "Začátek rozsahu senzoru", "sens.rangeStart", W::Float, 8, C, G::Sens, "ed_strs", "Label9", "Label49", kNumber, 0, kAll, kAll, RK50_FIELD(im.sens.at(c).rangeStart)},
    {"ENDS", "Konec rozsahu senzoru", "sens.rangeEnd", W::Float, 9, C, G::Sens, "ed_ends", "Label10", "Label50", kNumber, 0, kAll, kAll, RK50_FIELD(im.sens.at(c).rangeEnd)},
    {"_DP_", "Poloha desetinné tečky", "sens.decimalPoint", W::Byte, 10, C, G::Sens, "box_dp", "Label8", "Label48", kDecimalPoints, 0, kAll, kAll, RK50_FIELD(im.sens.at(c).decimalPoint)},
    {"OUTx", "Přiřazení vstupního signálu", "sens.inputAssignment", W::Byte, 11, C, G::Sens, "box_out", "Label12", "Label52", kInputs, 0, kAll, kAll, RK50_FIELD(im.sens.at(c).inputAssignment)},
    {"REGO", "Typ regulace", "rego.controlType", W::Byte, 12, C, G::Rego, "cb_rego", "Label3", "Label6", kControlTypes, 0, kAll, kAll, RK50_FIELD(im.rego.at(c).controlType)},
    {"_AT_", "Akční zásah", "rego.action", W::Word, 13, C, G::Rego, "ed_at", "Label4", "Label44", kNumber, 0, kAll, kAll, RK50_FIELD(im.rego.at(c).action)},
    {"HYST", "Hystereze", "rego.hysteresis", W::Float, 14, C, G::Rego, "ed_hyst", "Label5", "Label45", kNumber, 0, kAll, kAll, RK50_FIELD(im.rego.at(c).hysteresis)},
    {"COHE", "Topení/Chlazení", "rego.heatCool", W::Byte, 15, C, G::Rego, "cb_cohe", "box_cohe", "Label46", kHeatCool, 0, kAll, kAll, RK50_FIELD(im.rego.at(c).heatCool)},
    {"_PB_", "Zesílení (rego PROI)", "rego.gainProi", W::Float, 16, C, G::Rego, "ed_pasmo", "lab43", "Label43", kNumber, 0, kAll, kAll, RK50_FIELD(im.rego.at(c).gainProi)},
    {"PW_", "Výkonový posuv", "rego.powerShift", W::Float, 17, C, G::Rego, "ed_pw", "Label77", "Label101", kNumber, 0, kAll, kAll, RK50_FIELD(im.rego.at(c).powerShift)},
    {"_PB_", "Zesílení (rego PID)", "rego.gainPid", W::Float, 18, C, G::Rego, "ed_pb", "Label80", "Label89", kNumber, 0, kAll, kAll, RK50_FIELD(im.rego.at(c).gainPid)},
    {"DSER", "Doba přeběhu serva", "rego.servoTime", W::Word, 19, C, G::Rego, "ed_dser", "Label87", "Label99", kNumber, 60, kAll, kAll, RK50_FIELD(im.rego.at(c).servoTime)},
    {"PER_", "Perioda", "rego.period", W::Word, 20, C, G::Rego, "ed_per_proi", "Label75", "Label104", kNumber, 10, kAll, kAll, RK50_FIELD(im.rego.at(c).period)},
    {"TPID", "Vzorkování", "rego.sampling", W::Float, 21, C, G::Rego, "ed_tpid", "Label83", "Label100", kNumber, 1.0, kAll, kAll, RK50_FIELD(im.rego.at(c).sampling)},
    {"INT_", "Integrační konstanta", "rego.integral", W::Float, 22, C, G::Rego, "ed_int", "Label81", "Label97", kNumber, 0, kAll, kAll, RK50_FIELD(im.rego.at(c).integral)},
    {"DER_", "Derivační konstanta", "rego.derivative", W::Float, 23, C, G::Rego, "ed_der", "Label82", "Label98", kNumber, 1.0, kAll, kAll, RK50_FIELD(im.rego.at(c).derivative)},
    {"FILT", "Filtr", "ost.filter", W::Byte, 24, 0, G::Ost, "box_filt", "Label15", "Label55", kFilters, 0, kAll, kAll, RK50_FIELD(im.ost.filter)},
    {"HES1", "Heslo 1", "ost.password1", W::Word, 24, 1, G::Ost, "ed_hes1", "Label16", "Label56", kNumber, 0, kAll, kAll, RK50_FIELD(im.ost.password1)},
    {"HES2", "Heslo 2", "ost.password2", W::Word, 24, 2, G::Ost, "ed_hes2", "Label17", "Label57", kNumber, 0, kAll, kAll, RK50_FIELD(im.ost.password2)},
    {"ADR_", "Adresa regulátoru", "ost.stationAddress", W::Byte, 24, 3, G::Ost, "ed_adr", "Label18", "Label58", kNumber, 0, kAll, kAll, RK50_FIELD(im.ost.stationAddress)},
    {"SBY_", "Udržovací režim", "ost.standby", W::Byte, 33, C, G::Standby, "box_sby", "Label13", "Label53", kNoYes, 0, kVariants23, kVariants23, RK50_FIELD(im.ost.standby.at(c))},
    {"HOLD", "Čekání na žádanou hodnotu", "ost.hold", W::Byte, 34, C, G::Standby, "box_hold", "Label14", "Label54", kNoYes, 0, kVariants23, kVariants23, RK50_FIELD(im.ost.hold.at(c))},
    {"_GO_", "Spuštění regulace", "go.run", W::Byte, 35, C, G::Go, "box_go", "Label21", "Label19", kRun, 0, kVariants23, kVariants23, RK50_FIELD(im.go.at(c).run)},
    {"MIN_", "Minuta spuštění", "go.minute", W::Byte, 37, C, G::Go, "ed_go_min", "Label24", "Label62", kNumber, 0, kVariant3, kVariant3, RK50_FIELD(im.go.at(c).minute)},
    {"HOD_", "Hodina spuštění", "go.hour", W::Byte, 38, C, G::Go, "ed_go_hod", "Label23", "Label61", kNumber, 0, kVariant3, kVariant3, RK50_FIELD(im.go.at(c).hour)},
    {"DEN_", "Den spuštění", "go.day", W::Byte, 39, C, G::Go, "ed_go_den", "Label22", "Label60", kNumber, 0, kVariant3, kVariant3, RK50_FIELD(im.go.at(c).day)},
    {"HOD1", "Hodina", "term.hour1", W::Byte, 40, C, G::Term, "ed_term_ho1", "Label31", "Label69", kNumber, 0, kVariant3, kVariants23, RK50_FIELD(im.term.at(c).hour1)},
    {"MIN1", "Minuta", "term.minute1", W::Byte, 41, C, G::Term, "ed_term_min1", "Label32", "Label70", kNumber, 0, kVariant3, kVariants23, RK50_FIELD(im.term.at(c).minute1)},
    {"COM_", "Žádaná hodnota", "term.curve1", W::Byte, 42, C, G::Term, "box_com", "Label33", "Label71", kCurves, 0, kVariant3, kVariants23, RK50_FIELD(im.term.at(c).curve1)},
    {"HOD2", "Hodina", "term.hour2", W::Byte, 43, C, G::Term, "ed_term_ho2", "Label34", "Label72", kNumber, 0, kVariant3, kVariants23, RK50_FIELD(im.term.at(c).hour2)},
    {"MIN2", "Minuta", "term.minute2", W::Byte, 44, C, G::Term, "ed_term_min2", "Label35", "Label73", kNumber, 0, kVariant3, kVariants23, RK50_FIELD(im.term.at(c).minute2)},
    {"ECO_", "Žádaná hodnota", "term.curve2", W::Byte, 45, C, G::Term, "box_eco", "Label36", "Label74", kCurves, 0, kVariant3, kVariants23, RK50_FIELD(im.term.at(c).curve2)},
}};
// clang-format on
#undef RK50_FIELD

// Returns the first row with this variable, and only for variable 24 also compares the index, so
// Row(24) with the default C finds nothing. Being constexpr, it fills the group arrays below at
// compile time, where a variable with no row would leave a nullptr entry.
constexpr const ParameterInfo* Row(std::uint8_t variable, int index = C) {
    for (const ParameterInfo& p : kTable)
        if (p.variable == variable && (variable != 24 || p.index == index))
            return &p;
    return nullptr;
}

// Travel orders (minute before hour in the Term group, the regulator-wide settings by index
// 1, 2, 0, 3).
constexpr std::array<const ParameterInfo*, 6> kSens{Row(6), Row(7),  Row(8),
                                                    Row(9), Row(10), Row(11)};
// Low limit then high limit; the sensor and control lists follow the table's own order.
constexpr std::array<const ParameterInfo*, 2> kAla{Row(4), Row(5)};
constexpr std::array<const ParameterInfo*, 12> kRego{Row(12), Row(13), Row(14), Row(15),
                                                     Row(16), Row(17), Row(18), Row(19),
                                                     Row(20), Row(21), Row(22), Row(23)};
// Resolves to HES1, HES2, FILT, ADR_.
constexpr std::array<const ParameterInfo*, 4> kOst{Row(24, 1), Row(24, 2), Row(24, 0), Row(24, 3)};
constexpr std::array<const ParameterInfo*, 2> kStandby{Row(33), Row(34)};
// Run flag first, then day, hour, minute, so the first(1) that GroupMembers takes for variants
// other than 3 leaves only _GO_.
constexpr std::array<const ParameterInfo*, 4> kGo{Row(35), Row(39), Row(38), Row(37)};
// Resolves to MIN1, HOD1, COM_, MIN2, HOD2, ECO_: each switching time travels minute, hour, curve.
constexpr std::array<const ParameterInfo*, 6> kTerm{Row(41), Row(40), Row(42),
                                                    Row(44), Row(43), Row(45)};

// Copies sizeof(T) bytes out of the field, so T must match the row's width; memcpy lets a float
// field be read as raw uint32 bits and a byte as signed or unsigned. The const_cast exists only
// because locate takes a mutable image; nothing is written here.
template <class T> T Load(const ParameterImage& image, const ParameterInfo& info, int circuit) {
    T v{};
    std::memcpy(&v, info.locate(const_cast<ParameterImage&>(image), circuit), sizeof v);
    return v;
}
// Writes exactly sizeof(T) bytes, so callers pick T by the row's width to leave neighbouring
// fields untouched.
template <class T> void Store(ParameterImage& image, const ParameterInfo& info, int circuit, T v) {
    std::memcpy(info.locate(image, circuit), &v, sizeof v);
}

} // namespace

std::span<const ParameterInfo> ParameterTable() {
    return kTable;
}

// Pointer difference from the start of kTable, so info must be a row taken from this table, not a
// copy.
std::size_t ParameterRow(const ParameterInfo& info) {
    return static_cast<std::size_t>(&info - kTable.data());
}

const ParameterInfo* FindParameter(std::uint8_t variable, int index) {
    return Row(variable, index);
}

// First row whose control name equals the argument exactly.
const ParameterInfo* FindParameterByControl(std::string_view control) {
    for (const ParameterInfo& p : kTable)
        if (p.control == control)
            return &p;
    return nullptr;
}

// The variant matters only for Go; every other group returns its whole list, and an out-of-range
// group value yields an empty span.
std::span<const ParameterInfo* const> GroupMembers(ParamGroup group, int variant) {
    switch (group) {
    case ParamGroup::Sens:
        return kSens;
    case ParamGroup::Ala:
        return kAla;
    case ParamGroup::Rego:
        return kRego;
    case ParamGroup::Ost:
        return kOst;
    case ParamGroup::Standby:
        return kStandby;
    case ParamGroup::Go:
        return variant == 3 ? std::span<const ParameterInfo* const>(kGo)
                            : std::span<const ParameterInfo* const>(kGo).first(1);
    case ParamGroup::Term:
        return kTerm;
    }
    return {};
}

// A byte loads as int8_t and a word as int16_t, so values sign-extend: a stored byte 0xC8 reads as
// −56. A Float row is not converted here and yields 0.
std::int32_t FieldInteger(const ParameterImage& image, const ParameterInfo& info, int circuit) {
    switch (info.width) {
    case ParamWidth::Byte:
        return Load<std::int8_t>(image, info, circuit);
    case ParamWidth::Word:
        return Load<std::int16_t>(image, info, circuit);
    case ParamWidth::Float:
        break;
    }
    return 0;
}

// Integer rows go through FieldInteger, so a Word holding 0xFFFF comes back as −1.0f.
float FieldFloat(const ParameterImage& image, const ParameterInfo& info, int circuit) {
    if (info.width == ParamWidth::Float)
        return Load<float>(image, info, circuit);
    return static_cast<float>(FieldInteger(image, info, circuit));
}

// Unsigned loads zero-extend, so the byte 0xC8 gives 200 here; a Float row gives its IEEE-754 bit
// pattern unchanged.
std::uint32_t FieldBits(const ParameterImage& image, const ParameterInfo& info, int circuit) {
    switch (info.width) {
    case ParamWidth::Byte:
        return Load<std::uint8_t>(image, info, circuit);
    case ParamWidth::Word:
        return Load<std::uint16_t>(image, info, circuit);
    case ParamWidth::Float:
        return Load<std::uint32_t>(image, info, circuit);
    }
    return 0;
}

// Keeps only the low bits the width holds: 0x1234 on a Byte row stores 0x34, on a Word row 0x1234.
void SetFieldBits(ParameterImage& image, const ParameterInfo& info, int circuit,
                  std::uint32_t bits) {
    switch (info.width) {
    case ParamWidth::Byte:
        Store(image, info, circuit, static_cast<std::uint8_t>(bits));
        break;
    case ParamWidth::Word:
        Store(image, info, circuit, static_cast<std::uint16_t>(bits));
        break;
    case ParamWidth::Float:
        Store(image, info, circuit, bits);
        break;
    }
}

// Integer rows keep the value's low bits: −1 on a byte stores 0xFF, which FieldInteger reads back
// as −1, and 300 stores 44. Float rows convert to float. This setter and SetFieldFloat call each
// other only across the width test, so each chain ends after one hop.
void SetFieldInteger(ParameterImage& image, const ParameterInfo& info, int circuit,
                     long long value) {
    if (info.width == ParamWidth::Float)
        SetFieldFloat(image, info, circuit, static_cast<float>(value));
    else
        SetFieldBits(image, info, circuit, static_cast<std::uint32_t>(value));
}

// On integer rows a finite value is truncated toward zero (2.9 becomes 2, −2.9 becomes −2) before
// the low-bit store; NaN and infinities store 0.
void SetFieldFloat(ParameterImage& image, const ParameterInfo& info, int circuit, float value) {
    if (info.width == ParamWidth::Float)
        Store(image, info, circuit, value);
    else
        SetFieldInteger(image, info, circuit,
                        std::isfinite(value) ? static_cast<long long>(value) : 0);
}

// Stores the row's defaultValue through the setter matching its width: DSER gets 60 as a word,
// TPID 1.0 as a float, most rows 0.
void SetFieldDefault(ParameterImage& image, const ParameterInfo& info, int circuit) {
    if (info.width == ParamWidth::Float)
        SetFieldFloat(image, info, circuit, static_cast<float>(info.defaultValue));
    else
        SetFieldInteger(image, info, circuit, static_cast<long long>(info.defaultValue));
}

} // namespace rk50
