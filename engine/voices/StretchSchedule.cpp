// The block path's stages: the stretch's buffers and its start and end, the shared
// stage, the voice rows on their copies of the node table, and the mixer stage.

#include "engine/voices/StretchSchedule.h"

#include "engine/voices/BoardLines.h"
#include "engine/voices/WorkerPool.h"

#include <algorithm>

namespace vo808 {

namespace {

// Internal samples a stage upstream must be ahead of the mixer stage before the
// mixer, having caught up with it, goes on: the mixer then reads lines of the
// rows' buffers that their writers have left, instead of taking each cache line
// back and forth with a row sample by sample.
constexpr int mixerLead = 16;

} // namespace

static_assert(StretchSchedule::rowCount == CircuitSet::rowCount);

StretchSchedule::StretchSchedule(CircuitSet& board, TriggerPulse& pulse, ProbeCapture& capture, LineRecorder& recorder,
                                 MixerStage& mixer, SharedLines& lines, const QuietSpell& spell) noexcept
    : board(board), pulse(pulse), capture(capture), recorder(recorder), mixer(mixer), lines(lines), spell(spell)
{
}

void StretchSchedule::resizeBlock(int internalSamples)
{
    const std::size_t length = static_cast<std::size_t>(std::max(internalSamples, 0));
    const std::size_t tableSize = board.nodes().size();

    // The pipeline's copies of the node table follow the table's size, which only a
    // build changes.
    if (blockStartNodes.size() != tableSize)
        blockStartNodes.assign(tableSize, 0.0);
    for (std::vector<double>& copy : rowNodes)
        if (copy.size() != tableSize)
            copy.assign(tableSize, 0.0);
    const std::size_t mixerCapacity = mixer.resizeBlock(length, tableSize);
    const std::size_t linesCapacity = lines.resizeBlock(length, board.groupFactor());
    const std::size_t eventCapacity = pulse.resizeStretch(length);

    bool enough = true;
    for (const std::vector<std::uint8_t>& flags : rowAwake)
        enough = enough && flags.size() >= length;
    if (!enough)
    {
        for (std::vector<std::uint8_t>& flags : rowAwake)
            flags.assign(length, 0);
    }

    // The longest stretch the buffers hold as they are now: a rebuild may have
    // changed the group or the number of shared lines since they were sized.
    std::size_t capacity = std::min({eventCapacity, mixerCapacity, linesCapacity});
    for (const std::vector<std::uint8_t>& flags : rowAwake)
        capacity = std::min(capacity, flags.size());
    blockCapacity = static_cast<int>(capacity);
}

std::array<bool, StretchSchedule::rowCount> StretchSchedule::struckRows() const noexcept
{
    std::array<bool, rowCount> struck{};
    for (int row = 0; row < rowCount; ++row)
    {
        const int record = board.rowRecord(row);
        struck[static_cast<std::size_t>(row)] =
            pulse.strikes(CircuitSet::bitsOfRecord(record)) && !board.voice(record).isSilenced();
    }
    return struck;
}

void StretchSchedule::beginStretch(int length, double step) noexcept
{
    pulse.markStretch(length, step);

    blockLength = length;
    const double* table = board.nodes().values();
    std::copy_n(table, board.nodes().size(), blockStartNodes.begin());
    mixer.beginStretch(table);

    stagePipeline.beginStretch();
    const int threads = pool != nullptr ? pool->threadCount() + 1 : 1;
    stagePipeline.orderTasks(struckRows(), threads);
}

void StretchSchedule::endStretch() noexcept
{
    recorder.recordStretch(lines, blockLength, board.groupFactor());
    for (int row = 0; row < rowCount; ++row)
    {
        if (!rowRan[static_cast<std::size_t>(row)])
            continue;
        board.takeRowValues(board.rowRecord(row), rowNodes[static_cast<std::size_t>(row)].data());
    }
    board.takeMixerValues(mixer);
}

void StretchSchedule::renderSharedStage() noexcept
{
    const double* nodes = board.nodes().values();
    const int g = board.groupFactor();
    for (int i = 0; i < blockLength; ++i)
        renderSharedSample(i, nodes, g);
}

void StretchSchedule::renderSharedSample(int i, const double* nodes, int g) noexcept
{
    const TriggerPulse::SampleEvents events = pulse.eventsAt(i);
    const bool running = (events.lines & pulseRunning) != 0;

    // 1. The lines, the trigger circuits and the noise.
    board.driveSharedLines(pulse, events);
    if (board.shared(CircuitSet::AccentCircuit).isAwake() || board.shared(CircuitSet::MtrigCircuit).isAwake()
        || (events.lines & (pulseRunning | powerRunning)) != 0)
        markActive(StretchPipeline::sharedStage, i);

    // 2. The internal-rate shared lines of this sample, kept for the rows.
    lines.recordSample(i, nodes);

    // 3. The white noise at the group rate and the metallic source, at each group
    // sample, kept for the rows.
    double noiseValues[2];
    board.groupRateNoise(noiseValues);
    for (int k = 0; k < g; ++k)
    {
        board.tickMetal(noiseValues[k]);
        lines.recordGroupStep(i * g + k, nodes);
    }

    // 4. Captures: the group-rate stage's probes as its last step left them, the
    // instrument bits and the shared stage's probes.
    if (capture.armed())
    {
        capture.keepStage(ScopeProbe::GroupRate, -1, i, nodes);
        capture.keepBits(i, running, pulse.bits());
        capture.keepStage(ScopeProbe::Shared, -1, i, nodes);
    }
    stagePipeline.finishStage(StretchPipeline::sharedStage, i + 1);
}

void StretchSchedule::fillSkippedRow(int row, int record) noexcept
{
    const std::size_t length = static_cast<std::size_t>(blockLength);
    const double* table = board.nodes().values();
    std::fill_n(rowAwake[static_cast<std::size_t>(row)].begin(), length, std::uint8_t{0});
    mixer.holdRecordBuses(record, table, blockLength);
    rowRan[static_cast<std::size_t>(row)] = false;
    stagePipeline.finishStage(row, blockLength);
    if (capture.probesRow(row))
        capture.holdRow(row, blockLength, table);
}

bool StretchSchedule::beginRow(int row) noexcept
{
    const int record = board.rowRecord(row);
    const Voice& voice = board.voice(record);
    if (voice.isSilenced() || !(voice.isAwake() || pulse.strikes(CircuitSet::bitsOfRecord(record))))
    {
        fillSkippedRow(row, record);
        return false;
    }
    rowRan[static_cast<std::size_t>(row)] = true;
    std::vector<double>& copy = rowNodes[static_cast<std::size_t>(row)];
    std::copy(blockStartNodes.begin(), blockStartNodes.end(), copy.begin());
    return true;
}

void StretchSchedule::renderRowSamples(int row, int from, int to) noexcept
{
    const int record = board.rowRecord(row);
    const Voice& voice = board.voice(record);
    const int bus = CircuitSet::busOfRecord(record);
    const std::uint16_t mask = CircuitSet::bitsOfRecord(record);
    double* table = rowNodes[static_cast<std::size_t>(row)].data();
    const bool probed = capture.probesRow(row);

    const bool groupVoice = CircuitSet::groupRateRecord(record);
    const int g = board.groupFactor();
    const int q = board.quietSampleCount();
    const LineReads& reads = lines.recordReads(record);
    const int jack = mixer.jackSlot(bus);
    const int closedJack = mixer.jackSlot(Bus::ch);
    double* out = mixer.busOutput(bus);
    double* closedOut = mixer.busOutput(Bus::ch);
    std::vector<std::uint8_t>& awakeFlags = rowAwake[static_cast<std::size_t>(row)];

    int sharedReady = 0;
    for (int i = from; i < to; ++i)
    {
        if (sharedReady <= i)
        {
            sharedReady = stagePipeline.awaitStage(StretchPipeline::sharedStage, i);
        }
        // A struck voice first catches up with the lines of the samples before.
        const bool struck = (pulse.struckBitsAt(i) & mask) != 0;
        if (struck)
            board.catchUpVoice(record, table, i, recorder, lines);

        reads.readSample(lines.sampleRow(i), table);

        if (struck)
            board.strikeVoice(record, pulse);

        if (!groupVoice)
        {
            board.tickVoice(record, table, q);
            awakeFlags[static_cast<std::size_t>(i)] = voice.isAwake() ? 1 : 0;
            out[static_cast<std::size_t>(i)] = table[jack];
        }
        else
        {
            awakeFlags[static_cast<std::size_t>(i)] = voice.isAwake() ? 1 : 0;
            for (int k = 0; k < g; ++k)
            {
                const int position = i * g + k;
                reads.readGroupStep(lines.groupRow(position), table);
                board.tickVoice(record, table, g * q);
                out[static_cast<std::size_t>(position)] = table[jack];
                if (record == Record::hats)
                    closedOut[static_cast<std::size_t>(position)] = table[closedJack];
            }
        }
        mixer.finishRecordBuses(record, i);
        if (probed)
            capture.keepStage(ScopeProbe::Row, row, i, table);
        if (voice.isAwake())
            markActive(row, i);
        stagePipeline.finishStage(row, i + 1);
    }
}

bool StretchSchedule::mixerMayRender(int hostSample, int hostSamples, int oversampling, bool wait) noexcept
{
    if (hostSample >= hostSamples)
    {
        stagePipeline.setMixerNext(hostSamples);
        return false;
    }
    const int first = hostSample * oversampling;
    const int needed = first + oversampling;
    if (!stagePipeline.upstreamReached(needed, std::max(needed, std::min(first + mixerLead, blockLength)), wait))
    {
        stagePipeline.setMixerNext(hostSample);
        return false;
    }
    return true;
}

void StretchSchedule::mixSample(int sample, float* destination) noexcept
{
    bool wake = pulse.eventsAt(sample).event;
    wake = wake || anyRowAwake(sample);
    if (wake)
        board.wakeMixer();

    const int g = board.groupFactor();
    double* table = mixer.table();
    mixer.readSharedLines(lines.sampleRow(sample));
    for (int k = 0; k < g; ++k)
    {
        const int position = sample * g + k;
        mixer.readSharedGroupLines(lines.groupRow(position));
        mixer.feedStretchInputs(position);
        board.tickMixer(table, k, destination);
    }
    if (capture.armed())
        capture.keepStage(ScopeProbe::Mixer, -1, sample, table);
    mixer.takeStretchLevels(sample);

    if (board.shared(CircuitSet::MixCircuit).isAwake())
        markActive(StretchPipeline::mixerStage, sample);
}

} // namespace vo808
