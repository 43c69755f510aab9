#pragma once
// Child processes for the end-to-end tests: the command-line front end run to completion
// with a time limit, and the simulated regulator kept running for a test and always stopped.
#include "child_process.h"

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

struct RunResult {
    int exitCode = -1; // -1 when the process was killed or did not exit normally
    bool timedOut = false;
    std::string out;
    std::string err;
};

// Runs `program` with `args`, collects its output, kills it after `limit`.
inline RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                            std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    rk50test::ChildProcess child(program, args);
    RunResult result;
    result.exitCode = child.wait(limit);
    if (!child.ended()) {
        result.timedOut = true;
        child.kill();
    }
    result.out = child.standardOutput();
    result.err = child.standardError();
    return result;
}

// The lines of a program's output, without their line ends.
inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// A run's exit and output, for a failure message.
inline std::string Describe(const RunResult& r) {
    return "exit " + std::to_string(r.exitCode) + (r.timedOut ? " (timed out)" : "") +
           "\nstdout:\n" + r.out + "stderr:\n" + r.err;
}

// Waits until `text` appears in the child's standard error; false when `limit` ran out first.
inline bool WaitForError(rk50test::ChildProcess& child, const std::string& text,
                         std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (child.standardError().find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Waits until a simulator run with --verbose has sent all it owes (replies, the tail of a
// cut reply, babble): its last reply line is followed by "all sent". False when `limit` ran
// out first.
inline bool WaitUntilAllSent(rk50test::ChildProcess& sim,
                             std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const std::string log = sim.standardError();
        const std::size_t reply = log.rfind("vexa04-sim: -> ");
        if (reply == std::string::npos ||
            log.find("vexa04-sim: all sent\n", reply) != std::string::npos)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// A running vexa04-sim; the first line it prints is its terminal's path.
class SimProcess : public rk50test::ChildProcess {
public:
    SimProcess(const std::string& program, const std::vector<std::string>& args)
        : ChildProcess(program, args), path_(firstLine()) {}

    // The pseudo-terminal path; empty when the simulator did not print one in time.
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

} // namespace e2e
