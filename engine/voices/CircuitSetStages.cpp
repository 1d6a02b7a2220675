// The board's stages: the voice rows of a stretch, the mix circuit, and the
// sample-by-sample group-rate stage.

#include "engine/voices/CircuitSet.h"

#include "engine/voices/BlockTrace.h"
#include "engine/voices/BoardLines.h"
#include "engine/voices/WorkerPool.h"

#include <algorithm>

namespace vo808 {

// The strike is told how many steps the voice takes per internal-rate sample: group for a
// group-rate record, 1 for the others. renderRowSamples calls this only after the sample's shared
// lines are in the row's table.
void CircuitSet::wakeRecord(int record) noexcept
{
    const int c = groupRateRecord(record) ? group : 1;
    triggerPulse.strike(voices[static_cast<std::size_t>(record)], c);
}

// A row that doesn't run must still leave a full stretch behind: awake flags of 0, its buses held
// at the node table's values, and its stage reported finished for all blockLength samples at once,
// so nothing that awaits the row is kept waiting.
void CircuitSet::fillSkippedRow(int row, int record) noexcept
{
    const std::size_t length = static_cast<std::size_t>(blockLength);
    std::fill_n(rowAwake[static_cast<std::size_t>(row)].begin(), length, std::uint8_t{0});
    mixerStage.holdRecordBuses(record, nodeTable.values(), blockLength);
    // Keeps endStretch from merging this row's node copy, which beginRow did not refresh for this
    // stretch.
    rowRan[static_cast<std::size_t>(row)] = false;
    stagePipeline.finishStage(row, blockLength);
    if (probeCapture.probesRow(row))
        probeCapture.holdRow(row, blockLength, nodeTable.values());
}

// A silenced voice doesn't count as struck, even when the pulse carries its bits; beginRow skips
// it by the same rule.
std::array<bool, CircuitSet::rowCount> CircuitSet::struckRows() const noexcept
{
    std::array<bool, rowCount> struck{};
    for (int row = 0; row < rowCount; ++row)
    {
        const int record = rowRecord(row);
        struck[static_cast<std::size_t>(row)] =
            triggerPulse.strikes(bitsOfRecord(record)) && !voices[static_cast<std::size_t>(record)].isSilenced();
    }
    return struck;
}

// Must come before any beginRow of the stretch: the node values are frozen here, so every row that
// runs starts from the same state, whatever order the rows run in.
void CircuitSet::beginStretch(int length) noexcept
{
    blockLength = length;
    std::copy_n(nodeTable.values(), nodeTable.size(), blockStartNodes.begin());
    mixerStage.beginStretch(nodeTable.values());
}

// Brings the rows' separate tables back together once all of them are done. Each row that ran
// hands back only the values its record owns, so the rows don't overwrite one another's nodes with
// stale copies.
void CircuitSet::endStretch() noexcept
{
    lines.recordStretch(stretchLines, blockLength, group);
    for (int row = 0; row < rowCount; ++row)
    {
        if (!rowRan[static_cast<std::size_t>(row)])
            continue;
        nodeTable.takeOwnedValues(rowRecord(row), rowNodes[static_cast<std::size_t>(row)].data());
    }
    mixerStage.endStretch(nodeTable.values(), mix);
}

// Returns whether the row has to be rendered. A sleeping voice still runs if a strike falls in the
// stretch, as it may wake partway through.
bool CircuitSet::beginRow(int row) noexcept
{
    const int record = rowRecord(row);
    const Voice& voice = voices[static_cast<std::size_t>(record)];
    if (voice.isSilenced() || !(voice.isAwake() || triggerPulse.strikes(bitsOfRecord(record))))
    {
        fillSkippedRow(row, record);
        return false;
    }
    rowRan[static_cast<std::size_t>(row)] = true;
    std::vector<double>& copy = rowNodes[static_cast<std::size_t>(row)];
    // Copies over existing elements without resizing, so the row's vector must already be as large
    // as blockStartNodes.
    std::copy(blockStartNodes.begin(), blockStartNodes.end(), copy.begin());
    return true;
}

// Renders samples from up to but not including to, working in the row's own node table after
// beginRow has returned true. Per sample the order is: wait for the shared lines, catch up if
// struck, read the lines, wake, tick, then publish.
void CircuitSet::renderRowSamples(int row, int from, int to) noexcept
{
    const int record = rowRecord(row);
    Voice& voice = voices[static_cast<std::size_t>(record)];
    const int bus = busOfRecord(record);
    const std::uint16_t mask = bitsOfRecord(record);
    double* table = rowNodes[static_cast<std::size_t>(row)].data();
    const bool probed = probeCapture.probesRow(row);

    const bool groupVoice = groupRateRecord(record);
    const int g = group;
    const int q = quietSamples;
    const LineReads& reads = stretchLines.recordReads(record);
    const int jack = mixerStage.jackSlot(bus);
    const int closedJack = mixerStage.jackSlot(Bus::ch);
    double* out = mixerStage.busOutput(bus);
    double* closedOut = mixerStage.busOutput(Bus::ch);
    std::vector<std::uint8_t>& awakeFlags = rowAwake[static_cast<std::size_t>(row)];

    int sharedReady = 0;
    for (int i = from; i < to; ++i)
    {
        // The returned value serves as a count of ready samples, so one wait can cover several: if
        // it gives 8 at sample 0, samples 0 to 7 go on without asking again.
        if (sharedReady <= i)
        {
            sharedReady = stagePipeline.awaitStage(StretchPipeline::sharedStage, i);
        }
        // A struck voice first catches up with the lines of the samples before.
        const bool struck = (triggerPulse.struckBitsAt(i) & mask) != 0;
        if (struck)
            catchUpRecord(record, table, i);

        // Comes after the catch-up, so that the voice's tick sees this sample's lines and not
        // those of an earlier one.
        reads.readSample(stretchLines.sampleRow(i), table);

        if (struck)
            wakeRecord(record);

        if (!groupVoice)
        {
            voice.tick(table, q);
            awakeFlags[static_cast<std::size_t>(i)] = voice.isAwake() ? 1 : 0;
            out[static_cast<std::size_t>(i)] = table[jack];
        }
        else
        {
            // Taken before the group steps, so it tells whether the voice entered the sample
            // awake; the branch above notes how its voice left it.
            awakeFlags[static_cast<std::size_t>(i)] = voice.isAwake() ? 1 : 0;
            for (int k = 0; k < g; ++k)
            {
                // Group-rate buffers hold g values per sample: with g = 2, sample 3 fills
                // positions 6 and 7.
                const int position = i * g + k;
                reads.readGroupStep(stretchLines.groupRow(position), table);
                // The quiet limit is counted in steps, so it is multiplied by g to span the same
                // time as at the internal rate.
                voice.tick(table, g * q);
                out[static_cast<std::size_t>(position)] = table[jack];
                // This record feeds two buses, so its second jack is copied out as well.
                if (record == Record::hats)
                    closedOut[static_cast<std::size_t>(position)] = table[closedJack];
            }
        }
        mixerStage.finishRecordBuses(record, i);
        if (probed)
            probeCapture.keepStage(ScopeProbe::Row, row, i, table);
        if (voice.isAwake())
            markActive(row, i);
        // Reported last, as a count of finished samples: whoever waits for sample i may read its
        // outputs, flags and probe values from here on.
        stagePipeline.finishStage(row, i + 1);
    }
}

// The mix circuit is stepped even with a null destination, so its state keeps up when no output is
// wanted. An output of 5.0 is written as 0.5, and a circuit without outputs gives 0.0.
void CircuitSet::tickMixer(double* table, int k, float* destination) noexcept
{
    tickShared(MixCircuit, table, group * quietSamples);
    if (destination != nullptr)
        destination[k] =
            static_cast<float>(mix.solverState().outputs.empty() ? 0.0 : mix.solverState().outputs[0] / 10.0);
}

// Mixes one sample of a stretch from what the rows left in the bus outputs, so they must have
// finished that sample. destination receives g values from index 0, so the caller passes the place
// for this sample.
void CircuitSet::gatherOutputs(int sample, float* destination) noexcept
{
    const int g = group;
    double* table = mixerStage.table();
    mixerStage.readSharedLines(stretchLines.sampleRow(sample));
    for (int k = 0; k < g; ++k)
    {
        const int position = sample * g + k;
        mixerStage.readSharedGroupLines(stretchLines.groupRow(position));
        mixerStage.feedStretchInputs(position);
        tickMixer(table, k, destination);
    }
    if (probeCapture.armed())
        probeCapture.keepStage(ScopeProbe::Mixer, -1, sample, table);
    mixerStage.takeStretchLevels(sample);
}

// Sets the engine's lines before ticking the circuits, so they see this sample's levels. The mono
// line is inverted: 0 while the pulse runs, high otherwise.
void CircuitSet::driveSharedLines(double* table, TriggerPulse::SampleEvents events) noexcept
{
    const std::uint16_t bits = triggerPulse.bits();
    table[nodeTable.monoSlot()] = (events.lines & pulseRunning) != 0 ? 0.0 : monoHighVolts;
    // Written only on the sample where the rail comes on; the table keeps the value afterwards.
    if ((events.lines & railComesOn) != 0)
        table[nodeTable.railSlot()] = railVolts;
    table[nodeTable.accSlot()] = (bits & accentBit) != 0 ? lineHighVolts : 0.0;
    for (int bus = 0; bus < busCount; ++bus)
        table[nodeTable.dataSlot(bus)] =
            (bits & voiceRouting.busBit[static_cast<std::size_t>(bus)]) != 0 ? lineHighVolts : 0.0;

    // The trigger circuits settle the edges of the pulse.
    if ((events.edge & pulseEdge) != 0)
    {
        triggerPulse.raiseEdge(accent);
        triggerPulse.raiseEdge(mtrig);
    }

    tickShared(AccentCircuit, table, quietSamples);
    tickShared(MtrigCircuit, table, quietSamples);
    tickNoise(table);
}

// Runs one sample of the group-rate voices directly in the given table, with no stretch buffers
// for their outputs. noiseValues has two entries, so group must not exceed 2.
void CircuitSet::renderGroupRateStage(double* table, bool mixing, float* destination) noexcept
{
    const int g = group;
    double noiseValues[2];
    groupRateNoise(table, noiseValues);

    mixerStage.startSample(table);
    for (int k = 0; k < g; ++k)
    {
        table[nodeTable.wnUpSlot()] = noiseValues[k];
        // Ticked and recorded before the voices, so that they and the recorder get this step's
        // values.
        tickMetal(table, oscillators);
        lines.recordGroup(table, stretchLines.groupRateSlots());
        for (const int record : groupRateRecords)
            voices[static_cast<std::size_t>(playedRecord(record))].tick(table, g * quietSamples);
        // Taken even when not mixing, so the mixer stage still receives the voices' step; only the
        // feeding and ticking of the mix circuit are left out.
        mixerStage.takeGroupStep(table, k);
        if (!mixing)
            continue;
        mixerStage.feedInputs(table, k);
        tickMixer(table, k, destination);
    }
    mixerStage.finishSample();
}

} // namespace vo808
