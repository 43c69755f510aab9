#pragma once
// Room regulator: the regulator's own model without Qt (parameter table and image, field texts,
// group and program transfers, the record, parameter sets).
//
// The one table of the editor's parameters: what the group transfers move, what the pages
// show and take, and what parameter files name. Each row says where its value lives in the
// ParameterImage, how wide it is on the bus and which firmware variants have it.
#include "regulator/parameter_image.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace rk50 {

enum class ParamWidth : std::uint8_t { Byte, Word, Float };
enum class ParamGroup : std::uint8_t { Sens, Ala, Rego, Ost, Standby, Go, Term };

// Bit v set: FirmwareVariant v has the parameter.
using VariantMask = std::uint8_t;
constexpr VariantMask VariantBit(int variant) {
    return variant >= 0 && variant < 8 ? static_cast<VariantMask>(1u << variant) : VariantMask{0};
}
constexpr VariantMask kAllVariants = 0x0F;
constexpr VariantMask kVariants23 = VariantBit(2) | VariantBit(3);
constexpr VariantMask kVariant3 = VariantBit(3);

// Rows in the table.
constexpr std::size_t kParameterCount = 36;

// The index byte of a per-circuit parameter is the circuit.
constexpr int kCircuitIndex = -1;

struct ParameterInfo {
    std::string_view mnemonic;
    std::string_view caption; // UTF-8
    std::string_view field;   // as in the image, e.g. "ala.alarmLow"
    ParamWidth width;
    std::uint8_t variable;
    int index; // kCircuitIndex or the fixed index byte
    ParamGroup group;
    std::string_view control;
    std::string_view mnemonicLabel;          // the bold label beside the control
    std::string_view captionLabel;           // the label above it
    std::span<const std::string_view> items; // the pick list; empty for a number
    double defaultValue;                     // stored when the read fails
    VariantMask variants;                    // shown and written for these
    VariantMask readVariants;                // read by the editor's read of everything
    // The field's bytes for a circuit (the circuit is ignored for the global settings).
    void* (*locate)(ParameterImage&, int circuit);

    bool perCircuit() const { return index == kCircuitIndex; }
    bool isList() const { return !items.empty(); }
    std::uint8_t indexByte(int circuit) const {
        return static_cast<std::uint8_t>(perCircuit() ? circuit : index);
    }
};

std::span<const ParameterInfo> ParameterTable();
// Position of a row in ParameterTable().
std::size_t ParameterRow(const ParameterInfo& info);
// The row moving `variable` (with `index` for variable 24); nullptr when none.
const ParameterInfo* FindParameter(std::uint8_t variable, int index = kCircuitIndex);
// The row shown by the control of that name; nullptr when none.
const ParameterInfo* FindParameterByControl(std::string_view control);

// The members of a group in the order they travel (reads and writes alike). For the Go group
// the start day, hour and minute belong only to variant 3.
std::span<const ParameterInfo* const> GroupMembers(ParamGroup group, int variant = 3);

// Field access. Integers are kept in the field's width (low bits); a byte or word reads back
// signed. Bits are what travel: the byte, the two bytes or the four IEEE-754 bytes.
std::int32_t FieldInteger(const ParameterImage& image, const ParameterInfo& info, int circuit);
float FieldFloat(const ParameterImage& image, const ParameterInfo& info, int circuit);
std::uint32_t FieldBits(const ParameterImage& image, const ParameterInfo& info, int circuit);
void SetFieldInteger(ParameterImage& image, const ParameterInfo& info, int circuit,
                     long long value);
void SetFieldFloat(ParameterImage& image, const ParameterInfo& info, int circuit, float value);
void SetFieldBits(ParameterImage& image, const ParameterInfo& info, int circuit,
                  std::uint32_t bits);
void SetFieldDefault(ParameterImage& image, const ParameterInfo& info, int circuit);

} // namespace rk50
