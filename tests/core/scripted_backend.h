#pragma once
// A serial backend for tests: records what the program does to the port and answers each
// written telegram with the next scripted reply. Any step of opening can be made to fail.
#include "buslink/frame.h"
#include "buslink/serial_backend.h"
#include "buslink/serial_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace rk50::test {

using Bytes = std::vector<std::uint8_t>;

class ScriptedBackend final : public SerialBackend {
public:
    enum class Step { None, Create, SetupQueues, SetTimeouts, GetLineSettings, SetLineSettings };

    // Set by the test.
    Step failAt = Step::None;
    OpenFailureInfo createFailure{}; // what a failed create reports
    bool writeFails = false;
    bool readFails = false;
    LineSettings reported{1200, 7, 0, 2, false, false, false}; // what the port reports
    std::deque<Bytes> replies; // one reply queued on the line per write

    // Recorded.
    std::vector<std::string> calls;
    std::vector<Bytes> written;
    std::string createdName;
    std::size_t queueIn = 0, queueOut = 0;
    Timeouts timeouts{0, 0, 0, 0, 0};
    LineSettings applied{};
    std::size_t lastReadRequest = 0;
    Bytes pending; // bytes that arrived and were not read yet

    void reply(Bytes b) { replies.push_back(std::move(b)); }

    bool create(const std::string& name) override {
        calls.push_back("create " + name);
        createdName = name;
        if (failAt == Step::Create)
            return false;
        open_ = true;
        return true;
    }
    bool setupQueues(std::size_t in, std::size_t out) override {
        calls.push_back("setupQueues");
        queueIn = in;
        queueOut = out;
        return failAt != Step::SetupQueues;
    }
    bool setTimeouts(const Timeouts& t) override {
        calls.push_back("setTimeouts");
        timeouts = t;
        return failAt != Step::SetTimeouts;
    }
    bool getLineSettings(LineSettings& s) override {
        calls.push_back("getLineSettings");
        if (failAt == Step::GetLineSettings)
            return false;
        s = reported;
        return true;
    }
    bool setLineSettings(const LineSettings& s) override {
        calls.push_back("setLineSettings");
        applied = s;
        return failAt != Step::SetLineSettings && open_;
    }
    void purge(bool receive, bool transmit) override {
        calls.push_back(std::string("purge") + (receive ? " rx" : "") + (transmit ? " tx" : ""));
        if (receive)
            pending.clear();
    }
    bool write(const std::uint8_t* data, std::size_t n, std::size_t& w) override {
        calls.push_back("write");
        if (writeFails) {
            w = 0;
            return false;
        }
        written.emplace_back(data, data + n);
        w = n;
        if (!replies.empty()) {
            pending.insert(pending.end(), replies.front().begin(), replies.front().end());
            replies.pop_front();
        }
        return true;
    }
    bool read(std::uint8_t* buf, std::size_t n, std::size_t& received) override {
        calls.push_back("read");
        lastReadRequest = n;
        received = 0;
        if (readFails)
            return false;
        received = std::min(n, pending.size());
        std::copy(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(received), buf);
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(received));
        return true;
    }
    void close() override {
        calls.push_back("close");
        open_ = false;
    }
    bool isOpen() const override { return open_; }
    OpenFailureInfo lastOpenFailure() const override { return createFailure; }

private:
    bool open_ = false;
};

// A link on an open scripted port, PC at address 0, regulator at address 1, as in the worked
// telegrams.
struct ScriptedLinkTest : ::testing::Test {
    ScriptedBackend* backend = new ScriptedBackend;
    SerialLine line{std::unique_ptr<SerialBackend>(backend)};
    Link link{line};

    void SetUp() override {
        ASSERT_EQ(line.OpenPort(1), 0);
        SetDestinationAddress(link, 1);
        SetSourceAddress(link, 0);
    }
};

} // namespace rk50::test
