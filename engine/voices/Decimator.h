#pragma once

// A cascade of zero to three half-band stages that reduces the rate by 1, 2, 4
// or 8: one output sample from 2^s input samples.

#include <array>

#include "engine/voices/HalfBandStage.h"

namespace vo808 {

class Decimator
{
public:
    static constexpr int maxStages = 3;

    // stageCount is clamped to 0 .. 3. Every stage but the last has half-length
    // 12; the last has lastHalfLength. All are designed for 100 dB, except that a
    // last stage of half-length 32 or more gets 110 dB.
    void design(int stageCount, int lastHalfLength);

    // One output sample from 2^s input values, oldest first; with no stages it is
    // input[0] unchanged. Fed the same values again once every stage holds its
    // output (a sleeping voice's level, the mixer asleep), it returns that output
    // at once: the stages would change nothing.
    float process(const float* input);

    // Whether process(input) would return the held output at once (see process),
    // and that output.
    bool holds(const float* input) const;
    float heldOutput() const;

    // Clears every stage's history (see HalfBandStage::reset).
    void reset();

    int stageCount() const { return stages; }
    const HalfBandStage& stage(int index) const { return stageList[static_cast<std::size_t>(index)]; }

private:
    int stages = 0;
    std::array<HalfBandStage, maxStages> stageList;
    std::array<double, 1 << maxStages> work{};
    std::array<float, 1 << maxStages> lastInput{};
    bool lastInputValid = false;
};

} // namespace vo808
