// rk50-cli report: the service report of one regulator. The regulator is read here as params
// save reads it; the PDF is drawn by rk50-report (a Qt program installed beside this one), which
// takes the report's content on its standard input.
#include "buslink/clock.h"
#include "buslink/frame.h"
#include "cli.h"
#include "journal/journal.h"
#include "report/service_report.h"
#include "system/helper_program.h"
#include "system/user_file.h"
#include "system/version.h"
#include "text/echo_text.h"

#include <chrono>
#include <ostream>

namespace rk50::cli {

namespace {

#ifdef _WIN32
constexpr const char* kReportProgram = "rk50-report.exe";
#else
constexpr const char* kReportProgram = "rk50-report";
#endif

long long Now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

std::optional<std::string> ParseReportArguments(const std::vector<std::string>& args,
                                                std::size_t pos, Options& o) {
    o.command = Command::Report;
    for (; pos < args.size(); ++pos) {
        const std::string& a = args[pos];
        if (a != "--out" && a != "--reference" && a != "--since" && a != "--site" && a != "--da")
            return a.rfind('-', 0) == 0 ? "neznámá volba '" + a + "' pro report"
                                        : "nečekaný argument '" + a + "'";
        if (pos + 1 >= args.size())
            return "volba " + a + " potřebuje hodnotu";
        const std::string& v = args[++pos];
        if (a == "--out") {
            o.file = v;
        } else if (a == "--reference") {
            o.reference = v;
        } else if (a == "--site") {
            o.site = v;
        } else if (a == "--da") {
            const auto n = ParseInteger(v, 0, 127);
            if (!n)
                return "--da musí být adresa stanice 0..127, ne '" + v + "'";
            o.da = static_cast<std::uint8_t>(*n);
        } else {
            const auto t = LocalEpoch(v);
            if (!t)
                return "--since potřebuje čas YYYY-MM-DD[THH:MM[:SS]], ne '" + v + "'";
            o.since = *t;
        }
    }
    if (o.file.empty())
        return "report potřebuje --out FILE.pdf";
    return std::nullopt;
}

int RunReport(const Options& o, Link& link, std::ostream& out, std::ostream& err) {
    // Whatever cannot be used is told before the regulator is read for a minute.
    if (const UserFileFault fault = CheckWritableTarget(o.file); fault != UserFileFault::None) {
        err << "rk50-cli: " << o.file << ": " << UserFileFaultText(fault) << "\n";
        return kExitUsage;
    }
    const std::string program = SiblingProgram(kReportProgram);
    if (program.empty() || CheckUserFile(program) != UserFileFault::None) {
        err << "rk50-cli: program " << kReportProgram << " chybí vedle rk50-cli"
            << (program.empty() ? "" : " (" + program + ")") << "\n";
        return kExitUsage;
    }
    std::optional<ParameterSet> reference;
    if (!o.reference.empty() && !(reference = LoadParameterFile(o.reference, err)))
        return kExitUsage;
    const std::string journalPath = o.journal.empty() ? DefaultJournalPath() : o.journal;
    JournalRead journal;
    if (o.since) {
        // No journal yet is no change yet; one that is there but cannot be read is a fault.
        journal = ReadJournal(journalPath);
        if (!journal.opened && CheckUserFile(journalPath) != UserFileFault::Missing) {
            err << "rk50-cli: deník " << EchoText(journalPath) << " nelze přečíst\n";
            return kExitUsage;
        }
        if (journal.skipped > 0)
            err << "rk50-cli: přeskočeno neúplných řádků deníku: " << journal.skipped << "\n";
    }

    SystemClock clock;
    const long long readAt = Now();
    const ParameterSetPacing pacing = ReadPacing(o, clock, err, "čtení");
    RegulatorRead r = ReadRegulator(link, false, LocalTimeText(readAt), pacing);
    // A reply lost to noise is no reason to print "nepřečteno".
    ReadFailedAgain(link, r, pacing);
    if (r.stopped != TransferStop::None) {
        err << "rk50-cli: " << StopText(r.stopped) << NotReadText(r)
            << ", protokol nebyl vytvořen\n";
        return kExitRejected;
    }
    if (!r.answered)
        return NoAnswer(link, err);
    if (!r.identified) {
        err << "rk50-cli: identifikace nebyla zodpovězena, protokol nebyl vytvořen\n";
        return kExitRejected;
    }

    ReportSources sources;
    sources.date = LocalTimeText(readAt);
    const std::string device = o.device.empty() ? "COM" + std::to_string(o.com) : o.device;
    sources.who = SessionContext("rk50-cli " + ProgramFileVersion(), device);
    sources.site = o.site;
    sources.read = &r;
    sources.ident = link.ident;
    sources.station = GetDestinationAddress(link);
    sources.reference = reference ? &*reference : nullptr;
    sources.referenceName = o.reference;
    sources.journal = o.since ? &journal : nullptr;
    sources.since = o.since;
    const std::string content = ReportText(BuildServiceReport(sources));

    const int status = RunHelperProgram(program, {"--out", o.file}, content);
    if (status != 0) {
        err << "rk50-cli: protokol nebyl vytvořen ("
            << (status < 0
                    ? "program " + std::string(kReportProgram) + " nelze spustit"
                    : std::string(kReportProgram) + " skončil stavem " + std::to_string(status))
            << ")\n";
        return kExitUsage;
    }
    ListFailed(r.failed, err);
    out << "protokol uložen do " << o.file << ", firmware " << r.firmware << " (varianta "
        << r.variant << "), stanice " << sources.station;
    if (!r.failed.empty())
        out << ", nepřečteno hodnot: " << r.failed.size();
    out << "\n";
    return r.failed.empty() ? kExitAccepted : kExitRejected;
}

} // namespace rk50::cli
