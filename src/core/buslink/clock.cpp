#include "clock.h"

#include <chrono>
#include <thread>

namespace rk50 {

std::int64_t SystemClock::nowUs() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

void SystemClock::sleepUs(std::int64_t us) {
    if (us <= 0)
        return;
    // sleep_for on steady time resumes after signals and never ends early.
    std::this_thread::sleep_for(std::chrono::microseconds(us));
}

} // namespace rk50
