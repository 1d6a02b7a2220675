#pragma once

// The processor that a plug-in host or the standalone wrapper sees: a thin host
// for one emulated machine at a time. It forwards audio, MIDI, preparation and
// state to the machine, mirrors the machine's first 128 parameters through 128
// fixed slot parameters, relays the machine's notifications, creates, installs
// and swaps machines, and keeps what the host editor shows.

#include "driver/MachineInfo.h"
#include "host/SlotParameter.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

namespace karvo {

class KarvoProcessor : public juce::AudioProcessor,
                       public juce::ChangeBroadcaster,
                       public juce::AudioProcessorListener,
                       public juce::VST3ClientExtensions
{
public:
    // The default machine, created and installed by the constructor.
    static constexpr const char* defaultMachineId = "vo808";

    // Runs the machines of the process-wide driver list.
    KarvoProcessor();

    // Runs the machines of the given list, which must outlive the processor.
    explicit KarvoProcessor(const std::vector<MachineInfo>& driverList);

    ~KarvoProcessor() override;

    // juce::AudioProcessor
    const juce::String getName() const override;
    void prepareToPlay(double newSampleRate, int newBlockSize) override;
    void releaseResources() override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    void setNonRealtime(bool isNonRealtime) noexcept override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int index, const juce::String& newName) override;
    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    // The VST3 client's extensions: an input bus, when there is one, is declared
    // as an auxiliary (side-chain) input. Null without an input bus.
    juce::VST3ClientExtensions* getVST3ClientExtensions();

    // juce::AudioProcessorListener, registered on every machine installed, and
    // kept on a machine swapped out until the processor goes: JUCE reads a
    // processor's list of listeners without a lock as a parameter notifies it,
    // which the host's audio thread does as it sets a slot, so the list of a
    // machine that thread may still be setting is never changed. A change or
    // gesture of a machine swapped out reaches no slot.
    void audioProcessorParameterChanged(juce::AudioProcessor* source, int index, float newValue) override;
    void audioProcessorChanged(juce::AudioProcessor* source,
                               const juce::AudioProcessorListener::ChangeDetails& details) override;
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor* source, int index) override;
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor* source, int index) override;

    // Machine creation, installation and switching (message thread).
    std::unique_ptr<juce::AudioProcessor> createMachine(const MachineInfo& info);
    void installMachine(const MachineInfo& info, std::unique_ptr<juce::AudioProcessor> newMachine, bool notify);
    void switchMachine(const juce::String& id);
    // Recreates the running machine when a rescan of its ROM folder finds ROMs it
    // lacks, handing the new instance the running one's state. True when the new
    // instance was installed. One that refuses the state is not: the running
    // machine stays as it was, and `refusal` (when given) gets the machine's reason.
    bool reloadRoms(juce::String* refusal = nullptr);
    // Creates the pending machine when it can run now (its ROMs found since),
    // hands it the held state whole (the machine's part, then the slot values)
    // and installs it with notification; true when it was installed. Nothing
    // changes when there is no pending machine, this build lacks it, its state
    // was refused or a required ROM is still missing. A state the new machine
    // refuses is then held as refused, with the machine's reason.
    bool retryPendingMachine();
    bool reloadArtwork();
    void prepareMachine(juce::AudioProcessor& target);
    // Takes the installed machine out of play: the slots lose their targets and the
    // machine is parked, as a replaced one is. The processor then has none, until a
    // state of that machine puts it back or another machine is installed.
    void removeMachine();

    // Puts back the slot values a saved state holds (savedState::slots), after the
    // state's machine took its part: each slot without a machine parameter gets
    // its value, and each with one gets the exact value the host saw when it
    // stands for the setting the machine restored (a choice of six steps that
    // the host set to 0.741 reads 0.741 again, not 0.8, the step the machine
    // saves for it). A state without them, or a damaged value, leaves the slot as
    // it is.
    void restoreSlotValues(const juce::ValueTree& savedTree);

    // The driver list this processor runs machines from, and a lookup in it.
    const std::vector<MachineInfo>& driverList() const { return drivers; }
    const MachineInfo* findDriver(const juce::String& id) const;

    // Read by the host editor.
    std::array<SlotParameter*, SlotParameter::count> slots{};
    const MachineInfo* machineInfo = nullptr;
    std::unique_ptr<juce::AudioProcessor> machine;
    std::vector<std::unique_ptr<juce::AudioProcessor>> parkedMachines;
    juce::String pendingMachineId;
    juce::MemoryBlock pendingMachineState;
    // A restored state that no machine took, as it came: one of a machine this
    // build lacks or whose required ROMs are missing (the pending machine's), or
    // one that was refused (of a newer format, or one its machine refused). While
    // no machine runs, saving writes these bytes back unchanged, the slot values
    // and what this build does not know included. `refusalReason` says why it
    // was refused (a clause), and is empty while the state only waits for its
    // machine. Both are emptied by an installation, as the pending machine is.
    juce::MemoryBlock heldState;
    juce::String refusalReason;
    juce::String artworkStatus;
    int artworkGeneration = 0;
    juce::String artworkSignature;
    juce::String romNotes;
    std::vector<RomInfo> missingRoms;
    double sampleRate = 44100.0;
    int blockSize = 512;
    bool prepared = false;
    std::atomic<double> tailSeconds{0.0};

private:
    // The slot whose target is parameter `index` of `source`; null when none is
    // (a machine swapped out, an index past the slots).
    SlotParameter* slotTargeting(juce::AudioProcessor* source, int index) const;

    // What follows a state its machine took: the line on what the machine loaded
    // otherwise than saved (when there is one), and the slots' saved values.
    void stateTaken(const juce::ValueTree& savedTree, const juce::String& note);

    // What a save writes while no machine runs: the held state as it came, or a
    // state naming the pending machine (the constructor's has no held state), or
    // one naming none.
    juce::MemoryBlock keptState() const;

    // Keeps a restored state that was refused as it came: the running machine is
    // taken out of play, so that the editor shows the picker with the reason and
    // the next save writes these bytes back rather than the running machine's
    // state over them.
    void holdRefusedState(const void* data, size_t size, const juce::String& id, const juce::MemoryBlock& machineBytes,
                          const juce::String& why);

    static BusesProperties busesFor(const std::vector<MachineInfo>& driverList);
    bool getPluginHasMainInput() const override;

    const std::vector<MachineInfo>& drivers;
    // The parked machine that removeMachine took out of play, with its record, until
    // the next installation.
    juce::AudioProcessor* outOfPlay = nullptr;
    const MachineInfo* outOfPlayInfo = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KarvoProcessor)
};

// Hands a machine its own state: through its karvo::StateLoader when it has one,
// else through setStateInformation. Returns why the machine refused the state
// (it then changed nothing), or empty when it took it; then `note`, when given,
// gets what the machine loaded otherwise than saved (StateLoader::loadNote).
juce::String loadMachineState(juce::AudioProcessor& target, const juce::MemoryBlock& bytes,
                              juce::String* note = nullptr);

// The ROMs of the machine not found in its ROM folder now.
std::vector<RomInfo> listMissingRoms(const MachineInfo& info);

} // namespace karvo
