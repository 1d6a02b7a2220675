#pragma once

// How long a test waits for what another thread, a timer, another process or the
// network brings about. It is a bound against a test that would otherwise hang,
// never a measure of speed: far above what the slowest machine takes under load,
// so a busy machine makes a test slower but never makes it fail. How fast the
// product is, is measured in bench/.

#include <chrono>
#include <functional>
#include <thread>

namespace testkit {

inline constexpr int patienceMs = 120000;

// Asks `condition` until it holds, a millisecond apart, for at most patienceMs;
// whether it held.
inline bool eventually(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(patienceMs);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace testkit
