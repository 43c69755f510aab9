#pragma once
// Child processes for the end-to-end tests: the command-line front end run to completion
// with a time limit, and the simulated regulator kept running for a test and always killed.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace e2e {

struct RunResult {
    int exitCode = -1; // -1 when the process was killed or did not exit normally
    bool timedOut = false;
    std::string out;
    std::string err;
};

namespace detail {

// In a child before exec: dies with the test, so that a test killed by its time limit or a
// crash leaves no process running (a simulator would serve its terminal forever).
inline void DieWithParent(pid_t parent) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        _exit(127);
}

inline std::vector<char*> Argv(const std::string& program, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

inline int Reap(pid_t pid, bool& timedOut, std::chrono::steady_clock::time_point deadline) {
    int status = 0;
    for (;;) {
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid)
            break;
        if (r < 0 && errno != EINTR)
            return -1;
        if (std::chrono::steady_clock::now() >= deadline) {
            timedOut = true;
            kill(pid, SIGKILL);
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace detail

// Runs `program` with `args`, collects its output, kills it after `limit`.
inline RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                            std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    RunResult result;
    int outPipe[2];
    int errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0)
        return result;
    std::vector<char*> argv = detail::Argv(program, args);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        detail::DieWithParent(parent);
        dup2(outPipe[1], STDOUT_FILENO);
        dup2(errPipe[1], STDERR_FILENO);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(outPipe[1]);
    close(errPipe[1]);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    while (open > 0 && pid > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0)
            break;
        const int r = poll(fds, 2, static_cast<int>(left));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buf[4096];
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<std::size_t>(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (pollfd& f : fds)
        if (f.fd >= 0)
            close(f.fd);
    if (pid > 0)
        result.exitCode = detail::Reap(pid, result.timedOut, deadline);
    return result;
}

// A running vexa04-sim. Its output goes to files, so it never blocks on a full pipe; the
// terminal path is the first line of its standard output that names a device.
class SimProcess {
public:
    SimProcess(const std::string& program, const std::vector<std::string>& args) {
        char tmpl[] = "/tmp/rk50-e2e-XXXXXX";
        if (mkdtemp(tmpl) == nullptr)
            return;
        dir_ = tmpl;
        std::vector<char*> argv = detail::Argv(program, args);
        const std::string outName = dir_ + "/out";
        const std::string errName = dir_ + "/err";
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            detail::DieWithParent(parent);
            const int out = open(outName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = open(errName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (out < 0 || err < 0)
                _exit(127);
            dup2(out, STDOUT_FILENO);
            dup2(err, STDERR_FILENO);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (path_.empty() && std::chrono::steady_clock::now() < deadline) {
            // Only whole lines: the path may be half written.
            std::string text = ReadFile(outName);
            text.erase(text.find_last_of('\n') == std::string::npos ? 0 : text.find_last_of('\n'));
            std::istringstream lines(text);
            std::string line;
            while (std::getline(lines, line)) {
                const std::size_t at = line.find("/dev/");
                if (at != std::string::npos) {
                    std::size_t end = line.find_first_of(" \t", at);
                    path_ = line.substr(at, end == std::string::npos ? end : end - at);
                    break;
                }
            }
            if (path_.empty()) {
                int status = 0;
                if (waitpid(pid_, &status, WNOHANG) == pid_) {
                    pid_ = -1;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
    }

    ~SimProcess() {
        stop();
        if (!dir_.empty()) {
            std::remove((dir_ + "/out").c_str());
            std::remove((dir_ + "/err").c_str());
            rmdir(dir_.c_str());
        }
    }
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // The pseudo-terminal path; empty when the simulator did not print one in time.
    const std::string& path() const { return path_; }

    // What the simulator wrote so far, for failure messages.
    std::string output() const {
        if (dir_.empty())
            return "(no output)";
        return "stdout:\n" + ReadFile(dir_ + "/out") + "stderr:\n" + ReadFile(dir_ + "/err");
    }

    void stop() {
        if (pid_ <= 0)
            return;
        kill(pid_, SIGTERM);
        bool timedOut = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        detail::Reap(pid_, timedOut, deadline); // kills it outright when it does not end
        pid_ = -1;
    }

private:
    static std::string ReadFile(const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    pid_t pid_ = -1;
    std::string dir_;
    std::string path_;
};

} // namespace e2e
