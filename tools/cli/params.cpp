// rk50-cli params: a regulator's whole configuration saved to a file, compared with one and
// written back from one, through the core's parameter sets.
#include "buslink/clock.h"
#include "buslink/frame.h"
#include "cli.h"
#include "regulator/parameter_set_file.h"
#include "regulator/parameter_set_transfer.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>

namespace rk50::cli {

namespace {

// Far above any parameter set; a larger file is not one.
constexpr std::uintmax_t kLargestFile = 4u << 20;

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

std::string_view ErrorText(ParameterFileError::Kind kind) {
    using K = ParameterFileError::Kind;
    switch (kind) {
    case K::Foreign:
        return "not an RK-50 parameter set";
    case K::Version:
        return "a parameter set of a newer format";
    case K::Encoding:
        return "not UTF-8 text";
    case K::Syntax:
        return "not a value line";
    case K::Value:
        return "a value that does not fit";
    case K::Duplicate:
        return "a value given twice";
    case K::Header:
        return "a header value missing or wrong";
    case K::Truncated:
        return "incomplete: the closing 'end' line is missing or counts other values";
    }
    return "damaged";
}

// The whole file, or the reason why not (the message names the file and the line).
std::optional<ParameterSet> LoadFile(const std::string& path, std::ostream& err) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    std::ifstream in(path, std::ios::binary);
    if (ec || !in) {
        err << "rk50-cli: cannot read " << path << "\n";
        return std::nullopt;
    }
    if (size > kLargestFile) {
        err << "rk50-cli: " << path << ": not an RK-50 parameter set (too large)\n";
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    ParameterFileRead r = ReadParameterSetText(text.str());
    for (const std::string& unknown : r.unknownKeys)
        err << "rk50-cli: " << path << ": unknown, left out: " << unknown << "\n";
    if (r.error) {
        err << "rk50-cli: " << path;
        if (r.error->line > 0)
            err << ":" << r.error->line;
        err << ": " << ErrorText(r.error->kind);
        if (!r.error->detail.empty())
            err << " (" << r.error->detail << ")";
        err << "\n";
        return std::nullopt;
    }
    return std::move(r.set);
}

// Written beside the target and renamed over it, so a failed write never leaves half a file.
bool SaveFile(const std::string& path, const std::string& text, std::ostream& err) {
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        out.flush();
        if (!out) {
            err << "rk50-cli: cannot write " << temporary << "\n";
            std::remove(temporary.c_str());
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temporary, path, ec);
    if (ec) {
        err << "rk50-cli: cannot write " << path << "\n";
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

ParameterSetPacing Pacing(const Options& o, SystemClock& clock, std::ostream& err,
                          const char* what) {
    ParameterSetPacing pacing;
    pacing.pause = [&clock](int ms) { clock.sleepMs(ms); };
    // A signal stops at the next value: the program is asked to end, not to finish a group.
    pacing.stop = o.stopRequested;
    pacing.stopNow = o.stopRequested;
    if (o.showProgress)
        pacing.progress = [&err, what](int done, int total) {
            err << "\r" << what << " " << done << "/" << total << std::flush;
            if (done >= total)
                err << "\n";
        };
    return pacing;
}

int NoAnswer(const Link& link, std::ostream& err) {
    err << "rk50-cli: no accepted reply from station "
        << static_cast<unsigned>(GetDestinationAddress(link)) << "\n";
    return kExitRejected;
}

void ListFailed(const std::vector<SetValue>& failed, std::ostream& err) {
    for (const SetValue& v : failed)
        err << "rk50-cli: not read: " << v.key() << "\n";
}

int Save(const Options& o, Link& link, std::ostream& out, std::ostream& err) {
    SystemClock clock;
    const RegulatorRead r =
        ReadRegulator(link, o.withPasswords, UtcNow(), Pacing(o, clock, err, "reading"));
    if (!r.answered)
        return NoAnswer(link, err);
    if (r.stopped != TransferStop::None) {
        err << "rk50-cli: " << StopText(r.stopped) << ", nepřečteno hodnot: " << r.notRead
            << ", soubor nebyl uložen\n";
        return kExitRejected;
    }
    if (!r.identified || !r.failed.empty()) {
        if (!r.identified)
            err << "rk50-cli: the identification was not answered\n";
        ListFailed(r.failed, err);
        err << "rk50-cli: nothing saved\n";
        return kExitRejected;
    }
    if (!SaveFile(o.file, WriteParameterSetText(r.set), err))
        return kExitUsage;
    out << r.set.values().size() << " values saved, firmware " << r.firmware << " (variant "
        << r.variant << "), station " << r.set.header.station << "\n";
    return kExitAccepted;
}

int Diff(const Options& o, Link& link, std::ostream& out, std::ostream& err) {
    const std::optional<ParameterSet> file = LoadFile(o.file, err);
    if (!file)
        return kExitUsage;
    SystemClock clock;
    const RegulatorRead r =
        ReadRegulator(link, file->hasPasswords(), UtcNow(), Pacing(o, clock, err, "reading"));
    if (!r.answered)
        return NoAnswer(link, err);
    if (r.stopped != TransferStop::None) {
        err << "rk50-cli: " << StopText(r.stopped) << ", nepřečteno hodnot: " << r.notRead
            << ", porovnání neúplné\n";
        return kExitRejected;
    }
    bool differ = false;
    if (r.variant != file->header.variant) {
        err << "rk50-cli: firmware variant " << r.variant << " (" << r.firmware << "), the file's "
            << file->header.variant << " (" << file->header.firmware << ")\n";
        differ = true;
    }
    for (const SetDifference& d : CompareSets(*file, r.set, o.withAddress)) {
        out << d.value.shownCircuit() << '\t' << d.value.mnemonic() << '\t' << d.value.caption()
            << '\t' << d.fileText << '\t' << d.regulatorText.value_or("-") << '\n';
        differ = true;
    }
    ListFailed(r.failed, err);
    return differ || !r.failed.empty() ? kExitRejected : kExitAccepted;
}

std::string_view ReasonText(NotTaken::Reason reason) {
    switch (reason) {
    case NotTaken::Reason::Invalid:
        return "not sent: no value a regulator takes";
    case NotTaken::Reason::Refused:
        return "write refused or not answered";
    case NotTaken::Reason::NotReadBack:
        return "written, the read-back failed";
    case NotTaken::Reason::Differs:
        return "written, read back as";
    }
    return "not taken";
}

int Load(const Options& o, Link& link, std::ostream& out, std::ostream& err) {
    const std::optional<ParameterSet> file = LoadFile(o.file, err);
    if (!file)
        return kExitUsage;
    SystemClock clock;
    const RestoreOptions options{o.withAddress, o.withPasswords, o.force};
    const RestoreReport report =
        RestoreRegulator(link, *file, options, Pacing(o, clock, err, "writing"));
    switch (report.outcome) {
    case RestoreReport::Outcome::NoAnswer:
        return NoAnswer(link, err);
    case RestoreReport::Outcome::VariantMismatch:
        err << "rk50-cli: station " << static_cast<unsigned>(GetDestinationAddress(link))
            << " has firmware variant " << report.targetVariant << ", the file variant "
            << file->header.variant << " (" << file->header.firmware
            << "); nothing written (--force writes what it offers)\n";
        return kExitRejected;
    case RestoreReport::Outcome::Done:
        break;
    }
    for (const NotTaken& n : report.notTaken) {
        err << "rk50-cli: " << n.value.key() << " = " << n.fileText << ": " << ReasonText(n.reason);
        if (n.reason == NotTaken::Reason::Differs)
            err << " " << n.regulatorText;
        err << "\n";
    }
    // One line for a stop, then each value it left unsent: a device gone is not worth one
    // error line per value.
    if (report.stopped != TransferStop::None) {
        err << "rk50-cli: " << StopText(report.stopped) << ", zapsáno " << report.written
            << " hodnot, nezapsáno " << report.notTaken.size() + report.notSent.size() << "\n";
        for (const SetValue& v : report.notSent)
            err << "rk50-cli: nezapsáno: " << v.key() << "\n";
    }
    out << report.written << " values written and read back, " << report.notTaken.size()
        << " not taken, " << report.skipped << " left out\n";
    return report.complete() ? kExitAccepted : kExitRejected;
}

} // namespace

std::optional<std::string> ParseParamsArguments(const std::vector<std::string>& args,
                                                std::size_t pos, Options& o) {
    if (pos >= args.size())
        return "params needs save, diff or load";
    const std::string& what = args[pos++];
    if (what == "save")
        o.command = Command::ParamsSave;
    else if (what == "diff")
        o.command = Command::ParamsDiff;
    else if (what == "load")
        o.command = Command::ParamsLoad;
    else
        return "unknown params command '" + what + "'";
    for (; pos < args.size(); ++pos) {
        const std::string& a = args[pos];
        const bool load = o.command == Command::ParamsLoad;
        if (a == "--with-address" && o.command != Command::ParamsSave)
            o.withAddress = true;
        else if (a == "--with-passwords" && o.command != Command::ParamsDiff)
            o.withPasswords = true;
        else if (a == "--force" && load)
            o.force = true;
        else if (!a.empty() && a.front() == '-' && a != "-")
            return "unknown option '" + a + "' for params " + what;
        else if (o.file.empty())
            o.file = a;
        else
            return "unexpected argument '" + a + "'";
    }
    if (o.file.empty())
        return "params " + what + " needs a FILE";
    return std::nullopt;
}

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
