#pragma once
// How the end-to-end tests run rk50-cli: the native program, or, when RK50_CLI_WINE names the
// Windows build's rk50-cli.exe, that program under Wine (RK50_WINE, default /usr/bin/wine) in
// the prefix WINEPREFIX. Under Wine a device given by path is reached through a COM port of the
// prefix (a dosdevices link), so the Win32 backend talks to the simulator's pseudo-terminal.
#include "process_util.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace e2e {

inline std::string CliUnderWine() {
    const char* exe = std::getenv("RK50_CLI_WINE");
    return exe ? exe : "";
}

// The COM number under which Wine reaches `path`: one per pseudo-terminal (they are unique
// while open, so tests running side by side never share a link), from COM10 on so the
// device-namespace names are used.
inline int WineComNumberFor(const std::string& path) {
    std::error_code ec;
    const std::string real = std::filesystem::weakly_canonical(path, ec).string();
    const std::string pts = "/dev/pts/";
    if (!ec && real.rfind(pts, 0) == 0 && real.size() > pts.size() && real.size() <= pts.size() + 3)
        return 10 + std::stoi(real.substr(pts.size()));
    // Any other path (a missing device, /dev/null) gets a number no terminal has.
    return 1100 + static_cast<int>(std::hash<std::string>{}(path) % 100);
}

// What rk50-cli is given for the device at `path`: the path itself, or under Wine the COM
// port that stands for it.
inline std::string CliDeviceName(const std::string& path) {
    if (CliUnderWine().empty())
        return path;
    return "COM" + std::to_string(WineComNumberFor(path));
}

namespace detail {

// Points the prefix's COM port at the device. Wine leaves a pseudo-terminal with settings that
// the next run cannot set again (glibc refuses a parity request that changes nothing there), so
// one flag is put back first.
inline void MapWineCom(const std::string& path) {
    const char* prefix = std::getenv("WINEPREFIX");
    const std::string link = std::string(prefix ? prefix : "") + "/dosdevices/com" +
                             std::to_string(WineComNumberFor(path));
    std::error_code ec;
    std::filesystem::remove(link, ec);
    std::filesystem::create_symlink(path, link, ec);
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    termios t{};
    if (isatty(fd) && tcgetattr(fd, &t) == 0) {
        t.c_lflag &= ~static_cast<tcflag_t>(NOFLSH);
        tcsetattr(fd, TCSANOW, &t);
    }
    close(fd);
}

// Windows writes its lines with CR LF; the tests compare the lines.
inline std::string WithoutCarriageReturns(std::string s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i)
        if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n'))
            out += s[i];
    return out;
}

} // namespace detail

inline std::string WineProgram() {
    const char* wine = std::getenv("RK50_WINE");
    return wine ? wine : "/usr/bin/wine";
}

// The program and arguments that run rk50-cli (`nativeCli` unless the Windows build is asked
// for) with `args`: under Wine each device given by path is mapped to its COM port first.
inline std::vector<std::string> CliCommandLine(const std::string& nativeCli,
                                               std::vector<std::string> args) {
    const std::string exe = CliUnderWine();
    if (exe.empty()) {
        args.insert(args.begin(), nativeCli);
        return args;
    }
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == "--device" && !args[i + 1].empty() && args[i + 1][0] == '/') {
            detail::MapWineCom(args[i + 1]);
            args[i + 1] = CliDeviceName(args[i + 1]);
        }
    }
    // Wine turns the arguments into the program's wide command line by the Unix locale's
    // character set; the tests write them in UTF-8, also where they run in the C locale.
    args.insert(args.begin(), {"/usr/bin/env", "LC_ALL=C.UTF-8", WineProgram(), exe});
    return args;
}

// Runs rk50-cli (`nativeCli` unless the Windows build is asked for) with `args`.
inline RunResult RunCli(const std::string& nativeCli, std::vector<std::string> args,
                        std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::vector<std::string> line = CliCommandLine(nativeCli, std::move(args));
    const std::string program = line.front();
    line.erase(line.begin());
    RunResult r = RunProgram(program, line, limit);
    if (!CliUnderWine().empty()) {
        r.out = detail::WithoutCarriageReturns(r.out);
        r.err = detail::WithoutCarriageReturns(r.err);
    }
    return r;
}

// rk50-cli started as RunCli runs it, left running for the test to watch, signal or kill.
inline std::unique_ptr<rk50test::ChildProcess> StartCli(const std::string& nativeCli,
                                                        std::vector<std::string> args) {
    std::vector<std::string> line = CliCommandLine(nativeCli, std::move(args));
    const std::string program = line.front();
    line.erase(line.begin());
    return std::make_unique<rk50test::ChildProcess>(program, line);
}

// The PORTMAP section of the program's settings as rk50-cli reads it, for one test: natively an
// INI file in a folder of its own named by XDG_CONFIG_HOME; under Wine the registry key of the
// current user, each COM number naming the prefix's port for the device.
class UserPortMap {
public:
    explicit UserPortMap(const std::map<int, std::string>& devices) {
        if (!CliUnderWine().empty()) {
            for (const auto& [n, path] : devices) {
                detail::MapWineCom(path);
                RunProgram(WineProgram(), {"reg", "add", kKey, "/v", "COM" + std::to_string(n),
                                           "/d", CliDeviceName(path), "/f"});
            }
            return;
        }
        char dir[] = "/tmp/rk50-cli-portmap-XXXXXX";
        if (mkdtemp(dir) == nullptr)
            return;
        dir_ = dir;
        std::ofstream ini(dir_ + "/OrbelLX_T40.ini");
        ini << "[PORT]\nCOM=1\n\n[PORTMAP]\n";
        for (const auto& [n, path] : devices)
            ini << "COM" << n << "=" << path << "\n";
        setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
    }
    ~UserPortMap() {
        if (!CliUnderWine().empty()) {
            RunProgram(WineProgram(), {"reg", "delete", kKey, "/f"});
            return;
        }
        unsetenv("XDG_CONFIG_HOME");
        if (!dir_.empty()) {
            std::remove((dir_ + "/OrbelLX_T40.ini").c_str());
            rmdir(dir_.c_str());
        }
    }
    UserPortMap(const UserPortMap&) = delete;
    UserPortMap& operator=(const UserPortMap&) = delete;

private:
    static constexpr const char* kKey = "HKCU\\OrbelLX_T40\\PORTMAP";
    std::string dir_;
};

} // namespace e2e
