#pragma once
// The journal as its readers list it, the same in rk50-cli and in the window: which records a
// filter selects, the texts of a row, and the CSV.
#include "journal/journal.h"

#include <optional>
#include <string>
#include <string_view>

namespace rk50 {

struct JournalFilter {
    std::optional<long long> since, until; // epoch seconds, both inclusive
    std::optional<int> da;
    std::string device; // empty: any
};

// A user's "YYYY-MM-DD[THH:MM[:SS]]" in local time as a bound of the filter; a day alone as
// the upper bound means the whole day. Nothing when the text is no such time.
std::optional<long long> FilterTime(std::string_view text, bool upper);
bool Selected(const JournalFilter& filter, const JournalRecord& record);

// The texts of a row, as in the file: the mnemonic or "varV[I]", the circuit 1..4 or "-",
// the value before ("?" not known, "-" for a password known), the value sent (never a
// password's).
std::string ValueName(const JournalRecord& record);
std::string CircuitText(const JournalRecord& record);
std::string BeforeText(const JournalRecord& record);
std::string SentText(const JournalRecord& record);
// The outcome in Czech words; an outcome this program does not write stays as it is.
std::string OutcomeWords(std::string_view outcome);

// A journal is a file anyone could have edited: its texts reach a terminal or a spreadsheet
// with each control character as '?'.
std::string WithoutControls(std::string_view text);

// The plain line of `rk50-cli journal` (without its line end): time, station, device,
// circuit, name, before, sent, outcome, tab-separated.
std::string PlainLine(const JournalRecord& record);
// The CSV of `rk50-cli journal --csv`: its header line and one line a record, each with its
// line end.
std::string CsvHeader();
std::string CsvLine(const JournalRecord& record);

// What verification found, in one line: the records of a whole chain, or the first record
// whose chain does not hold.
std::string VerdictLine(const JournalVerdict& verdict);

} // namespace rk50
