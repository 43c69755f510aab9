#pragma once
// A program run as a child of a test or a benchmark (POSIX, no Qt): started with its
// arguments, its standard output and error kept in files of a private temporary folder (so it
// never blocks on a full pipe and nothing has to read it while it runs), its standard input
// either a pipe for commands or /dev/null. It dies with the process that started it, and the
// destructor stops it: SIGTERM first, SIGKILL when that is not enough.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace rk50test {

class ChildProcess {
public:
    // `withInput`: the child reads a pipe that command() writes to, else /dev/null.
    ChildProcess(const std::string& program, const std::vector<std::string>& args,
                 bool withInput = false) {
        std::string tmpl = (std::filesystem::temp_directory_path() / "rk50-child-XXXXXX").string();
        if (mkdtemp(tmpl.data()) == nullptr)
            return;
        dir_ = tmpl;
        const int out =
            open((dir_ + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const int err =
            open((dir_ + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        int in[2] = {-1, -1};
        if (withInput) {
            if (pipe2(in, O_CLOEXEC) != 0)
                in[0] = in[1] = -1;
        } else {
            in[0] = open("/dev/null", O_RDONLY | O_CLOEXEC);
        }
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (out >= 0 && err >= 0 && in[0] >= 0) {
            const pid_t parent = getpid();
            pid_ = fork();
            if (pid_ == 0) {
                // Dies with its parent: a test killed by its time limit or a crash leaves no
                // process behind (a simulator would serve its terminal forever).
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                if (getppid() != parent)
                    _exit(127);
                dup2(in[0], STDIN_FILENO);
                dup2(out, STDOUT_FILENO);
                dup2(err, STDERR_FILENO);
                execv(program.c_str(), argv.data());
                _exit(127);
            }
            ended_ = pid_ < 0;
        }
        for (int fd : {out, err, in[0]})
            if (fd >= 0)
                close(fd);
        in_ = in[1];
    }

    ~ChildProcess() {
        stop(std::chrono::seconds(2));
        if (in_ >= 0)
            close(in_);
        if (!dir_.empty()) {
            std::remove((dir_ + "/out").c_str());
            std::remove((dir_ + "/err").c_str());
            rmdir(dir_.c_str());
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Writes `line` and a line feed to the child's standard input (started `withInput`).
    bool command(const std::string& line) {
        if (in_ < 0)
            return false;
        const std::string text = line + "\n";
        return write(in_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }

    // The first whole line of standard output: waits up to `limit` for it, "" when the child
    // ended without one or the time ran out. Once found it is returned at once.
    const std::string& firstLine(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        const auto deadline = Clock::now() + limit;
        while (!haveFirstLine_) {
            const bool over = ended_ || !poll(); // a last look after the child ended
            const std::string text = standardOutput();
            const std::size_t eol = text.find('\n');
            if (eol != std::string::npos) {
                firstLine_ = text.substr(0, eol);
                haveFirstLine_ = true;
            } else if (over || Clock::now() >= deadline)
                break;
            else
                std::this_thread::sleep_for(kPollStep);
        }
        return firstLine_;
    }

    std::string standardOutput() const { return ReadFile("out"); }
    std::string standardError() const { return ReadFile("err"); }
    // Both, labelled, for failure messages.
    std::string output() const {
        return "stdout:\n" + standardOutput() + "stderr:\n" + standardError();
    }

    // Whether the child has ended (and been reaped).
    bool ended() { return ended_ || !poll(); }

    // Waits up to `limit` for the child to end: its exit code, -1 when a signal ended it or it
    // is still running (see ended()).
    int wait(std::chrono::milliseconds limit) {
        const auto deadline = Clock::now() + limit;
        while (poll() && Clock::now() < deadline)
            std::this_thread::sleep_for(kPollStep);
        return exitCode_;
    }

    // SIGTERM, up to `limit` to end, then SIGKILL: the exit code as wait() gives it, -1 when it
    // had to be killed.
    int stop(std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        if (poll()) {
            ::kill(pid_, SIGTERM);
            wait(limit);
        }
        kill();
        return exitCode_;
    }

    // Sends `signo` to the child, if still running.
    void signal(int signo) {
        if (poll())
            ::kill(pid_, signo);
    }

    // SIGKILL and reap at once, if still running.
    void kill() {
        if (!poll())
            return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        Reaped(true, status);
    }

private:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kPollStep{2};

    // Reaps the child when it has ended; true while it runs.
    bool poll() {
        if (ended_)
            return false;
        int status = 0;
        pid_t r;
        while ((r = waitpid(pid_, &status, WNOHANG)) < 0 && errno == EINTR) {
        }
        if (r == 0)
            return true;
        Reaped(r == pid_, status);
        return false;
    }

    void Reaped(bool gotStatus, int status) {
        ended_ = true;
        exitCode_ = gotStatus && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string ReadFile(const char* name) const {
        if (dir_.empty())
            return {};
        std::ifstream in(dir_ + "/" + name, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    pid_t pid_ = -1;
    bool ended_ = true; // until a child runs
    int exitCode_ = -1;
    int in_ = -1;
    std::string dir_;
    std::string firstLine_;
    bool haveFirstLine_ = false;
};

} // namespace rk50test
