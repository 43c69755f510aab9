#pragma once
// The regulator's internal record: its download over the bus, the listing the record window
// and rk50-cli print, the export file and the record interval.
#include "buslink/link.h"
#include "regulator/transfer_stop.h"
#include "system/user_file.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rk50 {

constexpr int kRecordSlots = 256;

// One circuit's record as the regulator holds it.
struct RegulatorRecord {
    std::array<float, kRecordSlots> values{};
    // The slot the regulator fills next; the newest value sits in the slot before it.
    std::uint8_t writePosition = 0;
};

// Pauses between the transactions and the progress of the download, supplied by the caller
// (the window's platform layer, or the command line's clock).
struct RecordPacing {
    std::function<void(int ms)> pause;
    // Called before each of the 256 slot reads with 1..256.
    std::function<void(int done)> progress;
    StopRequest stop; // asked before each slot; may be empty
};

struct RecordDownload {
    bool ok = true;            // false when any read failed (its value counts as 0)
    std::int16_t interval = 0; // seconds between two samples, as the regulator reports it
    // The download ended before its last read: the slots not read are 0, and so is the
    // write position when it could not be read.
    TransferStop stopped = TransferStop::None;
    int slotsRead = 0; // slots asked for before a stop
    bool complete() const { return stopped == TransferStop::None; }
};

// Reads the 256 slots of `circuit` (0..3), the write position and the record interval.
// The write position is read before the slots too: slots the regulator rewrote during the
// download are read again, so that every value belongs to one state of the ring.
RecordDownload DownloadRecord(Link& link, int circuit, RegulatorRecord& record,
                              const RecordPacing& pacing);

// Reads the record interval (seconds, 16 bits taken as signed); true when the reply came.
bool ReadRecordInterval(Link& link, std::int16_t& seconds);
// Writes the record interval (its 16 bits as they travel); true when acknowledged.
bool WriteRecordInterval(Link& link, std::uint16_t seconds);

// The regional formats a listing is written in: today's date and the time already formatted,
// and the decimal separator of the values.
struct ListingFormats {
    std::string date;
    std::string time;
    char decimalSeparator = '.';
};

// The listing's lines (UTF-8): a seven-line header, then the 256 values newest first.
std::vector<std::string> RecordListing(const RegulatorRecord& record, std::int16_t interval,
                                       int circuit, const ListingFormats& formats);

// The listing of a download: as above, and for a download that ended early a line before the
// rule that says so, since its slots not read stand there as 0.
std::vector<std::string> RecordListing(const RegulatorRecord& record,
                                       const RecordDownload& download, int circuit,
                                       const ListingFormats& formats);
// What ended a download early and how far it came: "přístroj odpojen, přečteno 100 z 256 hodnot".
std::string IncompleteDownloadText(const RecordDownload& download);

// The export file: every line in code page 1250 followed by CR LF, the last one too.
std::string RecordFileBytes(const std::vector<std::string>& lines);
// Creates or replaces the export file; false when it cannot be created or written, and then
// `fault`, when given, says why.
bool WriteRecordFile(const std::string& utf8Path, const std::vector<std::string>& lines,
                     UserFileFault* fault = nullptr);

// The interval as the window's edit accepts it: a decimal integer that fits 32 bits, of
// which the low 16 bits are sent. Nothing for any other text.
std::optional<std::uint16_t> ParseRecordInterval(std::string_view text);

// The message when the interval is not an integer.
inline constexpr std::string_view kIntervalNotANumber = "Je nutné zadávat pouze čísla";
// The message after a download in which any read failed.
inline constexpr std::string_view kRecordReadError = "Chyba při čtení záznamu";

} // namespace rk50
