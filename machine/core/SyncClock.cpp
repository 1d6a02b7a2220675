/*
 * Steps a square wave by dt, holding it low for a while after a start.
 */
#include "machine/core/SyncClock.h"

#include <cmath>

namespace vo808 {

bool SyncClock::tick(double dt, double bpm, bool running)
{
    if (running && !wasRunning)
        delay = startDelaySeconds;
    wasRunning = running;

    if (delay > 0.0)
    {
        delay -= dt;
        if (delay > 0.0)
            return false;
        phase = 0.0;
        return true; // the first high after the delay
    }

    // At 120 BPM this adds 48 cycles a second; subtracting the floor wraps any overshoot.
    const double next = phase + bpm / 60.0 * pulsesPerQuarter * dt;
    phase = next - std::floor(next);
    return phase < 0.5;
}

} // namespace vo808
