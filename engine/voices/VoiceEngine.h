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
//
// Its sources, each for one of the parts it renders with: VoiceBuild.cpp,
// VoiceLoading.cpp and VoiceSettling.cpp build the board (CircuitSet) and bring it
// to rest; VoiceEngine.cpp cuts the render calls into stretches and keeps the quiet
// spells; BlockRendering.cpp drives the block path's schedule (StretchSchedule),
// SerialRendering.cpp renders the board sample by sample, PulseDriving.cpp drives
// the trigger pulse, ScopeProbes.cpp aims the probe capture, and PanelControls.cpp
// sets the board's controls (the panel, the jacks, the service trims), gives the
// schedule its worker pool (setWorkerPool) and reads back the buses' levels
// (voiceLevel) and the noise's RMS (noiseRms).

#include "engine/circuit/EngineSwitches.h"
#include "engine/voices/Calibration.h"
#include "engine/voices/CircuitSet.h"
#include "engine/voices/Decimator.h"
#include "engine/voices/LineRecorder.h"
#include "engine/voices/MixerStage.h"
#include "engine/voices/PanelSettings.h"
#include "engine/voices/ProbeCapture.h"
#include "engine/voices/QuietSpell.h"
#include "engine/voices/SharedLines.h"
#include "engine/voices/StretchSchedule.h"
#include "engine/voices/TriggerPulse.h"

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

    bool ready() const { return built; }

    // --- Rendering (audio thread) ---
    // The way render takes: the block path where the stretch and the board allow it
    // (Chosen), or every sample of every circuit in turn on the calling thread, the
    // path Chosen itself takes for short stretches and for boards whose voices
    // cannot run as independent rows, in one stretch however long (SampleBySample,
    // for comparing the two paths). A long quiet spell takes the idle path either way.
    enum class RenderPath
    {
        Chosen,
        SampleBySample
    };
    // Renders n host samples into main and, per bus, into voiceOutputs[bus] (eleven
    // pointers in bus order; a null pointer, or no array, skips buses). A call
    // longer than longestStretch() is rendered in stretches of that length, counted
    // from its first sample.
    void render(float* main, int n, float* const* voiceOutputs = nullptr,
                RenderPath path = RenderPath::Chosen) noexcept;
    // The most host samples the block buffers hold: a caller that cuts its calls at
    // such lengths itself has each rendered in one stretch.
    int longestStretch() const noexcept;
    // Raises (high) or lowers the common trigger pulse and sets the instrument bits
    // (bus order, 0x800 the accent). Only between render calls.
    void setPulse(bool high, std::uint16_t instrumentBits) noexcept;
    // Whether setPulse(high, instrumentBits) would change more than the armed
    // state of the pulse now. A caller that sends the bits again before every
    // sample of a pulse may skip the calls for which this is false and render
    // those samples as one stretch, with the same sound: the armed state matters
    // only to a later raising call, before which the caller lowers it with
    // setPulse(false, pulseBits()), as the skipped calls would have.
    bool pulseCallMatters(bool high, std::uint16_t instrumentBits) const noexcept;
    std::uint16_t pulseBits() const noexcept;
    // Power-up state: every node at 0 V, the -15 V rail off for 1.5 s.
    void reset() noexcept;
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
    // Internal samples the probe and trigger captures hold: a call of render
    // fills them from its first internal sample, and what lies beyond is not kept.
    int captureLength() const noexcept;

    // Takes the unit's values (a full copy) for the next build, without building
    // (tools and tests that build once they have set up the engine).
    void useCalibration(const Calibration& unit) { unitValues = unit; }

    // The panel and the jacks (plugged, by bus) the next build starts with (tools
    // and tests that build once they have set up the engine).
    void setControlsForBuild(const PanelSettings& settings, const std::array<bool, CircuitSet::busCount>& plugged)
    {
        panelState = settings;
        jackPlugs = plugged;
    }
    // The panel as the last applyPanel set it.
    const PanelSettings& panel() const noexcept { return panelState; }

    // The rates of the last build: the internal one (factor() times the host's) and
    // the oversampling factor between it and the host's.
    double internalRate() const noexcept { return internalHz; }
    int factor() const noexcept { return oversampling; }

private:
    // Tests and benchmarks reach what follows, up to the parts below, through
    // VoiceEngineInsides.
    friend class VoiceEngineInsides;

    // Replacement texts from this source instead of the module-wide one; null
    // restores the module-wide source. Takes effect at the next build.
    void setNetlistSource(NetlistSource* source);

    // Rest state: every circuit at its operating point, filters primed.
    void settle() noexcept;
    // Whether the rows of the board can run independently (planned by the build).
    bool rowsAreIndependent();
    // The unit's values the builds use.
    const Calibration& calibration() const noexcept { return unitValues; }

    // The switches of this engine's builds: the process's record when the engine is
    // made; a test may set its own before a build.
    const EngineSwitches& switches() const noexcept { return buildSwitches; }
    void setSwitches(const EngineSwitches& chosen) { buildSwitches = chosen; }

    // While every voice, the trigger circuits and the mixer sleep, only the noise
    // circuit runs (the metallic source is brought up to date when the board
    // wakes). Off, every sample is rendered in full, as the board would be without
    // that shortcut (tests and measurements compare the two).
    void setIdleRendering(bool on) noexcept { rendersIdle = on; }

    // Whether a bus's jack is plugged.
    bool isPlugged(int bus) const noexcept { return jackPlugs[static_cast<std::size_t>(bus)]; }
    // The host's rate of the last build.
    double hostRate() const noexcept { return hostHz; }
    // The half-band stages of the main output's decimator and of a bus's, and the
    // internal samples of one host sample that the mixer's and the buses' buffers
    // hold (the mixer's at the group rate).
    int mainDecimatorStages() const noexcept { return mainDecimator.stageCount(); }
    int voiceDecimatorStages() const noexcept { return voiceDecimators[0].stageCount(); }
    std::size_t mainBufferLength() const noexcept { return mainBuffer.size(); }
    std::size_t voiceBufferLength() const noexcept { return voiceBuffer.size(); }

    // The parts the engine renders with. The board: the circuits of the unit,
    // their node table and the sources they share (CircuitSet). The trigger
    // pulse with the instrument bits and the power-up timer; the scope probes
    // and the trigger capture; the record of the shared lines' recent past; the
    // buses and the mixer's input stage; the shared lines with their histories
    // in a stretch and what each voice reads; the count of samples since the
    // board was brought to rest and its quiet spell. The block path's schedule
    // renders on them (StretchSchedule). Each starts on a cache line of its
    // own: the stages write some of them from different threads while the
    // others read them at every sample, and a write beside a read would take
    // the line away from the reader.
    std::unique_ptr<CircuitSet> board;
    alignas(64) TriggerPulse pulse;
    alignas(64) ProbeCapture capture;
    alignas(64) LineRecorder recorder;
    alignas(64) MixerStage mixer;
    alignas(64) SharedLines lines;
    alignas(64) QuietSpell spell;
    alignas(64) StretchSchedule schedule;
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
    Overrides overridesOf(int record) const;
    void loadVoices(std::string_view models, const std::set<std::string>& builtInOnly);
    // One voice: its netlist text split into parts (or whole), each part loaded as a
    // circuit under the bus's code, with the unit's part values over overrides.
    void loadVoice(int record, std::string_view text, const std::string& code, Overrides overrides,
                   std::string_view models);
    void bindVoices();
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
    void renderIdle(float* main, int n, float* const* voiceOutputs) noexcept;
    bool decimatorsHolding(float* const* voiceOutputs) const noexcept;
    bool quietNow() const noexcept;
    // The quiet spell: length internal samples were rendered (one begins when the
    // board is found quiet); it ends when the board wakes, after an idle spell with
    // the lines brought up to date; the board brought to rest, with no stage
    // active since (restActivity) and the count started again (restartCount).
    void moveOn(int length) noexcept;
    void endQuietSpell() noexcept;
    void restActivity() noexcept;
    void restartCount() noexcept;
    void renderBlock(float* main, int n, float* const* voiceOutputs) noexcept;
    void renderSerial(float* main, int n, float* const* voiceOutputs) noexcept;
    // One internal sample of the pulse on the sample-by-sample path: the timers
    // advanced by step seconds (first: the stretch's first sample), the struck
    // voices caught up and struck, the lines driven; its events.
    TriggerPulse::SampleEvents drivePulseSample(double step, bool first) noexcept;
    // The mixer stage, from the host sample where it stopped: with wait, to the
    // end of the stretch; without, as far as every stage upstream has come.
    void outputStage(float* main, int n, float* const* voiceOutputs, bool wait) noexcept;
    void emitHostSample(float* main, int j, float* const* voiceOutputs) noexcept;
    // The buses' levels at internal sample m of a host sample into the voice
    // outputs' buffer, a tenth of the volts, on either path.
    void keepBusLevels(int m) noexcept
    {
        for (int bus = 0; bus < CircuitSet::busCount; ++bus)
            voiceBuffer[static_cast<std::size_t>(bus * oversampling + m)] = static_cast<float>(mixer.level(bus) / 10.0);
    }
    void silenceOutputs(float* main, int n, float* const* voiceOutputs) noexcept;
    int blockSizeFor() const;

    EngineSwitches buildSwitches = engineSwitches;
    bool rendersIdle = true;
    PanelSettings panelState;
    std::array<bool, CircuitSet::busCount> jackPlugs{};
    Calibration unitValues;
    double hostHz = 48000;
    double internalHz = 96000;
    int oversampling = 2;
    Decimator mainDecimator;
    std::vector<float> mainBuffer;
    std::array<Decimator, CircuitSet::busCount> voiceDecimators;
    std::vector<float> voiceBuffer;

    bool built = false;
    int maximumHostBlock = 0;
    NetlistSource* textSource = nullptr;
    // Which voice record or shared circuit came from which text, to blame the right
    // replacement when a circuit cannot be settled.
    std::array<std::string, CircuitSet::voiceCount> voiceFiles;
    std::array<std::string, CircuitSet::SharedCircuitCount> sharedFiles;
};

} // namespace vo808
