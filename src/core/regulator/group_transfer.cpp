/*
 * Moves parameter groups of one circuit between the link and the ParameterImage, one value per
 * telegram. ReadGroup and WriteGroup walk a group's members for a variant through readOne and
 * writeOne. A read stores either the bits it received or the default, and updates the FieldOrigins
 * when they are given. A write sends only the fields those origins mark known, and pauses after
 * each one it sends. Withheld and refused fields collect until the caller takes them.
 */
#include "regulator/group_transfer.h"

#include "buslink/services.h"
#include "regulator/transfer_stop.h"

#include <stdexcept>

namespace rk50 {

std::size_t FieldOrigins::slot(const ParameterInfo& info, int circuit) {
    if (circuit < 0 || circuit >= kCircuits)
        throw std::out_of_range("circuit");
    // The regulator-wide settings have one value for all circuits.
    return ParameterRow(info) * kCircuits + (info.perCircuit() ? circuit : 0);
}

bool GroupTransfer::readOne(const ParameterInfo& info, int circuit) {
    const std::uint8_t index = info.indexByte(circuit);
    bool ok = false;
    std::uint32_t bits = 0;
    switch (info.width) {
    case ParamWidth::Byte: {
        std::uint8_t v = 0;
        ok = ReadByte(link_, info.variable, index, v);
        // Byte and word values are widened into the low bits, while a float's four bytes arrive as
        // the raw bits.
        bits = v;
        break;
    }
    case ParamWidth::Word: {
        std::uint16_t v = 0;
        ok = ReadWord(link_, info.variable, index, v);
        bits = v;
        break;
    }
    case ParamWidth::Float:
        ok = ReadDword(link_, info.variable, index, bits);
        break;
    }
    // A failed read stores the default, so the image keeps no stale value, and forgets the origin,
    // so a later write withholds that field.
    if (ok)
        SetFieldBits(image_, info, circuit, bits);
    else
        SetFieldDefault(image_, info, circuit);
    if (origins_) {
        if (ok)
            origins_->markKnown(info, circuit);
        else
            origins_->forget(info, circuit);
    }
    return ok;
}

bool GroupTransfer::writeOne(const ParameterInfo& info, int circuit) {
    if (origins_ && !origins_->known(info, circuit)) {
        // An unknown origin means the image holds a default or another regulator's value, so
        // nothing goes out and the call counts as a failure.
        withheld_.push_back(&info);
        return false; // nothing sent, so no pause either
    }
    const std::uint8_t index = info.indexByte(circuit);
    const std::uint32_t bits = FieldBits(image_, info, circuit);
    bool ok = false;
    switch (info.width) {
    case ParamWidth::Byte:
        ok = WriteByte(link_, info.variable, index, static_cast<std::uint8_t>(bits));
        break;
    case ParamWidth::Word:
        ok = WriteWord(link_, info.variable, index, static_cast<std::uint16_t>(bits));
        break;
    case ParamWidth::Float:
        ok = WriteDword(link_, info.variable, index, bits);
        break;
    }
    // Only a reply judged Refused is listed; any other failed write only counts as a failure.
    if (!ok && link_.lastExchange.verdict == ReplyVerdict::Refused)
        refused_.push_back(&info);
    // The pause follows every sent write, whether or not it was accepted.
    if (pause_)
        pause_(kWritePauseMs);
    return ok;
}

namespace {
void CheckCircuit(int circuit) {
    if (circuit < 0 || circuit >= kCircuits)
        throw std::out_of_range("circuit");
}
} // namespace

int GroupTransfer::ReadGroup(ParamGroup group, int circuit, int variant) {
    CheckCircuit(circuit);
    int failures = 0;
    const auto members = GroupMembers(group, variant);
    for (std::size_t i = 0; i < members.size(); ++i) {
        // A port that failed fails every later telegram too: the rest count as failed unsent.
        if (i > 0 && DeviceGone(link_)) {
            for (; i < members.size(); ++i) {
                // Members left unread get their default and lose their origin, just as a failed
                // read would.
                SetFieldDefault(image_, *members[i], circuit);
                if (origins_)
                    origins_->forget(*members[i], circuit);
                ++failures;
            }
            break;
        }
        failures += readOne(*members[i], circuit) ? 0 : 1;
    }
    return failures;
}

int GroupTransfer::WriteGroup(ParamGroup group, int circuit, int variant) {
    CheckCircuit(circuit);
    int failures = 0;
    const auto members = GroupMembers(group, variant);
    for (std::size_t i = 0; i < members.size(); ++i) {
        // A port that failed fails every later telegram too: the rest count as failed unsent.
        if (i > 0 && DeviceGone(link_)) {
            // Unsent members are counted as failures, but they are neither listed as refused or
            // withheld nor followed by a pause.
            failures += static_cast<int>(members.size() - i);
            break;
        }
        failures += writeOne(*members[i], circuit) ? 0 : 1;
    }
    return failures;
}

} // namespace rk50
