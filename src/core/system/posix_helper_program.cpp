/*
 * Starts a helper program with posix_spawn, feeds it through a pipe on its standard input and
 * waits for it to end. The path comes from SiblingProgram, which reads the running executable's
 * link in /proc. Standard output and error are inherited, as no file action touches them.
 */
#include "system/helper_program.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace rk50 {

std::string SiblingProgram(const std::string& name) {
    char buf[4096];
    // readlink adds no terminating null, so the string is built from the returned length n.
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return {};
    std::string self(buf, static_cast<std::size_t>(n));
    const std::size_t slash = self.rfind('/');
    return slash == std::string::npos ? std::string() : self.substr(0, slash + 1) + name;
}

namespace {

// Writes everything, or stops at the first failure (the program ended before reading it all).
// A closed pipe is told by EPIPE, never by a SIGPIPE that would look like a stop asked for.
void WriteAll(int fd, const std::string& bytes) {
    sigset_t pipe, old;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    // SIGPIPE is blocked for this thread only while writing, so a reader that went away shows as
    // EPIPE.
    pthread_sigmask(SIG_BLOCK, &pipe, &old);
    std::size_t done = 0;
    bool broken = false;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            broken = errno == EPIPE;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (broken) {
        const timespec none{};
        // Takes the pending SIGPIPE without waiting, so restoring the mask cannot deliver it.
        sigtimedwait(&pipe, nullptr, &none);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

} // namespace

int RunHelperProgram(const std::string& path, const std::vector<std::string>& args,
                     const std::string& input) {
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    // The child must close its copy of the write end, or its standard input would never reach end
    // of file.
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops the read end at once, so a child that ends early makes writes fail with
    // EPIPE rather than block.
    close(fds[0]);
    if (spawned != 0) {
        close(fds[1]);
        return -1;
    }
    WriteAll(fds[1], input);
    close(fds[1]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    // Ended by a signal: as a shell counts it.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace rk50
