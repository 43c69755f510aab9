#pragma once
// Room journal: the change journal, one record for each write sent to a regulator, kept as
// JSON Lines with each record carrying the SHA-256 of the line before it. Uses the regulator
// room for the names of the values; the windows and rk50-cli write through one JournalTap.
#include "buslink/link.h"
#include "regulator/parameter_set.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace rk50 {

// Who writes, from where: the same for every record of one program run.
struct JournalContext {
    std::string host;
    std::string user;
    std::string program; // name and version
    std::string device;  // port or device path
};

// The host and user of this session, as the system names them.
JournalContext SessionContext(const std::string& program, const std::string& device);

// $XDG_DATA_HOME/rk50/journal.jsonl (Linux), %APPDATA%\RK-50\journal.jsonl (Windows); empty
// when the system names no data folder.
std::string DefaultJournalPath();

// The 64 hex digits of the SHA-256 of the bytes.
std::string Sha256Hex(std::string_view bytes);
inline const std::string kChainStart(64, '0');

struct JournalRecord {
    std::string time; // local time with its UTC offset, e.g. 2026-12-15T09:01:02+01:00
    JournalContext context;
    int da = 0;
    std::string type, version, firmware; // as last identified; empty when never
    int circuit = -1;                    // 0..3; -1 for a value of no circuit
    std::string mnemonic, caption;       // empty for a value the table does not name
    int variable = 0;
    std::vector<int> index;
    std::string before;     // empty when not known
    std::string beforeFrom; // "read" (this program read it before) or "" (not known)
    std::string sent;
    std::optional<bool> changed; // passwords: whether the value sent differs; no values
    std::string outcome;         // verified, written, refused, noanswer, stopped
    std::string prev;            // SHA-256 of the line before, kChainStart for the first
};

// The record as one line (without its line end), and back; nothing for a line that is not a
// whole record.
std::string RecordLine(const JournalRecord& record);
std::optional<JournalRecord> ParseRecordLine(std::string_view line);

// A record's value as a reader sees it: the mnemonic (or "var24[1]" for a value the table does
// not name), the value before ("?" when not known) and the value sent; a password's values never,
// only whether it changed.
std::string JournalValueName(const JournalRecord& record);
std::string JournalBeforeText(const JournalRecord& record);
std::string JournalSentText(const JournalRecord& record);

// Seconds since the epoch of a record's time, or of a user's "YYYY-MM-DD[THH:MM[:SS]]" taken
// as local time; nothing when it is not such a time.
std::optional<long long> RecordEpoch(std::string_view time);
std::optional<long long> LocalEpoch(std::string_view text);
std::string LocalTimeText(long long epoch);

// The append side: the file is locked for each record so that two programs interleave whole
// records, the last record's hash is taken under that lock, and the record is handed to the
// system before Append returns.
class JournalFile {
public:
    explicit JournalFile(std::string path) : path_(std::move(path)) {}
    // Fills in `prev` and appends. False (with the reason) when the file cannot take it.
    bool Append(JournalRecord& record, std::string& problem);
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Reading: whole records in file order; a line that is not a whole record (a torn last line,
// a fragment left by a crash) is skipped and counted.
struct JournalRead {
    bool opened = false;
    std::vector<JournalRecord> records;
    std::vector<std::size_t> lines; // the line number of each record, 1-based
    int skipped = 0;
};
JournalRead ReadJournal(const std::string& path);

struct JournalVerdict {
    bool opened = false;
    bool intact = true;
    std::size_t records = 0;
    std::size_t badLine = 0; // the first record whose chain does not hold
    std::string badText;
    int skipped = 0;
};
JournalVerdict VerifyJournal(const std::string& path);

// Watches a link and journals every write telegram once its reply is judged, before the next
// telegram goes; a later read of the same value that returns what was sent adds a "verified"
// record. The value before is the last one this program read of it. Passes everything on to
// `next` (the trace), if any.
class JournalTap : public LinkObserver {
public:
    JournalTap(JournalFile& file, const Link& link, JournalContext context,
               LinkObserver* next = nullptr);
    void requestSent(std::span<const std::uint8_t> telegram, bool written) override;
    void replyJudged(std::span<const std::uint8_t> reply, const ExchangeResult& result) override;

    // A value not sent because the work was stopped.
    void NotSent(int da, const SetValue& value, const std::string& text);
    // Said once, at the first record the file did not take; the writes go on.
    std::function<void(const std::string& problem)> onFailure;
    bool failed() const { return failed_; }

private:
    struct Access {
        bool write = false;
        int da = 0, type = 0, variable = 0;
        std::vector<int> index;
        std::uint32_t bits = 0;
    };
    using Key = std::tuple<int, int, std::vector<int>>;
    void Append(JournalRecord record);
    JournalRecord Describe(const Access& a) const;

    JournalFile& file_;
    const Link& link_;
    JournalContext context_;
    LinkObserver* next_;
    std::optional<Access> pending_;
    std::map<Key, std::uint32_t> lastRead_;
    std::map<Key, Access> unverified_; // written, not yet read back
    bool failed_ = false;
};

} // namespace rk50
