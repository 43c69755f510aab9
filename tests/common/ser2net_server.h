#pragma once
// Debian's ser2net on the loopback, serving one terminal by RFC 2217 and by raw TCP, for one
// test: its configuration written here, the server started and always stopped.
#include "child_process.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace rk50test {

inline const char* kSer2net = "/usr/sbin/ser2net";

// A TCP port of the loopback that nobody listens on now.
inline int FreeLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    if (fd >= 0)
        close(fd);
    return port;
}

// Whether a socket of this machine listens on the loopback's `port` (from /proc/net/tcp).
inline bool ListensOn(int port) {
    std::ifstream tcp("/proc/net/tcp");
    std::string line;
    char want[16];
    std::snprintf(want, sizeof want, ":%04X", port);
    while (std::getline(tcp, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        if (state == "0A" && local.size() > 5 && local.substr(local.size() - 5) == want)
            return true;
    }
    return false;
}

class Ser2net {
public:
    // Serves `device` at `rfc2217Port` (Telnet with the line options) and `rawPort` (bytes).
    explicit Ser2net(const std::string& device)
        : rfc2217Port(FreeLoopbackPort()), rawPort(FreeLoopbackPort()) {
        char dir[] = "/tmp/rk50-ser2net-XXXXXX";
        if (mkdtemp(dir) == nullptr)
            return;
        dir_ = dir;
        std::ofstream yaml(dir_ + "/ser2net.yaml");
        // The server keeps its own line at 9600 8E1 for the raw accepter; a new client takes
        // the line from one that has not let go yet, as the program reconnects at once.
        for (const auto& [name, accepter, port] :
             {std::tuple{"rfc2217", "telnet(rfc2217),tcp", rfc2217Port},
              std::tuple{"raw", "tcp", rawPort}})
            yaml << "connection: &" << name << "\n"
                 << "  accepter: " << accepter << ",127.0.0.1," << port << "\n"
                 << "  connector: serialdev," << device << ",9600e81,local\n"
                 << "  options:\n"
                 << "    kickolduser: true\n"
                 << "    mdns: false\n";
        yaml.close();
        process_ = std::make_unique<ChildProcess>(
            kSer2net, std::vector<std::string>{"-n", "-c", dir_ + "/ser2net.yaml", "-P",
                                               dir_ + "/ser2net.pid"});
        // Ready once both ports listen; the server reads its configuration first.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!(ListensOn(rfc2217Port) && ListensOn(rawPort)) && !process_->ended() &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ready_ = ListensOn(rfc2217Port) && ListensOn(rawPort);
    }
    ~Ser2net() {
        stop();
        std::error_code ec;
        if (!dir_.empty())
            std::filesystem::remove_all(dir_, ec);
    }
    Ser2net(const Ser2net&) = delete;
    Ser2net& operator=(const Ser2net&) = delete;

    bool ready() const { return ready_; }
    std::string output() const { return process_ ? process_->output() : "not started"; }
    // Gone without a word, as a device server that loses power.
    void kill() {
        if (process_)
            process_->kill();
    }
    void stop() {
        if (process_)
            process_->stop();
    }
    std::string url(const std::string& scheme) const {
        return scheme +
               "://127.0.0.1:" + std::to_string(scheme == "rfc2217" ? rfc2217Port : rawPort);
    }

    const int rfc2217Port;
    const int rawPort;

private:
    std::string dir_;
    std::unique_ptr<ChildProcess> process_;
    bool ready_ = false;
};

} // namespace rk50test
