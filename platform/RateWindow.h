#pragma once
// Events per second over measuring windows of at least a second, as the workers report their rate.
// A plain value; one thread at a time.

#include <chrono>
#include <cstdint>

class TRateWindow {
public:
    using TClock = std::chrono::steady_clock;

    // Opens the first window at now.
    void Start(TClock::time_point now) {
        FWindowStart = now;
        FCount = 0;
    }
    // Counts one event at now; true when that closed a window of at least a second and Rate() changed.
    bool Count(TClock::time_point now) {
        ++FCount;
        const double elapsed = std::chrono::duration<double>(now - FWindowStart).count();
        if (elapsed < 1.0)
            return false;
        FRate = static_cast<double>(FCount) / elapsed;
        Start(now);
        return true;
    }
    // Over the last closed window; 0 until one has closed.
    double Rate() const { return FRate; }

private:
    TClock::time_point FWindowStart{};
    int64_t FCount = 0;
    double FRate = 0;
};
