#pragma once
// What a telegram on the line means, for a person: the traffic view, rk50-cli --trace and the
// saved traffic text all read telegrams through here. The bytes are never trusted: any
// length, any content gives a text and never a read outside them. Texts are Czech, UTF-8.
#include "link.h"

#include <cstdint>
#include <span>
#include <string>

namespace rk50 {

// "10 01 00 69 6A 16": upper-case hex, one blank between bytes.
std::string HexBytes(std::span<const std::uint8_t> bytes);

// The station a request addresses (its DA); 0xFF when the bytes are no request.
std::uint8_t RequestStation(std::span<const std::uint8_t> request);

// The service, station, variable and index, and for writes the value. A password's value is
// shown only when `showPasswords`, else as kHiddenValue.
std::string DescribeRequest(std::span<const std::uint8_t> request, char decimalSeparator,
                            bool showPasswords = true);

// What a reply carries, as the program takes it: values, texts, the acknowledgement. The
// request it answers says how to read it (empty when unknown). Values are written with the
// given decimal separator. A wrong checksum that no rule judges is named as well.
std::string DescribeReply(std::span<const std::uint8_t> reply,
                          std::span<const std::uint8_t> request, char decimalSeparator,
                          bool showPasswords = true);

// Whether a request reads or writes a password ("HES1", "HES2": variable 24, index 1 or 2).
bool IsPasswordRequest(std::span<const std::uint8_t> request);
// The bytes as HexBytes gives them, but for a password written by the telegram (a request) or
// read by it (a reply to `request`) the value bytes and the checksum, which would give them
// away, as "**" unless `showPasswords`.
std::string TelegramHex(std::span<const std::uint8_t> telegram,
                        std::span<const std::uint8_t> request, bool showPasswords);
// What stands for a password's value.
inline constexpr const char* kHiddenValue = "***";

// The verdict in a few words ("přijato", "bez odpovědi", "odmítnutý zápis", ...).
const char* VerdictText(ReplyVerdict verdict);
// The verdict with the byte counts where they tell more ("přerušeno po 7 z 14 B").
std::string VerdictDetail(const ExchangeResult& result);

constexpr std::size_t kVerdictCount = static_cast<std::size_t>(ReplyVerdict::LineFailed) + 1;

} // namespace rk50
