#pragma once

// The sequencer's clock when the host does not drive it, made from the machine's
// own tempo and restarted on a start as the hardware restarts it.

namespace vo808 {

// The 24-per-quarter-note clock that the machine derives from its own tempo
// when the host does not drive it. It runs whether or not the sequencer runs;
// a start holds it low for 9 ms and then restarts its phase, as the hardware's
// start circuit does. Used on the audio thread only.
class SyncClock
{
public:
    double phase = 0.0; // 0 to 1; high in the first half
    double delay = 0.0; // seconds of start delay left
    bool wasRunning = false;

    static constexpr double startDelaySeconds = 0.009;
    static constexpr double pulsesPerQuarter = 24.0;

    // Advances by dt seconds at the tempo and returns the clock level (true high).
    bool tick(double dt, double bpm, bool running);
};

} // namespace vo808
