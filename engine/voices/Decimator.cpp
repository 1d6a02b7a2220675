#include "engine/voices/Decimator.h"

#include <algorithm>

namespace vo808 {

void Decimator::design(int stageCount, int lastHalfLength)
{
    stages = std::clamp(stageCount, 0, kMaxStages);
    for (int j = 0; j < stages; ++j) {
        const bool last = j == stages - 1;
        const int halfLength = last ? lastHalfLength : 12;
        const double attenuationDb = (last && lastHalfLength >= 32) ? 110.0 : 100.0;
        stageList[static_cast<std::size_t>(j)].design(halfLength, attenuationDb);
    }
    work.fill(0.0);
}

float Decimator::process(const float* input)
{
    if (stages == 0)
        return input[0];
    int m = 1 << stages;
    for (int i = 0; i < m; ++i)
        work[static_cast<std::size_t>(i)] = input[i];
    for (int j = 0; j < stages; ++j) {
        HalfBandStage& stage = stageList[static_cast<std::size_t>(j)];
        for (int i = 0; i < m / 2; ++i)
            work[static_cast<std::size_t>(i)] =
                stage.process(work[static_cast<std::size_t>(2 * i)], work[static_cast<std::size_t>(2 * i + 1)]);
        m /= 2;
    }
    return static_cast<float>(work[0]);
}

void Decimator::reset()
{
    for (int j = 0; j < stages; ++j)
        stageList[static_cast<std::size_t>(j)].reset();
}

} // namespace vo808
