// rk50-cli params: a regulator's whole configuration saved to a file, compared with one and
// written back from one, through the core's parameter sets.
#include "buslink/clock.h"
#include "buslink/frame.h"
#include "cli.h"
#include "journal/journal.h"
#include "regulator/parameter_set_file.h"
#include "regulator/parameter_set_transfer.h"
#include "system/long_list.h"
#include "system/user_file.h"
#include "text/echo_text.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <ostream>
#include <sstream>

namespace rk50::cli {

namespace {

// Far above any parameter set; a larger file is not one.
constexpr std::uintmax_t kLargestFile = 4u << 20;

// The current time in UTC, as in "2000-01-01T00:00:00Z" shape: 20 characters, which fit the
// 32-byte buffer with its terminator. It is passed to ReadRegulator as the time of the read.
std::string UtcNow() {
    const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm tm{};
#ifdef _WIN32
    gmtime_s(&tm, &t);
#else
    gmtime_r(&t, &tm);
#endif
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

// The return after the switch covers a kind value outside the listed enumerators.
std::string_view ErrorText(ParameterFileError::Kind kind) {
    using K = ParameterFileError::Kind;
    switch (kind) {
    case K::Foreign:
        return "není to soubor parametrů RK-50";
    case K::Version:
        return "soubor parametrů novějšího formátu";
    case K::Encoding:
        return "text není v kódování UTF-8";
    case K::Syntax:
        return "řádek nelze přečíst";
    case K::Value:
        return "hodnota neodpovídá parametru";
    case K::Duplicate:
        return "hodnota je v souboru dvakrát";
    case K::Header:
        return "chybí nebo je chybný údaj záhlaví";
    case K::Truncated:
        return "soubor je neúplný: chybí závěrečný řádek 'end' nebo uvádí jiný počet hodnot";
    case K::NoValues:
        return "soubor neobsahuje žádnou známou hodnotu";
    }
    return "soubor je poškozen";
}

} // namespace

// At most kLargestFile bytes are read; 4u << 20 is 4194304. A file that is too large gets its own
// message; other faults print UserFileFaultText. Unknown keys are only warnings, but any parse
// error prints the path, the line, the kind and the detail, and returns empty.
std::optional<ParameterSet> LoadParameterFile(const std::string& path, std::ostream& err) {
    const UserFileRead file = ReadUserFile(path, kLargestFile);
    if (file.fault == UserFileFault::TooLarge) {
        err << "rk50-cli: " << path << ": není to soubor parametrů RK-50 (je příliš velký)\n";
        return std::nullopt;
    }
    if (!file.bytes) {
        err << "rk50-cli: " << path << ": " << UserFileFaultText(file.fault) << "\n";
        return std::nullopt;
    }
    ParameterFileRead r = ReadParameterSetText(*file.bytes);
    // What a file holds is shown, never played on the terminal.
    for (const std::string& unknown : r.unknownKeys)
        err << "rk50-cli: " << path << ": neznámý údaj se vynechá: " << EchoText(unknown) << "\n";
    // unknownKeys holds only the first keys, while unknownKeyCount counts all of them. With 25
    // unknown and 10 listed, the total line follows.
    if (r.unknownKeyCount > static_cast<int>(r.unknownKeys.size()))
        err << "rk50-cli: " << path << ": neznámých údajů je celkem " << r.unknownKeyCount
            << ", vypsáno prvních " << r.unknownKeys.size() << "\n";
    if (r.error) {
        err << "rk50-cli: " << path;
        // The line number is printed only when it is positive.
        if (r.error->line > 0)
            err << ":" << r.error->line;
        err << ": " << ErrorText(r.error->kind);
        if (!r.error->detail.empty())
            err << " (" << EchoText(r.error->detail) << ")";
        err << "\n";
        return std::nullopt;
    }
    return std::move(r.set);
}

namespace {

// Written into a temporary file beside the target and renamed over it, so a failed write never
// leaves half a file; a set with passwords readable by its owner only.
bool SaveFile(const std::string& path, const std::string& text, bool ownerOnly, std::ostream& err) {
    // Any fault is printed with the path and returns false; the caller then exits with kExitUsage.
    const UserFileFault fault = ReplaceUserFile(path, text, ownerOnly);
    if (fault != UserFileFault::None) {
        err << "rk50-cli: " << path << ": " << UserFileFaultText(fault) << "\n";
        return false;
    }
    return true;
}

} // namespace

// The pause and progress lambdas capture the clock and err by reference, so both must outlive the
// returned pacing. `what` labels the progress line.
ParameterSetPacing ReadPacing(const Options& o, SystemClock& clock, std::ostream& err,
                              const char* what) {
    ParameterSetPacing pacing;
    pacing.pause = [&clock](int ms) { clock.sleepMs(ms); };
    // A signal stops at the next value: the program is asked to end, not to finish a group.
    pacing.stop = o.stopRequested;
    // stop and stopNow get the same function, so an empty stopRequested leaves both empty.
    pacing.stopNow = o.stopRequested;
    // The "\r" rewrites one line in place, and a newline comes only once done reaches total:
    // "čtení 37/120" is overwritten until "čtení 120/120".
    if (o.showProgress)
        pacing.progress = [&err, what](int done, int total) {
            err << "\r" << what << " " << done << "/" << total << std::flush;
            if (done >= total)
                err << "\n";
        };
    return pacing;
}

// It returns kExitRejected, so callers can return its result directly.
int NoAnswer(const Link& link, std::ostream& err) {
    err << "rk50-cli: žádná přijatá odpověď od stanice "
        << static_cast<unsigned>(GetDestinationAddress(link)) << "\n";
    return kExitRejected;
}

// It is appended to a stop message, and stays empty when goneAtOpening holds.
std::string NotReadText(const RegulatorRead& r) {
    return r.goneAtOpening() ? std::string() : ", nepřečteno hodnot: " + std::to_string(r.notRead);
}

void ListFailed(const std::vector<SetValue>& failed, std::ostream& err) {
    for (const SetValue& v : failed)
        err << "rk50-cli: nepřečteno: " << v.key() << "\n";
}

namespace {

// The steps run in order: a writability check, the read, one more try at failed values, then the
// verdicts. Nothing is written unless the read was answered, identified and left no value failed.
int Save(const Options& o, Link& link, std::ostream& out, std::ostream& err) {
    // A target that cannot be written is told before the regulator is read for a minute.
    if (const UserFileFault fault = CheckWritableTarget(o.file); fault != UserFileFault::None) {
        err << "rk50-cli: " << o.file << ": " << UserFileFaultText(fault) << "\n";
        return kExitUsage;
    }
    SystemClock clock;
    const ParameterSetPacing pacing = ReadPacing(o, clock, err, "čtení");
    RegulatorRead r = ReadRegulator(link, o.withPasswords, UtcNow(), pacing);
    // One reply lost to noise or a late answer must not throw away a minute of reading.
    ReadFailedAgain(link, r, pacing);
    // The stop is checked before `answered`, so a signal is reported as a stop even when nothing
    // answered.
    if (r.stopped != TransferStop::None) {
        err << "rk50-cli: " << StopText(r.stopped) << NotReadText(r) << ", soubor nebyl uložen\n";
        return kExitRejected;
    }
    if (!r.answered)
        return NoAnswer(link, err);
    if (!r.identified || !r.failed.empty()) {
        if (!r.identified)
            err << "rk50-cli: identifikace nebyla zodpovězena\n";
        ListFailed(r.failed, err);
        err << "rk50-cli: nic nebylo uloženo";
        if (!r.failed.empty())
            err << " (nepřečteno hodnot: " << r.failed.size()
                << ", ani napodruhé bez platné odpovědi)";
        err << "\n";
        return kExitRejected;
    }
    // A set with passwords is saved readable by its owner only.
    if (!SaveFile(o.file, ParameterFileBytes(r.set), r.set.hasPasswords(), err))
        return kExitUsage;
    out << r.set.values().size() << " hodnot uloženo, firmware " << r.firmware << " (varianta "
        << r.variant << "), stanice " << r.set.header.station << "\n";
    return kExitAccepted;
}

// Passwords are read only when the file holds them. The exit is rejected on a variant mismatch, on
// any difference, on unknown file values, or on values failed twice. Values not compared are
// reported but do not by themselves change the status.
int Diff(const Options& o, Link& link, std::ostream& out, std::ostream& err) {
    const std::optional<ParameterSet> file = LoadParameterFile(o.file, err);
    if (!file)
        return kExitUsage;
    SystemClock clock;
    const ParameterSetPacing pacing = ReadPacing(o, clock, err, "čtení");
    RegulatorRead r = ReadRegulator(link, file->hasPasswords(), UtcNow(), pacing);
    ReadFailedAgain(link, r, pacing);
    if (r.stopped != TransferStop::None) {
        err << "rk50-cli: " << StopText(r.stopped) << NotReadText(r) << ", porovnání neúplné\n";
        return kExitRejected;
    }
    if (!r.answered)
        return NoAnswer(link, err);
    bool differ = false;
    // A variant mismatch counts as a difference, yet the comparison still runs.
    if (r.variant != file->header.variant) {
        err << "rk50-cli: varianta firmwaru " << r.variant << " (" << r.firmware << "), v souboru "
            << file->header.variant << " (" << EchoText(file->header.firmware) << ")\n";
        differ = true;
    }
    const SetComparison comparison = CompareWithRegulator(*file, r, o.withAddress);
    for (const SetDifference& d : comparison.differences) {
        // Passwords go to standard output only when asked: it ends up in terminals and logs.
        const bool hidden = set_catalogue::IsPassword(d.value) && !o.withPasswords;
        out << d.value.shownCircuit() << '\t' << d.value.mnemonic() << '\t' << d.value.caption()
            << '\t' << (hidden ? "(liší se)" : d.fileText) << '\t'
            << (hidden && d.regulatorText ? "(liší se)" : d.regulatorText.value_or("-")) << '\n';
        differ = true;
    }
    // Values read twice in vain may or may not differ: apart from the differences.
    ListFailed(r.failed, err);
    if (!comparison.complete())
        err << "rk50-cli: porovnání neúplné, neporovnáno " << comparison.notCompared.size()
            << " nepřečtených hodnot\n";
    // Unknown file values cannot be checked, so they count as a difference.
    if (file->unknownValues > 0) {
        err << "rk50-cli: neporovnáno " << file->unknownValues << " neznámých hodnot souboru\n";
        differ = true;
    }
    return differ || !r.failed.empty() ? kExitRejected : kExitAccepted;
}

// The Differs text ends with a colon because Load appends the regulator's text after it.
std::string_view ReasonText(NotTaken::Reason reason) {
    switch (reason) {
    case NotTaken::Reason::Invalid:
        return "neodesláno: nepřípustná hodnota";
    case NotTaken::Reason::Refused:
        return "zápis nepřijat nebo bez odpovědi";
    case NotTaken::Reason::NotReadBack:
        return "zapsáno, neověřeno: kontrolní čtení selhalo";
    case NotTaken::Reason::Differs:
        return "zapsáno, přečteno zpět:";
    case NotTaken::Reason::AddressTaken:
        return "nezapsáno: na nové adrese už odpovídá jiná stanice";
    case NotTaken::Reason::OldAddressAnswers:
        return "zapsáno, ale na původní adrese stále odpovídá stanice";
    }
    return "nepřijato";
}

// NoAnswer, DeviceGone and VariantMismatch end early. Done goes on to list the values not taken.
// The exit is accepted only when report.complete() holds.
int Load(const Options& o, Link& link, std::ostream& out, std::ostream& err) {
    const std::optional<ParameterSet> file = LoadParameterFile(o.file, err);
    if (!file)
        return kExitUsage;
    SystemClock clock;
    const RestoreOptions options{o.withAddress, o.withPasswords, o.force};
    const RestoreReport report =
        RestoreRegulator(link, *file, options, ReadPacing(o, clock, err, "zápis"));
    switch (report.outcome) {
    case RestoreReport::Outcome::NoAnswer:
        return NoAnswer(link, err);
    // The same line goes to err and to out.
    case RestoreReport::Outcome::DeviceGone:
        // Nothing was sent: one line, no list of every value of the file.
        err << "rk50-cli: " << StopText(report.stopped) << ", " << RestoreSummary(report) << "\n";
        out << StopText(report.stopped) << ", " << RestoreSummary(report) << "\n";
        return kExitRejected;
    case RestoreReport::Outcome::VariantMismatch:
        err << "rk50-cli: stanice " << static_cast<unsigned>(GetDestinationAddress(link))
            << " má variantu firmwaru " << report.targetVariant << ", soubor variantu "
            << file->header.variant << " (" << EchoText(file->header.firmware)
            << "); nic nebylo zapsáno (--force zapíše, co regulátor má)\n";
        return kExitRejected;
    case RestoreReport::Outcome::Done:
        break;
    }
    // One line per value not taken: its key, the file's text and the reason.
    for (const NotTaken& n : report.notTaken) {
        err << "rk50-cli: " << n.value.key() << " = " << n.fileText << ": " << ReasonText(n.reason);
        if (n.reason == NotTaken::Reason::Differs)
            err << " " << n.regulatorText;
        err << "\n";
    }
    if (report.unknown > 0)
        err << "rk50-cli: nepřijato: " << report.unknown << " neznámých hodnot souboru\n";
    // One line for a stop, then the first values it left unsent and a file with all of them: a
    // device gone is not worth one error line per value. Standard output tells the same story:
    // the stop, and every value counted once in the same words.
    const std::string stop =
        report.stopped != TransferStop::None ? std::string(StopText(report.stopped)) + ", " : "";
    // On a stop, each unsent value is noted through the tap when there is one. The keys are then
    // cut by ShortenList, and the rest is summed up by NotShownText.
    if (report.stopped != TransferStop::None) {
        err << "rk50-cli: " << stop << RestoreSummary(report) << "\n";
        std::vector<std::string> keys;
        for (const SetValue& v : report.notSent) {
            keys.push_back(v.key());
            if (o.tap != nullptr)
                o.tap->NotSent(GetDestinationAddress(link), v, v.text(file->image));
        }
        const ShortenedList list = ShortenList(keys, "rk50-nezapsano");
        for (const std::string& key : list.shown)
            err << "rk50-cli: nezapsáno: " << key << "\n";
        if (list.notShown > 0)
            err << "rk50-cli: " << NotShownText(list) << "\n";
    }
    // The stop prefix is empty when nothing stopped.
    out << stop << RestoreSummary(report) << "\n";
    return report.complete() ? kExitAccepted : kExitRejected;
}

} // namespace

// The subcommand comes first. --with-address is accepted for diff and load, and --force only for
// load. A lone "-" counts as a file name, and exactly one FILE is required.
std::optional<std::string> ParseParamsArguments(const std::vector<std::string>& args,
                                                std::size_t pos, Options& o) {
    if (pos >= args.size())
        return "params potřebuje save, diff nebo load";
    const std::string& what = args[pos++];
    if (what == "save")
        o.command = Command::ParamsSave;
    else if (what == "diff")
        o.command = Command::ParamsDiff;
    else if (what == "load")
        o.command = Command::ParamsLoad;
    else
        return "neznámý příkaz params '" + what + "'";
    for (; pos < args.size(); ++pos) {
        const std::string& a = args[pos];
        const bool load = o.command == Command::ParamsLoad;
        // For save, --with-address falls through to the dash check and is rejected as unknown.
        if (a == "--with-address" && o.command != Command::ParamsSave)
            o.withAddress = true;
        else if (a == "--with-passwords")
            o.withPasswords = true;
        else if (a == "--force" && load)
            o.force = true;
        else if (!a.empty() && a.front() == '-' && a != "-")
            return "neznámá volba '" + a + "' pro params " + what;
        else if (o.file.empty())
            o.file = a;
        else
            return "nečekaný argument '" + a + "'";
    }
    if (o.file.empty())
        return "params " + what + " potřebuje FILE";
    return std::nullopt;
}

// Any command that is not a params one returns kExitUsage.
int RunParams(const Options& o, Link& link, std::ostream& out, std::ostream& err) {
    switch (o.command) {
    case Command::ParamsSave:
        return Save(o, link, out, err);
    case Command::ParamsDiff:
        return Diff(o, link, out, err);
    case Command::ParamsLoad:
        return Load(o, link, out, err);
    default:
        return kExitUsage;
    }
}

} // namespace rk50::cli
