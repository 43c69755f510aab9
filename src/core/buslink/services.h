#pragma once
// The station services: one telegram and one judged reply each, no messages, no retries.
#include "link.h"

#include <cstdint>
#include <string>

namespace rk50 {

bool RequestStatus(Link& link);
bool ReadIdentification(Link& link);
bool ReadDeviceType(Link& link);
bool ReadDeviceVersion(Link& link);
bool ReadByte(Link& link, std::uint8_t variable, std::uint8_t index, std::uint8_t& value);
bool ReadWord(Link& link, std::uint8_t variable, std::uint8_t index, std::uint16_t& value);
bool ReadDword(Link& link, std::uint8_t variable, std::uint8_t index, std::uint32_t& value);
bool ReadIndexedWord(Link& link, std::uint8_t variable, std::uint8_t i1, std::uint8_t i2,
                     std::uint8_t i3, std::uint16_t& value);
bool ReadIndexedDword(Link& link, std::uint8_t variable, std::uint8_t i1, std::uint8_t i2,
                      std::uint8_t i3, std::uint32_t& value);
bool WriteByte(Link& link, std::uint8_t variable, std::uint8_t index, std::uint8_t value);
bool WriteWord(Link& link, std::uint8_t variable, std::uint8_t index, std::uint16_t value);
bool WriteDword(Link& link, std::uint8_t variable, std::uint8_t index, std::uint32_t value);
bool WriteIndexedWord(Link& link, std::uint8_t variable, std::uint8_t i1, std::uint8_t i2,
                      std::uint8_t i3, std::uint16_t value);
bool WriteIndexedDword(Link& link, std::uint8_t variable, std::uint8_t i1, std::uint8_t i2,
                       std::uint8_t i3, std::uint32_t value);
bool ReadMeasurements(Link& link);
bool ReadRecordValue(Link& link, std::uint8_t circuit, std::uint8_t index, std::uint32_t& value);

// The ten characters of the version text from index 9 on (fewer when the text is shorter).
std::string firmwareId(const IdentificationBlock& ident);
// 0 when not identified; 1, 2 or 3 for "LX-T-40-01", "LX-T-40-02", "LX-T-40-03".
int FirmwareVariant(const IdentificationBlock& ident);

float FloatFromBits(std::uint32_t bits);
std::uint32_t BitsFromFloat(float value);

} // namespace rk50
