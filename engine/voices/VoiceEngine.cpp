// Rendering: the render calls, cut into stretches that fit the block buffers, each
// rendered on the block path (BlockRendering.cpp) or sample by sample; the quiet
// spells in which only the noise runs; the trigger pulse and the quiet test.

#include "engine/voices/VoiceEngine.h"

#include "engine/voices/BlockTrace.h"
#include "engine/voices/BoardLines.h"

#include <algorithm>
#include <cmath>

namespace vo808 {

namespace {

constexpr int minimumBlockSamples = 16;

} // namespace

void VoiceEngine::silenceOutputs(float* main, int n, float* const* voiceOutputs) noexcept
{
    std::fill_n(main, n, 0.0f);
    if (voiceOutputs != nullptr)
        for (int bus = 0; bus < CircuitSet::busCount; ++bus)
            if (voiceOutputs[bus] != nullptr)
                std::fill_n(voiceOutputs[bus], n, 0.0f);
}

void VoiceEngine::processBlock(float* main, int n, float* const* voiceOutputs) noexcept
{
    if (n <= 0)
        return;
    if (!built)
    {
        silenceOutputs(main, n, voiceOutputs);
        return;
    }
    CircuitSet& board = *circuits;
    // A call longer than the buffers hold is rendered in stretches that fit.
    const int stretch = std::max(1, board.blockCapacity / factor);
    board.captureOffset = 0;
    for (int done = 0; done < n;)
    {
        const int length = std::min(stretch, n - done);
        float* outputs[CircuitSet::busCount] = {};
        if (voiceOutputs != nullptr)
            for (int bus = 0; bus < CircuitSet::busCount; ++bus)
                outputs[bus] = voiceOutputs[bus] != nullptr ? voiceOutputs[bus] + done : nullptr;
        renderStretch(main + done, length, voiceOutputs != nullptr ? outputs : nullptr, false);
        board.captureOffset += length * factor;
        done += length;
    }
    board.captureOffset = 0;
}

void VoiceEngine::processSerial(float* main, int n, float* const* voiceOutputs) noexcept
{
    if (n <= 0)
        return;
    if (!built)
    {
        silenceOutputs(main, n, voiceOutputs);
        return;
    }
    circuits->captureOffset = 0;
    renderStretch(main, n, voiceOutputs, true);
}

void VoiceEngine::renderStretch(float* main, int n, float* const* voiceOutputs, bool serial) noexcept
{
    CircuitSet& board = *circuits;
    const int length = n * factor;

    // A quiet spell: once it has lasted idleDelay samples, only the noise circuit
    // runs (every filter downstream of a sleeping voice then holds one value, and
    // whatever else moves is either asleep or brought up to date when the board
    // wakes). The first stretch that finds the board woken (between calls: a
    // trigger, a control, the power) after such a spell brings the metallic source
    // up to date. Both depend only on the samples at which the spell began and
    // ended, so the render does not depend on how it was cut into calls.
    if (board.quietSince != CircuitSet::noQuietSpell && idleRendering)
    {
        const bool long_ = board.sampleBase >= board.quietSince + CircuitSet::idleDelay;
        if (!isQuiet())
        {
            if (long_)
            {
                KESTRUM_TRACE(blocktrace::CatchUpBegin);
                catchUpMetal();
                if (board.idleFrom != CircuitSet::noQuietSpell)
                    board.replayIdleNoise(board.sampleBase);
                KESTRUM_TRACE(blocktrace::CatchUpEnd);
            }
            board.quietSince = CircuitSet::noQuietSpell;
            board.idleFrom = CircuitSet::noQuietSpell;
        }
        else if (long_ && !board.capture)
        {
            renderIdle(main, n, voiceOutputs);
            board.sampleBase += static_cast<std::uint64_t>(length);
            return;
        }
    }

    if (!serial && length >= minimumBlockSamples && board.interleaved)
        renderBlock(main, n, voiceOutputs);
    else
    {
        KESTRUM_TRACE(blocktrace::SerialBegin, length);
        renderSerial(main, n, voiceOutputs);
        KESTRUM_TRACE(blocktrace::SerialEnd);
    }

    board.sampleBase += static_cast<std::uint64_t>(length);
    if (board.quietSince == CircuitSet::noQuietSpell && isQuiet())
    {
        board.quietSince = 0;
        for (const CircuitSet::StageProgress& stage : board.stageDone)
            board.quietSince = std::max(board.quietSince, stage.activeUntil);
    }
}

void VoiceEngine::renderIdle(float* main, int n, float* const* voiceOutputs) noexcept
{
    CircuitSet& board = *circuits;
    double* nodes = board.nodes.data();
    const int g = board.group;
    bool decimatorsHold = decimatorsHolding(voiceOutputs);
    // The noise is kept as snapshots for a voice that wakes next (see
    // CircuitSet::NoiseSnapshot), the first at the spell's first idle sample.
    if (board.idleFrom == CircuitSet::noQuietSpell)
    {
        board.idleFrom = board.sampleBase;
        board.nextNoiseSnapshot = board.sampleBase;
        for (CircuitSet::NoiseSnapshot& snapshot : board.noiseSnapshots)
            snapshot.taken = false;
    }
    std::uint64_t position = board.sampleBase;
    for (int j = 0; j < n; ++j)
    {
        for (int m = 0; m < factor; ++m, ++position)
        {
            if (position == board.nextNoiseSnapshot)
                board.takeNoiseSnapshot();
            nodes[board.noiseSlot] = board.gauss.draw() * board.noiseAmplitude;
            board.tickShared(CircuitSet::NoiseCircuit, nodes, board.quietSamples);
            if (g == 2)
                board.noiseUpsampler.push(nodes[board.wnSlot]);
        }
        // The mixer sleeps and every level holds: the buffers keep the values of the
        // last sample rendered in full, and once every decimator holds its output
        // for them, the outputs are those held values.
        if (!decimatorsHold)
        {
            emitHostSample(main, j, voiceOutputs);
            decimatorsHold = decimatorsHolding(voiceOutputs);
            continue;
        }
        main[j] = mainDecimator.stageCount() > 0 ? mainDecimator.heldOutput() : mainBuffer[0];
        if (voiceOutputs != nullptr)
            for (int bus = 0; bus < CircuitSet::busCount; ++bus)
                if (voiceOutputs[bus] != nullptr)
                    voiceOutputs[bus][j] = factor == 1 ? voiceBuffer[static_cast<std::size_t>(bus * factor)]
                                                       : voiceDecimators[static_cast<std::size_t>(bus)].heldOutput();
    }
    for (MetalOscillator& oscillator : board.oscillators)
        oscillator.advance(static_cast<std::uint64_t>(n) * static_cast<std::uint64_t>(factor)
                           * static_cast<std::uint64_t>(g));
}

bool VoiceEngine::decimatorsHolding(float* const* voiceOutputs) const noexcept
{
    if (mainDecimator.stageCount() > 0 && !mainDecimator.holds(mainBuffer.data()))
        return false;
    if (voiceOutputs != nullptr && factor > 1)
        for (int bus = 0; bus < CircuitSet::busCount; ++bus)
            if (voiceOutputs[bus] != nullptr
                && !voiceDecimators[static_cast<std::size_t>(bus)].holds(voiceBuffer.data() + bus * factor))
                return false;
    return true;
}

void VoiceEngine::catchUpMetal() noexcept
{
    // The metallic source forgets its past within a few milliseconds (its slowest
    // band-pass decays by 1e-12 over metalReplaySteps group-rate steps): from its
    // state at rest it is stepped through the oscillators' last steps, which gives
    // its present state to that precision.
    CircuitSet& board = *circuits;
    if (board.sharedSilenced[CircuitSet::MetalCircuit])
        return;
    double* nodes = board.nodes.data();
    const int g = board.group;
    board.metal.restoreState(board.metalRest);
    std::array<MetalOscillator, 6> replay = board.oscillators;
    for (MetalOscillator& oscillator : replay)
    {
        const double back = oscillator.phase - CircuitSet::metalReplaySteps * oscillator.increment;
        oscillator.restart(back - std::floor(back));
    }
    for (int step = 0; step < CircuitSet::metalReplaySteps; ++step)
    {
        for (int o = 0; o < 6; ++o)
            nodes[board.oscillatorSlots[static_cast<std::size_t>(o)]] = replay[static_cast<std::size_t>(o)].next();
        board.tickShared(CircuitSet::MetalCircuit, nodes, g * board.quietSamples);
        if (step >= CircuitSet::metalReplaySteps - board.recentCount)
            board.recordRecentGroup(nodes);
    }
}

void VoiceEngine::emitHostSample(float* main, int j, float* const* voiceOutputs) noexcept
{
    main[j] = mainDecimator.stageCount() > 0 ? mainDecimator.process(mainBuffer.data()) : mainBuffer[0];
    if (voiceOutputs == nullptr)
        return;
    for (int bus = 0; bus < CircuitSet::busCount; ++bus)
    {
        if (voiceOutputs[bus] == nullptr)
            continue;
        const float* values = voiceBuffer.data() + bus * factor;
        voiceOutputs[bus][j] = factor == 1 ? values[0] : voiceDecimators[static_cast<std::size_t>(bus)].process(values);
    }
}

void VoiceEngine::renderSerial(float* main, int n, float* const* voiceOutputs) noexcept
{
    CircuitSet& board = *circuits;
    double* nodes = board.nodes.data();
    const double step = 1.0 / internalRate;
    const int g = board.group;
    const int q = board.quietSamples;
    const std::uint16_t wakeBits = static_cast<std::uint16_t>(board.addedBits & board.bits);
    board.addedBits = 0;

    for (int j = 0; j < n; ++j)
    {
        for (int m = 0; m < factor; ++m)
        {
            const int i = j * factor + m;

            // The timers; a struck voice first catches up with the lines of the
            // samples before, as on the block path, before this sample's lines are
            // written. Here every event wakes the mixer too.
            const CircuitSet::SampleEvents events = board.advanceTimers(step, i == 0 && wakeBits != 0);
            const bool running = (events.lines & pulseRunning) != 0;
            std::uint16_t struck = (events.edge & pulseEdge) != 0 ? board.bits & instrumentBits : 0;
            if ((events.edge & addedBitsWake) != 0)
                struck |= wakeBits;
            if (struck != 0)
                for (int record = 0; record < CircuitSet::voiceCount; ++record)
                    if ((struck & CircuitSet::bitsOfRecord(record)) != 0 && board.catchesUpOnTrigger(record))
                        board.catchUpRecord(record, nodes, 0);

            board.driveSharedLines(nodes, events.lines, events.edge);
            board.recordRecentShared(nodes);
            if (events.event)
                wakeCircuit(board.mix);
            for (int bit = 0; bit < VoiceRouting::capacity; ++bit)
                if ((struck & (1u << bit)) != 0)
                    board.wakeRecord(recordOfBit(bit, panel.ma));

            bool anyAwake = false;
            for (const int record : internalRateRecords)
            {
                Voice& voice = board.voices[static_cast<std::size_t>(record)];
                voice.processTimed(nodes, q);
                anyAwake = anyAwake || voice.awake;
            }
            for (const int record : groupRateRecords)
                anyAwake = anyAwake || board.voices[static_cast<std::size_t>(board.playedRecord(record))].awake;
            if (anyAwake)
                wakeCircuit(board.mix);

            board.processSample(nodes, true, mainBuffer.data() + m * g);
            if (running || board.powerTimer > 0 || !quietNow())
                board.stageDone[CircuitSet::sharedStageIndex].activeUntil =
                    board.sampleBase + static_cast<std::uint64_t>(i) + 1;

            if (voiceOutputs != nullptr)
                for (int bus = 0; bus < CircuitSet::busCount; ++bus)
                    voiceBuffer[static_cast<std::size_t>(bus * factor + m)] =
                        static_cast<float>(board.levels[static_cast<std::size_t>(bus)] / 10.0);
            if (board.capture)
            {
                const std::size_t position = static_cast<std::size_t>(board.captureOffset + i);
                if (position < board.bitsCapture.size())
                    board.bitsCapture[position] = static_cast<std::int16_t>(running ? (board.bits & 0xFFF) : 0);
                for (int channel = 0; channel < 2; ++channel)
                {
                    const ScopeProbe& probe = board.probes[static_cast<std::size_t>(channel)];
                    std::vector<float>& buffer = board.scope[static_cast<std::size_t>(channel)];
                    if (probe.kind != 0 && position < buffer.size())
                        buffer[position] = static_cast<float>(probeValue(probe, nodes));
                }
            }
        }
        emitHostSample(main, j, voiceOutputs);
    }
}

void VoiceEngine::stepPulse(bool high, std::uint16_t instrumentBitsWord) noexcept
{
    CircuitSet& board = *circuits;
    // Instruments that join a pulse already running would otherwise wait, asleep,
    // for its end, and miss their own onset; they are woken at the next sample.
    if (board.pulseTimer > 0)
        board.addedBits |= static_cast<std::uint16_t>(instrumentBitsWord & ~board.bits & instrumentBits);
    if (high && !board.pulse)
        board.pulseTimer = 0.001 * calibration.pulseMs;
    board.pulse = high;
    board.bits = instrumentBitsWord;
}

bool VoiceEngine::pulseCallMatters(bool high, std::uint16_t instrumentBitsWord) const noexcept
{
    return high || instrumentBitsWord != circuits->bits;
}

std::uint16_t VoiceEngine::pulseBits() const noexcept
{
    return circuits->bits;
}

bool VoiceEngine::isQuiet() const noexcept
{
    if (!built)
        return true;
    return quietNow();
}

bool VoiceEngine::quietNow() const noexcept
{
    const CircuitSet& board = *circuits;
    const auto awake = [&](CircuitSet::SharedCircuit which, const circuit::LinkedCircuit& circuit) {
        return circuit.awake && !board.sharedSilenced[which];
    };
    if (awake(CircuitSet::AccentCircuit, board.accent) || awake(CircuitSet::MtrigCircuit, board.mtrig)
        || awake(CircuitSet::MixCircuit, board.mix))
        return false;
    if (board.pulseTimer > 0 || board.powerTimer > 0)
        return false;
    for (int row = 0; row < CircuitSet::rowCount; ++row)
        if (board.voices[static_cast<std::size_t>(board.rowRecord(row))].awake)
            return false;
    return true;
}

} // namespace vo808
