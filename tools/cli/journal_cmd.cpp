// rk50-cli journal: the change journal read back, filtered, and its hash chain verified.
#include "cli.h"

#include "journal/journal.h"

#include <ostream>

namespace rk50::cli {

namespace {

// A journal is a file anyone could have edited: its texts reach the terminal without
// control characters.
std::string Shown(std::string_view text) {
    // Every byte below 0x20, and DEL, becomes '?'. Bytes from 0x80 up pass unchanged, so UTF-8
    // text keeps its letters; "a\tb" is shown as "a?b".
    std::string out;
    for (const char ch : text)
        out += static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F ? '?' : ch;
    return out;
}

// Control characters are replaced first, then the formula guard, then quoting. The guard applies
// only when the field holds more than signs, digits and dots, so "-12.5" stays a number while
// "=SUM(A1)" becomes "'=SUM(A1)".
std::string CsvField(std::string_view text) {
    std::string s = Shown(text);
    // A leading formula sign would make a spreadsheet compute the field.
    if (!s.empty() && (s[0] == '=' || s[0] == '+' || s[0] == '-' || s[0] == '@') &&
        s.find_first_not_of("+-0123456789.") != std::string::npos)
        s = "'" + s;
    // Only a comma or a quote forces quoting; newlines never reach here because Shown has already
    // turned them into '?'.
    if (s.find_first_of(",\"") == std::string::npos)
        return s;
    // Each quote inside is doubled: a"b becomes "a""b".
    std::string q = "\"";
    for (const char c : s)
        q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
}

// The circuit is stored from zero, and a negative value means none; it is shown from one, so 0
// prints "1" and -1 prints "-".
std::string Circuit(const JournalRecord& r) {
    return r.circuit < 0 ? "-" : std::to_string(r.circuit + 1);
}

// A record passes only when every given filter holds, and both bounds are inclusive. When any time
// filter is set, a record whose time RecordEpoch cannot read is dropped; with no time filter it is
// kept.
bool Selected(const Options& o, const JournalRecord& r) {
    const auto t = RecordEpoch(r.time);
    if ((o.since || o.until) && !t)
        return false;
    if (o.since && *t < *o.since)
        return false;
    if (o.until && *t > *o.until)
        return false;
    if (o.journalDa && r.da != *o.journalDa)
        return false;
    return o.journalDevice.empty() || r.context.device == o.journalDevice;
}

} // namespace

// "verify" must come first and stand alone. Otherwise the flags may come in any order, and a
// repeated flag overwrites its earlier value.
std::optional<std::string> ParseJournalArguments(const std::vector<std::string>& args,
                                                 std::size_t pos, Options& o) {
    o.command = Command::Journal;
    if (pos < args.size() && args[pos] == "verify") {
        o.command = Command::JournalVerify;
        ++pos;
        // verify takes no filters, so anything after it is a usage error.
        if (pos < args.size())
            return "nečekaný argument '" + args[pos] + "'";
        return std::nullopt;
    }
    for (; pos < args.size(); ++pos) {
        const std::string& a = args[pos];
        if (a == "--csv") {
            o.csv = true;
            continue;
        }
        if (a != "--since" && a != "--until" && a != "--da" && a != "--device")
            return "neznámá volba '" + a + "' pro journal";
        // Each of the four valued options takes the next argument, which the ++pos below consumes.
        if (pos + 1 >= args.size())
            return "volba " + a + " potřebuje hodnotu";
        const std::string& v = args[++pos];
        if (a == "--da") {
            // ParseInteger returns empty outside 0..127, and also for signs or letters mixed in.
            const auto n = ParseInteger(v, 0, 127);
            if (!n)
                return "--da musí být 0..127, ne '" + v + "'";
            o.journalDa = static_cast<int>(*n);
        } else if (a == "--device") {
            o.journalDevice = v;
        } else {
            const auto t = LocalEpoch(v);
            // On success, a ten-character value is the date alone, and for --until it moves on by
            // 86399 seconds to that day's last second. A day starting at epoch T therefore ends at
            // T+86399.
            if (!t)
                return a + " potřebuje čas YYYY-MM-DD[THH:MM[:SS]], ne '" + v + "'";
            // A day alone in --until means the whole day.
            const bool dayOnly = v.size() == 10;
            (a == "--since" ? o.since : o.until) = dayOnly && a == "--until" ? *t + 86399 : *t;
        }
    }
    return std::nullopt;
}

// The path is --journal when given, else DefaultJournalPath. Both modes exit with kExitUsage when
// the file cannot be opened. Skipped incomplete lines are reported on err but never change the
// status.
int RunJournal(const Options& o, std::ostream& out, std::ostream& err) {
    const std::string path = o.journal.empty() ? DefaultJournalPath() : o.journal;
    if (o.command == Command::JournalVerify) {
        const JournalVerdict v = VerifyJournal(path);
        if (!v.opened) {
            err << "rk50-cli: deník " << Shown(path) << " nelze přečíst\n";
            return kExitUsage;
        }
        if (v.skipped > 0)
            err << "rk50-cli: přeskočeno neúplných řádků: " << v.skipped << "\n";
        // A broken chain prints the first line that does not follow on, with its text made safe,
        // and exits 1.
        if (!v.intact) {
            out << "řádek " << v.badLine << ": záznam nenavazuje na předchozí (změněn, odebrán "
                << "nebo přesunut)\n"
                << Shown(v.badText) << "\n";
            return kExitRejected;
        }
        out << v.records << " záznamů v pořádku\n";
        return kExitAccepted;
    }
    const JournalRead read = ReadJournal(path);
    if (!read.opened) {
        err << "rk50-cli: deník " << Shown(path) << " nelze přečíst\n";
        return kExitUsage;
    }
    if (read.skipped > 0)
        err << "rk50-cli: přeskočeno neúplných řádků: " << read.skipped << "\n";
    // The header is written even when no record matches. Its 17 columns must stay in the order of
    // the fields array below.
    if (o.csv)
        out << "time,host,user,program,device,da,type,version,firmware,circuit,mnemonic,caption,"
               "variable,before,before_from,sent,outcome\n";
    for (const JournalRecord& r : read.records) {
        if (!Selected(o, r))
            continue;
        // The tab listing has 8 columns, fewer than the CSV.
        if (!o.csv) {
            out << Shown(r.time) << '\t' << r.da << '\t' << Shown(r.context.device) << '\t'
                << Circuit(r) << '\t' << Shown(JournalValueName(r)) << '\t'
                << Shown(JournalBeforeText(r)) << '\t' << Shown(JournalSentText(r)) << '\t'
                << Shown(r.outcome) << '\n';
            continue;
        }
        // Every field, including host and user, goes through CsvField and so through Shown.
        const std::string fields[] = {r.time,
                                      r.context.host,
                                      r.context.user,
                                      r.context.program,
                                      r.context.device,
                                      std::to_string(r.da),
                                      r.type,
                                      r.version,
                                      r.firmware,
                                      Circuit(r),
                                      JournalValueName(r),
                                      r.caption,
                                      std::to_string(r.variable),
                                      JournalBeforeText(r),
                                      r.beforeFrom,
                                      JournalSentText(r),
                                      r.outcome};
        // A comma comes before every field but the first.
        for (std::size_t i = 0; i < std::size(fields); ++i)
            out << (i ? "," : "") << CsvField(fields[i]);
        out << '\n';
    }
    // A listing always exits accepted, even when no record was selected.
    return kExitAccepted;
}

} // namespace rk50::cli
