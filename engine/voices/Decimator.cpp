/*
 * Turns each group of input floats into one by running it through the stages in a single work
 * buffer. Before that, the group is compared with the previous one, and if nothing can change, the
 * last stage's held output is returned without running any stage. Both design and reset forget the
 * previous group, so the next call runs the stages again.
 */
#include "engine/voices/Decimator.h"

#include <algorithm>
#include <bit>
#include <cstdint>

namespace vo808 {

void Decimator::design(int stageCount, int lastHalfLength)
{
    stages = std::clamp(stageCount, 0, maxStages);
    for (int j = 0; j < stages; ++j)
    {
        const bool last = j == stages - 1;
        const int halfLength = last ? lastHalfLength : 12;
        const double attenuationDb = (last && lastHalfLength >= 32) ? 110.0 : 100.0;
        stageList[static_cast<std::size_t>(j)].design(halfLength, attenuationDb);
    }
    work.fill(0.0);
    lastInputValid = false;
}

float Decimator::process(const float* input)
{
    if (stages == 0)
        return input[0];
    int m = 1 << stages;
    if (holds(input))
        return heldOutput();
    std::copy(input, input + m, lastInput.begin());
    lastInputValid = true;
    for (int i = 0; i < m; ++i)
        work[static_cast<std::size_t>(i)] = input[i];
    for (int j = 0; j < stages; ++j)
    {
        HalfBandStage& stage = stageList[static_cast<std::size_t>(j)];
        // Works in place: result i is stored after inputs 2i and 2i + 1 are read, so no unread
        // value is lost. Three stages go from 8 values to 4, 2 and 1.
        for (int i = 0; i < m / 2; ++i)
            work[static_cast<std::size_t>(i)] =
                stage.process(work[static_cast<std::size_t>(2 * i)], work[static_cast<std::size_t>(2 * i + 1)]);
        m /= 2;
    }
    return static_cast<float>(work[0]);
}

bool Decimator::holds(const float* input) const
{
    if (stages == 0 || !lastInputValid)
        return false;
    const int m = 1 << stages;
    // Compares bits, not values: 0.0 and -0.0 count as different, while a NaN matches the same
    // NaN.
    for (int i = 0; i < m; ++i)
        if (std::bit_cast<std::uint32_t>(input[i])
            != std::bit_cast<std::uint32_t>(lastInput[static_cast<std::size_t>(i)]))
            return false;
    for (int j = 0; j < stages; ++j)
        if (!stageList[static_cast<std::size_t>(j)].holding())
            return false;
    return true;
}

// Needs at least one stage, or the index would be -1; process gets here only after holds has
// returned true, which rules that out.
float Decimator::heldOutput() const
{
    return static_cast<float>(stageList[static_cast<std::size_t>(stages - 1)].heldOutput());
}

void Decimator::reset()
{
    for (int j = 0; j < stages; ++j)
        stageList[static_cast<std::size_t>(j)].reset();
    lastInputValid = false;
}

} // namespace vo808
