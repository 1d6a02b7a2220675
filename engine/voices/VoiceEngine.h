#pragma once

// The analogue sound of one TR-808 unit: every circuit of the main and voicing
// boards built from the netlists with the unit's calibration, triggered by the
// sequencer's step pulse and instrument bits, rendered at an oversampled internal
// rate (the metallic voices and the mixer at twice that while the rate allows) and
// decimated to the host rate.
//
// Threads: every operation runs on the thread that holds the owner's callback lock
// (the audio thread while playing, the building thread during a build). Rendering
// allocates nothing, takes no lock, reads no file or environment variable and
// never throws; a circuit that fails while rendering is silenced and reported once
// on standard error.

#include "engine/circuit/EngineSwitches.h"
#include "engine/voices/Calibration.h"
#include "engine/voices/CircuitSet.h"
#include "engine/voices/Decimator.h"
#include "engine/voices/PanelSettings.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vo808 {

class NetlistSource;
class WorkerPool;
struct StretchJob;

class VoiceEngine
{
public:
    using Overrides = std::map<std::string, double>;

    VoiceEngine();
    ~VoiceEngine();
    VoiceEngine(const VoiceEngine&) = delete;
    VoiceEngine& operator=(const VoiceEngine&) = delete;

    // Takes the unit's values (a full copy) and builds at the present host rate.
    void setCalibration(const Calibration& unit);

    // Builds every circuit of the unit for a host rate and brings the board to rest.
    // A replacement netlist (VO808_NETLISTS) that cannot be loaded or settled is
    // reported on standard error and its built-in text used instead. Never leaves a
    // half-built board behind: should even the built-in texts fail, the engine
    // stays silent (ready() false) until the next successful build.
    void build(double hostSampleRate);

    // The largest number of host samples one render call will ask for. The block
    // buffers are sized for it here, not on the audio thread, for between
    // smallestBlock and largestBlock internal samples whatever is asked; a longer
    // call is rendered in several stretches.
    void setMaximumBlockSize(int hostSamples);
    static constexpr int smallestBlock = 4096;
    static constexpr int largestBlock = 1 << 15;

    // Replacement texts from this source instead of the module-wide one (tools and
    // tests); null restores the module-wide source. Takes effect at the next build.
    void setNetlistSource(NetlistSource* source);

    bool ready() const { return built; }

    // --- Voice loading, binding and interleave analysis (used by the build) ---
    void loadVoice(Voice& voice, std::string_view text, const std::string& code, Overrides overrides);
    void loadVoice(Voice& voice, std::string_view text, const std::string& code, Overrides overrides,
                   std::string_view models);
    void bindVoice(Voice& voice, CircuitSet& board, const std::vector<std::string>& jackNames);
    bool analyseInterleave();

    // --- Rendering (audio thread) ---
    // Renders n host samples into main and, per bus, into voiceOutputs[bus] (eleven
    // pointers in bus order; a null pointer, or no array, skips buses).
    void processBlock(float* main, int n, float* const* voiceOutputs = nullptr) noexcept;
    // Renders as processBlock does, but always on the serial path (every sample of
    // every circuit in turn on the calling thread, the path processBlock itself takes
    // for short stretches and for boards whose voices cannot run as independent
    // rows), in one stretch however long; a long quiet spell still takes the idle
    // path. For comparing the two paths.
    void processSerial(float* main, int n, float* const* voiceOutputs = nullptr) noexcept;
    // Raises (high) or lowers the common trigger pulse and sets the instrument bits
    // (bus order, 0x800 the accent). Only between render calls.
    void stepPulse(bool high, std::uint16_t instrumentBits) noexcept;
    // Whether stepPulse(high, instrumentBits) would change more than the armed
    // state of the pulse now. A caller that sends the bits again before every
    // sample of a pulse may skip the calls for which this is false and render
    // those samples as one stretch, with the same sound: the armed state matters
    // only to a later raising call, before which the caller lowers it with
    // stepPulse(false, pulseBits()), as the skipped calls would have.
    bool pulseCallMatters(bool high, std::uint16_t instrumentBits) const noexcept;
    std::uint16_t pulseBits() const noexcept;
    // Power-up state: every node at 0 V, the -15 V rail off for 1.5 s.
    void reset() noexcept;
    // Rest state: every circuit at its operating point, filters primed.
    void settle() noexcept;
    // Every circuit that can sleep sleeps and no timer runs.
    bool isQuiet() const noexcept;

    // --- Panel controls, jacks, trims and probes ---
    void applyPanel(const PanelSettings& settings);
    void setPlug(int bus, bool plugged);
    void setServiceTrims(double firstFrequencyHz, double secondFrequencyHz, double level, double offset);
    bool setScopeProbe(int channel, const std::string& name);
    void setWorkerPool(WorkerPool* workers);
    double voiceLevel(int bus) const;
    double noiseRms() const;
    const float* scopeSamples(int channel) const;
    const std::int16_t* triggerBits() const;
    // Internal samples the probe and trigger captures hold: a call of processBlock
    // fills them from its first internal sample, and what lies beyond is not kept.
    int captureLength() const noexcept;

    // The switches of this engine's builds: the process's record when the engine is
    // made; a tool or a test may set its own before a build.
    EngineSwitches switches = engineSwitches;

    // While every voice, the trigger circuits and the mixer sleep, only the noise
    // circuit runs (the metallic source is brought up to date when the board
    // wakes). Off, every sample is rendered in full, as the board would be without
    // that shortcut (tests and measurements compare the two).
    bool idleRendering = true;

    PanelSettings panel; // as the last applyPanel set it
    std::array<bool, CircuitSet::busCount> plugs{};
    Calibration calibration;
    double hostRate = 48000;
    double internalRate = 96000;
    int factor = 2;
    Decimator mainDecimator;
    std::vector<float> mainBuffer;
    std::array<Decimator, CircuitSet::busCount> voiceDecimators;
    std::vector<float> voiceBuffer;
    std::unique_ptr<CircuitSet> circuits;

private:
    // A circuit that could not be loaded or settled, by the file name of its text.
    struct BuildFailure
    {
        std::string file;
        std::string what;
    };

    // One build attempt, in stages; throws BuildFailure naming the text to blame.
    void buildOnce(double hostSampleRate, const std::set<std::string>& builtInOnly);
    void chooseRates(double hostSampleRate);
    void loadSharedCircuits(std::string_view models, const std::set<std::string>& builtInOnly);
    void wireMixer();
    Overrides overridesOf(int record) const;
    void loadVoices(std::string_view models, const std::set<std::string>& builtInOnly);
    void bindVoices();
    void setSampleRates();
    void wireEngineLines();
    void tuneSources();
    void planRendering();
    void settleOrThrow();
    void restAllLines();
    void settleCablesAndOscillators();
    void solveSharedDc(CircuitSet::SharedCircuit which);
    void solveVoicesDc();
    void warmUpMetal();
    void primeResamplers();
    std::string_view textFor(std::string_view fileName, std::string_view embeddedText,
                             const std::set<std::string>& builtInOnly);
    void renderStretch(float* main, int n, float* const* voiceOutputs, bool serial) noexcept;
    void renderIdle(float* main, int n, float* const* voiceOutputs) noexcept;
    void catchUpMetal() noexcept;
    bool decimatorsHolding(float* const* voiceOutputs) const noexcept;
    bool quietNow() const noexcept;
    void renderBlock(float* main, int n, float* const* voiceOutputs) noexcept;
    void renderSerial(float* main, int n, float* const* voiceOutputs) noexcept;
    void markEvents(int length) noexcept;
    void sharedStage(int sample) noexcept;
    static void runStretchTask(void* context, unsigned index) noexcept;
    void orderTasks() noexcept;
    // The mixer stage, from the host sample where it stopped: with wait, to the
    // end of the stretch; without, as far as every stage upstream has come.
    void outputStage(float* main, int n, float* const* voiceOutputs, bool wait) noexcept;
    // A group of rows (CircuitSet::groupRows) in turns, and the mixer with them
    // when the group carries it.
    void runRowGroup(int group, const StretchJob& job) noexcept;
    void emitHostSample(float* main, int j, float* const* voiceOutputs) noexcept;
    void silenceOutputs(float* main, int n, float* const* voiceOutputs) noexcept;
    int blockSizeFor() const;

    bool built = false;
    int maximumHostBlock = 0;
    NetlistSource* textSource = nullptr;
    // Which voice record or shared circuit came from which text, to blame the right
    // replacement when a circuit cannot be settled.
    std::array<std::string, CircuitSet::voiceCount> voiceFiles;
    std::array<std::string, CircuitSet::SharedCircuitCount> sharedFiles;
};

} // namespace vo808
