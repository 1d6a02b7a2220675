// The power-up and the rest states of the board: every line at rest, the operating
// points of the shared circuits and the voices, the metallic voices warmed up, the
// resamplers and decimators primed.

#include "engine/voices/VoiceEngine.h"

#include "engine/voices/BoardLines.h"
#include "engine/voices/ProgramName.h"

#include <algorithm>
#include <cstdio>
#include <exception>

namespace vo808 {

void VoiceEngine::reset() noexcept
{
    if (!built)
        return;
    board->restLines(false);
    pulse.powerOn(1.5);
    restActivity();
    board->resetCircuits();
}

void VoiceEngine::settle() noexcept
{
    if (!built)
        return;
    try
    {
        settleOrThrow();
    }
    catch (...)
    {
        std::fprintf(stderr, "%s: the voices could not be brought to rest; the engine stays silent\n", programName());
        built = false;
    }
}

void VoiceEngine::settleOrThrow()
{
    restAllLines();
    settleCablesAndOscillators();

    // Operating points of the shared circuits, then of every voice.
    solveSharedDc(CircuitSet::AccentCircuit);
    solveSharedDc(CircuitSet::MtrigCircuit);
    solveSharedDc(CircuitSet::NoiseCircuit);
    solveSharedDc(CircuitSet::MetalCircuit);
    board->keepMetalRest();
    solveVoicesDc();

    warmUpMetal();
    primeResamplers();

    // The mixer at its operating point; the output decimators from silence.
    solveSharedDc(CircuitSet::MixCircuit);
    mainDecimator.reset();
    for (Decimator& decimator : voiceDecimators)
        decimator.reset();
}

// Every line at rest, the rail on, no pulse; the sample count starts again.
void VoiceEngine::restAllLines()
{
    board->restLines(true);
    restartCount();
    pulse.rest();
}

// The cables as plugged; the oscillators at the start of their low half.
void VoiceEngine::settleCablesAndOscillators()
{
    for (int bus = 0; bus < CircuitSet::busCount; ++bus)
        setPlug(bus, jackPlugs[static_cast<std::size_t>(bus)]);
    board->restartOscillators();
}

// A shared circuit's operating point; its text is blamed when it cannot be found.
void VoiceEngine::solveSharedDc(CircuitSet::SharedCircuit which)
{
    try
    {
        board->settleShared(which);
    }
    catch (const std::exception& error)
    {
        throw BuildFailure{sharedFiles[which], error.what()};
    }
}

// Every voice's operating point; a voice's text is blamed when it cannot be found.
void VoiceEngine::solveVoicesDc()
{
    for (int record = 0; record < CircuitSet::voiceCount; ++record)
    {
        try
        {
            board->settleVoice(record);
        }
        catch (const std::exception& error)
        {
            throw BuildFailure{voiceFiles[static_cast<std::size_t>(record)], error.what()};
        }
    }
}

// Warm-up: the metallic voices run until they sleep (at most 2 s).
void VoiceEngine::warmUpMetal()
{
    const int warmUp = static_cast<int>(2 * internalHz);
    for (int sample = 0; sample < warmUp; ++sample)
    {
        board->renderGroupRateStage(mixer, recorder, false, nullptr);
        if (!board->voice(Record::cb).isAwake() && !board->voice(Record::cy).isAwake()
            && !board->voice(Record::hats).isAwake())
            break;
    }
}

// Resamplers, delay lines and level decimators primed with the resting values.
void VoiceEngine::primeResamplers()
{
    board->primeMixer(mixer);
    board->primeNoiseUpsampler();
}

} // namespace vo808
