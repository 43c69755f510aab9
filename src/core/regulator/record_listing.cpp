#include "regulator/record_listing.h"

#include "buslink/services.h"
#include "system/logfile.h"
#include "text/numfmt.h"

#include <algorithm>
#include <limits>

namespace rk50 {

namespace {

// Device variable 46: index 0 the write position (8 bits), index 1 the interval (16 bits).
constexpr std::uint8_t kRecordVariable = 46;
constexpr std::uint8_t kWritePositionIndex = 0;
constexpr std::uint8_t kIntervalIndex = 1;

constexpr int kSlotPauseMs = 3;
constexpr int kIntervalPauseMs = 10;
// Rounds of reading rewritten slots again. Each round is shorter than the one before, so the
// position stands still after one or two; the bound only keeps a runaway regulator finite.
constexpr int kMaxRereadRounds = 16;

void Pause(const RecordPacing& pacing, int ms) {
    if (pacing.pause)
        pacing.pause(ms);
}

bool ReadSlot(Link& link, int circuit, int slot, RegulatorRecord& record) {
    std::uint32_t bits = 0;
    const bool ok = ReadRecordValue(link, static_cast<std::uint8_t>(circuit),
                                    static_cast<std::uint8_t>(slot), bits);
    record.values[static_cast<std::size_t>(slot)] = ok ? FloatFromBits(bits) : 0.0f;
    return ok;
}

} // namespace

RecordDownload DownloadRecord(Link& link, int circuit, RegulatorRecord& record,
                              const RecordPacing& pacing) {
    RecordDownload result;
    circuit &= 3;
    // The regulator keeps sampling during a download: note where it stands before the values.
    std::uint8_t before = 0;
    const bool haveBefore = ReadByte(link, kRecordVariable, kWritePositionIndex, before);
    result.ok = haveBefore;
    Pause(pacing, kSlotPauseMs);

    for (int slot = 0; slot < kRecordSlots; ++slot) {
        result.stopped = CheckStop(link, pacing.stop);
        if (result.stopped != TransferStop::None) {
            // Nothing of an earlier download may pass for this one: what was not read is 0,
            // as a failed read stores, and so is the position.
            std::fill(record.values.begin() + slot, record.values.end(), 0.0f);
            record.writePosition = 0;
            result.ok = false;
            return result;
        }
        result.slotsRead = slot + 1;
        if (pacing.progress)
            pacing.progress(slot + 1);
        if (!ReadSlot(link, circuit, slot, record))
            result.ok = false;
        Pause(pacing, kSlotPauseMs);
    }

    std::uint8_t position = 0;
    bool havePosition = ReadByte(link, kRecordVariable, kWritePositionIndex, position);
    // Slots from the old position up to the new one were rewritten while the others were
    // read; read them again until the position stands still.
    for (int round = 0;
         haveBefore && havePosition && position != before && round < kMaxRereadRounds; ++round) {
        for (std::uint8_t slot = before; slot != position; ++slot) {
            if (!ReadSlot(link, circuit, slot, record))
                result.ok = false;
            Pause(pacing, kSlotPauseMs);
        }
        before = position;
        havePosition = ReadByte(link, kRecordVariable, kWritePositionIndex, position);
    }
    if (!havePosition) {
        position = 0;
        result.ok = false;
    }
    record.writePosition = position;
    Pause(pacing, kIntervalPauseMs);

    if (!ReadRecordInterval(link, result.interval)) {
        result.interval = 0;
        result.ok = false;
    }
    // Gone after the last slot: the position and the slots read again are missing, so the
    // order of the values is not known either.
    if (DeviceGone(link))
        result.stopped = TransferStop::DeviceGone;
    return result;
}

bool ReadRecordInterval(Link& link, std::int16_t& seconds) {
    std::uint16_t bits = 0;
    if (!ReadWord(link, kRecordVariable, kIntervalIndex, bits))
        return false;
    seconds = static_cast<std::int16_t>(bits);
    return true;
}

bool WriteRecordInterval(Link& link, std::uint16_t seconds) {
    return WriteWord(link, kRecordVariable, kIntervalIndex, seconds);
}

std::vector<std::string> RecordListing(const RegulatorRecord& record, std::int16_t interval,
                                       int circuit, const ListingFormats& formats) {
    std::vector<std::string> lines;
    lines.reserve(7 + kRecordSlots);
    const std::int32_t seconds = interval;
    const std::int32_t totalMinutes = seconds * kRecordSlots / 60;
    const std::int32_t hours = totalMinutes / 60;
    const std::int32_t minutes = totalMinutes - hours * 60;
    lines.push_back("Záznam z regulátoru    " + formats.date + "     " + formats.time);
    lines.push_back("Okruh: " + std::to_string(circuit + 1));
    lines.push_back("Počet zaznamenaných hodnot " + std::to_string(kRecordSlots));
    lines.push_back("Rychlost záznamu: " + std::to_string(seconds) + "[s]");
    lines.push_back("Délka záznamu: " + std::to_string(hours) + "hod., " + std::to_string(minutes) +
                    "min.");
    lines.push_back("Údaj s pořadovým číslem 1 je poslední (aktuální) záznam");
    lines.push_back(std::string(77, '-'));
    // Newest first: the slot before the write position, walking backwards round the ring.
    std::uint8_t slot = record.writePosition;
    for (int k = 1; k <= kRecordSlots; ++k) {
        --slot;
        lines.push_back(std::to_string(k) + ";   " +
                        FormatMeasured(record.values[slot], formats.decimalSeparator));
    }
    return lines;
}

std::string IncompleteDownloadText(const RecordDownload& download) {
    const char* why =
        download.stopped == TransferStop::DeviceGone ? "přístroj odpojen" : "přerušeno";
    return std::string(why) + ", přečteno " + std::to_string(download.slotsRead) + " z " +
           std::to_string(kRecordSlots) + " hodnot";
}

std::vector<std::string> RecordListing(const RegulatorRecord& record,
                                       const RecordDownload& download, int circuit,
                                       const ListingFormats& formats) {
    std::vector<std::string> lines = RecordListing(record, download.interval, circuit, formats);
    if (!download.complete())
        lines.insert(lines.begin() + 6, "Záznam je neúplný (" + IncompleteDownloadText(download) +
                                            "), nepřečtené hodnoty jsou 0");
    return lines;
}

std::string RecordFileBytes(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += '\n';
    }
    return LogFileBytes(text);
}

bool WriteRecordFile(const std::string& utf8Path, const std::vector<std::string>& lines,
                     UserFileFault* fault) {
    try {
        return ReplaceFileBytes(utf8Path, RecordFileBytes(lines), fault);
    } catch (...) {
        if (fault)
            *fault = UserFileFault::CannotWrite;
        return false;
    }
}

std::optional<std::uint16_t> ParseRecordInterval(std::string_view text) {
    const auto value = ParseDecimalInteger(text);
    if (!value || *value < std::numeric_limits<std::int32_t>::min() ||
        *value > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::uint16_t>(static_cast<std::uint32_t>(*value) & 0xFFFFu);
}

} // namespace rk50
