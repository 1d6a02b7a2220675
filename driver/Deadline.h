#pragma once

// One time limit for all long work on outside input (folder walks, zip entries,
// pictures), so that a huge or hostile file cannot hold the message thread up, and
// so that tests can step the time themselves instead of waiting.

#include <chrono>

namespace karvo {

// The moment after which long work on outside input (a scan, the check of a file,
// the decoding of a picture) stops. The time is read from a clock: the steady
// clock, or one of a test's own, so that what a deadline cuts short does not
// depend on how fast the machine happens to be.
struct Deadline
{
    using Clock = std::chrono::steady_clock;
    using Now = Clock::time_point (*)();

    Clock::time_point at = Clock::time_point::max();
    Now now = &Clock::now;

    // A deadline the given seconds from now, on the given clock.
    static Deadline after(double seconds, Now clock = &Clock::now)
    {
        const auto start = clock();
        if (seconds <= 0.0)
            return {start, clock}; // passed as soon as the clock moves on
        const auto span = std::chrono::duration<double>(seconds);
        if (!(span < Clock::time_point::max() - start)) // also NaN
            return {Clock::time_point::max(), clock};
        return {start + std::chrono::duration_cast<Clock::duration>(span), clock};
    }

    bool passed() const { return at != Clock::time_point::max() && now() > at; }
};

} // namespace karvo
