/*
 * Sizes and fills the rings of past line values, and keeps alternating snapshots of the noise
 * chain for the replay after an idle spell. plan comes first, because planNoiseReplay takes its
 * snapshot spacing from the ring length that plan sets.
 */
#include "engine/voices/LineRecorder.h"

#include <cmath>

namespace vo808 {

void LineRecorder::plan(double internalHz, int group, int maxSamples, const SharedLines& lines)
{
    sharedSlots = lines.internalRateSlots();
    groupSlots = lines.groupRateSlots();
    // Rounded up: at 44100 Hz the 0.5 ms are 22.05 samples and become 23, the 3 ms are 132.3 and
    // become 133.
    const auto samplesOf = [&](double seconds) {
        return std::clamp(static_cast<int>(std::ceil(seconds * internalHz)), 1, maxSamples);
    };
    const int longest = samplesOf(longCatchUpSeconds);
    for (int record = 0; record < recordCount; ++record)
        catchUpSamples[static_cast<std::size_t>(record)] =
            samplesOf(longCatchUp(record) ? longCatchUpSeconds : recentSeconds);
    sharedRing.reset(longest, sharedSlots.size());
    groupRing.reset(longest * group, groupSlots.size());
}

void LineRecorder::recordStretch(const SharedLines& stretch, int samples, int group) noexcept
{
    if (sharedRing.rows == 0)
        return;
    // Rows that the same stretch would overwrite again are skipped: with 133 rows and 256 samples
    // the copy starts at i = 123.
    for (int i = std::max(0, samples - sharedRing.rows); i < samples; ++i)
        std::copy_n(stretch.sampleRow(i), sharedRing.width, sharedRing.nextRow());
    const int positions = samples * group;
    for (int p = std::max(0, positions - groupRing.rows); p < positions; ++p)
        std::copy_n(stretch.groupRow(p), groupRing.width, groupRing.nextRow());
}

void LineRecorder::planNoiseReplay(std::vector<int> noiseIndices, int upIndex, circuit::LinkedCircuit& noise,
                                   const SymmetricFir& upsampler)
{
    noiseShared = std::move(noiseIndices);
    noiseUpIndex = upIndex;
    // When the newest snapshot lies less than a ring length before the end, the replay takes the
    // one before it, so it ticks fewer than five ring lengths.
    snapshotSpacing = 4 * sharedRing.rows;
    noiseLive = noise.saveState();
    for (NoiseSnapshot& snapshot : snapshots)
    {
        snapshot.circuit = noiseLive;
        snapshot.upsampler = upsampler;
        snapshot.taken = false;
    }
    replayUpsampler = upsampler;
    idleFrom = noSpell;
}

void LineRecorder::takeNoiseSnapshot(const NoiseSource& source, circuit::LinkedCircuit& noise,
                                     const SymmetricFir& upsampler) noexcept
{
    // Overwrites the older of the two, so the previous snapshot survives as the fallback.
    newestSnapshot = 1 - newestSnapshot;
    NoiseSnapshot& snapshot = snapshots[static_cast<std::size_t>(newestSnapshot)];
    // The due position is stored, not a measured one, so this must run exactly when snapshotDue
    // holds. That test is for equality: a due position passed over would never match again in the
    // spell.
    snapshot.position = nextSnapshot;
    snapshot.taken = true;
    snapshot.source = source;
    noise.saveStateInto(snapshot.circuit);
    snapshot.sleep = noise.sleepState();
    snapshot.upsampler = upsampler;
    nextSnapshot += static_cast<std::uint64_t>(snapshotSpacing);
}

} // namespace vo808
