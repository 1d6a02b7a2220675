// The board's stages: the shared lines' histories and the metallic bands' recent
// past, the voice rows of a stretch, the buses' mixer inputs and levels, the mixer,
// and the sample-by-sample group-rate stage.

#include "engine/voices/CircuitSet.h"

#include "engine/voices/BlockTrace.h"
#include "engine/voices/BoardLines.h"
#include "engine/voices/WorkerPool.h"

#include <algorithm>
#include <thread>

namespace vo808 {

namespace {

// Pause hints (some tens of nanoseconds each) a stage spins before it yields.
constexpr int spinsBeforeYield = 4000;

// The row of a ring of count rows of width values to write next, whose oldest row
// is next; next moves on to the row after it.
double* nextRingRow(std::vector<double>& ring, int& next, int count, std::size_t width) noexcept
{
    double* row = ring.data() + static_cast<std::size_t>(next) * width;
    next = next + 1 == count ? 0 : next + 1;
    return row;
}

// Appends the present values of slots in table to a ring of count rows.
void recordRing(const double* table, const std::vector<int>& slots, std::vector<double>& ring, int& next,
                int count) noexcept
{
    if (count == 0)
        return;
    double* row = nextRingRow(ring, next, count, slots.size());
    for (std::size_t s = 0; s < slots.size(); ++s)
        row[s] = table[slots[s]];
}

// The row of width values at position of the stretch's history; a position before
// the stretch (negative) is in the ring of count rows whose oldest row is next.
const double* pastRow(const std::vector<double>& history, const std::vector<double>& ring, int position, int next,
                      int count, std::size_t width) noexcept
{
    if (position >= 0)
        return history.data() + static_cast<std::size_t>(position) * width;
    return ring.data() + static_cast<std::size_t>((next + position + count) % count) * width;
}

} // namespace

void CircuitSet::captureProbes(int kind, int row, int sample, const double* table) noexcept
{
    const std::size_t position = static_cast<std::size_t>(captureOffset + sample);
    for (int channel = 0; channel < 2; ++channel)
    {
        const ScopeProbe& probe = probes[static_cast<std::size_t>(channel)];
        if (probe.kind != kind || (kind == 3 && probe.row != row))
            continue;
        std::vector<float>& buffer = scope[static_cast<std::size_t>(channel)];
        if (position < buffer.size())
            buffer[position] = static_cast<float>(probeValue(probe, table));
    }
}

void CircuitSet::wakeRecord(int record) noexcept
{
    const int c = groupRateRecord(record) ? group : 1;
    voices[static_cast<std::size_t>(record)].trigger(c, edgeSteps);
}

void CircuitSet::recordRecentShared(const double* table) noexcept
{
    recordRing(table, sharedSlots, recentShared, recentSharedNext, recentSamples);
}

void CircuitSet::recordRecentGroup(const double* table) noexcept
{
    recordRing(table, sharedGroupSlots, recentGroup, recentNext, recentCount);
}

void CircuitSet::recordStretchLines() noexcept
{
    if (recentSamples == 0)
        return;
    const std::size_t width = sharedSlots.size();
    for (int i = std::max(0, blockLength - recentSamples); i < blockLength; ++i)
        std::copy_n(sharedHistory.data() + static_cast<std::size_t>(i) * width, width,
                    nextRingRow(recentShared, recentSharedNext, recentSamples, width));
    const std::size_t groupWidth = sharedGroupSlots.size();
    const int positions = blockLength * group;
    for (int p = std::max(0, positions - recentCount); p < positions; ++p)
        std::copy_n(sharedGroupHistory.data() + static_cast<std::size_t>(p) * groupWidth, groupWidth,
                    nextRingRow(recentGroup, recentNext, recentCount, groupWidth));
}

void CircuitSet::takeNoiseSnapshot() noexcept
{
    newestNoiseSnapshot = 1 - newestNoiseSnapshot;
    NoiseSnapshot& snapshot = noiseSnapshots[static_cast<std::size_t>(newestNoiseSnapshot)];
    snapshot.position = nextNoiseSnapshot;
    snapshot.taken = true;
    snapshot.source = gauss;
    noise.saveStateInto(snapshot.circuit);
    snapshot.quietSamples = noise.quietSamples;
    snapshot.awake = noise.awake;
    snapshot.upsampler = noiseUpsampler;
    nextNoiseSnapshot += static_cast<std::uint64_t>(noiseSnapshotSpacing);
}

void CircuitSet::replayIdleNoise(std::uint64_t end) noexcept
{
    // The latest snapshot at least recentSamples before the end; the spell's first
    // when the spell is shorter (the ring holds the lines before it).
    const std::uint64_t span = static_cast<std::uint64_t>(recentSamples);
    const NoiseSnapshot* from = &noiseSnapshots[static_cast<std::size_t>(newestNoiseSnapshot)];
    const NoiseSnapshot& older = noiseSnapshots[static_cast<std::size_t>(1 - newestNoiseSnapshot)];
    if (from->position + span > end && older.taken)
        from = &older;
    if (!from->taken || sharedSilenced[NoiseCircuit] || recentSamples == 0)
        return;

    noise.saveStateInto(noiseLive);
    const std::int32_t liveQuiet = noise.quietSamples;
    const bool liveAwake = noise.awake;
    noise.restoreState(from->circuit);
    noise.quietSamples = from->quietSamples;
    noise.awake = from->awake;
    NoiseSource source = from->source;
    replayUpsampler = from->upsampler;

    double* table = nodes.data();
    const std::size_t width = sharedSlots.size();
    const std::size_t groupWidth = sharedGroupSlots.size();
    const std::uint64_t recordFrom = end - std::min(end, span);
    for (std::uint64_t position = from->position; position < end; ++position)
    {
        table[noiseSlot] = source.draw() * noiseAmplitude;
        tickShared(NoiseCircuit, table, quietSamples);
        double upsampled[2] = {table[wnSlot], 0.0};
        if (group == 2)
            replayUpsampler.process(table[wnSlot], upsampled);
        if (position < recordFrom)
            continue;
        // A row like the newest, with the noise lines of this sample.
        const double* newest = pastRow(sharedHistory, recentShared, -1, recentSharedNext, recentSamples, width);
        double* row = nextRingRow(recentShared, recentSharedNext, recentSamples, width);
        if (row != newest)
            std::copy_n(newest, width, row);
        for (const int index : noiseShared)
            row[index] = table[sharedSlots[static_cast<std::size_t>(index)]];
        if (noiseUpIndex < 0)
            continue;
        // The group ring's rows of these samples came from catchUpMetal.
        const auto back = static_cast<int>(end - position) * group;
        for (int k = 0; k < group; ++k)
        {
            const int at = (recentNext - back + k + recentCount) % recentCount;
            recentGroup[static_cast<std::size_t>(at) * groupWidth + static_cast<std::size_t>(noiseUpIndex)] =
                upsampled[k];
        }
    }
    noise.restoreState(noiseLive);
    noise.quietSamples = liveQuiet;
    noise.awake = liveAwake;
}

void CircuitSet::catchUpRecord(int record, double* table, int sample) noexcept
{
    Voice& voice = voices[static_cast<std::size_t>(record)];
    const std::uint32_t readers = catchUpParts[static_cast<std::size_t>(record)];
    if (voice.silenced || recentSamples == 0 || readers == 0)
        return;

    // The parts that slept and read a line that moved meanwhile; when the whole
    // voice slept, all of its parts, which stepped together before it slept.
    std::uint32_t stale = 0;
    const std::size_t partCount = std::min<std::size_t>(voice.parts.size(), 32);
    for (std::size_t p = 0; p < partCount; ++p)
    {
        circuit::LinkedCircuit& part = voice.parts[p];
        if (voice.awake && ((readers & (1u << p)) == 0 || part.awake))
            continue;
        stale |= 1u << p;
        part.awake = true;
        part.quietSamples = 0;
    }
    if (stale == 0)
        return;

    const std::vector<SharedRead>& reads = voiceSharedReads[static_cast<std::size_t>(record)];
    const std::vector<SharedRead>& groupReads = voiceSharedGroupReads[static_cast<std::size_t>(record)];
    const std::size_t width = sharedSlots.size();
    const std::size_t groupWidth = sharedGroupSlots.size();
    const int steps = groupRateRecord(record) ? group : 1;
    const int limit = steps * quietSamples;
    for (int i = sample - catchUpSamples[static_cast<std::size_t>(record)]; i < sample; ++i)
    {
        const double* row = pastRow(sharedHistory, recentShared, i, recentSharedNext, recentSamples, width);
        for (const SharedRead& read : reads)
            table[read.slot] = row[read.index];
        for (int k = 0; k < steps; ++k)
        {
            const double* groupRow =
                pastRow(sharedGroupHistory, recentGroup, i * group + k, recentNext, recentCount, groupWidth);
            for (const SharedRead& read : groupReads)
                table[read.slot] = groupRow[read.index];
            for (std::size_t q = 0; q < partCount; ++q)
            {
                if ((stale & (1u << q)) == 0)
                    continue;
                circuit::LinkedCircuit& part = voice.parts[q];
                part.tick(table, part.maskQuietOutputs ? limit / 4 : limit);
                // A part that cannot be solved is left to the voice's next step, which
                // silences it.
                if (part.state.stepFault)
                    return;
            }
        }
    }
}

void CircuitSet::awaitStage(int stage, int sample) noexcept
{
    // A stage upstream is normally a few samples ahead or behind, so the wait is
    // a short spin. Should the thread that runs it have lost its processor, the
    // wait gives its own away rather than spin through the time slice.
    const std::atomic<int>& done = stageDone[static_cast<std::size_t>(stage)].done;
    for (int spins = 0; done.load(std::memory_order_acquire) <= sample; ++spins)
    {
        if (spins < spinsBeforeYield)
            spinPause();
        else
        {
            if (spins == spinsBeforeYield)
                KESTRUM_TRACE(blocktrace::Yield, stage, sample);
            std::this_thread::yield();
        }
    }
}

void CircuitSet::finishStage(int stage, int samples) noexcept
{
    stageDone[static_cast<std::size_t>(stage)].done.store(samples, std::memory_order_release);
}

void CircuitSet::fillSkippedRow(int row, int record, int bus) noexcept
{
    const std::size_t length = static_cast<std::size_t>(blockLength);
    const std::size_t outLength = groupRateRecord(record) ? length * static_cast<std::size_t>(group) : length;
    std::fill_n(rowAwake[static_cast<std::size_t>(row)].begin(), length, std::uint8_t{0});
    std::fill_n(voiceOut[static_cast<std::size_t>(bus)].begin(), outLength,
                nodes[static_cast<std::size_t>(jackSlots[static_cast<std::size_t>(bus)])]);
    if (record == Record::hats)
        std::fill_n(voiceOut[Bus::ch].begin(), outLength, nodes[static_cast<std::size_t>(jackSlots[Bus::ch])]);
    for (int i = 0; i < blockLength; ++i)
        finishRecordBuses(record, i);
    rowRan[static_cast<std::size_t>(row)] = false;
    finishStage(row, blockLength);
    if (capture)
        for (int channel = 0; channel < 2; ++channel)
        {
            const ScopeProbe& probe = probes[static_cast<std::size_t>(channel)];
            if (probe.kind != 3 || probe.row != row)
                continue;
            const float value = static_cast<float>(probeValue(probe, nodes.data()));
            std::vector<float>& buffer = scope[static_cast<std::size_t>(channel)];
            for (std::size_t i = 0; i < length; ++i)
                if (static_cast<std::size_t>(captureOffset) + i < buffer.size())
                    buffer[static_cast<std::size_t>(captureOffset) + i] = value;
        }
}

bool CircuitSet::beginRow(int row) noexcept
{
    const int record = rowRecord(row);
    const Voice& voice = voices[static_cast<std::size_t>(record)];
    const std::uint16_t mask = bitsOfRecord(record);
    const bool triggered = (bits & mask) != 0;
    const bool wokenByAddedBits = (wakeBitsInBlock & mask) != 0;

    if (voice.silenced || !(voice.awake || (triggered && edgeInBlock) || wokenByAddedBits))
    {
        fillSkippedRow(row, record, busOfRecord(record));
        return false;
    }
    rowRan[static_cast<std::size_t>(row)] = true;
    std::vector<double>& copy = rowNodes[static_cast<std::size_t>(row)];
    std::copy(blockStartNodes.begin(), blockStartNodes.end(), copy.begin());
    return true;
}

void CircuitSet::renderRowSamples(int row, int from, int to) noexcept
{
    const int record = rowRecord(row);
    Voice& voice = voices[static_cast<std::size_t>(record)];
    const int bus = busOfRecord(record);
    const std::uint16_t mask = bitsOfRecord(record);
    const bool triggered = (bits & mask) != 0;
    const bool wokenByAddedBits = (wakeBitsInBlock & mask) != 0;
    double* table = rowNodes[static_cast<std::size_t>(row)].data();
    const bool probed = capture && probeRows[static_cast<std::size_t>(row)];

    const bool groupVoice = groupRateRecord(record);
    const int g = group;
    const int q = quietSamples;
    const std::size_t sharedCount = sharedSlots.size();
    const std::size_t groupCount = sharedGroupSlots.size();
    const std::vector<SharedRead>& reads = voiceSharedReads[static_cast<std::size_t>(record)];
    const std::vector<SharedRead>& groupReads = voiceSharedGroupReads[static_cast<std::size_t>(record)];
    const int jack = jackSlots[static_cast<std::size_t>(bus)];
    const int closedJack = jackSlots[Bus::ch];
    std::vector<double>& out = voiceOut[static_cast<std::size_t>(bus)];
    std::vector<std::uint8_t>& awakeFlags = rowAwake[static_cast<std::size_t>(row)];

    int sharedReady = 0;
    for (int i = from; i < to; ++i)
    {
        if (sharedReady <= i)
        {
            awaitStage(rowCount, i);
            sharedReady = stageDone[rowCount].done.load(std::memory_order_acquire);
        }
        // A struck voice first catches up with the lines of the samples before.
        const std::uint8_t flags = edgeFlags[static_cast<std::size_t>(i)];
        const bool struck =
            ((flags & pulseEdge) != 0 && triggered) || ((flags & addedBitsWake) != 0 && wokenByAddedBits);
        if (struck && catchesUpOnTrigger(record))
            catchUpRecord(record, table, i);

        const double* history = sharedHistory.data() + static_cast<std::size_t>(i) * sharedCount;
        for (const SharedRead& read : reads)
            table[read.slot] = history[read.index];

        if (struck)
            wakeRecord(record);

        if (!groupVoice)
        {
            voice.processTimed(table, q);
            awakeFlags[static_cast<std::size_t>(i)] = voice.awake ? 1 : 0;
            out[static_cast<std::size_t>(i)] = table[jack];
        }
        else
        {
            awakeFlags[static_cast<std::size_t>(i)] = voice.awake ? 1 : 0;
            for (int k = 0; k < g; ++k)
            {
                const std::size_t position = static_cast<std::size_t>(i * g + k);
                const double* groupHistory = sharedGroupHistory.data() + position * groupCount;
                for (const SharedRead& read : groupReads)
                    table[read.slot] = groupHistory[read.index];
                voice.processTimed(table, g * q);
                out[position] = table[jack];
                if (record == Record::hats)
                    voiceOut[Bus::ch][position] = table[closedJack];
            }
        }
        finishRecordBuses(record, i);
        if (probed)
            captureProbes(3, row, i, table);
        if (voice.awake)
            stageDone[static_cast<std::size_t>(row)].activeUntil = sampleBase + static_cast<std::uint64_t>(i) + 1;
        finishStage(row, i + 1);
    }
}

void CircuitSet::mixGroupSample(double* table, const double (&upsampled)[busCount][2], const double* busValues, int k,
                                float* destination) noexcept
{
    const int g = group;
    for (int bus = 0; bus < busCount; ++bus)
    {
        double& input = table[mixinSlots[static_cast<std::size_t>(bus)]];
        if (internalRateBus(bus))
        {
            input = upsampled[bus][k];
            continue;
        }
        if (g == 1)
        {
            input = busValues[bus];
            continue;
        }
        double& delayed = delayLines[static_cast<std::size_t>(bus)][static_cast<std::size_t>(delayPos)];
        input = delayed;
        delayed = busValues[bus];
    }
    if (g == 2)
        delayPos = delayPos + 1 == delayLength ? 0 : delayPos + 1;
    tickShared(MixCircuit, table, g * quietSamples);
    if (destination != nullptr)
        destination[k] = static_cast<float>(mix.state.outputs.empty() ? 0.0 : mix.state.outputs[0] / 10.0);
}

void CircuitSet::gatherOutputs(int sample, double* table, float* destination) noexcept
{
    const int g = group;
    const std::size_t i = static_cast<std::size_t>(sample);

    // The rows have upsampled their internal-rate buses and worked out every bus's
    // level (finishBusSample).
    double upsampled[busCount][2] = {};
    for (const int bus : internalRateBuses)
    {
        const double* values = busMixIn[static_cast<std::size_t>(bus)].data() + i * static_cast<std::size_t>(g);
        for (int k = 0; k < g; ++k)
            upsampled[bus][k] = values[k];
    }

    const std::size_t groupCount = sharedGroupSlots.size();
    for (int k = 0; k < g; ++k)
    {
        const std::size_t position = i * static_cast<std::size_t>(g) + static_cast<std::size_t>(k);
        const double* groupHistory = sharedGroupHistory.data() + position * groupCount;
        for (const SharedRead& read : mixSharedGroupReads)
            table[read.slot] = groupHistory[read.index];
        double busValues[busCount] = {};
        for (int bus = 0; bus < busCount; ++bus)
            if (!internalRateBus(bus))
                busValues[bus] = voiceOut[static_cast<std::size_t>(bus)][position];
        mixGroupSample(table, upsampled, busValues, k, destination);
    }
    if (capture)
        captureProbes(4, -1, sample, table);

    for (int bus = 0; bus < busCount; ++bus)
        levels[static_cast<std::size_t>(bus)] = busLevels[static_cast<std::size_t>(bus)][i];
}

void CircuitSet::finishRecordBuses(int record, int sample) noexcept
{
    const std::uint16_t buses = voiceRouting.busesOfRecord[static_cast<std::size_t>(record)];
    for (int bus = 0; bus < busCount; ++bus)
        if ((buses & (1u << bus)) != 0)
            finishBusSample(bus, sample);
}

void CircuitSet::finishBusSample(int bus, int sample) noexcept
{
    const int g = group;
    const std::size_t i = static_cast<std::size_t>(sample);
    const std::size_t b = static_cast<std::size_t>(bus);
    const std::vector<double>& out = voiceOut[b];
    if (internalRateBus(bus))
    {
        const double value = out[i];
        double* mixIn = busMixIn[b].data() + i * static_cast<std::size_t>(g);
        if (g == 2)
            voiceUpsamplers[b].process(value, mixIn);
        else
            mixIn[0] = value;
        busLevels[b][i] = value;
        return;
    }
    const int d = groupDecimatorOfBus[b];
    if (g == 2 && d >= 0)
    {
        const float pair[2] = {static_cast<float>(out[i * 2]), static_cast<float>(out[i * 2 + 1])};
        busLevels[b][i] = groupDecimators[static_cast<std::size_t>(d)].process(pair);
    }
    else
    {
        busLevels[b][i] = out[i * static_cast<std::size_t>(g) + static_cast<std::size_t>(g - 1)];
    }
}

CircuitSet::SampleEvents CircuitSet::advanceTimers(double step, bool wakeAdded) noexcept
{
    const bool running = pulseTimer > 0;
    if (running)
        pulseTimer -= step;
    bool railEvent = false;
    const bool powering = powerTimer > 0;
    if (powering)
    {
        powerTimer -= step;
        railEvent = powerTimer <= 0;
    }
    const bool edge = running != pulseWasRunning;
    pulseWasRunning = running;
    SampleEvents events;
    events.edge = static_cast<std::uint8_t>((edge ? pulseEdge : 0) | (wakeAdded ? addedBitsWake : 0));
    events.lines = static_cast<std::uint8_t>((running ? pulseRunning : 0) | (railEvent ? railComesOn : 0)
                                             | (powering ? powerRunning : 0));
    events.event = events.edge != 0 || railEvent;
    return events;
}

void CircuitSet::driveSharedLines(double* table, std::uint8_t lines, std::uint8_t edge) noexcept
{
    table[monoSlot] = (lines & pulseRunning) != 0 ? 0.0 : monoHighVolts;
    if ((lines & railComesOn) != 0)
        table[railSlot] = railVolts;
    table[accSlot] = (bits & accentBit) != 0 ? lineHighVolts : 0.0;
    for (int bus = 0; bus < busCount; ++bus)
        table[dataSlots[static_cast<std::size_t>(bus)]] =
            (bits & voiceRouting.busBit[static_cast<std::size_t>(bus)]) != 0 ? lineHighVolts : 0.0;

    // The trigger circuits settle the edges of the pulse.
    if ((edge & pulseEdge) != 0)
    {
        raiseEdge(accent, edgeSteps);
        raiseEdge(mtrig, edgeSteps);
    }

    tickShared(AccentCircuit, table, quietSamples);
    tickShared(MtrigCircuit, table, quietSamples);
    table[noiseSlot] = gauss.draw() * noiseAmplitude;
    tickShared(NoiseCircuit, table, quietSamples);
}

void CircuitSet::processSample(double* table, bool mixing, float* destination) noexcept
{
    const int g = group;
    double noiseValues[2] = {table[wnSlot], 0.0};
    if (g == 2)
        noiseUpsampler.process(table[wnSlot], noiseValues);

    double upsampled[busCount][2] = {};
    if (mixing)
        for (const int bus : internalRateBuses)
        {
            const double value = table[jackSlots[static_cast<std::size_t>(bus)]];
            if (g == 2)
                voiceUpsamplers[static_cast<std::size_t>(bus)].process(value, upsampled[bus]);
            else
                upsampled[bus][0] = value;
        }

    float pairs[groupDecimatorCount][2] = {};
    for (int k = 0; k < g; ++k)
    {
        for (int o = 0; o < 6; ++o)
            table[oscillatorSlots[static_cast<std::size_t>(o)]] = oscillators[static_cast<std::size_t>(o)].next();
        table[wnUpSlot] = noiseValues[k];
        tickShared(MetalCircuit, table, g * quietSamples);
        recordRecentGroup(table);
        for (const int record : groupRateRecords)
            voices[static_cast<std::size_t>(playedRecord(record))].processTimed(table, g * quietSamples);
        if (g == 2)
            for (int d = 0; d < groupDecimatorCount; ++d)
                pairs[d][k] = static_cast<float>(
                    table[jackSlots[static_cast<std::size_t>(groupRateBuses[static_cast<std::size_t>(d)])]]);
        if (!mixing)
            continue;
        double busValues[busCount] = {};
        for (int bus = 0; bus < busCount; ++bus)
            if (!internalRateBus(bus))
                busValues[bus] = table[jackSlots[static_cast<std::size_t>(bus)]];
        mixGroupSample(table, upsampled, busValues, k, destination);
    }

    for (int bus = 0; bus < busCount; ++bus)
        levels[static_cast<std::size_t>(bus)] = table[jackSlots[static_cast<std::size_t>(bus)]];
    if (g == 2)
        for (int d = 0; d < groupDecimatorCount; ++d)
            levels[static_cast<std::size_t>(groupRateBuses[static_cast<std::size_t>(d)])] =
                groupDecimators[static_cast<std::size_t>(d)].process(pairs[d]);
}

} // namespace vo808
