#pragma once
#include <cstdint>

namespace rk50 {

// A monotonic time line in microseconds. The serial transport's deadlines and the pauses
// between transactions run on it, so tests can run them on a virtual clock.
class Clock {
public:
    virtual ~Clock() = default;
    virtual std::int64_t nowUs() = 0;
    virtual void sleepUs(std::int64_t us) = 0;

    std::int64_t nowMs() { return nowUs() / 1000; }
    void sleepMs(std::int64_t ms) { sleepUs(ms * 1000); }
};

// The machine's steady clock.
class SystemClock final : public Clock {
public:
    std::int64_t nowUs() override;
    void sleepUs(std::int64_t us) override;
};

// Time that moves only when somebody sleeps or advances it.
class VirtualClock final : public Clock {
public:
    explicit VirtualClock(std::int64_t startUs = 0) : t_(startUs) {}
    std::int64_t nowUs() override { return t_; }
    void sleepUs(std::int64_t us) override {
        if (us > 0)
            t_ += us;
    }
    void advanceUs(std::int64_t us) { sleepUs(us); }
    void advanceToUs(std::int64_t t) {
        if (t > t_)
            t_ = t;
    }

private:
    std::int64_t t_;
};

} // namespace rk50
