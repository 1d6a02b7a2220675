#pragma once

// The TR-808 as a JUCE audio processor: its 43 parameters, its buses (the main
// stereo output and eleven mono voice outputs), the unit's calibration from its
// serial number, the worker pool of the voice engine, and the exchanges with the
// panel and service views.

#include "driver/Artwork.h"
#include "driver/ArtworkUser.h"
#include "driver/MachineInfo.h"
#include "driver/StateLoader.h"
#include "engine/voices/Calibration.h"
#include "engine/voices/PanelSettings.h"
#include "engine/voices/VoiceEngine.h"
#include "engine/voices/WorkerPool.h"
#include "machine/AudioWorkgroup.h"
#include "machine/PanelExchange.h"
#include "machine/ScopeCapture.h"
#include "machine/ServiceMods.h"
#include "machine/core/Machine.h"
#include "machine/core/SyncClock.h"
#include "machine/core/TempoClock.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <thread>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class VO808Processor : public juce::AudioProcessor, public karvo::ArtworkUser, public karvo::StateLoader
{
public:
    static constexpr int voiceCount = 11;
    static constexpr int trimmerCount = 6;

    // rom: the CPU ROM's bytes (copied), or null for voice mode. editor: builds the
    // machine's editor (the view's, wired in by the deliverables); empty: none.
    VO808Processor(const juce::MemoryBlock* rom, karvo::Artwork artwork, karvo::MachineInfo::EditorFactory editor = {});
    ~VO808Processor() override;

    // --- juce::AudioProcessor ---
    const juce::String getName() const override { return "TR-808 Rhythm Composer"; }
    void prepareToPlay(double sampleRate, int maximumBlockSize) override;
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 2.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    // The machine's own editor, made by the editor factory it was given.
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return editorFactory != nullptr; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock& destination) override;
    // Loads a state as loadState does, without saying whether it was taken.
    void setStateInformation(const void* data, int size) override;
    bool isBusesLayoutSupported(const BusesLayout& layout) const override;

    // JUCE 7.0.5 has no audio workgroups, so this is no override: a platform
    // layer that learns of the host's workgroup calls it. Stores the group and
    // has every worker rejoin before its next tasks.
    void audioWorkgroupContextChanged(const vo808::AudioWorkgroup& group);

    // --- karvo::ArtworkUser ---
    void setArtwork(karvo::Artwork&& newArtwork) override;

    // --- karvo::StateLoader ---
    // Everything is read and checked first; a state that fails any check (not
    // this machine's saved form, a damaged part, a model this machine does not
    // have) changes nothing and the reason is returned.
    juce::String loadState(const void* data, int size) override;
    // A parameter whose saved value is a number that is not finite ("nan", "inf",
    // as an earlier build saved a host's NaN) loads at its default: this names it.
    juce::String loadNote() const override;

    // --- Exchange with the views (message thread) ---
    // Queues a panel key for the next block. The queue never grows: with its 64
    // places full the event is dropped, so the lock is never held across an allocation.
    void pressKey(int code, bool down);
    // Queues a note for the voices, on the same terms (16 places).
    void queueNote(int note, int velocity);
    // Sets the probe of channel 0 or 1 (lowest bit); empty switches it off. The
    // circuits are re-tapped here, under the callback lock, so that the audio
    // thread never rebuilds (and allocates) for a probe.
    void setProbe(int channel, const juce::String& name);
    // The snapshot of the last block.
    vo808::PanelSnapshot copySnapshot() const;
    // The unit as last built: what the views show of it in place of the fields
    // below, which a host's thread may be rebuilding while they paint.
    vo808::UnitSnapshot copyUnit() const;

    // Whether a voice's own output can be turned on where the machine runs: in a
    // plug-in host, yes; in the standalone program, whose window plays the main
    // output alone, never. Where it cannot, a cable in a MULTI OUT jack leaves its
    // voice in the main mix, as without a cable, instead of silencing it.
    bool voiceOutputsAvailable() const { return voiceOutputs.load(std::memory_order_relaxed); }

    // --- Unit calibration ---
    // Takes a serial number and portion on any thread: they change under the
    // callback lock, and applySerial follows when either differs. Whether one did.
    bool changeUnit(int newSerial, bool newPortion, bool setTrimmers);
    // The six trimmer parameters' ids.
    static const char* const trimmerIds[trimmerCount];

    // --- What the views read and change (message thread) ---
    // A parameter by its id (null when there is none).
    juce::RangedAudioParameter* parameter(juce::StringRef id) const;
    // A property the views keep with the saved state (the editor's scale); a void
    // value removes it.
    juce::var savedProperty(const juce::Identifier& name) const;
    void setSavedProperty(const juce::Identifier& name, const juce::var& value);
    const karvo::Artwork& panelArtwork() const { return artwork; }
    // The scope's probe names and rings; the audio thread fills the rings.
    const vo808::ScopeCapture& scopeCapture() const { return scope; }
    // Whether the machine runs its CPU ROM (else voice mode).
    bool hasRom() const { return romLoaded; }
    // The POWER switch; the next block follows it.
    bool powerOn() const { return power.load(); }
    void setPower(bool on) { power.store(on); }
    // A cable in a voice's MULTI OUT jack; the next block routes the voice.
    bool cablePlugged(int voice) const;
    void plugCable(int voice, bool plugged);

private:
    // Tests and benchmarks reach what follows through VO808ProcessorInsides.
    friend class VO808ProcessorInsides;

    // The places of the panel key and note queues.
    static constexpr int keyQueueRoom = 64;
    static constexpr int noteQueueRoom = 16;
    // The host-rate test-point buffers follow the announced block size up to this
    // many samples (a host may announce any size); a longer block renders in
    // stretches that fit them.
    static constexpr int largestTestPointBlock = 1 << 15;

    void setVoiceOutputsAvailable(bool available) { voiceOutputs.store(available, std::memory_order_relaxed); }

    // Applies serial and portion: clock parts, calibration (a full circuit rebuild
    // under the callback lock) and unit trims; with setTrimmers the six trimmer
    // parameters then move to the unit's positions, notifying the host.
    void applySerial(bool setTrimmers);
    vo808::Calibration makeCalibration() const;

    // --- Parameter text functions ---
    static juce::String valueToTenthsText(float value, int maximumLength);
    static float tenthsTextToValue(const juce::String& text);
    static juce::String valueToPercentText(float value, int maximumLength);
    static float percentTextToValue(const juce::String& text);

    // The worker count: the switch record's (VO808_WORKERS) when it has one, else
    // from the hardware thread count.
    static int workerCount(std::optional<int> configured, unsigned hardwareThreads);
    // The TEMPO position that plays 120 BPM with FINE at its middle.
    static float defaultTempoPosition();

    // MIDI: the controllers that move knobs, and the instrument bits of notes 35
    // to 75 (0: the note plays nothing).
    static constexpr int controllerCount = 23;
    static const int controllerNumbers[controllerCount];
    static const char* const controllerParameterIds[controllerCount];
    static constexpr int lowestNote = 35;
    static constexpr int highestNote = 75;
    static const std::uint16_t noteBits[highestNote - lowestNote + 1];

    // One MIDI message at the current sample: a controller moves its knob, a
    // note-on starts (or joins) the MIDI trigger pulse. Audio thread, under the
    // callback lock.
    void handleMidi(const juce::MidiMessage& message);
    // The trigger pulse in host samples at this rate: 1.2 ms, but 1 where that is
    // below 2.
    static int pulseLength(double sampleRate);

    // --- What the audio thread left after its last block ---
    // Read while no block runs.
    const vo808::Machine& machineCore() const { return machine; }
    const vo808::VoiceEngine& voiceEngine() const { return engine; }
    // The voice engine's workers; null only while the processor is destroyed.
    vo808::WorkerPool* workerPool() const { return pool.get(); }
    int workgroupTokenCount() const { return static_cast<int>(workgroupTokens.size()); }
    // Changes the machine core (its pattern memory, its clocks) between blocks,
    // under the callback lock.
    template <typename Change>
    void changeMachineCore(Change&& change)
    {
        const juce::ScopedLock hold(getCallbackLock());
        change(machine);
    }

    // The trigger pulses under way: samples left of the step's and of the MIDI
    // notes' pulse, the notes' instrument bits and whether their pulse was raised.
    struct Pulses
    {
        int stepLeft = 0;
        int midiLeft = 0;
        std::uint16_t midiBits = 0;
        bool midiStarted = false;
    };
    Pulses pulses() const { return {stepPulseLeft, midiPulseLeft, midiBits, midiPulseStarted}; }
    // The machine rests: its blocks are silence and the engine is not called.
    bool isQuiet() const { return quiet; }
    // START/STOP has the machine running (the host's transport aside).
    bool isRunning() const { return running; }
    // The host's transport drives the machine's clock.
    bool hostDrivesClock() const { return hostSynced; }
    // TAP is held down.
    bool tapHeld() const { return tapKey; }
    // The master gain, 0 with the power off and 1 with it on, ramping between.
    float outputGain() const { return gain; }
    // Whether the trimmers are yet to be taken up by a block: after a new unit,
    // every one is.
    bool trimmersPending() const;
    // The panel keys and notes queued for the next block, copied under their locks;
    // takeQueuedKeys also empties the key queue.
    std::vector<vo808::PanelKeyEvent> queuedKeys() const;
    std::vector<vo808::PanelKeyEvent> takeQueuedKeys();
    std::vector<vo808::QueuedNote> queuedNotes() const;

    // A knob parameter and the position of the panel record it fills.
    struct KnobBinding
    {
        juce::String id;
        double vo808::PanelSettings::*field = nullptr;
        std::atomic<float>* value = nullptr;
    };

    juce::AudioProcessorValueTreeState parameters;
    juce::String lastLoadNote; // loadNote's clause for the state last taken
    std::vector<KnobBinding> knobBindings;
    std::atomic<float>* lcValue = nullptr;
    std::atomic<float>* mcValue = nullptr;
    std::atomic<float>* hcValue = nullptr;
    std::atomic<float>* clValue = nullptr;
    std::atomic<float>* maValue = nullptr;
    std::atomic<float>* tempoValue = nullptr;
    std::atomic<float>* fineValue = nullptr;
    std::atomic<float>* modeValue = nullptr;
    std::atomic<float>* instrumentValue = nullptr;
    std::atomic<float>* autofillValue = nullptr;
    std::atomic<float>* variationValue = nullptr;
    std::atomic<float>* ifVariationValue = nullptr;
    std::atomic<float>* prescaleValue = nullptr;
    std::atomic<float>* syncValue = nullptr;
    int serial = 103852;
    bool portion = true;
    vo808::ClockParts clockParts;
    std::atomic<float>* trimmerValues[trimmerCount] = {};
    vo808::UnitTrims unitTrims;
    float lastTrimmers[trimmerCount] = {};
    double tempoTrim = 0.5;
    bool tempoTrimAtUnit = true;
    vo808::ScopeCapture scope;
    mutable juce::SpinLock noteLock;
    std::vector<vo808::QueuedNote> noteQueue;
    vo808::Machine machine;
    vo808::VoiceEngine engine;
    vo808::SyncClock syncClock;
    bool romLoaded = false;
    karvo::Artwork artwork;
    karvo::MachineInfo::EditorFactory editorFactory;
    double sampleRate = 44100.0;
    int lastStepCount = 0;
    int stepPulseLeft = 0;
    int midiPulseLeft = 0;
    std::uint16_t midiBits = 0;
    bool midiPulseStarted = false;
    bool quiet = false;
    vo808::PanelSettings appliedPanel;
    bool running = false;
    std::atomic<bool> power{true};
    bool wasPowered = true;
    float gain = 1.0f;
    float* voiceOut[voiceCount] = {};
    std::atomic<bool> cables[voiceCount] = {};
    std::atomic<bool> voiceOutputs{true};
    bool tapKey = false;
    bool hostSynced = false;
    mutable juce::SpinLock keyLock;
    std::vector<vo808::PanelKeyEvent> keyQueue;
    mutable juce::SpinLock snapshotLock;
    vo808::PanelSnapshot snapshot;
    mutable juce::SpinLock unitLock;
    vo808::UnitSnapshot unitShown;
    juce::SpinLock workgroupLock;
    vo808::AudioWorkgroup workgroup;
    std::vector<vo808::WorkgroupToken> workgroupTokens;
    // The host's audio thread as last seen by processBlock (its system thread
    // number, -1 before the first block), and its scheduling class (policy -1
    // until known), which the workers take on (see processBlock).
    long long audioThread = -1;
    std::atomic<int> audioPolicy{-1};
    std::atomic<int> audioPriority{0};
    std::unique_ptr<vo808::WorkerPool> pool;

    static BusesProperties busLayout();
    static juce::AudioProcessorValueTreeState::ParameterLayout createLayout();
    static void addChoice(juce::AudioProcessorValueTreeState::ParameterLayout& layout, const juce::String& id,
                          const juce::String& name, const juce::StringArray& items, int defaultIndex);
    static void addBool(juce::AudioProcessorValueTreeState::ParameterLayout& layout, const juce::String& id,
                        const juce::String& name);

    vo808::PanelSettings fillPanelSettings() const;
    // Copies the unit's fields and the engine's rates into unitShown; called by the
    // thread that changed them, holding the callback lock.
    void publishUnit();
    void applyTrimmers();
    // A trimmer's quantity: the unit's own where the trimmer sits exactly at the
    // unit's position and that quantity is exact, else the knob map's.
    double trimmedQuantity(int kind) const;
    void pickUpProbes();

    // What the stages of one block share.
    struct Block
    {
        juce::AudioBuffer<float>& buffer;
        bool powered = false;
        double ownTempo = 120.0; // the machine's own tempo, BPM
        double tempo = 120.0;    // the block's: the host's while it drives the clock
        double ppq = 0.0;        // the host's position at the block's start, quarter notes
        bool runInput = false;   // the START key's state or the host's transport
        float* main = nullptr;   // the main bus's first channel; null without one
    };

    // The stages of processBlock, in order.
    void pickUpTrimmers();
    void followAudioThread();
    void pickUpPanel();
    void followPower(bool powered);
    void readTransport(Block& block);
    void drainKeys(bool powered);
    void setMachineSwitches();
    void drainNotes(bool powered);
    void routeVoiceBuses(Block& block);
    // Runs the block sample by sample (MIDI, the CPU, the clocks, the trigger
    // pulse) and renders it in stretches cut at its edges: the pulse's edges, and
    // wherever a buffer would overflow (the test points', the engine's block
    // buffers and probe capture, the spare main channel). The one place the block
    // is cut: the engine renders each stretch in one go.
    void renderCutAtEdges(Block& block, juce::MidiBuffer& midi);
    bool tickMachine(const Block& block, bool clock);
    void writeTestPoint(const Block& block, int k, int testPointRoom, bool internalClock);
    void rampGain(const Block& block);
    void copyChannels(Block& block);
    void publishSnapshot(const Block& block);

    // Renders samples start to start + count of the block, a stretch that
    // renderCutAtEdges cut, in one engine call (silence while the machine is quiet)
    // and copies the probe capture.
    void renderStretch(const Block& block, int start, int count);

    // The plug state last handed to the engine, per voice.
    bool pluggedInEngine[voiceCount] = {};
    // The knob parameter of each controller, looked up once.
    juce::RangedAudioParameter* controllerParameters[controllerCount] = {};
    // Stands in for the main channel when a host hands over a buffer without one.
    float spareMain[256] = {};
};
