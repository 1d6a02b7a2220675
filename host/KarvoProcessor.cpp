#include "host/KarvoProcessor.h"

#include "driver/ArtworkScan.h"
#include "driver/ArtworkUser.h"
#include "driver/FolderWalk.h"
#include "driver/RomSet.h"
#include "driver/StateLoader.h"
#include "host/DriverRegistry.h"
#include "host/SavedState.h"
#include "host/Settings.h"
#include "host/WholeFile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>

namespace karvo {

namespace {

// A machine id from outside as a message shows it: its printable ASCII, at most
// 40 characters of it.
juce::String shownId(const juce::String& id)
{
    juce::String shown;
    for (auto p = id.getCharPointer(); !p.isEmpty() && shown.length() < 40; ++p)
        if (*p >= 0x20 && *p < 0x7f)
            shown += *p;
    return shown;
}

bool isMonoOrStereo(const juce::AudioChannelSet& set)
{
    return set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo();
}

// Declares an input bus as auxiliary (side-chain) rather than main.
struct SideChain : juce::VST3ClientExtensions
{
    bool getPluginHasMainInput() const override { return false; }
};

// The blank template is written whole or not at all, as UTF-8 with "\n" line
// ends; a write that fails is not reported (machine creation goes on).
void writeTemplate(const juce::File& target, const char* text)
{
    const auto content = juce::String::fromUTF8(text).replace("\r\n", "\n");
    const auto bytes = content.toUTF8();
    (void)replaceWholeFile(target, bytes.getAddress(), bytes.sizeInBytes() - 1);
}

// The slots' values as the host sees them, for savedState::slots.
juce::MemoryBlock slotValues(const std::array<SlotParameter*, SlotParameter::count>& slots)
{
    juce::MemoryBlock block(SlotParameter::count * sizeof(float), true);
    auto* bytes = static_cast<juce::uint8*>(block.getData());
    for (size_t i = 0; i < slots.size(); ++i)
    {
        const float value = slots[i]->getValue();
        juce::uint32 bits = 0;
        std::memcpy(&bits, &value, sizeof(bits));
        bits = juce::ByteOrder::swapIfBigEndian(bits);
        std::memcpy(bytes + 4 * i, &bits, sizeof(bits));
    }
    return block;
}

// A saved state's tree with this build's "version" and "savedBy".
juce::ValueTree stateTree()
{
    juce::ValueTree tree(savedState::karvo);
    tree.setProperty(savedState::version, savedState::currentVersion, nullptr);
    tree.setProperty(savedState::savedBy, JucePlugin_VersionString, nullptr);
    return tree;
}

void writeTree(const juce::ValueTree& tree, juce::MemoryBlock& destData)
{
    juce::MemoryOutputStream out(destData, false);
    tree.writeToStream(out);
}

bool folderHoldsFileNamed(const juce::File& folder, const juce::String& name)
{
    bool found = false;
    FolderWalk::walk(folder, [&](const juce::File& file, std::int64_t) {
        found = file.getFileName() == name;
        return !found;
    });
    return found;
}

} // namespace

// The bus layout comes from the default machine's record and stays fixed whatever
// machine runs later: the stereo main bus "Output", one bus per extra output of
// the record (inactive by default), and its input bus when it names one.
juce::AudioProcessor::BusesProperties KarvoProcessor::busesFor(const std::vector<MachineInfo>& driverList)
{
    auto buses = BusesProperties().withOutput("Output", juce::AudioChannelSet::stereo(), true);
    if (const auto* info = drivers::find(driverList, defaultMachineId))
    {
        const auto layout = info->stereoOutputs ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::mono();
        for (const auto& name : info->outputs)
            buses = buses.withOutput(name, layout, false);
        if (info->inputBus.isNotEmpty())
            buses = buses.withInput(info->inputBus, juce::AudioChannelSet::stereo(), false);
    }
    return buses;
}

KarvoProcessor::KarvoProcessor() : KarvoProcessor(drivers::all()) {}

KarvoProcessor::KarvoProcessor(const std::vector<MachineInfo>& driverList)
    : juce::AudioProcessor(busesFor(driverList)), drivers(driverList)
{
    setRateAndBufferSizeDetails(sampleRate, blockSize);

    for (int n = 1; n <= SlotParameter::count; ++n)
    {
        auto* slot = new SlotParameter(n);
        slots[static_cast<size_t>(n) - 1] = slot;
        addParameter(slot);
    }

    if (const auto* info = findDriver(defaultMachineId))
    {
        if (auto created = createMachine(*info))
            installMachine(*info, std::move(created), false);
        else
            pendingMachineId = info->id;
    }
}

KarvoProcessor::~KarvoProcessor()
{
    if (machine != nullptr)
        machine->removeListener(this);
    for (auto& parked : parkedMachines)
        parked->removeListener(this);
    for (auto* slot : slots)
        slot->setTarget(nullptr);
    // Replaced machines go first, in the order they were parked, then the installed one.
    for (auto& parked : parkedMachines)
        parked.reset();
    parkedMachines.clear();
    machine.reset();
}

const MachineInfo* KarvoProcessor::findDriver(const juce::String& id) const
{
    return drivers::find(drivers, id);
}

const juce::String KarvoProcessor::getName() const
{
    return "kestrum";
}

void KarvoProcessor::prepareToPlay(double newSampleRate, int newBlockSize)
{
    sampleRate = newSampleRate;
    blockSize = newBlockSize;
    prepared = true;
    if (machine != nullptr)
        prepareMachine(*machine);
}

void KarvoProcessor::prepareMachine(juce::AudioProcessor& target)
{
    target.setNonRealtime(isNonRealtime());
    if (!target.setBusesLayout(getBusesLayout()))
        target.setPlayConfigDetails(getTotalNumInputChannels(), getTotalNumOutputChannels(), sampleRate, blockSize);
    target.setRateAndBufferSizeDetails(sampleRate, blockSize);
    target.prepareToPlay(sampleRate, blockSize);
}

void KarvoProcessor::releaseResources()
{
    prepared = false;
    if (machine != nullptr)
        machine->releaseResources();
}

void KarvoProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    if (machine != nullptr)
    {
        machine->setPlayHead(getPlayHead());
        machine->processBlock(buffer, midi);
        return;
    }
    if (!buffer.hasBeenCleared())
        buffer.clear();
}

double KarvoProcessor::getTailLengthSeconds() const
{
    return tailSeconds.load();
}

bool KarvoProcessor::acceptsMidi() const
{
    return true;
}

bool KarvoProcessor::producesMidi() const
{
    return false;
}

void KarvoProcessor::setNonRealtime(bool isNonRealtime) noexcept
{
    juce::AudioProcessor::setNonRealtime(isNonRealtime);
    const juce::ScopedLock lock(getCallbackLock());
    if (machine != nullptr)
        machine->setNonRealtime(isNonRealtime);
}

// createEditor is defined by the host editor (host/editor/KarvoEditor.cpp), the
// layer above this one.

bool KarvoProcessor::hasEditor() const
{
    return true;
}

int KarvoProcessor::getNumPrograms()
{
    return 1;
}

int KarvoProcessor::getCurrentProgram()
{
    return 0;
}

void KarvoProcessor::setCurrentProgram(int) {}

// The one program carries a name: hosts list it, and VST3 validators reject a
// program without one.
const juce::String KarvoProcessor::getProgramName(int)
{
    return "Default";
}

void KarvoProcessor::changeProgramName(int, const juce::String&) {}

juce::VST3ClientExtensions* KarvoProcessor::getVST3ClientExtensions()
{
    static SideChain sideChain;
    return getBusCount(true) > 0 ? &sideChain : nullptr;
}

bool KarvoProcessor::getPluginHasMainInput() const
{
    auto* extensions = const_cast<KarvoProcessor*>(this)->getVST3ClientExtensions();
    return extensions != nullptr ? extensions->getPluginHasMainInput() : true;
}

bool KarvoProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    if (layouts.outputBuses.isEmpty() || !isMonoOrStereo(layouts.outputBuses.getReference(0)))
        return false;
    for (int i = 1; i < layouts.outputBuses.size(); ++i)
    {
        const auto& set = layouts.outputBuses.getReference(i);
        if (!set.isDisabled() && !isMonoOrStereo(set))
            return false;
    }
    for (const auto& set : layouts.inputBuses)
        if (!set.isDisabled() && !isMonoOrStereo(set))
            return false;
    return true;
}

//==============================================================================
void KarvoProcessor::audioProcessorParameterChanged(juce::AudioProcessor* source, int index, float newValue)
{
    // A change the host itself made through a slot is not echoed back to it.
    if (source == nullptr || index < 0 || index >= SlotParameter::count || SlotParameter::insideSetValue())
        return;
    // The host reads what it is told, as it reads what it set; a change of a
    // machine swapped out (made there, or on its way from another thread during
    // the swap) is neither.
    auto* slot = slots[static_cast<size_t>(index)];
    if (slot->showValue(source->getParameters()[index], newValue))
        slot->sendValueChangedMessageToListeners(newValue);
}

void KarvoProcessor::audioProcessorChanged(juce::AudioProcessor* source,
                                           const juce::AudioProcessorListener::ChangeDetails& details)
{
    if (source == nullptr || source != machine.get())
        return;
    if (details.latencyChanged && source->getLatencySamples() != getLatencySamples())
        setLatencySamples(source->getLatencySamples());
    updateHostDisplay(juce::AudioProcessorListener::ChangeDetails()
                          .withParameterInfoChanged(details.parameterInfoChanged)
                          .withProgramChanged(details.programChanged)
                          .withNonParameterStateChanged(details.nonParameterStateChanged));
}

void KarvoProcessor::audioProcessorParameterChangeGestureBegin(juce::AudioProcessor* source, int index)
{
    if (auto* slot = slotTargeting(source, index))
        slot->beginChangeGesture();
}

void KarvoProcessor::audioProcessorParameterChangeGestureEnd(juce::AudioProcessor* source, int index)
{
    if (auto* slot = slotTargeting(source, index))
        slot->endChangeGesture();
}

SlotParameter* KarvoProcessor::slotTargeting(juce::AudioProcessor* source, int index) const
{
    if (source == nullptr || index < 0 || index >= SlotParameter::count)
        return nullptr;
    auto* slot = slots[static_cast<size_t>(index)];
    return slot->getTarget() == source->getParameters()[index] ? slot : nullptr;
}

//==============================================================================
std::unique_ptr<juce::AudioProcessor> KarvoProcessor::createMachine(const MachineInfo& info)
{
    const auto folder = romFolderFor(info);

    std::vector<RomInfo> missing;
    auto roms = RomSet::scan(folder, info.roms, &missing);
    if (missing.size() < info.roms.size())
        rememberRomFolder(info, folder);

    for (const auto& rom : missing)
        if (!rom.optional)
            return nullptr;
    if (missing.empty() && !info.roms.empty() && romPromptAnswered(info))
        setRomPromptAnswered(info, false);

    const auto artwork = scanArtwork(folder, info.artwork);
    if (!artwork.baseSvg.isEmpty() || !artwork.files.empty())
        rememberRomFolder(info, folder);
    roms.addArtwork(info.artwork.baseFile, artwork);

    // Upkeep of the blank artwork template: a machine with places never gets one
    // written, and an untouched copy is removed; a machine without places gets one
    // when its ROM folder holds no file of that name.
    const auto& spec = info.artwork;
    if (!spec.places.empty())
    {
        removeUnchangedTemplate(folder, spec);
    }
    else if (artwork.baseSvg.isEmpty() && spec.baseFile.isNotEmpty() && spec.blankTemplate != nullptr)
    {
        const bool usable = folder.isDirectory() || (folder == defaultRomFolder() && folder.createDirectory().wasOk());
        if (usable && !folderHoldsFileNamed(folder, spec.baseFile))
            writeTemplate(folder.getChildFile(spec.baseFile), spec.blankTemplate);
    }

    // A factory that fails (no factory, or one that throws) creates no machine: an
    // exception must not leave the host's constructor or state call.
    std::unique_ptr<juce::AudioProcessor> created;
    if (info.factory)
    {
        try
        {
            created = info.factory(roms);
        }
        catch (const std::exception&)
        {
            created.reset();
        }
    }

    // Without a machine the notes, the missing list and the artwork's status go on
    // describing the installed one: a rebuild that failed must not read as ROMs found.
    if (created == nullptr)
        return nullptr;

    juce::StringArray notes;
    for (const auto& rom : missing)
        notes.add("Without " + rom.file + ": " + rom.without + ".");
    romNotes = notes.joinIntoString("\n");
    missingRoms = missing;
    artworkStatus = artworkStatusText(spec, artwork);
    artworkSignature = karvo::artworkSignature(artwork);
    return created;
}

void KarvoProcessor::installMachine(const MachineInfo& info, std::unique_ptr<juce::AudioProcessor> newMachine,
                                    bool notify)
{
    if (newMachine == nullptr)
        return;
    auto& installed = *newMachine;
    installed.addListener(this);
    if (prepared)
        prepareMachine(installed);

    std::unique_ptr<juce::AudioProcessor> old;
    {
        const juce::ScopedLock lock(getCallbackLock());
        const auto& parameters = installed.getParameters();
        for (int i = 0; i < SlotParameter::count; ++i)
            slots[static_cast<size_t>(i)]->setTarget(i < parameters.size() ? parameters.getUnchecked(i) : nullptr);
        old = std::move(machine);
        machine = std::move(newMachine);
        machineInfo = &info;
        pendingMachineId.clear();
        pendingMachineState.reset();
        heldState.reset();
        refusalReason.clear();
    }
    outOfPlay = nullptr;
    outOfPlayInfo = nullptr;

    // The old machine keeps this processor as its listener (KarvoProcessor.h says
    // why) and is parked.
    if (old != nullptr)
    {
        old->releaseResources();
        parkedMachines.push_back(std::move(old));
    }

    tailSeconds.store(installed.getTailLengthSeconds());
    if (installed.getLatencySamples() != getLatencySamples())
        setLatencySamples(installed.getLatencySamples());
    updateHostDisplay(
        juce::AudioProcessorListener::ChangeDetails().withParameterInfoChanged(true).withNonParameterStateChanged(
            true));

    if (notify)
    {
        for (auto* slot : slots)
        {
            if (auto* target = slot->getTarget())
            {
                slot->beginChangeGesture();
                slot->sendValueChangedMessageToListeners(target->getValue());
                slot->endChangeGesture();
            }
        }
    }
    sendChangeMessage();
}

void KarvoProcessor::switchMachine(const juce::String& id)
{
    const auto* info = findDriver(id);
    if (info == nullptr || info == machineInfo)
        return;
    if (auto created = createMachine(*info))
        installMachine(*info, std::move(created), true);
}

bool KarvoProcessor::reloadRoms(juce::String* refusal)
{
    if (machine == nullptr || machineInfo == nullptr || missingRoms.empty())
        return false;
    if (listMissingRoms(*machineInfo).size() >= missingRoms.size())
        return false;

    juce::MemoryBlock saved;
    machine->getStateInformation(saved);

    // Creating rewrites what describes the running machine; a new instance that
    // refuses the running one's state is not installed, so that is put back.
    const auto& info = *machineInfo;
    const auto notes = romNotes;
    const auto missing = missingRoms;
    const auto status = artworkStatus;
    const auto signature = artworkSignature;
    const bool answered = romPromptAnswered(info);

    auto created = createMachine(info);
    if (created == nullptr)
        return false;
    if (const auto why = loadMachineState(*created, saved); why.isNotEmpty())
    {
        romNotes = notes;
        missingRoms = missing;
        artworkStatus = status;
        artworkSignature = signature;
        if (romPromptAnswered(info) != answered)
            setRomPromptAnswered(info, answered);
        if (refusal != nullptr)
            *refusal = why;
        return false;
    }
    installMachine(info, std::move(created), true);
    return true;
}

bool KarvoProcessor::reloadArtwork()
{
    if (machine == nullptr || machineInfo == nullptr)
        return false;

    const auto& spec = machineInfo->artwork;
    const auto folder = romFolderFor(*machineInfo);
    const auto scan = scanArtwork(folder, spec);
    if (!scan.baseSvg.isEmpty() || !scan.files.empty())
        rememberRomFolder(*machineInfo, folder);

    const auto signature = karvo::artworkSignature(scan);
    if (signature == artworkSignature)
        return false;
    artworkSignature = signature;

    if (auto* user = dynamic_cast<ArtworkUser*>(machine.get()))
    {
        RomSet set;
        set.addArtwork(spec.baseFile, scan);
        user->setArtwork(buildArtwork(set, spec));
    }
    artworkStatus = artworkStatusText(spec, scan);
    ++artworkGeneration;
    sendChangeMessage();
    return true;
}

//==============================================================================
void KarvoProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    if (machine != nullptr && machineInfo != nullptr)
    {
        juce::MemoryBlock machineState;
        machine->getStateInformation(machineState);
        auto tree = stateTree();
        tree.setProperty(savedState::machine, machineInfo->id, nullptr);
        tree.setProperty(savedState::state, machineState, nullptr);
        tree.setProperty(savedState::slots, slotValues(slots), nullptr);
        writeTree(tree, destData);
        return;
    }
    const auto kept = keptState();
    destData.replaceAll(kept.getData(), kept.getSize());
}

juce::MemoryBlock KarvoProcessor::keptState() const
{
    if (heldState.getSize() > 0)
        return heldState;
    auto tree = stateTree();
    if (pendingMachineId.isNotEmpty())
    {
        tree.setProperty(savedState::machine, pendingMachineId, nullptr);
        tree.setProperty(savedState::state, pendingMachineState, nullptr);
    }
    juce::MemoryBlock bytes;
    writeTree(tree, bytes);
    return bytes;
}

void KarvoProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;
    const auto size = static_cast<size_t>(sizeInBytes);
    const auto tree = savedState::read(data, size);
    if (!tree.isValid() || tree.getType() != savedState::karvo)
        return;

    const auto id = tree.getProperty(savedState::machine).toString();
    // Built from pointer and size: JUCE's block assignment copies from a null
    // pointer when both blocks are empty.
    const auto* block = tree.getProperty(savedState::state).getBinaryData();
    const juce::MemoryBlock bytes =
        block != nullptr ? juce::MemoryBlock(block->getData(), block->getSize()) : juce::MemoryBlock();

    if (const auto refused = savedState::refusal(tree); refused.isNotEmpty())
    {
        holdRefusedState(data, size, id, bytes, refused);
        return;
    }
    if (id.isEmpty())
        return;

    juce::String note;

    // A machine that refuses its part changes nothing: the state is kept as it
    // came, in place of the machine.
    if (machine != nullptr && machineInfo != nullptr && id == machineInfo->id)
    {
        juce::String why;
        {
            // Loading replaces the running machine's memory: never while it renders.
            const juce::ScopedLock lock(getCallbackLock());
            why = loadMachineState(*machine, bytes, &note);
        }
        if (why.isNotEmpty())
            holdRefusedState(data, size, id, bytes, why);
        else
            stateTaken(tree, note);
        return;
    }

    if (const auto* info = findDriver(id))
    {
        // The machine a state of another took out of play goes back with this one,
        // as the state of a running machine goes to it: so a host that restores the
        // two in turn does not make (and park) a machine each time.
        if (machine == nullptr && outOfPlay != nullptr && outOfPlayInfo == info)
        {
            const auto parked = std::find_if(parkedMachines.begin(), parkedMachines.end(),
                                             [this](const auto& entry) { return entry.get() == outOfPlay; });
            if (parked != parkedMachines.end())
            {
                if (const auto why = loadMachineState(**parked, bytes, &note); why.isNotEmpty())
                {
                    holdRefusedState(data, size, id, bytes, why);
                    return;
                }
                auto back = std::move(*parked);
                parkedMachines.erase(parked);
                installMachine(*info, std::move(back), false);
                stateTaken(tree, note);
                return;
            }
        }
        if (auto created = createMachine(*info))
        {
            if (const auto why = loadMachineState(*created, bytes, &note); why.isNotEmpty())
            {
                holdRefusedState(data, size, id, bytes, why);
            }
            else
            {
                installMachine(*info, std::move(created), false);
                stateTaken(tree, note);
            }
            return;
        }
    }

    // A machine this build lacks, or one that cannot be created now (a required ROM
    // missing): the state is the project's, and is kept as it came, byte for byte,
    // until its machine can run or the user picks another. A running machine is
    // taken out of play, so that the editor shows the picker and the next save
    // writes the project's state back unchanged rather than the running machine's
    // over it.
    std::fprintf(stderr,
                 findDriver(id) == nullptr
                     ? "kestrum: the state is of a machine this build doesn't have (\"%s\"); it is kept as it is "
                       "until another machine is picked\n"
                     : "kestrum: the state is of the machine \"%s\", whose ROMs aren't in the ROM folder; it is kept "
                       "as it is until they are found or another machine is picked\n",
                 shownId(id).toRawUTF8());
    if (machine != nullptr)
        removeMachine();
    pendingMachineId = id;
    pendingMachineState = juce::MemoryBlock(bytes.getData(), bytes.getSize());
    heldState = juce::MemoryBlock(data, size);
    refusalReason.clear();
    sendChangeMessage();
}

bool KarvoProcessor::retryPendingMachine()
{
    // A refused state stays refused whatever the ROM folder holds: it is kept
    // until the user picks a machine.
    if (pendingMachineId.isEmpty() || refusalReason.isNotEmpty())
        return false;
    const auto* info = findDriver(pendingMachineId);
    if (info == nullptr)
        return false;
    auto created = createMachine(*info);
    if (created == nullptr)
        return false;

    const auto whole = keptState();
    const auto id = pendingMachineId;
    const auto machineBytes = pendingMachineState;
    juce::String note;
    if (const auto why = loadMachineState(*created, machineBytes, &note); why.isNotEmpty())
    {
        holdRefusedState(whole.getData(), whole.getSize(), id, machineBytes, why);
        return false;
    }
    installMachine(*info, std::move(created), true);
    stateTaken(savedState::read(whole.getData(), whole.getSize()), note);
    return true;
}

void KarvoProcessor::stateTaken(const juce::ValueTree& savedTree, const juce::String& note)
{
    if (note.isNotEmpty())
        std::fprintf(stderr, "kestrum: %s\n", note.toRawUTF8());
    restoreSlotValues(savedTree);
}

void KarvoProcessor::restoreSlotValues(const juce::ValueTree& savedTree)
{
    const auto* block = savedTree.getProperty(savedState::slots).getBinaryData();
    if (block == nullptr || block->getSize() != SlotParameter::count * sizeof(float))
        return;
    const auto* bytes = static_cast<const juce::uint8*>(block->getData());
    for (size_t i = 0; i < static_cast<size_t>(SlotParameter::count); ++i)
    {
        const auto bits = juce::ByteOrder::littleEndianInt(bytes + 4 * i);
        float value = 0.0f;
        std::memcpy(&value, &bits, sizeof(value));
        if (!std::isfinite(value) || value < 0.0f || value > 1.0f)
            continue;
        auto* slot = slots[i];
        if (auto* target = slot->getTarget())
        {
            // The machine's own state is what the machine plays: the host's exact
            // value goes back only when it is the setting the machine restored.
            const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*>(target);
            if (ranged == nullptr || ranged->convertFrom0to1(value) != ranged->convertFrom0to1(target->getValue()))
                continue;
        }
        if (slot->getValue() != value)
            slot->setValueNotifyingHost(value);
    }
}

void KarvoProcessor::holdRefusedState(const void* data, size_t size, const juce::String& id,
                                      const juce::MemoryBlock& machineBytes, const juce::String& why)
{
    std::fprintf(stderr,
                 "kestrum: %s, so the state is not loaded; it is kept as it came until another machine is picked\n",
                 why.toRawUTF8());
    if (machine != nullptr)
        removeMachine();
    pendingMachineId = id;
    pendingMachineState = juce::MemoryBlock(machineBytes.getData(), machineBytes.getSize());
    heldState = juce::MemoryBlock(data, size);
    refusalReason = why;
    sendChangeMessage();
}

void KarvoProcessor::removeMachine()
{
    std::unique_ptr<juce::AudioProcessor> old;
    const auto* info = machineInfo;
    {
        const juce::ScopedLock lock(getCallbackLock());
        for (auto* slot : slots)
            slot->setTarget(nullptr);
        old = std::move(machine);
        machineInfo = nullptr;
    }
    if (old == nullptr)
        return;
    old->releaseResources();
    outOfPlay = old.get();
    outOfPlayInfo = info;
    parkedMachines.push_back(std::move(old));

    tailSeconds.store(0.0);
    if (getLatencySamples() != 0)
        setLatencySamples(0);
    updateHostDisplay(
        juce::AudioProcessorListener::ChangeDetails().withParameterInfoChanged(true).withNonParameterStateChanged(
            true));
}

//==============================================================================
juce::String loadMachineState(juce::AudioProcessor& target, const juce::MemoryBlock& bytes, juce::String* note)
{
    if (note != nullptr)
        note->clear();
    if (auto* loader = dynamic_cast<StateLoader*>(&target))
    {
        const auto refused = loader->loadState(bytes.getData(), static_cast<int>(bytes.getSize()));
        if (refused.isEmpty() && note != nullptr)
            *note = loader->loadNote();
        return refused;
    }
    target.setStateInformation(bytes.getData(), static_cast<int>(bytes.getSize()));
    return {};
}

std::vector<RomInfo> listMissingRoms(const MachineInfo& info)
{
    std::vector<RomInfo> missing;
    RomSet::scan(romFolderFor(info), info.roms, &missing);
    return missing;
}

} // namespace karvo
