// rk50-report: draws a service report handed over as text on standard input into a PDF file.
// rk50-cli stays without Qt and calls this program installed beside it.
#include "pdf/report_pdf.h"
#include "report/service_report.h"
#include "system/program_arguments.h"
#include "system/user_file.h"
#include "text/echo_text.h"

#include <QGuiApplication>

#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

namespace {

constexpr int kExitDone = 0;
constexpr int kExitFailed = 2;

// Qt's notes about the environment (no runtime folder, no display) are not the user's concern;
// what stops the drawing is said by this program itself.
void QuietMessages(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::cerr << "rk50-report: " << text.toStdString() << "\n";
}

int Fail(const std::string& text) {
    std::cerr << "rk50-report: " << text << "\n";
    return kExitFailed;
}

// Standard input whole, at most `limit` bytes and one more to tell a larger one.
std::string ReadInput(std::size_t limit) {
#ifdef _WIN32
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    std::string bytes;
    char buf[65536];
    std::size_t n = 0;
    while (bytes.size() <= limit && (n = std::fread(buf, 1, sizeof buf, stdin)) > 0)
        bytes.append(buf, n);
    return bytes;
}

} // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    SetConsoleOutputCP(CP_UTF8);
#endif
    const std::vector<std::string> args = rk50::ProgramArguments(argc, argv);
    if (args.size() != 2 || args[0] != "--out")
        return Fail("použití: rk50-report --out SOUBOR.pdf < obsah protokolu");
    const std::string& out = args[1];
#ifndef _WIN32
    // No display is needed to draw into a file.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    qInstallMessageHandler(QuietMessages);
    const std::string text = ReadInput(rk50::kLargestReportText);
    std::string problem;
    const auto report = rk50::ParseReportText(text, &problem);
    if (!report)
        return Fail("obsah protokolu nelze přečíst: " + rk50::EchoText(problem));
    int qtArgc = 1;
    char name[] = "rk50-report";
    char* qtArgv[] = {name, nullptr};
    QGuiApplication app(qtArgc, qtArgv);
    const QByteArray pdf = rk50::ReportPdf(*report);
    if (pdf.isEmpty())
        return Fail("protokol nelze vykreslit");
    const rk50::UserFileFault fault = rk50::ReplaceUserFile(
        out, std::string(pdf.constData(), static_cast<std::size_t>(pdf.size())));
    if (fault != rk50::UserFileFault::None)
        return Fail(out + ": " + rk50::UserFileFaultText(fault));
    return kExitDone;
}
