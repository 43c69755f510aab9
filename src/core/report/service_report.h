#pragma once
// Room report: the service report's content without Qt, the same for the window and rk50-cli.
// A report is a plain document (a header of labelled lines and titled tables of text cells);
// what goes into it is decided here, how it looks on paper by the drawing room. The command
// line hands the document to the drawing program in a plain, versioned text form.
#include "buslink/link.h"
#include "journal/journal.h"
#include "regulator/parameter_set.h"
#include "regulator/parameter_set_transfer.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rk50 {

// What a cell tells apart from a plain reading.
enum class CellMark : std::uint8_t {
    None,
    Differs,   // the value read differs from the reference set
    NotRead,   // the regulator did not answer for it
    Reference, // the reference set's value, under a differing one
};

struct ReportCell {
    std::string text; // UTF-8
    CellMark mark = CellMark::None;
};

struct ReportTable {
    std::string title;
    std::string note;                 // a line under the title; may be empty
    std::vector<std::string> columns; // the header row, repeated on every page the table spans
    std::vector<int> widths;          // relative widths, one per column
    std::vector<std::vector<ReportCell>> rows;
};

struct ServiceReport {
    std::string title;
    // Labelled lines: the date, who made it, the site, the regulator.
    std::vector<std::pair<std::string, std::string>> header;
    std::vector<ReportTable> tables;
    std::vector<std::string> signatures; // one place to sign each
};

// The text a value that could not be read shows.
inline constexpr std::string_view kNotReadText = "nepřečteno";

// What a report is made of.
struct ReportSources {
    std::string date; // local time of the reading
    JournalContext who;
    std::string site; // the customer and site, as typed
    // The regulator as read now; the identification texts come from the link's block.
    const RegulatorRead* read = nullptr;
    IdentificationBlock ident{};
    int station = 0;
    // A parameter set to compare with, and the name it is shown under.
    const ParameterSet* reference = nullptr;
    std::string referenceName;
    // The journal's changes of this station from `since` on (epoch seconds); no section without.
    const JournalRead* journal = nullptr;
    std::optional<long long> since;
};

ServiceReport BuildServiceReport(const ReportSources& sources);

// The document as text and back. The first line names the format and its version; a text of
// another version, a damaged or a cut one gives nothing (and the reason).
std::string ReportText(const ServiceReport& report);
std::optional<ServiceReport> ParseReportText(std::string_view text, std::string* problem = nullptr);

// A report text larger than this is not one.
inline constexpr std::size_t kLargestReportText = 8u << 20;

} // namespace rk50
