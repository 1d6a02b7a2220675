#pragma once

// The quiet run of one circuit part (QuietRun.h): how many stepped samples its
// tested outputs and large capacitors have stayed still, the values they are
// measured against, and for a sleepy part the way each tested capacitor moved
// between the run's checkpoints. The part asks it after every stepped sample
// whether it may fall asleep.

#include "engine/circuit/EngineSwitches.h"
#include "engine/circuit/QuietRun.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace vo808::circuit {

class LinkedCircuit;

class PartQuietRun
{
public:
    // No run and no references, the threshold at quietOutputVolts, the given mask
    // (per output link); the reference lists reserved for outputs output links and
    // capacitors capacitors, so that following a run never allocates them.
    void bind(std::vector<bool> mask, std::size_t outputs, std::size_t capacitors);

    // The next stepped sample starts a new run.
    void restart() noexcept { samples = 0; }
    // Samples of the present run; a count taken from length() goes on from there.
    std::int32_t length() const noexcept { return samples; }
    void resume(std::int32_t length) noexcept { samples = length; }

    // Volts a tested output may move in a run.
    double threshold() const noexcept { return outputVolts; }
    void setThreshold(double volts) noexcept { outputVolts = volts; }

    // A sleepy part leaves the outputs of its mask out of the test, and follows
    // its settling capacitors as well as its large ones.
    bool sleepy() const noexcept { return followsSettling; }
    void setSleepy(bool on) noexcept { followsSettling = on; }

    // Per output link: left out of a sleepy part's test.
    const std::vector<bool>& mask() const noexcept { return quietMask; }
    void setMask(std::vector<bool> outputs) { quietMask = std::move(outputs); }

    // Counts one stepped sample of circuit (its outputs and capacitors) into the
    // run (the part's rule of quietRunEnds); true when the run has lasted
    // quietLimit samples and the part may fall asleep. May throw only while the
    // reference lists first grow to their sizes.
    bool follow(const LinkedCircuit& circuit, int quietLimit);
    // Says on standard error why a long run broke (the process's switch record,
    // VO808_SLEEPDEBUG, until set).
    void setSleepDebug(bool on) noexcept { sleepDebug = on; }

private:
    friend class LinkedCircuitParts;

    double outputVolts = quietOutputVolts;
    std::int32_t samples = 0;
    bool followsSettling = false;
    bool sleepDebug = engineSwitches.sleepDebug;
    std::vector<bool> quietMask;
    std::vector<double> outputReference;
    std::vector<double> capacitorReference;
    // A sleepy part's tested capacitors at the run's last checkpoint, and the way
    // each moved between the checkpoints so far.
    std::vector<double> capacitorCheckpoint;
    std::vector<std::int8_t> capacitorTrend;
};

} // namespace vo808::circuit
