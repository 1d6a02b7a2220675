// The board's catch-up: the record of the shared lines' recent past (LineRecorder)
// planned, the struck voices stepped through it, and the metallic source and the
// record brought up to date after an idle spell.

#include "engine/voices/CircuitSet.h"

#include <algorithm>
#include <cmath>

namespace vo808 {

void CircuitSet::planLineRecording(LineRecorder& recorder, const SharedLines& lines, double internalHz)
{
    const std::vector<int>& sharedSlots = lines.internalRateSlots();
    const std::vector<int>& sharedGroupSlots = lines.groupRateSlots();
    recorder.plan(internalHz, group, metalReplaySteps / group, lines);

    // The lines that keep moving while the board is quiet: the noise and what the
    // noise circuit makes of it, the oscillators and the metallic source's bands.
    // A part that reads one of them catches up when its voice is struck.
    std::vector<bool> moving = nodeTable.movingEngineLines();
    for (const circuit::LinkedCircuit* source : {&noise, &metal})
        for (const circuit::OutputLink& link : source->outputLinks())
            if (link.node >= 0 && static_cast<std::size_t>(link.node) < moving.size())
                moving[static_cast<std::size_t>(link.node)] = true;
    for (int record = 0; record < voiceCount; ++record)
    {
        const Voice& voice = voices[static_cast<std::size_t>(record)];
        std::uint32_t readers = 0;
        for (std::size_t p = 0; p < std::min<std::size_t>(voice.parts().size(), 32); ++p)
            for (const circuit::InputLink& link : voice.parts()[p].inputLinks())
                if (link.node >= 0 && static_cast<std::size_t>(link.node) < moving.size()
                    && moving[static_cast<std::size_t>(link.node)])
                    readers |= 1u << p;
        recorder.setCatchUpParts(record, readers);
    }

    // The noise lines an idle spell's snapshots make again.
    std::vector<bool> noiseLine(nodeTable.size(), false);
    noiseLine[static_cast<std::size_t>(nodeTable.noiseSlot())] = true;
    for (const circuit::OutputLink& link : noise.outputLinks())
        noiseLine[static_cast<std::size_t>(link.node)] = true;
    std::vector<int> noiseShared;
    for (std::size_t index = 0; index < sharedSlots.size(); ++index)
        if (noiseLine[static_cast<std::size_t>(sharedSlots[index])])
            noiseShared.push_back(static_cast<int>(index));
    const auto up = std::find(sharedGroupSlots.begin(), sharedGroupSlots.end(), nodeTable.wnUpSlot());
    const int noiseUpIndex = up == sharedGroupSlots.end() ? -1 : static_cast<int>(up - sharedGroupSlots.begin());
    recorder.planNoiseReplay(std::move(noiseShared), noiseUpIndex, noise, noiseUpsampler);
}

void CircuitSet::catchUpStruck(std::uint16_t struck, const LineRecorder& recorder, const SharedLines& lines) noexcept
{
    if (struck == 0)
        return;
    double* table = nodeTable.values();
    for (int row = 0; row < rowCount; ++row)
    {
        const int record = rowRecord(row);
        if ((struck & bitsOfRecord(record)) != 0)
            catchUpVoice(record, table, 0, recorder, lines);
    }
}

void CircuitSet::catchUpVoice(int record, double* table, int sample, const LineRecorder& recorder,
                              const SharedLines& lines) noexcept
{
    Voice& voice = voices[static_cast<std::size_t>(record)];
    const std::uint32_t readers = recorder.partsToCatchUp(record);
    if (voice.isSilenced() || readers == 0)
        return;

    // The parts that slept and read a line that moved meanwhile; when the whole
    // voice slept, all of its parts, which stepped together before it slept.
    std::uint32_t stale = 0;
    const std::size_t partCount = std::min<std::size_t>(voice.parts().size(), 32);
    for (std::size_t p = 0; p < partCount; ++p)
    {
        if (voice.isAwake() && ((readers & (1u << p)) == 0 || voice.parts()[p].isAwake()))
            continue;
        stale |= 1u << p;
        voice.wakePart(p);
    }
    if (stale == 0)
        return;

    const LineReads& reads = lines.recordReads(record);
    const int steps = groupRateRecord(record) ? group : 1;
    const int limit = steps * quietSamples;
    for (int i = sample - recorder.catchUpLength(record); i < sample; ++i)
    {
        reads.readSample(recorder.sharedRow(lines, i), table);
        for (int k = 0; k < steps; ++k)
        {
            reads.readGroupStep(recorder.groupRow(lines, i * group + k), table);
            for (std::size_t q = 0; q < partCount; ++q)
            {
                if ((stale & (1u << q)) == 0)
                    continue;
                // A part that cannot be solved is left to the voice's next step, which
                // silences it.
                if (!voice.stepPart(q, table, limit))
                    return;
            }
        }
    }
}

void CircuitSet::catchUpMetal(LineRecorder& recorder) noexcept
{
    // The metallic source forgets its past within a few milliseconds (its slowest
    // band-pass decays by 1e-12 over metalReplaySteps group-rate steps): from its
    // state at rest it is stepped through the oscillators' last steps, which gives
    // its present state to that precision.
    if (sharedSilenced[MetalCircuit])
        return;
    double* table = nodeTable.values();
    metal.restoreState(metalRest);
    std::array<MetalOscillator, 6> replay = oscillators;
    for (MetalOscillator& oscillator : replay)
    {
        const double back = oscillator.phase - metalReplaySteps * oscillator.increment;
        oscillator.restart(back - std::floor(back));
    }
    for (int step = 0; step < metalReplaySteps; ++step)
    {
        tickMetal(table, replay);
        if (step >= metalReplaySteps - recorder.groupRows())
            recorder.recordGroup(table);
    }
}

void CircuitSet::catchUpIdleSpell(LineRecorder& recorder, std::uint64_t end) noexcept
{
    catchUpMetal(recorder);
    if (sharedSilenced[NoiseCircuit])
        return;
    recorder.replayIdleNoise(end, noise, nodeTable.values(), nodeTable.wnSlot(), group,
                             [this](NoiseSource& source, double* table) {
                                 table[nodeTable.noiseSlot()] = source.draw() * noiseScale;
                                 tickShared(NoiseCircuit, table, quietSamples);
                             });
}

} // namespace vo808
