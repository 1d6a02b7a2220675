// Rendering: the render calls, cut into stretches that fit the block buffers, each
// rendered on the block path (BlockRendering.cpp) or sample by sample
// (SerialRendering.cpp); the quiet spells, in which only the noise runs, and the
// quiet test.

#include "engine/voices/VoiceEngine.h"

#include "engine/voices/BlockTrace.h"
#include "engine/voices/BoardLines.h"

#include <algorithm>
#include <limits>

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

void VoiceEngine::render(float* main, int n, float* const* voiceOutputs, RenderPath path) noexcept
{
    if (n <= 0)
        return;
    if (!built)
    {
        silenceOutputs(main, n, voiceOutputs);
        return;
    }
    // A call longer than the buffers hold is rendered in stretches that fit; sample
    // by sample, in one.
    const int longest = path == RenderPath::SampleBySample ? n : longestStretch();
    capture.rewind();
    for (int done = 0; done < n;)
    {
        const int hostSamples = std::min(longest, n - done);
        const int length = hostSamples * oversampling;
        float* const stretchMain = main + done;
        float* outputs[CircuitSet::busCount] = {};
        if (voiceOutputs != nullptr)
            for (int bus = 0; bus < CircuitSet::busCount; ++bus)
                outputs[bus] = voiceOutputs[bus] != nullptr ? voiceOutputs[bus] + done : nullptr;
        float* const* const stretchOutputs = voiceOutputs != nullptr ? outputs : nullptr;

        // A quiet spell: once it has lasted idleDelay samples, only the noise circuit
        // runs (every filter downstream of a sleeping voice then holds one value, and
        // whatever else moves is either asleep or brought up to date when the board
        // wakes). The first stretch that finds the board woken (between calls: a
        // trigger, a control, the power) after such a spell brings the metallic source
        // up to date. Both depend only on the samples at which the spell began and
        // ended, so the render does not depend on how it was cut into calls.
        bool idle = false;
        if (spell.quiet() && rendersIdle)
        {
            if (!isQuiet())
                endQuietSpell();
            else
                idle = spell.idle() && !capture.armed();
        }

        if (idle)
            renderIdle(stretchMain, hostSamples, stretchOutputs);
        else if (path == RenderPath::Chosen && length >= minimumBlockSamples && schedule.rendersByRows())
            renderBlock(stretchMain, hostSamples, stretchOutputs);
        else
        {
            KESTRUM_TRACE(blocktrace::SerialBegin, length);
            renderSerial(stretchMain, hostSamples, stretchOutputs);
            KESTRUM_TRACE(blocktrace::SerialEnd);
        }

        moveOn(length);
        capture.moveOn(length);
        done += hostSamples;
    }
    capture.rewind();
}

void VoiceEngine::moveOn(int length) noexcept
{
    spell.moveOn(length);
    if (!spell.quiet() && isQuiet())
        spell.begin(schedule.lastActive());
}

void VoiceEngine::endQuietSpell() noexcept
{
    if (spell.idle())
    {
        KESTRUM_TRACE(blocktrace::CatchUpBegin);
        board->catchUpIdleSpell(recorder, spell.position());
        KESTRUM_TRACE(blocktrace::CatchUpEnd);
    }
    spell.end();
    recorder.endIdleSpell();
}

void VoiceEngine::restActivity() noexcept
{
    spell.end();
    recorder.endIdleSpell();
    schedule.restActivity();
}

void VoiceEngine::restartCount() noexcept
{
    spell.restart();
    restActivity();
}

int VoiceEngine::longestStretch() const noexcept
{
    return built ? std::max(1, schedule.stretchCapacity() / oversampling) : std::numeric_limits<int>::max();
}

void VoiceEngine::renderIdle(float* main, int n, float* const* voiceOutputs) noexcept
{
    // The metallic source's group-rate steps in the block, skipped at its end.
    const std::uint64_t metalSteps = static_cast<std::uint64_t>(n) * static_cast<std::uint64_t>(oversampling)
                                     * static_cast<std::uint64_t>(board->groupFactor());
    bool decimatorsHold = decimatorsHolding(voiceOutputs);
    // The noise is kept as snapshots for a voice that wakes next (see
    // LineRecorder), the first at the spell's first idle sample.
    recorder.beginIdleSpell(spell.position());
    std::uint64_t position = spell.position();
    for (int j = 0; j < n; ++j)
    {
        for (int m = 0; m < oversampling; ++m, ++position)
            board->idleNoiseSample(position, recorder);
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
                    voiceOutputs[bus][j] = oversampling == 1
                                               ? voiceBuffer[static_cast<std::size_t>(bus * oversampling)]
                                               : voiceDecimators[static_cast<std::size_t>(bus)].heldOutput();
    }
    board->skipOscillators(metalSteps);
}

bool VoiceEngine::decimatorsHolding(float* const* voiceOutputs) const noexcept
{
    if (mainDecimator.stageCount() > 0 && !mainDecimator.holds(mainBuffer.data()))
        return false;
    if (voiceOutputs != nullptr && oversampling > 1)
        for (int bus = 0; bus < CircuitSet::busCount; ++bus)
            if (voiceOutputs[bus] != nullptr
                && !voiceDecimators[static_cast<std::size_t>(bus)].holds(voiceBuffer.data() + bus * oversampling))
                return false;
    return true;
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
        const float* values = voiceBuffer.data() + bus * oversampling;
        voiceOutputs[bus][j] =
            oversampling == 1 ? values[0] : voiceDecimators[static_cast<std::size_t>(bus)].process(values);
    }
}

bool VoiceEngine::isQuiet() const noexcept
{
    if (!built)
        return true;
    return quietNow();
}

bool VoiceEngine::quietNow() const noexcept
{
    if (board->sharedAwake(CircuitSet::AccentCircuit) || board->sharedAwake(CircuitSet::MtrigCircuit)
        || board->sharedAwake(CircuitSet::MixCircuit))
        return false;
    if (pulse.timersRun())
        return false;
    for (int row = 0; row < CircuitSet::rowCount; ++row)
        if (board->voice(board->rowRecord(row)).isAwake())
            return false;
    return true;
}

} // namespace vo808
