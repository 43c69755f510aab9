// rk50-cli entry: parses the command line, opens the serial line, runs one command.
#include "cli.h"
#include "trace.h"

#include "buslink/network_backend.h"
#include "buslink/serial_line.h"
#include "buslink/system_backend.h"
#include "journal/journal.h"
#include "system/program_arguments.h"
#include "system/serial_ports.h"
#include "system/user_portmap.h"
#include "system/version.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <csignal>
#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// The signal that asked the program to end; all a handler may do is note it. Long work asks
// between values, and the program then releases the port and reports before it exits.
volatile std::sig_atomic_t stopSignal = 0;

void OnStopSignal(int signo) {
    stopSignal = signo;
}

void CatchStopSignals() {
#ifdef _WIN32
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
#else
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // SIGHUP: the ssh session or the terminal went away; the port must be released all the same.
    for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
        sigaction(s, &action, nullptr);
#endif
}

bool StandardErrorIsTerminal() {
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(STDERR_FILENO) != 0;
#endif
}

int Main(const std::vector<std::string>& args) {
    using namespace rk50::cli;
    const ParseResult parsed = ParseArguments(args);
    if (!parsed.options) {
        std::cerr << "rk50-cli: " << parsed.error << "\nNápověda: rk50-cli --help\n";
        return kExitUsage;
    }
    Options o = *parsed.options;
    CatchStopSignals();
    o.stopRequested = [] { return stopSignal != 0; };
    // Long commands show how far they are, but only to a person watching.
    o.showProgress = StandardErrorIsTerminal();
    if (o.command == Command::Help) {
        std::cout << UsageText();
        return kExitAccepted;
    }
    if (o.command == Command::ShowVersion) {
        std::cout << "rk50-cli " << rk50::ProgramFileVersion() << "\n";
        return kExitAccepted;
    }
    if (o.command == Command::Analyze)
        return RunAnalyze(o, std::cout, std::cerr);

    if (o.command == Command::Ports) {
        PrintPorts(rk50::ListSerialPorts(), std::cout);
        return kExitAccepted;
    }

    if (o.command == Command::Journal || o.command == Command::JournalVerify)
        return RunJournal(o, std::cout, std::cerr);

    rk50::SerialLine line(rk50::MakeSystemSerialBackend());
    line.baudRate = o.baud;
    // COM numbers map to devices as in the program's own settings; a device given by path
    // needs no settings at all.
    if (o.device.empty()) {
        std::string problem;
        for (const auto& [n, path] : rk50::ReadUserPortMap(&problem))
            line.portMap.setDevice(n, path);
        if (!problem.empty())
            std::cerr << "rk50-cli: " << problem << "\n";
    }
    // A device given by path takes the place of COM 1, so the port's own messages apply.
    int com = o.com;
    if (!o.device.empty()) {
        com = 1;
        line.portMap.setDevice(com, o.device);
    }
    const std::string device = line.portMap.deviceFor(com);
    try {
        if (line.OpenPort(com) != 0)
            line.RaisePortOpenError();
    } catch (const rk50::PortError& e) {
        // The open error names the device and the reason itself when the system gave one;
        // a device given by path is called by that path, not by the COM 1 it stands in for.
        std::string text = e.what();
        const std::string comText = "Sériový port COM1 nelze otevřít";
        if (!o.device.empty() && text.rfind(comText, 0) == 0) {
            std::string rest = text.substr(comText.size());
            const std::string repeated = " (" + device + ": ";
            if (rest.rfind(repeated, 0) == 0)
                rest = " (" + rest.substr(repeated.size());
            text = "Sériové zařízení " + device + " nelze otevřít" + rest;
        }
        std::cerr << "rk50-cli: " << text;
        if (text.find(device) == std::string::npos)
            std::cerr << " (" << device << ")";
        std::cerr << "\n";
        return kExitUsage;
    }
    if (const std::string note = rk50::NetworkLineNote(device); !note.empty())
        std::cerr << "rk50-cli: " << note << "\n";

    rk50::Link link(line);
    rk50::SystemClock clock;
    TracePrinter trace(clock, std::cerr, o.showPasswords);
    // Every write goes into the journal before the next telegram; a journal that cannot be
    // written is said once and never stops the work.
    rk50::JournalFile journal(o.journal.empty() ? rk50::DefaultJournalPath() : o.journal);
    rk50::JournalTap tap(journal, link,
                         rk50::SessionContext("rk50-cli " + rk50::ProgramFileVersion(), device),
                         o.trace ? &trace : nullptr);
    tap.onFailure = [&journal](const std::string& problem) {
        std::cerr << "rk50-cli: deník změn " << journal.path() << " nelze zapsat (" << problem
                  << "), zápisy pokračují bez záznamu\n";
    };
    link.observers.add(tap);
    o.tap = &tap;
    int status = kExitUsage;
    try {
        status = RunCommand(o, link, std::cout, std::cerr);
    } catch (const rk50::PortError& e) {
        std::cerr << "rk50-cli: " << e.what() << " (" << device << ")\n";
        status = kExitUsage;
    }
    // Closing clears the port's exclusive flag: the next program gets the port.
    line.ClosePort();
    std::cout.flush();
    if (const int signo = stopSignal; signo != 0) {
        std::cerr << "rk50-cli: ukončeno signálem " << signo << "\n";
        return 128 + signo;
    }
    return status;
}

} // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    // The texts are printed in UTF-8; a console shows them right only when told so.
    SetConsoleOutputCP(CP_UTF8);
#endif
    try {
        return Main(rk50::ProgramArguments(argc, argv));
    } catch (const std::exception& e) {
        std::cerr << "rk50-cli: " << e.what() << "\n";
        return rk50::cli::kExitUsage;
    }
}
