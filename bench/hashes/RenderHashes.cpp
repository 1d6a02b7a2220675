// Prints a hash of every output of the voice engine and of the TR-808 processor
// for the dense and the realistic pattern: the main output and each of the eleven
// voice buses, at several host rates, on the calling thread and on the worker
// pool, plain and with every panel control applied. Two revisions that print the
// same lines render bit-identically; `diff` of the two outputs names what moved.
//
// Usage: render_hashes [--quick]   (--quick: 48 kHz only)

#include "bench/engine/voices/PatternRender.h"
#include "engine/voices/ProgramName.h"
#include "engine/voices/VoiceEngine.h"
#include "engine/voices/WorkerPool.h"
#include "machine/VO808Processor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace {

// FNV-1a over the bit patterns of the samples.
struct Hash
{
    // The 64-bit FNV offset basis; a hash that was never fed a sample prints as cbf29ce484222325.
    std::uint64_t value = 14695981039346656037ull;

    // The state carries over between calls, so a single stream gives the same value however it is
    // cut into blocks. Sample order matters.
    void add(const float* samples, int count)
    {
        for (int i = 0; i < count; ++i)
        {
            std::uint32_t bits = 0;
            // Hashing the bit pattern rather than the number keeps apart values that compare
            // equal, such as 0.0 and -0.0.
            std::memcpy(&bits, &samples[i], sizeof bits);
            for (int b = 0; b < 4; ++b)
            {
                // Shifting takes the low byte first on any host byte order: 1.0f is 0x3F800000 and
                // feeds 00, 00, 80, 3F.
                value ^= (bits >> (8 * b)) & 0xFFu;
                value *= 1099511628211ull;
            }
        }
    }
};

// Indexed by bus number, which is also the voice's bit in a pattern word and its index in the note
// table of processorRun.
constexpr const char* busNames[11] = {"bd", "sd", "lt", "mt", "ht", "rs", "cp", "cb", "cy", "oh", "ch"};

void print(const std::string& run, const Hash& main, const Hash (&buses)[11])
{
    std::printf("%s main %016llx\n", run.c_str(), static_cast<unsigned long long>(main.value));
    for (int bus = 0; bus < 11; ++bus)
        std::printf("%s %s %016llx\n", run.c_str(), busNames[bus], static_cast<unsigned long long>(buses[bus].value));
}

// Every knob off its initial position, the congas, claves and maracas switched in,
// cables in two jacks, the service trims set and both scope probes capturing.
void applyControls(vo808::VoiceEngine& engine)
{
    vo808::PanelSettings panel;
    double* const knobs[] = {&panel.accent,   &panel.bdLevel,  &panel.bdTone,   &panel.bdDecay,  &panel.sdLevel,
                             &panel.sdTone,   &panel.sdSnappy, &panel.ltLevel,  &panel.ltTuning, &panel.mtLevel,
                             &panel.mtTuning, &panel.htLevel,  &panel.htTuning, &panel.rsLevel,  &panel.cpLevel,
                             &panel.cbLevel,  &panel.cyLevel,  &panel.cyTone,   &panel.cyDecay,  &panel.ohLevel,
                             &panel.ohDecay,  &panel.chLevel,  &panel.volume};
    // The position in the list sets the value: accent gets 0.30, bdLevel 0.33, and so on to 0.96
    // for volume. No two knobs share a value, so swapped knobs can show up in the hashes.
    // Inserting or reordering entries shifts the later values and makes old output incomparable.
    for (std::size_t k = 0; k < std::size(knobs); ++k)
        *knobs[k] = 0.3 + 0.03 * static_cast<double>(k);
    panel.lc = panel.mc = panel.hc = panel.cl = panel.ma = true;
    engine.applyPanel(panel);
    engine.setPlug(3, true);
    engine.setPlug(10, true);
    engine.setServiceTrims(560, 820, 0.17, 0.42);
    engine.setScopeProbe(0, "bd.w");
    engine.setScopeProbe(1, "mix.sum");
}

// Renders sixteen steps straight through the engine, hashing the buffers as the render callback
// delivers them, then prints one line per output.
void engineRun(const char* patternName, std::span<const std::uint16_t> steps, double rate, int workers, bool controls)
{
    const auto engine = vo808::bench::makeEngine(rate);
    std::unique_ptr<vo808::WorkerPool> pool;
    if (workers > 0)
    {
        pool = std::make_unique<vo808::WorkerPool>(workers, nullptr, nullptr);
        // The engine gets a bare pointer; ownership stays here, so the pool has to live until
        // rendering is over.
        engine->setWorkerPool(pool.get());
    }
    Hash scope;
    if (controls)
        applyControls(*engine);
    // Truncated to whole samples: 6000 at 48 kHz, but 5512 rather than 5512.5 at 44.1 kHz.
    const int step = static_cast<int>(rate * 0.125);
    Hash main;
    Hash buses[11];
    vo808::bench::PatternBuffers buffers;
    vo808::bench::renderSteps(
        *engine, rate, 16 * step, step, steps, buffers, [](int) {},
        [&](const vo808::bench::PatternBuffers& out, int length) {
            main.add(out.main.data(), length);
            for (int bus = 0; bus < 11; ++bus)
                buses[bus].add(out.buses[static_cast<std::size_t>(bus)].data(), length);
            // The capture is read as factor() values per host sample. Both channels feed one hash,
            // alternating per callback, so this value also depends on the stretch lengths. A null
            // channel adds nothing.
            if (controls)
                for (int channel = 0; channel < 2; ++channel)
                    if (const float* samples = engine->scopeSamples(channel))
                        scope.add(samples, length * engine->factor());
        });
    const std::string run = std::string("engine ") + patternName + " " + std::to_string(static_cast<int>(rate)) + " w"
                            + std::to_string(workers) + (controls ? " controls" : "");
    print(run, main, buses);
    if (controls)
        std::printf("%s scope %016llx\n", run.c_str(), static_cast<unsigned long long>(scope.value));
}

// The processor in voice mode, played through MIDI notes on channel 10, every bus
// enabled and every MULTI OUT jack holding a cable.
void processorRun(const char* patternName, std::span<const std::uint16_t> steps, double rate, int workers)
{
    static constexpr int notes[11] = {36, 38, 41, 45, 48, 37, 39, 56, 49, 46, 42};
    constexpr int block = 512;
    const std::string workerText = std::to_string(workers);
    // A global setting, so it is written before the processor is constructed. It stays set
    // afterwards, and each run overwrites it.
    vo808::machineSwitches.workers = workers;
    auto processor = std::make_unique<VO808Processor>(nullptr, karvo::Artwork{});
    // Buses come before the channel count is read, since that count sizes the buffer. On failure
    // the run goes on, and a bus without a channel prints the hash's starting value.
    if (!processor->enableAllBuses())
        std::fprintf(stderr, "render_hashes: the voice buses could not be enabled\n");
    for (int voice = 0; voice < VO808Processor::voiceCount; ++voice)
        processor->plugCable(voice, true);
    processor->prepareToPlay(rate, block);
    const int channels = processor->getTotalNumOutputChannels();
    juce::AudioBuffer<float> buffer(channels, block);

    // Kept fractional, unlike the step in engineRun: 5512.5 samples at 44.1 kHz.
    const double sixteenth = rate * 60.0 / 120.0 / 4.0;
    const long total = static_cast<long>(16 * sixteenth);
    Hash main;
    Hash buses[11];
    // Only whole blocks are rendered. At 48 kHz the total of 96000 takes 188 blocks, 96256
    // samples, so a seventeenth step starts at 96000 and wraps round the pattern.
    for (long sample = 0; sample < total; sample += block)
    {
        juce::MidiBuffer midi;
        // Starts at the first step not before this block and stops short of the next block's
        // start, so no step is played twice. At 48 kHz the block at 5632 finds step 1 at 6000,
        // offset 368.
        for (long step = static_cast<long>(std::ceil(static_cast<double>(sample) / sixteenth));
             static_cast<double>(step) * sixteenth < static_cast<double>(sample + block); ++step)
        {
            const int at = static_cast<int>(std::llround(static_cast<double>(step) * sixteenth) - sample);
            const std::uint16_t bits = steps[static_cast<std::size_t>(step) % steps.size()];
            // Bit 11 is the accent: it raises the velocity of the whole step and adds no note
            // itself.
            const int velocity = (bits & 0x800) != 0 ? 127 : 90;
            for (int bus = 0; bus < 11; ++bus)
                if ((bits & (1u << bus)) != 0)
                    midi.addEvent(juce::MidiMessage(0x99, notes[bus], velocity), std::clamp(at, 0, block - 1));
        }
        buffer.clear();
        processor->processBlock(buffer, midi);
        // Left and right are hashed a block at a time, not interleaved by sample, so changing the
        // block size changes the main hash.
        main.add(buffer.getReadPointer(0), block);
        if (channels > 1)
            main.add(buffer.getReadPointer(1), block);
        for (int bus = 0; bus < 11 && 2 + bus < channels; ++bus)
            buses[bus].add(buffer.getReadPointer(2 + bus), block);
    }
    print(std::string("processor ") + patternName + " " + std::to_string(static_cast<int>(rate)) + " w" + workerText,
          main, buses);
}

} // namespace

int main(int argc, char** argv)
{
    vo808::setProgramName("render_hashes");
    const char* const usage = "usage: render_hashes [--quick]   (--quick: 48 kHz only)\n";
    const std::string option = argc > 1 ? argv[1] : "";
    if (option == "--help" || option == "-h")
    {
        std::fputs(usage, stdout);
        return 0;
    }
    // A help option has already returned by now, even with further arguments after it. Anything
    // else unknown exits with 2 and leaves stdout empty.
    if (argc > 2 || (argc == 2 && option != "--quick"))
    {
        std::fputs(usage, stderr);
        return 2;
    }
    const bool quick = option == "--quick";
    // Has to outlive the processors made below. Coming after the argument checks, it is not
    // started for a usage message.
    const juce::ScopedJuceInitialiser_GUI juce;
    using vo808::bench::densePattern;
    using vo808::bench::realisticPattern;

    engineRun("dense", densePattern, 48000, 0, false);
    // Same render as the line before but with three workers, so the two sets of hashes show
    // whether threading alters the sound.
    engineRun("dense", densePattern, 48000, 3, false);
    engineRun("realistic", realisticPattern, 48000, 0, false);
    engineRun("dense", densePattern, 48000, 3, true);
    processorRun("dense", densePattern, 48000, 3);
    processorRun("realistic", realisticPattern, 48000, 0);
    if (quick)
        return 0;
    engineRun("dense", densePattern, 44100, 3, false);
    engineRun("realistic", realisticPattern, 44100, 3, false);
    engineRun("dense", densePattern, 96000, 3, false);
    engineRun("realistic", realisticPattern, 96000, 3, false);
    engineRun("realistic", realisticPattern, 44100, 3, true);
    processorRun("dense", densePattern, 44100, 3);
    processorRun("realistic", realisticPattern, 96000, 3);
    return 0;
}
