/*
 * Turns journal records into what a reader sees. A filter picks records by time, station and
 * device. Each record then becomes a tab-separated plain line or a CSV line. Both go through the
 * same text helpers, so a password's value stays hidden in either form, and control characters
 * become '?'.
 */
#include "journal/journal_listing.h"

namespace rk50 {

namespace {

// Control characters are replaced first, so a line end can never reach the quoting below. A field
// that is only signs, digits and dots, such as "-5", keeps its sign. "=SUM(A1)" becomes
// "'=SUM(A1)". A comma or a double quote puts the field in quotes, with each inner quote doubled.
std::string CsvField(std::string_view text) {
    std::string s = WithoutControls(text);
    // A leading formula sign would make a spreadsheet compute the field.
    if (!s.empty() && (s[0] == '=' || s[0] == '+' || s[0] == '-' || s[0] == '@') &&
        s.find_first_not_of("+-0123456789.") != std::string::npos)
        s.insert(0, "'");
    if (s.find_first_of(",\"") == std::string::npos)
        return s;
    std::string q = "\"";
    for (const char c : s)
        q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
}

// Passwords are known by mnemonic alone. SentText checks this even when `changed` is unset, so the
// sent value never shows.
bool IsPassword(const JournalRecord& r) {
    return r.mnemonic == "HES1" || r.mnemonic == "HES2";
}

} // namespace

std::optional<long long> FilterTime(std::string_view text, bool upper) {
    const auto t = LocalEpoch(text);
    if (!t)
        return std::nullopt;
    // Ten characters means a day alone. As an upper bound it adds 86399 seconds, so the bound
    // reaches 23:59:59 of that day.
    const bool dayOnly = text.size() == 10;
    return dayOnly && upper ? *t + 86399 : *t;
}

bool Selected(const JournalFilter& f, const JournalRecord& r) {
    if (f.since || f.until) {
        // Once either bound is set, a record whose time does not parse is dropped.
        const auto t = RecordEpoch(r.time);
        if (!t || (f.since && *t < *f.since) || (f.until && *t > *f.until))
            return false;
    }
    if (f.da && r.da != *f.da)
        return false;
    return f.device.empty() || r.context.device == f.device;
}

std::string ValueName(const JournalRecord& r) {
    if (!r.mnemonic.empty())
        return r.mnemonic;
    std::string s = "var" + std::to_string(r.variable) + "[";
    for (std::size_t i = 0; i < r.index.size(); ++i)
        s += (i ? "," : "") + std::to_string(r.index[i]);
    return s + "]";
}

std::string CircuitText(const JournalRecord& r) {
    return r.circuit < 0 ? "-" : std::to_string(r.circuit + 1);
}

std::string BeforeText(const JournalRecord& r) {
    // A set `changed` marks a password record, whose value before is never shown.
    if (r.changed)
        return "-";
    return r.before.empty() ? "?" : r.before;
}

std::string SentText(const JournalRecord& r) {
    if (r.changed)
        return *r.changed ? "(změněno)" : "(beze změny)";
    if (IsPassword(r))
        return "(heslo)";
    return r.sent;
}

std::string OutcomeWords(std::string_view outcome) {
    if (outcome == "verified")
        return "zapsáno a ověřeno";
    if (outcome == "written")
        return "zapsáno";
    if (outcome == "refused")
        return "odmítnuto regulátorem";
    if (outcome == "noanswer")
        return "bez odpovědi";
    if (outcome == "stopped")
        return "neodesláno, přerušeno";
    return std::string(outcome);
}

std::string WithoutControls(std::string_view text) {
    std::string out;
    for (const char ch : text)
        out += static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F ? '?' : ch;
    return out;
}

std::string PlainLine(const JournalRecord& r) {
    return WithoutControls(r.time) + '\t' + std::to_string(r.da) + '\t' +
           WithoutControls(r.context.device) + '\t' + CircuitText(r) + '\t' +
           WithoutControls(ValueName(r)) + '\t' + WithoutControls(BeforeText(r)) + '\t' +
           WithoutControls(SentText(r)) + '\t' + WithoutControls(r.outcome);
}

std::string CsvHeader() {
    return "time,host,user,program,device,da,type,version,firmware,circuit,mnemonic,caption,"
           "variable,before,before_from,sent,outcome\n";
}

std::string CsvLine(const JournalRecord& r) {
    // The order must match CsvHeader. The mnemonic column takes ValueName, so a value the table
    // does not name shows as varV[I].
    const std::string fields[] = {r.time,
                                  r.context.host,
                                  r.context.user,
                                  r.context.program,
                                  r.context.device,
                                  std::to_string(r.da),
                                  r.type,
                                  r.version,
                                  r.firmware,
                                  CircuitText(r),
                                  ValueName(r),
                                  r.caption,
                                  std::to_string(r.variable),
                                  BeforeText(r),
                                  r.beforeFrom,
                                  SentText(r),
                                  r.outcome};
    std::string line;
    for (std::size_t i = 0; i < std::size(fields); ++i)
        line += (i ? "," : "") + CsvField(fields[i]);
    return line + '\n';
}

std::string VerdictLine(const JournalVerdict& v) {
    if (v.intact)
        return std::to_string(v.records) + " záznamů v pořádku";
    return "řádek " + std::to_string(v.badLine) +
           ": záznam nenavazuje na předchozí (změněn, odebrán nebo přesunut)";
}

} // namespace rk50
