// The board's ticks in its node table on either path: the lines the engine drives
// with the trigger circuits and the noise, the mix circuit, and the group-rate
// stage of the sample-by-sample path.

#include "engine/voices/CircuitSet.h"

#include "engine/voices/BoardLines.h"

namespace vo808 {

void CircuitSet::tickMixer(double* table, int k, float* destination) noexcept
{
    tickShared(MixCircuit, table, group * quietSamples);
    if (destination != nullptr)
        destination[k] =
            static_cast<float>(mix.solverState().outputs.empty() ? 0.0 : mix.solverState().outputs[0] / 10.0);
}

void CircuitSet::driveSharedLines(const TriggerPulse& pulse, TriggerPulse::SampleEvents events) noexcept
{
    double* table = nodeTable.values();
    const std::uint16_t bits = pulse.bits();
    table[nodeTable.monoSlot()] = (events.lines & pulseRunning) != 0 ? 0.0 : monoHighVolts;
    if ((events.lines & railComesOn) != 0)
        table[nodeTable.railSlot()] = railVolts;
    table[nodeTable.accSlot()] = (bits & accentBit) != 0 ? lineHighVolts : 0.0;
    for (int bus = 0; bus < busCount; ++bus)
        table[nodeTable.dataSlot(bus)] =
            (bits & voiceRouting.busBit[static_cast<std::size_t>(bus)]) != 0 ? lineHighVolts : 0.0;

    // The trigger circuits settle the edges of the pulse.
    if ((events.edge & pulseEdge) != 0)
    {
        pulse.raiseEdge(accent);
        pulse.raiseEdge(mtrig);
    }

    tickShared(AccentCircuit, table, quietSamples);
    tickShared(MtrigCircuit, table, quietSamples);
    tickNoise(table);
}

void CircuitSet::renderGroupRateStage(MixerStage& mixer, LineRecorder& recorder, bool mixing,
                                      float* destination) noexcept
{
    double* table = nodeTable.values();
    const int g = group;
    double noiseValues[2];
    groupRateNoise(noiseValues);

    mixer.startSample(table);
    for (int k = 0; k < g; ++k)
    {
        table[nodeTable.wnUpSlot()] = noiseValues[k];
        tickMetal(table, oscillators);
        recorder.recordGroup(table);
        for (const int record : groupRateRecords)
            voices[static_cast<std::size_t>(playedRecord(record))].tick(table, g * quietSamples);
        mixer.takeGroupStep(table, k);
        if (!mixing)
            continue;
        mixer.feedInputs(table, k);
        tickMixer(table, k, destination);
    }
    mixer.finishSample();
}

} // namespace vo808
