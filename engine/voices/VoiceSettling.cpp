// The power-up and the rest states of the board: every line at rest, the operating
// points of the shared circuits and the voices, the metallic voices warmed up, the
// resamplers and decimators primed.

#include "engine/voices/VoiceEngine.h"

#include "engine/voices/BoardLines.h"

#include <algorithm>
#include <cstdio>
#include <exception>

namespace vo808 {

void VoiceEngine::reset() noexcept
{
    CircuitSet& board = *circuits;
    if (!built)
        return;
    std::fill(board.nodes.begin(), board.nodes.end(), 0.0);
    board.powerTimer = 1.5;
    board.nodes[static_cast<std::size_t>(board.railSlot)] = 0.0;
    board.pulseTimer = 0;
    board.pulseWasRunning = false;
    board.addedBits = 0;
    board.nodes[static_cast<std::size_t>(board.monoSlot)] = monoHighVolts;
    board.quietSince = CircuitSet::noQuietSpell;
    board.idleFrom = CircuitSet::noQuietSpell;
    for (CircuitSet::StageProgress& stage : board.stageDone)
        stage.activeUntil = board.sampleBase;
    for (int which = 0; which < CircuitSet::SharedCircuitCount; ++which)
        board.shared(static_cast<CircuitSet::SharedCircuit>(which)).reset();
    for (Voice& voice : board.voices)
    {
        for (circuit::LinkedCircuit& part : voice.parts)
            part.reset();
        voice.wake();
    }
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
        std::fputs("kestrum: the voices could not be brought to rest; the engine stays silent\n", stderr);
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
    circuits->metalRest = circuits->metal.saveState();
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
    CircuitSet& board = *circuits;
    double* nodes = board.nodes.data();
    std::fill(board.nodes.begin(), board.nodes.end(), 0.0);
    board.sampleBase = 0;
    for (CircuitSet::StageProgress& stage : board.stageDone)
        stage.activeUntil = 0;
    board.quietSince = CircuitSet::noQuietSpell;
    board.idleFrom = CircuitSet::noQuietSpell;
    nodes[board.monoSlot] = monoHighVolts;
    nodes[board.railSlot] = railVolts;
    board.bits = 0;
    board.pulseWasRunning = false;
    board.pulse = false;
    board.pulseTimer = 0;
    board.powerTimer = 0;
    board.addedBits = 0;
}

// The cables as plugged; the oscillators at the start of their low half.
void VoiceEngine::settleCablesAndOscillators()
{
    CircuitSet& board = *circuits;
    for (int bus = 0; bus < CircuitSet::busCount; ++bus)
        setPlug(bus, plugs[static_cast<std::size_t>(bus)]);
    for (int o = 0; o < 6; ++o)
    {
        MetalOscillator& oscillator = board.oscillators[static_cast<std::size_t>(o)];
        oscillator.restart(oscillator.duty);
        board.nodes[static_cast<std::size_t>(board.oscillatorSlots[static_cast<std::size_t>(o)])] = 0.0;
    }
}

// A shared circuit's operating point; its text is blamed when it cannot be found.
void VoiceEngine::solveSharedDc(CircuitSet::SharedCircuit which)
{
    CircuitSet& board = *circuits;
    double* nodes = board.nodes.data();
    circuit::LinkedCircuit& circuit = board.shared(which);
    try
    {
        circuit.readInputs(nodes);
        circuit.solveDc();
    }
    catch (const std::exception& error)
    {
        throw BuildFailure{sharedFiles[which], error.what()};
    }
    circuit.writeOutputs(nodes);
    wakeCircuit(circuit);
}

// Every voice's operating point; a voice's text is blamed when it cannot be found.
void VoiceEngine::solveVoicesDc()
{
    CircuitSet& board = *circuits;
    for (int record = 0; record < CircuitSet::voiceCount; ++record)
    {
        Voice& voice = board.voices[static_cast<std::size_t>(record)];
        try
        {
            voice.settleDc(board.nodes.data());
        }
        catch (const std::exception& error)
        {
            throw BuildFailure{voiceFiles[static_cast<std::size_t>(record)], error.what()};
        }
        voice.awake = !voice.silenced;
        voice.quietCount = 0;
    }
}

// Warm-up: the metallic voices run until they sleep (at most 2 s).
void VoiceEngine::warmUpMetal()
{
    CircuitSet& board = *circuits;
    const int warmUp = static_cast<int>(2 * internalRate);
    for (int sample = 0; sample < warmUp; ++sample)
    {
        board.processSample(board.nodes.data(), false, nullptr);
        if (!board.voices[Record::cb].awake && !board.voices[Record::cy].awake && !board.voices[Record::hats].awake)
            break;
    }
}

// Resamplers, delay lines and level decimators primed with the resting values.
void VoiceEngine::primeResamplers()
{
    CircuitSet& board = *circuits;
    double* nodes = board.nodes.data();
    for (int bus = 0; bus < CircuitSet::busCount; ++bus)
    {
        const double value = nodes[board.jackSlots[static_cast<std::size_t>(bus)]];
        nodes[board.mixinSlots[static_cast<std::size_t>(bus)]] = value;
        board.levels[static_cast<std::size_t>(bus)] = value;
        SymmetricFir& upsampler = board.voiceUpsamplers[static_cast<std::size_t>(bus)];
        upsampler.reset();
        double discard[2];
        for (int k = 0; k < 32; ++k)
            upsampler.process(value, discard);
        std::fill(board.delayLines[static_cast<std::size_t>(bus)].begin(),
                  board.delayLines[static_cast<std::size_t>(bus)].end(), value);
    }
    board.delayPos = 0;
    board.noiseUpsampler.reset();
    for (int k = 0; k < 32; ++k)
    {
        double discard[2];
        board.noiseUpsampler.process(nodes[board.wnSlot], discard);
    }
    for (int d = 0; d < groupDecimatorCount; ++d)
    {
        Decimator& decimator = board.groupDecimators[static_cast<std::size_t>(d)];
        decimator.reset();
        const float value = static_cast<float>(
            nodes[board.jackSlots[static_cast<std::size_t>(groupRateBuses[static_cast<std::size_t>(d)])]]);
        const float pair[2] = {value, value};
        for (int k = 0; k < 64; ++k)
            decimator.process(pair);
    }
}

} // namespace vo808
