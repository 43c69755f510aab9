// rk50-cli journal: the change journal read back, filtered, and its hash chain verified.
#include "cli.h"

#include "journal/journal.h"
#include "journal/journal_listing.h"

#include <ostream>

namespace rk50::cli {

namespace {

JournalFilter FilterOf(const Options& o) {
    return {o.since, o.until, o.journalDa, o.journalDevice};
}

} // namespace

std::optional<std::string> ParseJournalArguments(const std::vector<std::string>& args,
                                                 std::size_t pos, Options& o) {
    o.command = Command::Journal;
    if (pos < args.size() && args[pos] == "verify") {
        o.command = Command::JournalVerify;
        ++pos;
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
        if (pos + 1 >= args.size())
            return "volba " + a + " potřebuje hodnotu";
        const std::string& v = args[++pos];
        if (a == "--da") {
            const auto n = ParseInteger(v, 0, 127);
            if (!n)
                return "--da musí být 0..127, ne '" + v + "'";
            o.journalDa = static_cast<int>(*n);
        } else if (a == "--device") {
            o.journalDevice = v;
        } else {
            const auto t = FilterTime(v, a == "--until");
            if (!t)
                return a + " potřebuje čas YYYY-MM-DD[THH:MM[:SS]], ne '" + v + "'";
            (a == "--since" ? o.since : o.until) = *t;
        }
    }
    return std::nullopt;
}

int RunJournal(const Options& o, std::ostream& out, std::ostream& err) {
    const std::string path = o.journal.empty() ? DefaultJournalPath() : o.journal;
    if (o.command == Command::JournalVerify) {
        const JournalVerdict v = VerifyJournal(path);
        if (!v.opened) {
            err << "rk50-cli: deník " << WithoutControls(path) << " nelze přečíst\n";
            return kExitUsage;
        }
        if (v.skipped > 0)
            err << "rk50-cli: přeskočeno neúplných řádků: " << v.skipped << "\n";
        if (!v.intact) {
            out << VerdictLine(v) << "\n" << WithoutControls(v.badText) << "\n";
            return kExitRejected;
        }
        out << VerdictLine(v) << "\n";
        return kExitAccepted;
    }
    const JournalRead read = ReadJournal(path);
    if (!read.opened) {
        err << "rk50-cli: deník " << WithoutControls(path) << " nelze přečíst\n";
        return kExitUsage;
    }
    if (read.skipped > 0)
        err << "rk50-cli: přeskočeno neúplných řádků: " << read.skipped << "\n";
    if (o.csv)
        out << CsvHeader();
    const JournalFilter filter = FilterOf(o);
    for (const JournalRecord& r : read.records)
        if (Selected(filter, r))
            out << (o.csv ? CsvLine(r) : PlainLine(r) + '\n');
    return kExitAccepted;
}

} // namespace rk50::cli
