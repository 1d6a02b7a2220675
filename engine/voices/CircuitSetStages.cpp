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

void CircuitSet::recordRecentGroup(const double* table) noexcept
{
    if (recentCount == 0)
        return;
    double* row = recentGroup.data() + static_cast<std::size_t>(recentNext) * sharedGroupSlots.size();
    for (std::size_t s = 0; s < sharedGroupSlots.size(); ++s)
        row[s] = table[sharedGroupSlots[s]];
    recentNext = recentNext + 1 == recentCount ? 0 : recentNext + 1;
}

void CircuitSet::recordStretchGroup() noexcept
{
    if (recentCount == 0)
        return;
    const std::size_t width = sharedGroupSlots.size();
    const int positions = blockLength * group;
    for (int p = std::max(0, positions - recentCount); p < positions; ++p)
    {
        std::copy_n(sharedGroupHistory.data() + static_cast<std::size_t>(p) * width, width,
                    recentGroup.data() + static_cast<std::size_t>(recentNext) * width);
        recentNext = recentNext + 1 == recentCount ? 0 : recentNext + 1;
    }
}

void CircuitSet::catchUpRecord(int record, double* table, int position) noexcept
{
    Voice& voice = voices[static_cast<std::size_t>(record)];
    const std::vector<SharedRead>& reads = voiceSharedGroupReads[static_cast<std::size_t>(record)];
    if (voice.silenced || recentCount == 0 || reads.empty())
        return;

    // The parts that slept and hear a group-rate line; at most 32 parts are looked at.
    std::uint32_t stale = 0;
    const std::size_t partCount = std::min<std::size_t>(voice.parts.size(), 32);
    for (std::size_t p = 0; p < partCount; ++p)
    {
        circuit::LinkedCircuit& part = voice.parts[p];
        if (voice.awake && part.awake)
            continue;
        bool hears = false;
        for (const circuit::InputLink& link : part.inputLinks)
            for (const SharedRead& read : reads)
                hears = hears || link.node == read.slot;
        if (!hears)
            continue;
        stale |= 1u << p;
        part.awake = true;
        part.quietSamples = 0;
    }
    if (stale == 0)
        return;

    const std::size_t width = sharedGroupSlots.size();
    const int limit = group * quietSamples;
    for (int p = position - recentCount; p < position; ++p)
    {
        const double* row =
            p >= 0
                ? sharedGroupHistory.data() + static_cast<std::size_t>(p) * width
                : recentGroup.data() + static_cast<std::size_t>((recentNext + p + recentCount) % recentCount) * width;
        for (const SharedRead& read : reads)
            table[read.slot] = row[read.index];
        for (std::size_t k = 0; k < partCount; ++k)
        {
            if ((stale & (1u << k)) == 0)
                continue;
            circuit::LinkedCircuit& part = voice.parts[k];
            part.tick(table, part.maskQuietOutputs ? limit / 4 : limit);
            // A part that cannot be solved is left to the voice's next step, which
            // silences it.
            if (part.state.stepFault)
                return;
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
            catchUpRecord(record, table, i * g);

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
