#include "tests/support/HostTestSupport.h"

#include "host/DriverRegistry.h"
#include "machine/VO808Driver.h"
#include "host/KarvoProcessor.h"
#include "host/SavedState.h"
#include "host/Settings.h"
#include "tests/support/HostileFiles.h"
#include "tests/support/Patience.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

namespace testkit {
using namespace karvo;
namespace {

// Records what the host processor tells its listeners (the host wrapper's view).
struct HostListener : juce::AudioProcessorListener
{
    juce::StringArray events;
    std::vector<juce::AudioProcessorListener::ChangeDetails> changes;

    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value) override
    {
        events.add("value " + juce::String(index) + " " + juce::String(value, 3));
    }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details) override
    {
        changes.push_back(details);
    }
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override
    {
        events.add("begin " + juce::String(index));
    }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override
    {
        events.add("end " + juce::String(index));
    }
};

struct ChangeCounter : juce::ChangeListener
{
    int count = 0;
    void changeListenerCallback(juce::ChangeBroadcaster*) override { ++count; }
};

// Delivers pending change messages: every message posted before the call.
void pumpMessages()
{
    bool reached = false;
    juce::MessageManager::callAsync([&reached] { reached = true; });
    const auto until = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(patienceMs);
    while (!reached && juce::Time::getMillisecondCounter() < until)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
}

juce::MemoryBlock stateOf(juce::AudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation(block);
    return block;
}

juce::MemoryBlock bytesOf(const juce::String& text)
{
    return juce::MemoryBlock(text.toRawUTF8(), text.getNumBytesAsUTF8());
}

juce::MemoryBlock karvoState(const juce::String& id, const juce::MemoryBlock& machineState)
{
    return testkit::savedStateOf(id, machineState);
}

// The slots' values as a state holds them: 128 little-endian 32-bit floats.
juce::MemoryBlock slotsBlock(const std::vector<float>& values)
{
    juce::MemoryOutputStream out;
    for (const float value : values)
        out.writeFloat(value);
    return out.getMemoryBlock();
}

// The slots' values a saved state holds; empty when it holds none.
std::vector<float> slotValuesIn(const juce::MemoryBlock& state)
{
    std::vector<float> values;
    const auto tree = savedState::read(state.getData(), state.getSize());
    if (const auto* block = tree.getProperty(savedState::slots).getBinaryData())
    {
        juce::MemoryInputStream in(*block, false);
        while (in.getNumBytesRemaining() >= 4)
            values.push_back(in.readFloat());
    }
    return values;
}

void load(juce::AudioProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation(block.getData(), static_cast<int>(block.getSize()));
}

TestMachine& testMachineOf(KarvoProcessor& host)
{
    auto* m = dynamic_cast<TestMachine*>(host.machine.get());
    EXPECT_NE(m, nullptr);
    return *m;
}

// A driver list like the real one, with test machines: "vo808" (the default
// machine; 30 parameters, an optional ROM, eleven mono voice buses), "big"
// (130 parameters, no ROM), "small" (5 parameters, no ROM) and "locked" (needs
// a ROM nobody has).
class HostFixture : public ::testing::Test
{
protected:
    TemporaryHome home;
    std::shared_ptr<MachineLog> log = std::make_shared<MachineLog>();
    juce::MemoryBlock rom = testRomBytes(1);
    std::vector<MachineInfo> drivers;

    HostFixture()
    {
        auto tr808 = testDriver("vo808", 30, {testRomInfo(rom, true, "d650c-085.ic4")}, log);
        tr808.roms[0].without = "voices only, played from MIDI, no sequencer";
        tr808.outputs = {"BD", "SD", "LT/LC", "MT/MC", "HT/HC", "RS/CL", "CP/MA", "CB", "CY", "OH", "CH"};
        drivers.push_back(tr808);
        drivers.push_back(testDriver("big", 130, {}, log));
        drivers.push_back(testDriver("small", 5, {}, log));
        drivers.push_back(testDriver("locked", 3, {testRomInfo(testRomBytes(5), false, "req.bin")}, log));
    }

    void putRomInDefaultFolder()
    {
        defaultRomFolder().createDirectory();
        defaultRomFolder().getChildFile("my dump.bin").replaceWithData(rom.getData(), rom.getSize());
    }
};

TEST_F(HostFixture, ConstructsTheDefaultMachineInVoiceModeWithoutRoms)
{
    KarvoProcessor host(drivers);
    ASSERT_NE(host.machine, nullptr);
    EXPECT_EQ(host.machineInfo, &drivers[0]);
    EXPECT_TRUE(host.pendingMachineId.isEmpty());
    EXPECT_FALSE(log->lastHadRom);
    ASSERT_EQ(host.missingRoms.size(), 1u);
    EXPECT_EQ(host.missingRoms[0].file, "d650c-085.ic4");
    EXPECT_EQ(host.romNotes, "Without d650c-085.ic4: voices only, played from MIDI, no sequencer.");
    EXPECT_FALSE(defaultRomFolder().exists()) << "the ROM folder is neither created";
    EXPECT_FALSE(openSettings()->containsKey("romFolder.vo808")) << "nor remembered";
    EXPECT_EQ(host.getName(), "kestrum");
    EXPECT_DOUBLE_EQ(host.getTailLengthSeconds(), 1.5);
    EXPECT_EQ(host.getParameters().size(), 128);
}

TEST_F(HostFixture, DeclaresTheBusesOfTheDefaultMachine)
{
    KarvoProcessor host(drivers);
    ASSERT_EQ(host.getBusCount(false), 12);
    EXPECT_EQ(host.getBusCount(true), 0);
    EXPECT_EQ(host.getBus(false, 0)->getName(), "Output");
    EXPECT_EQ(host.getBus(false, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE(host.getBus(false, 0)->isEnabledByDefault());
    const juce::StringArray names{"BD", "SD", "LT/LC", "MT/MC", "HT/HC", "RS/CL", "CP/MA", "CB", "CY", "OH", "CH"};
    for (int i = 1; i < 12; ++i)
    {
        const auto* bus = host.getBus(false, i);
        EXPECT_EQ(bus->getName(), names[i - 1]);
        EXPECT_EQ(bus->getDefaultLayout(), juce::AudioChannelSet::mono());
        EXPECT_FALSE(bus->isEnabledByDefault());
    }
    EXPECT_EQ(host.getVST3ClientExtensions(), nullptr);

    // With an input bus the extensions declare it a side-chain input.
    auto withInput = drivers;
    withInput[0].inputBus = "Trigger";
    withInput[0].stereoOutputs = true;
    KarvoProcessor other(withInput);
    ASSERT_EQ(other.getBusCount(true), 1);
    EXPECT_EQ(other.getBus(true, 0)->getName(), "Trigger");
    EXPECT_FALSE(other.getBus(true, 0)->isEnabledByDefault());
    EXPECT_EQ(other.getBus(false, 1)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    ASSERT_NE(other.getVST3ClientExtensions(), nullptr);
    EXPECT_FALSE(other.getVST3ClientExtensions()->getPluginHasMainInput());
}

TEST_F(HostFixture, AcceptsMonoOrStereoLayoutsOnly)
{
    KarvoProcessor host(drivers);
    auto layout = host.getBusesLayout();
    EXPECT_TRUE(host.isBusesLayoutSupported(layout)) << "default: main stereo, voice buses disabled";
    layout.outputBuses.getReference(3) = juce::AudioChannelSet::mono();
    layout.outputBuses.getReference(4) = juce::AudioChannelSet::stereo();
    EXPECT_TRUE(host.isBusesLayoutSupported(layout));
    layout.outputBuses.getReference(0) = juce::AudioChannelSet::mono();
    EXPECT_TRUE(host.isBusesLayoutSupported(layout));
    layout.outputBuses.getReference(4) = juce::AudioChannelSet::create5point1();
    EXPECT_FALSE(host.isBusesLayoutSupported(layout));

    juce::AudioProcessor::BusesLayout surround;
    surround.outputBuses.add(juce::AudioChannelSet::create5point1());
    EXPECT_FALSE(host.isBusesLayoutSupported(surround));
    EXPECT_FALSE(host.isBusesLayoutSupported(juce::AudioProcessor::BusesLayout()));
    juce::AudioProcessor::BusesLayout disabledMain;
    disabledMain.outputBuses.add(juce::AudioChannelSet::disabled());
    EXPECT_FALSE(host.isBusesLayoutSupported(disabledMain));
}

TEST_F(HostFixture, FindsTheRomAndResetsThePromptAnswer)
{
    putRomInDefaultFolder();
    setRomPromptAnswered(drivers[0], true);
    KarvoProcessor host(drivers);
    ASSERT_NE(host.machine, nullptr);
    EXPECT_TRUE(log->lastHadRom);
    EXPECT_EQ(log->lastRom, rom);
    EXPECT_TRUE(host.romNotes.isEmpty());
    EXPECT_TRUE(host.missingRoms.empty());
    EXPECT_EQ(openSettings()->getValue("romFolder.vo808"), defaultRomFolder().getFullPathName());
    EXPECT_FALSE(romPromptAnswered(drivers[0]));
}

TEST_F(HostFixture, ASlowInflateZipInTheRomFolderDoesNotHoldCreationUp)
{
    // Every entry but the last would inflate megabytes of empty blocks for 2,048
    // bytes; the scan skips them unread and finds the ROM in the last one.
    defaultRomFolder().createDirectory();
    const auto decoy = testRomBytes(2);
    const auto zip = hostile::slowInflateZip(decoy, &rom);
    ASSERT_TRUE(defaultRomFolder().getChildFile("set.zip").replaceWithData(zip.getData(), zip.getSize()));
    KarvoProcessor host(drivers);
    ASSERT_NE(host.machine, nullptr);
    EXPECT_TRUE(log->lastHadRom);
    EXPECT_TRUE(host.missingRoms.empty());
}

TEST_F(HostFixture, WithoutItsRequiredRomTheDefaultMachineIsPending)
{
    drivers[0].roms[0].optional = false;
    KarvoProcessor host(drivers);
    EXPECT_EQ(host.machine, nullptr);
    EXPECT_EQ(host.machineInfo, nullptr);
    EXPECT_EQ(host.pendingMachineId, "vo808");
    EXPECT_TRUE(host.romNotes.isEmpty()) << "a failed creation changes no member";

    // It produces silence on every channel and leaves MIDI alone.
    host.prepareToPlay(48000.0, 64);
    juce::AudioBuffer<float> buffer(3, 64);
    for (int c = 0; c < 3; ++c)
        juce::FloatVectorOperations::fill(buffer.getWritePointer(c), 0.7f, 64);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(10, 36, static_cast<juce::uint8>(100)), 5);
    host.processBlock(buffer, midi);
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(buffer.getMagnitude(c, 0, 64), 0.0f);
    EXPECT_EQ(midi.getNumEvents(), 1);

    // Its saved state names the pending machine with an empty block.
    const auto tree = juce::ValueTree::readFromData(stateOf(host).getData(), stateOf(host).getSize());
    EXPECT_EQ(tree.getProperty(savedState::machine).toString(), "vo808");
}

TEST_F(HostFixture, AnEmptyDriverListGivesNoMachineAndNoPendingId)
{
    const std::vector<MachineInfo> none;
    KarvoProcessor host(none);
    EXPECT_EQ(host.machine, nullptr);
    EXPECT_TRUE(host.pendingMachineId.isEmpty());
    EXPECT_EQ(host.getBusCount(false), 1);

    const auto saved = stateOf(host);
    const auto tree = juce::ValueTree::readFromData(saved.getData(), saved.getSize());
    EXPECT_EQ(tree.getType(), savedState::karvo);
    EXPECT_EQ(tree.getNumProperties(), 2);
    EXPECT_EQ(static_cast<int>(tree.getProperty(savedState::version)), 1);
    EXPECT_EQ(tree.getProperty(savedState::savedBy).toString(), "0.1.1");
    EXPECT_EQ(saved.getSize() >= 6 ? std::memcmp(saved.getData(), "KARVO\0", 6) : 1, 0);

    ChangeCounter changes;
    host.addChangeListener(&changes);
    load(host, saved);
    pumpMessages();
    EXPECT_EQ(host.machine, nullptr);
    EXPECT_TRUE(host.pendingMachineId.isEmpty());
    EXPECT_EQ(changes.count, 0);
    host.removeChangeListener(&changes);
}

TEST_F(HostFixture, TheRealRegistryListsTheTr808WithTheProductName)
{
    EXPECT_EQ(&drivers::all(), &drivers::all());
    const MachineInfo* tr808 = drivers::find("vo808");
    ASSERT_NE(tr808, nullptr);
    EXPECT_EQ(tr808, &drivers::all().front());
    EXPECT_EQ(tr808->name, "Roland TR-808");
    EXPECT_EQ(tr808->artwork.product, "kestrum");
    // The registry works on a copy: the machine's own record keeps its product empty.
    EXPECT_TRUE(drivers::vo808().artwork.product.isEmpty());
    EXPECT_EQ(drivers::find("VO808"), nullptr);
}

TEST_F(HostFixture, AScopedDriverListStandsInForTheRegistryWhileItLives)
{
    const auto* builtIn = &drivers::all();
    {
        const drivers::ScopedDriverList outer(drivers);
        EXPECT_EQ(&drivers::all(), &drivers);
        EXPECT_EQ(drivers::find("small"), &drivers[2]);
        {
            const std::vector<MachineInfo> none;
            const drivers::ScopedDriverList inner(none);
            EXPECT_EQ(drivers::find("vo808"), nullptr);
        }
        EXPECT_EQ(&drivers::all(), &drivers);
        KarvoProcessor host; // the default processor runs the machines of the list in place
        EXPECT_EQ(&host.driverList(), &drivers);
    }
    EXPECT_EQ(&drivers::all(), builtIn);
    EXPECT_EQ(drivers::find("small"), nullptr);
}

TEST_F(HostFixture, DriverLookupIsExact)
{
    EXPECT_EQ(drivers::find(drivers, "vo808"), &drivers[0]);
    EXPECT_EQ(drivers::find(drivers, "small"), &drivers[2]);
    for (const auto* id : {"VO808", "tr-808", "", "vo808 "})
        EXPECT_EQ(drivers::find(drivers, id), nullptr) << id;
}

TEST_F(HostFixture, SlotsForwardToTheMachineWithoutEchoingTheHost)
{
    KarvoProcessor host(drivers);
    auto& machine = testMachineOf(host);
    HostListener listener;
    host.addListener(&listener);

    auto* slot = host.slots[5];
    EXPECT_EQ(slot->getName(100), "vo808 5");
    slot->setValue(0.7f); // as a host does
    EXPECT_FLOAT_EQ(machine.getParameters()[5]->getValue(), 0.7f);
    EXPECT_FLOAT_EQ(slot->getValue(), 0.7f);
    EXPECT_TRUE(listener.events.isEmpty()) << listener.events.joinIntoString(", ");

    // A change made inside the machine (its editor) reaches the host once.
    machine.getParameters()[5]->beginChangeGesture();
    machine.getParameters()[5]->setValueNotifyingHost(0.2f);
    machine.getParameters()[5]->endChangeGesture();
    EXPECT_EQ(listener.events, juce::StringArray({"begin 5", "value 5 0.200", "end 5"}));

    // The same change on another thread while this one forwards is still reported.
    listener.events.clear();
    std::thread other([&] { machine.getParameters()[6]->setValueNotifyingHost(0.4f); });
    other.join();
    EXPECT_EQ(listener.events, juce::StringArray({"value 6 0.400"}));
    host.removeListener(&listener);
}

TEST_F(HostFixture, MachineParametersBeyondTheSlotsReachNoSlot)
{
    KarvoProcessor host(drivers);
    host.switchMachine("big");
    auto& machine = testMachineOf(host);
    HostListener listener;
    host.addListener(&listener);
    machine.getParameters()[129]->setValueNotifyingHost(0.9f);
    machine.getParameters()[128]->setValueNotifyingHost(0.9f);
    machine.getParameters()[127]->setValueNotifyingHost(0.9f);
    EXPECT_EQ(listener.events, juce::StringArray({"value 127 0.900"}));
    host.removeListener(&listener);
}

TEST_F(HostFixture, UntargetedSlotsKeepAPlainValue)
{
    const std::vector<MachineInfo> none;
    KarvoProcessor host(none);
    auto* slot = host.slots[11];
    EXPECT_EQ(slot->getName(4), "Slot");
    EXPECT_EQ(slot->getName(100), "Slot 12");
    EXPECT_EQ(slot->getValue(), 0.0f);
    EXPECT_EQ(slot->getDefaultValue(), 0.0f);
    EXPECT_TRUE(slot->getLabel().isEmpty());
    EXPECT_TRUE(slot->getText(0.5f, 100).isEmpty());
    EXPECT_FLOAT_EQ(slot->getValueForText("0.25"), 0.25f);
    slot->setValue(0.6f);
    EXPECT_FLOAT_EQ(slot->getValue(), 0.6f);

    const std::pair<int, const char*> identities[] = {{0, "p001"}, {9, "p010"}, {99, "p100"}, {127, "p128"}};
    for (const auto& [index, id] : identities)
    {
        EXPECT_EQ(host.slots[static_cast<size_t>(index)]->getParameterID(), id);
        EXPECT_EQ(host.slots[static_cast<size_t>(index)]->getName(100), "Slot " + juce::String(index + 1));
        EXPECT_EQ(host.slots[static_cast<size_t>(index)]->getParameterIndex(), index);
        EXPECT_EQ(host.slots[static_cast<size_t>(index)]->getVersionHint(), 1);
        EXPECT_TRUE(host.slots[static_cast<size_t>(index)]->isAutomatable());
    }
}

TEST_F(HostFixture, SwitchingRetargetsNotifiesAndParksTheOldMachine)
{
    KarvoProcessor host(drivers);
    host.slots[20]->setValue(0.9f); // held by the old machine's parameter 20
    auto* old = host.machine.get();
    HostListener listener;
    ChangeCounter changes;
    host.addListener(&listener);
    host.addChangeListener(&changes);

    host.switchMachine("small");
    pumpMessages();
    ASSERT_NE(host.machine, nullptr);
    EXPECT_EQ(host.machineInfo, &drivers[2]);
    ASSERT_EQ(host.parkedMachines.size(), 1u);
    EXPECT_EQ(host.parkedMachines[0].get(), old);
    EXPECT_EQ(log->released.load(), 1);
    EXPECT_EQ(changes.count, 1);

    // Five gesture-wrapped value changes, for slots 0 to 4 in order.
    juce::StringArray expected;
    for (int i = 0; i < 5; ++i)
    {
        expected.add("begin " + juce::String(i));
        expected.add("value " + juce::String(i) + " 0.250");
        expected.add("end " + juce::String(i));
    }
    EXPECT_EQ(listener.events, expected);
    ASSERT_FALSE(listener.changes.empty());
    EXPECT_TRUE(listener.changes.back().parameterInfoChanged);
    EXPECT_TRUE(listener.changes.back().nonParameterStateChanged);

    for (int i = 5; i < 128; ++i)
        EXPECT_EQ(host.slots[static_cast<size_t>(i)]->getTarget(), nullptr);
    EXPECT_EQ(host.slots[20]->getValue(), 0.0f) << "the fallback does not take the old machine's value";

    // The old machine no longer reaches the host.
    listener.events.clear();
    old->getParameters()[1]->setValueNotifyingHost(0.3f);
    EXPECT_TRUE(listener.events.isEmpty());

    // The installed id, an unknown id and a machine that cannot be created change nothing.
    changes.count = 0;
    for (const auto* id : {"small", "nope", "locked"})
        host.switchMachine(id);
    pumpMessages();
    EXPECT_EQ(host.machineInfo, &drivers[2]);
    EXPECT_EQ(host.parkedMachines.size(), 1u);
    EXPECT_EQ(changes.count, 0);

    host.removeListener(&listener);
    host.removeChangeListener(&changes);
}

// A change inside the machine may still be on its way to the host processor when
// the machine is swapped out (JUCE reads a listener before it calls it, on the
// thread that made the change). Arriving after the swap, it neither shows on the
// new machine's slot nor reaches the host.
TEST_F(HostFixture, AChangeOfAReplacedMachineArrivingAfterTheSwapReachesNoSlot)
{
    KarvoProcessor host(drivers);
    auto* old = host.machine.get();
    host.switchMachine("small");
    ASSERT_NE(host.machine.get(), old);
    HostListener listener;
    host.addListener(&listener);

    old->getParameters()[3]->setValue(0.6f);
    host.audioProcessorParameterChanged(old, 3, 0.6f);
    EXPECT_EQ(host.slots[3]->getValue(), 0.25f) << "the new machine's parameter 3";
    EXPECT_TRUE(listener.events.isEmpty()) << listener.events.joinIntoString(", ");
    host.removeListener(&listener);
}

// The host sets slots on its audio thread, as JUCE's VST3 wrapper does outside the
// callback lock, while the message thread swaps the machine back and forth: run
// under ThreadSanitizer to check that they share nothing unguarded (the forwarded
// value's notification reads the machine's list of listeners, which a swap that
// stopped listening to the old machine changed meanwhile). Afterwards each slot
// reads a value that stands for the setting the installed machine's parameter
// holds.
TEST_F(HostFixture, TheHostSetsSlotsOnItsAudioThreadWhileTheMachineIsSwapped)
{
    KarvoProcessor host(drivers);
    std::atomic<bool> done{false};
    std::atomic<int> writes{0};
    std::thread audio([&] {
        juce::Random random(5);
        while (!done.load())
        {
            for (size_t i = 0; i < 8; ++i)
                host.slots[i]->setValue(random.nextFloat());
            writes.fetch_add(1);
        }
    });
    for (int swap = 0; swap < 100 || writes.load() == 0; ++swap)
        host.switchMachine(swap % 2 == 0 ? "small" : "vo808");
    done.store(true);
    audio.join();

    EXPECT_GT(writes.load(), 0);
    const auto& parameters = host.machine->getParameters();
    for (int i = 0; i < 8; ++i)
    {
        const auto* slot = host.slots[static_cast<size_t>(i)];
        ASSERT_EQ(slot->getTarget(), parameters[i]) << i;
        const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*>(parameters[i]);
        ASSERT_NE(ranged, nullptr);
        EXPECT_EQ(ranged->convertFrom0to1(slot->getValue()), ranged->convertFrom0to1(ranged->getValue())) << i;
    }
}

TEST_F(HostFixture, PreparesMachinesOnlyWhenTheHostHasPrepared)
{
    KarvoProcessor host(drivers);
    EXPECT_EQ(log->prepared.load(), 0);
    host.switchMachine("small");
    EXPECT_EQ(log->prepared.load(), 0) << "installed unprepared";
    host.prepareToPlay(48000.0, 256);
    EXPECT_EQ(log->prepared.load(), 1);
    EXPECT_DOUBLE_EQ(testMachineOf(host).preparedRate, 48000.0);
    EXPECT_EQ(testMachineOf(host).getBlockSize(), 256);

    host.switchMachine("big");
    EXPECT_EQ(log->prepared.load(), 2);
    EXPECT_DOUBLE_EQ(testMachineOf(host).preparedRate, 48000.0);

    host.releaseResources();
    EXPECT_FALSE(host.prepared);
    host.switchMachine("small");
    EXPECT_EQ(log->prepared.load(), 2);
}

TEST_F(HostFixture, ForwardsAudioNonRealtimeAndMachineChanges)
{
    KarvoProcessor host(drivers);
    host.prepareToPlay(44100.0, 32);
    juce::AudioBuffer<float> buffer(2, 32);
    buffer.clear();
    juce::MidiBuffer midi;
    host.processBlock(buffer, midi);
    EXPECT_FLOAT_EQ(buffer.getSample(1, 31), 0.5f);
    EXPECT_EQ(testMachineOf(host).seenPlayHead, host.getPlayHead());

    host.setNonRealtime(true);
    EXPECT_TRUE(host.machine->isNonRealtime());

    HostListener listener;
    host.addListener(&listener);
    testMachineOf(host).updateHostDisplay(juce::AudioProcessorListener::ChangeDetails().withProgramChanged(true));
    ASSERT_EQ(listener.changes.size(), 1u);
    EXPECT_TRUE(listener.changes[0].programChanged);
    EXPECT_FALSE(listener.changes[0].latencyChanged);
    EXPECT_FALSE(listener.changes[0].parameterInfoChanged);

    listener.changes.clear();
    testMachineOf(host).setLatencySamples(64);
    EXPECT_EQ(host.getLatencySamples(), 64);
    ASSERT_EQ(listener.changes.size(), 2u);
    EXPECT_TRUE(listener.changes[0].latencyChanged);
    EXPECT_FALSE(listener.changes[1].latencyChanged);

    // Another processor's change is ignored.
    listener.changes.clear();
    TestMachine stranger(1, "x", log);
    host.audioProcessorChanged(&stranger, juce::AudioProcessorListener::ChangeDetails().withProgramChanged(true));
    EXPECT_TRUE(listener.changes.empty());
    host.removeListener(&listener);
}

TEST_F(HostFixture, StateRoundTripsIntoAFreshProcessor)
{
    juce::MemoryBlock saved;
    {
        KarvoProcessor host(drivers);
        host.switchMachine("small");
        testMachineOf(host).state = bytesOf("pattern memory");
        saved = stateOf(host);
    }
    EXPECT_EQ(std::memcmp(saved.getData(), "KARVO\0", 6), 0);

    KarvoProcessor fresh(drivers);
    ChangeCounter changes;
    fresh.addChangeListener(&changes);
    HostListener listener;
    fresh.addListener(&listener);
    load(fresh, saved);
    pumpMessages();
    EXPECT_EQ(fresh.machineInfo, &drivers[2]);
    EXPECT_EQ(testMachineOf(fresh).state, bytesOf("pattern memory"));
    EXPECT_EQ(stateOf(fresh), saved);
    EXPECT_TRUE(listener.events.isEmpty()) << "a restored state installs without slot notifications";
    fresh.removeListener(&listener);
    fresh.removeChangeListener(&changes);
}

// A machine that loads a state otherwise than it was saved says how (an earlier
// build's "nan" in a knob, loaded at its default): the host writes that clause as
// one line on standard error, where it writes why a state is not loaded. A state
// used as saved writes nothing.
TEST_F(HostFixture, AStateLoadedOtherwiseThanSavedIsSaidInOneLine)
{
    KarvoProcessor host(drivers);
    for (const juce::String& note : {juce::String("BD Decay (\"nan\") in the machine's part of the state is no finite "
                                                  "number, so it loads at its default"),
                                     juce::String()})
    {
        log->note = note;
        for (const char* id : {"vo808", "small"})
        {
            ::testing::internal::CaptureStderr();
            load(host, karvoState(id, bytesOf("pattern")));
            const auto said = ::testing::internal::GetCapturedStderr();
            EXPECT_EQ(said, note.isEmpty() ? std::string() : "kestrum: " + note.toStdString() + "\n") << id;
            ASSERT_NE(host.machineInfo, nullptr);
            EXPECT_EQ(host.machineInfo->id, id);
        }
    }
}

// A host may set a slot to NaN or an infinity: the slot keeps its value, with a
// machine parameter behind it or without, so the saved state holds none of them.
TEST_F(HostFixture, SlotsKeepTheirValueWhenTheHostSetsOneThatIsNotFinite)
{
    KarvoProcessor host(drivers);
    auto& machine = testMachineOf(host);
    auto* targeted = host.slots[5];
    auto* untargeted = host.slots[40];
    ASSERT_EQ(untargeted->getTarget(), nullptr);
    targeted->setValue(0.3f);
    untargeted->setValue(0.6f);
    for (const float value : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity()})
    {
        SCOPED_TRACE(value);
        targeted->setValue(value);
        untargeted->setValue(value);
        EXPECT_FLOAT_EQ(targeted->getValue(), 0.3f);
        EXPECT_FLOAT_EQ(machine.getParameters()[5]->getValue(), 0.3f);
        EXPECT_FLOAT_EQ(untargeted->getValue(), 0.6f);
    }
}

// What a plug-in validator checks: the state is saved, the host sets every
// parameter to a random value, the state is restored, and each parameter reads
// what it read when the state was saved. A slot without a machine parameter
// behind it keeps its value in the state. A state an earlier build saved (without
// the slots' values) still loads and leaves those slots alone, and so do values
// that no slot can hold.
TEST_F(HostFixture, RestoringAStateReturnsTheSlotsWithoutAMachineParameterToTheirSavedValues)
{
    KarvoProcessor host(drivers);
    host.switchMachine("small");
    juce::Random random(12);
    for (auto* slot : host.slots)
        slot->setValue(random.nextFloat());
    std::vector<float> seen;
    for (const auto* slot : host.slots)
        seen.push_back(slot->getValue());
    const auto saved = stateOf(host);

    for (auto* slot : host.slots)
        slot->setValue(random.nextFloat());
    load(host, saved);
    for (size_t i = 5; i < host.slots.size(); ++i)
        EXPECT_EQ(host.slots[i]->getValue(), seen[i]) << host.slots[i]->getName(100);

    // Into a fresh processor, as a host opens a project.
    KarvoProcessor fresh(drivers);
    load(fresh, saved);
    ASSERT_EQ(fresh.machineInfo, &drivers[2]);
    for (size_t i = 5; i < fresh.slots.size(); ++i)
        EXPECT_EQ(fresh.slots[i]->getValue(), seen[i]) << fresh.slots[i]->getName(100);

    // Without the slots' values, or with values no slot holds.
    auto tree = savedState::read(saved.getData(), saved.getSize());
    ASSERT_TRUE(tree.isValid());
    juce::MemoryBlock outOfRange(*tree.getProperty(savedState::slots).getBinaryData());
    const float badValues[] = {std::numeric_limits<float>::quiet_NaN(), 1.5f, -0.25f};
    for (size_t i = 0; i < std::size(badValues); ++i)
        outOfRange.copyFrom(&badValues[i], static_cast<int>(4 * (10 + i)), sizeof(float));
    const struct
    {
        const char* what;
        juce::var slots;
        std::vector<size_t> kept; // the slots that keep their value; empty: all
    } variants[] = {
        {"an earlier build's state", juce::var(), {}},
        {"a block of another size", juce::var(juce::MemoryBlock(100, true)), {}},
        {"NaN, 1.5 and -0.25 in slots 11 to 13", juce::var(outOfRange), {10, 11, 12}},
    };
    for (const auto& v : variants)
    {
        SCOPED_TRACE(v.what);
        auto changed = tree.createCopy();
        if (v.slots.isVoid())
            changed.removeProperty(savedState::slots, nullptr);
        else
            changed.setProperty(savedState::slots, v.slots, nullptr);
        juce::MemoryOutputStream bytes;
        changed.writeToStream(bytes);
        for (auto* slot : host.slots)
            slot->setValue(0.5f);
        load(host, bytes.getMemoryBlock());
        EXPECT_EQ(host.machineInfo, &drivers[2]);
        for (size_t i = 5; i < host.slots.size(); ++i)
        {
            const bool kept = v.kept.empty() || std::find(v.kept.begin(), v.kept.end(), i) != v.kept.end();
            EXPECT_EQ(host.slots[i]->getValue(), kept ? 0.5f : seen[i]) << host.slots[i]->getName(100);
        }
    }
}

// What a host does with a project, on the TR-808: every parameter set at random,
// the state saved, others set, the state restored. Each slot reads the value the
// host set, from the moment it set it to after the restore, also on the six
// choices (the panel's rotary switches), whose machine parameters hold the
// nearest step (a choice of six set to 0.741 is at its fifth step, 0.8). A change
// inside the machine reads as what the host is told of it. A state whose slots
// hold the steps, as the builds before saved them, loads as those steps.
TEST_F(HostFixture, RestoringAStateGivesTheHostBackTheValuesItSetOnTheRotarySwitchesToo)
{
    KarvoProcessor host(drivers::all());
    ASSERT_NE(host.machine, nullptr);
    const auto& machineParameters = host.machine->getParameters();
    juce::Random random(741);
    std::vector<float> set;
    for (auto* slot : host.slots)
    {
        set.push_back(random.nextFloat());
        slot->setValue(set.back());
    }
    int stepped = 0;
    for (size_t i = 0; i < host.slots.size(); ++i)
    {
        EXPECT_EQ(host.slots[i]->getValue(), set[i]) << host.slots[i]->getName(100);
        if (i < static_cast<size_t>(machineParameters.size())
            && machineParameters[static_cast<int>(i)]->getValue() != set[i])
            ++stepped;
    }
    EXPECT_EQ(stepped, 6) << "the six choices hold steps";
    const auto saved = stateOf(host);

    const auto expectRestored = [&](KarvoProcessor& restored, const std::vector<float>& expected) {
        for (size_t i = 0; i < restored.slots.size(); ++i)
            EXPECT_EQ(restored.slots[i]->getValue(), expected[i]) << restored.slots[i]->getName(100);
    };
    for (auto* slot : host.slots)
        slot->setValue(random.nextFloat());
    load(host, saved);
    expectRestored(host, set);
    KarvoProcessor fresh(drivers::all());
    load(fresh, saved);
    expectRestored(fresh, set);

    // The machine's own editor moves the mode switch: the host is told its step.
    auto* mode = machineParameters[25];
    ASSERT_EQ(mode->getName(100), "Mode");
    mode->setValueNotifyingHost(0.2f);
    EXPECT_EQ(host.slots[25]->getValue(), 0.2f);
    mode->setValueNotifyingHost(set[25]);
    EXPECT_EQ(host.slots[25]->getValue(), set[25]);

    // As the builds before saved them: the steps in the slots.
    std::vector<float> steps;
    for (size_t i = 0; i < host.slots.size(); ++i)
        steps.push_back(i < static_cast<size_t>(machineParameters.size())
                            ? machineParameters[static_cast<int>(i)]->getValue()
                            : set[i]);
    auto earlier = savedState::read(saved.getData(), saved.getSize());
    earlier.setProperty(savedState::slots, slotsBlock(steps), nullptr);
    juce::MemoryOutputStream earlierBytes;
    earlier.writeToStream(earlierBytes);
    KarvoProcessor reopened(drivers::all());
    load(reopened, earlierBytes.getMemoryBlock());
    expectRestored(reopened, steps);
}

TEST_F(HostFixture, StateOfTheRunningMachineGoesStraightToItUnderTheCallbackLock)
{
    KarvoProcessor host(drivers);
    auto& machine = testMachineOf(host);
    bool lockHeld = false;
    machine.onSetState = [&] {
        std::thread probe([&] {
            const bool got = host.getCallbackLock().tryEnter();
            if (got)
                host.getCallbackLock().exit();
            lockHeld = !got;
        });
        probe.join();
    };
    load(host, karvoState("vo808", bytesOf("abc")));
    EXPECT_TRUE(lockHeld);
    EXPECT_EQ(machine.state, bytesOf("abc"));
    EXPECT_EQ(host.parkedMachines.size(), 0u);

    load(host, karvoState("vo808", {}));
    EXPECT_EQ(log->statesLoaded.load(), 2);
    EXPECT_TRUE(machine.state.isEmpty()) << "an empty block is passed on too";
}

// A project made with a machine this build lacks, or whose required ROM is
// missing, keeps that machine's state: the running machine is taken out of play
// (parked, as a replaced one is), the editor is told so it shows the picker, and
// every save writes the project's state back unchanged until a machine is picked.
TEST_F(HostFixture, AStateOfAMachineThatCannotRunIsKeptAndSavedBackUnchanged)
{
    const auto bytes = bytesOf("someone else's machine");
    const auto savedBack = [](KarvoProcessor& host) {
        const auto saved = stateOf(host);
        const auto tree = juce::ValueTree::readFromData(saved.getData(), saved.getSize());
        const auto* block = tree.getProperty(savedState::state).getBinaryData();
        return std::make_pair(tree.getProperty(savedState::machine).toString(),
                              block != nullptr ? *block : juce::MemoryBlock());
    };

    for (const juce::String id : {"tr909", "locked"})
    {
        SCOPED_TRACE(id);
        KarvoProcessor host(drivers);
        auto* running = host.machine.get();
        ASSERT_NE(running, nullptr);
        ChangeCounter changes;
        host.addChangeListener(&changes);
        HostListener listener;
        host.addListener(&listener);
        const int loadedBefore = log->statesLoaded.load();

        ::testing::internal::CaptureStderr();
        load(host, karvoState(id, bytes));
        const auto message = ::testing::internal::GetCapturedStderr();
        pumpMessages();
        EXPECT_NE(message.find("\"" + id.toStdString() + "\""), std::string::npos) << message;
        EXPECT_NE(message.find("kept as it is"), std::string::npos) << message;
        EXPECT_EQ(host.machine, nullptr);
        EXPECT_EQ(host.machineInfo, nullptr);
        ASSERT_EQ(host.parkedMachines.size(), 1u);
        EXPECT_EQ(host.parkedMachines[0].get(), running);
        EXPECT_EQ(host.pendingMachineId, id);
        EXPECT_EQ(host.pendingMachineState, bytes);
        EXPECT_EQ(changes.count, 1);
        EXPECT_EQ(log->statesLoaded.load(), loadedBefore);
        EXPECT_EQ(host.slots[0]->getTarget(), nullptr);
        ASSERT_FALSE(listener.changes.empty());
        EXPECT_TRUE(listener.changes.back().parameterInfoChanged);
        EXPECT_EQ(savedBack(host), std::make_pair(id, bytes)) << "the project's state, byte for byte";

        // Silence meanwhile, and the same state saved again later.
        juce::AudioBuffer<float> buffer(2, 64);
        buffer.setSample(0, 3, 1.0f);
        juce::MidiBuffer midi;
        host.processBlock(buffer, midi);
        EXPECT_EQ(buffer.getMagnitude(0, 64), 0.0f);
        EXPECT_EQ(savedBack(host), std::make_pair(id, bytes));

        // A state of the machine taken out of play puts that machine back, with it:
        // a host restoring the two in turn makes no machine each time.
        for (int round = 0; round < 3; ++round)
        {
            load(host, karvoState("vo808", bytesOf("back")));
            EXPECT_EQ(host.machine.get(), running);
            EXPECT_EQ(testMachineOf(host).state, bytesOf("back"));
            EXPECT_TRUE(host.parkedMachines.empty());
            EXPECT_TRUE(host.pendingMachineId.isEmpty());
            ::testing::internal::CaptureStderr();
            load(host, karvoState(id, bytes));
            ::testing::internal::GetCapturedStderr();
            EXPECT_EQ(host.machine, nullptr);
            EXPECT_EQ(host.parkedMachines.size(), 1u);
        }

        // Picking a machine drops it.
        host.switchMachine("vo808");
        EXPECT_EQ(host.machineInfo, &drivers[0]);
        EXPECT_TRUE(host.pendingMachineId.isEmpty());
        EXPECT_EQ(savedBack(host).first, "vo808");
        host.removeListener(&listener);
        host.removeChangeListener(&changes);
    }

    const std::vector<MachineInfo> none;
    KarvoProcessor empty(none);
    ChangeCounter changes;
    empty.addChangeListener(&changes);
    load(empty, karvoState("tr909", bytes));
    pumpMessages();
    EXPECT_EQ(empty.pendingMachineId, "tr909");
    EXPECT_EQ(empty.pendingMachineState, bytes);
    EXPECT_EQ(changes.count, 1);
    EXPECT_EQ(savedBack(empty), std::make_pair(juce::String("tr909"), bytes));
    empty.removeChangeListener(&changes);
}

// A project whose machine cannot run here, as a later build writes it: its own
// "savedBy", the slots' values and a key this build does not know. Saved back it
// is the same bytes, however often. Once the machine can run (its ROM found, then
// the retry the picker's Rescan makes), the machine gets its part and the slots
// their values; a machine that then refuses its part leaves the state held, as
// it came, with the machine's reason.
TEST_F(HostFixture, AStateWaitingForItsMachineIsSavedBackByteForByteAndAppliedWholeOnceItCanRun)
{
    std::vector<float> values;
    for (int i = 0; i < SlotParameter::count; ++i)
        values.push_back(static_cast<float>(i) / 200.0f + 0.1f);
    const auto part = bytesOf("the pattern memory");
    const auto stateFor = [&](const juce::String& id) {
        juce::ValueTree tree(savedState::karvo);
        tree.setProperty(savedState::version, 1, nullptr);
        tree.setProperty(savedState::savedBy, "0.3.0", nullptr);
        tree.setProperty(savedState::machine, id, nullptr);
        tree.setProperty(savedState::state, part, nullptr);
        tree.setProperty(savedState::slots, slotsBlock(values), nullptr);
        tree.setProperty("layers", "what a later build keeps", nullptr);
        juce::MemoryOutputStream out;
        tree.writeToStream(out);
        return out.getMemoryBlock();
    };

    const struct
    {
        const char* id;
        bool romAdded;
        const char* refusal;
        bool runs; // after the retry
    } cases[] = {
        {"vo909", false, "", false},
        {"locked", false, "", false},
        {"locked", true, "", true},
        {"locked", true, "the Test locked's part of the state is damaged", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.id) + (c.romAdded ? ", ROM added" : "") + " " + c.refusal);
        defaultRomFolder().deleteRecursively();
        log->refusal = {};
        KarvoProcessor host(drivers);
        const auto bytes = stateFor(c.id);
        ::testing::internal::CaptureStderr();
        load(host, bytes);
        ASSERT_EQ(host.machine, nullptr);
        for (int save = 0; save < 2; ++save)
        {
            const auto saved = stateOf(host);
            EXPECT_EQ(saved.getSize(), bytes.getSize()) << "save " << save;
            EXPECT_EQ(saved, bytes) << "save " << save;
        }

        if (c.romAdded)
        {
            const auto required = testRomBytes(5);
            ASSERT_TRUE(defaultRomFolder().createDirectory());
            ASSERT_TRUE(
                defaultRomFolder().getChildFile("req.bin").replaceWithData(required.getData(), required.getSize()));
        }
        log->refusal = c.refusal;
        HostListener listener;
        host.addListener(&listener);
        EXPECT_EQ(host.retryPendingMachine(), c.runs);
        const auto said = ::testing::internal::GetCapturedStderr();
        host.removeListener(&listener);
        if (!c.runs)
        {
            EXPECT_EQ(host.machine, nullptr);
            EXPECT_EQ(host.pendingMachineId, juce::String(c.id));
            EXPECT_EQ(host.refusalReason, juce::String(c.refusal));
            if (*c.refusal != 0)
            {
                EXPECT_NE(said.find(c.refusal), std::string::npos) << said;
            }
            EXPECT_EQ(stateOf(host), bytes) << "still the project's state, byte for byte";
            EXPECT_FALSE(host.retryPendingMachine()) << "a refused state stays refused";
            continue;
        }
        ASSERT_EQ(host.machineInfo, &drivers[3]);
        EXPECT_EQ(testMachineOf(host).state, part);
        EXPECT_TRUE(host.pendingMachineId.isEmpty());
        // The machine's three parameters hold what its part says; every other slot
        // has its saved value, and the host is told.
        for (size_t i = 3; i < host.slots.size(); ++i)
            EXPECT_EQ(host.slots[i]->getValue(), values[i]) << host.slots[i]->getName(100);
        EXPECT_TRUE(listener.events.contains("begin 0")) << "installed with notification";
        EXPECT_TRUE(listener.events.contains("value 3 " + juce::String(values[3], 3)))
            << listener.events.joinIntoString(", ");
        const auto saved = stateOf(host);
        EXPECT_EQ(savedState::read(saved.getData(), saved.getSize()).getProperty(savedState::machine), "locked");
        const auto savedValues = slotValuesIn(saved);
        ASSERT_EQ(savedValues.size(), values.size());
        EXPECT_TRUE(std::equal(values.begin() + 3, values.end(), savedValues.begin() + 3)) << "and saved again";
    }
}

TEST_F(HostFixture, APendingMachineIsReplacedByAnInstallation)
{
    drivers[0].roms[0].optional = false;
    KarvoProcessor host(drivers);
    ASSERT_EQ(host.pendingMachineId, "vo808");
    load(host, karvoState("small", bytesOf("s")));
    EXPECT_EQ(host.machineInfo, &drivers[2]);
    EXPECT_TRUE(host.pendingMachineId.isEmpty());
    EXPECT_TRUE(host.pendingMachineState.isEmpty());
}

TEST_F(HostFixture, BadStatesChangeNothing)
{
    drivers[0].roms[0].optional = false;
    KarvoProcessor host(drivers);
    load(host, karvoState("tr909", bytesOf("kept")));
    ASSERT_EQ(host.pendingMachineId, "tr909");
    const auto before = stateOf(host);

    const auto good = karvoState("small", bytesOf("x"));
    std::vector<juce::MemoryBlock> bad;
    bad.push_back({});
    bad.push_back(bytesOf("KARVO"));
    bad.push_back(juce::MemoryBlock(good.getData(), good.getSize() - 3));
    bad.push_back(juce::MemoryBlock(good.getData(), good.getSize() / 2));
    auto otherType = good;
    static_cast<char*>(otherType.getData())[0] = 'C';
    bad.push_back(otherType);
    {
        juce::ValueTree withChild(savedState::karvo);
        withChild.setProperty(savedState::machine, "small", nullptr);
        withChild.appendChild(juce::ValueTree("CHILD"), nullptr);
        juce::MemoryOutputStream out;
        withChild.writeToStream(out);
        bad.push_back(out.getMemoryBlock());
    }
    {
        juce::ValueTree withArray(savedState::karvo);
        withArray.setProperty(savedState::machine, "small", nullptr);
        withArray.setProperty(savedState::state, juce::Array<juce::var>{1, 2}, nullptr);
        juce::MemoryOutputStream out;
        withArray.writeToStream(out);
        bad.push_back(out.getMemoryBlock());
    }
    {
        // A byte block that claims two gigabytes.
        juce::MemoryOutputStream out;
        out.writeString("KARVO");
        out.writeCompressedInt(1);
        out.writeString("state");
        out.writeCompressedInt(0x7fffffff);
        out.writeByte(8);
        out.writeCompressedInt(0);
        bad.push_back(out.getMemoryBlock());
    }
    {
        // Two billion children.
        juce::MemoryOutputStream out;
        out.writeString("KARVO");
        out.writeCompressedInt(0);
        out.writeCompressedInt(0x7fffffff);
        bad.push_back(out.getMemoryBlock());
    }
    // UTF-8 cut short by its terminator, in a value and in a property's name: a
    // string walked by its lead bytes would run past its end.
    for (const char* name : {"machine", "mach\xf0\x9f"})
    {
        const char* id = std::strcmp(name, "machine") == 0 ? "othe\xe0" : "small";
        juce::MemoryOutputStream out;
        out.writeString("KARVO");
        out.writeCompressedInt(1);
        out.write(name, std::strlen(name) + 1);
        out.writeCompressedInt(static_cast<int>(std::strlen(id)) + 2);
        out.writeByte(5);
        out.write(id, std::strlen(id) + 1);
        out.writeCompressedInt(0);
        bad.push_back(out.getMemoryBlock());
    }

    for (size_t i = 0; i < bad.size(); ++i)
    {
        EXPECT_FALSE(savedState::isWellFormed(bad[i].getData(), bad[i].getSize())) << "case " << i;
        load(host, bad[i]);
        EXPECT_EQ(host.machine, nullptr) << "case " << i;
        EXPECT_EQ(stateOf(host), before) << "case " << i;
    }
    EXPECT_TRUE(savedState::isWellFormed(good.getData(), good.getSize()));
    EXPECT_TRUE(savedState::isWellFormed(before.getData(), before.getSize()));
}

TEST_F(HostFixture, AStateOfANewerFormatIsRefusedWholeAndKeptAsItCame)
{
    // The running machine's id, another usable one and an unknown one: none is
    // read as this format. The state is kept as it came in place of the machine,
    // and saved back so, until a machine is installed.
    for (const juce::String id : {"vo808", "small", "tr909"})
    {
        KarvoProcessor host(drivers);
        juce::ValueTree tree(savedState::karvo);
        tree.setProperty(savedState::version, 99, nullptr);
        tree.setProperty(savedState::savedBy, "3.0.0", nullptr);
        tree.setProperty(savedState::machine, id, nullptr);
        tree.setProperty(savedState::state, bytesOf("future"), nullptr);
        juce::MemoryOutputStream out;
        tree.writeToStream(out);
        EXPECT_TRUE(savedState::refusal(tree).contains("version 99")) << savedState::refusal(tree);

        const int loaded = log->statesLoaded.load();
        ::testing::internal::CaptureStderr();
        load(host, out.getMemoryBlock());
        const auto message = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(message.find("kestrum 3.0.0"), std::string::npos) << message;
        EXPECT_EQ(host.machine, nullptr) << id;
        EXPECT_EQ(log->statesLoaded.load(), loaded) << id;
        EXPECT_EQ(stateOf(host), out.getMemoryBlock()) << id;
        EXPECT_EQ(host.refusalReason, savedState::refusal(tree)) << id;

        // The current format loads, and what runs is saved again.
        load(host, karvoState("vo808", bytesOf("now")));
        ASSERT_NE(host.machine, nullptr) << id;
        EXPECT_EQ(testMachineOf(host).state, bytesOf("now"));
        EXPECT_TRUE(host.refusalReason.isEmpty());
        const auto saved = stateOf(host);
        const auto again = savedState::read(saved.getData(), saved.getSize());
        EXPECT_EQ(again.getProperty(savedState::machine).toString(), "vo808");
        ASSERT_NE(again.getProperty(savedState::state).getBinaryData(), nullptr);
        EXPECT_EQ(*again.getProperty(savedState::state).getBinaryData(), bytesOf("now"));
    }

    // A state without a version still loads.
    KarvoProcessor host(drivers);
    juce::ValueTree unversioned(savedState::karvo);
    unversioned.setProperty(savedState::machine, "vo808", nullptr);
    unversioned.setProperty(savedState::state, bytesOf("old"), nullptr);
    juce::MemoryOutputStream out;
    unversioned.writeToStream(out);
    load(host, out.getMemoryBlock());
    EXPECT_EQ(testMachineOf(host).state, bytesOf("old"));
}

TEST_F(HostFixture, AMachineThatRefusesItsPartKeepsTheStateAsItCameAndSaysWhy)
{
    log->refusal = "the machine's part is damaged";

    // Into the running machine, and into a new instance of another listed one,
    // which is then not installed: the state is kept in place of the machine.
    for (const juce::String id : {"vo808", "small"})
    {
        KarvoProcessor host(drivers);
        const auto damaged = karvoState(id, bytesOf("damaged"));
        ::testing::internal::CaptureStderr();
        load(host, damaged);
        const auto message = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(message, "kestrum: the machine's part is damaged, so the state is not loaded; it is kept as it came "
                           "until another machine is picked\n")
            << id;
        EXPECT_EQ(host.machine, nullptr) << id;
        EXPECT_EQ(stateOf(host), damaged) << id;
        EXPECT_EQ(host.refusalReason, "the machine's part is damaged");

        // Picking a machine ends it.
        host.switchMachine("big");
        EXPECT_EQ(host.machineInfo, &drivers[1]);
        EXPECT_TRUE(host.refusalReason.isEmpty());
        EXPECT_NE(stateOf(host), damaged);
    }
    EXPECT_EQ(log->statesRefused.load(), 2);
}

TEST_F(HostFixture, MutatedStatesNeverCrashAndChangeNothingWhenRefused)
{
    const std::vector<MachineInfo> none;
    KarvoProcessor host(none);
    const auto seeds = {karvoState("small", bytesOf("x")), karvoState("tr909", bytesOf("pattern")),
                        karvoState("vo808", {})};
    juce::Random random(808);
    for (const auto& seed : seeds)
        for (int round = 0; round < 600; ++round)
        {
            juce::MemoryBlock mutated(seed);
            for (int flips = 1 + random.nextInt(4); --flips >= 0;)
            {
                auto* p = static_cast<unsigned char*>(mutated.getData());
                const int at = random.nextInt(static_cast<int>(mutated.getSize()));
                switch (random.nextInt(3))
                {
                    case 0: p[at] = static_cast<unsigned char>(random.nextInt(256)); break;
                    case 1: p[at] ^= static_cast<unsigned char>(1 << random.nextInt(8)); break;
                    default: mutated.setSize(static_cast<size_t>(at) + 1); break;
                }
            }
            const auto before = stateOf(host);
            load(host, mutated);
            if (!savedState::isWellFormed(mutated.getData(), mutated.getSize()))
            {
                EXPECT_EQ(stateOf(host), before);
            }
        }
}

TEST_F(HostFixture, ReloadRomsRecreatesOnlyWhenSomethingWasFound)
{
    KarvoProcessor host(drivers);
    testMachineOf(host).state = bytesOf("song");
    EXPECT_FALSE(host.reloadRoms());
    EXPECT_EQ(log->created.load(), 1);

    putRomInDefaultFolder();
    ChangeCounter changes;
    host.addChangeListener(&changes);
    EXPECT_TRUE(host.reloadRoms());
    pumpMessages();
    EXPECT_EQ(log->created.load(), 2);
    EXPECT_TRUE(log->lastHadRom);
    EXPECT_EQ(testMachineOf(host).state, bytesOf("song"));
    EXPECT_EQ(host.parkedMachines.size(), 1u);
    EXPECT_TRUE(host.missingRoms.empty());
    EXPECT_EQ(changes.count, 1);
    EXPECT_FALSE(host.reloadRoms()) << "nothing is missing any more";
    host.removeChangeListener(&changes);
}

TEST_F(HostFixture, AReloadWhoseNewInstanceRefusesTheStateLeavesTheMachineAsItWas)
{
    drivers[0].artwork = drivers::vo808().artwork;
    KarvoProcessor host(drivers);
    auto* running = host.machine.get();
    testMachineOf(host).state = bytesOf("song");
    const auto notes = host.romNotes;
    const auto status = host.artworkStatus;
    const auto signature = host.artworkSignature;
    setRomPromptAnswered(drivers[0], true);

    // The rescan finds the ROM and a picture the running machine does not have.
    putRomInDefaultFolder();
    defaultRomFolder().getChildFile("artwork/vo808").createDirectory();
    defaultRomFolder().getChildFile("artwork/vo808/maker.svg").replaceWithText("<svg/>");
    log->refusal = "the Test vo808's part of the state is damaged";
    ChangeCounter changes;
    host.addChangeListener(&changes);
    HostListener listener;
    host.addListener(&listener);
    juce::String refusal;
    EXPECT_FALSE(host.reloadRoms(&refusal));
    pumpMessages();
    EXPECT_EQ(refusal, "the Test vo808's part of the state is damaged");
    EXPECT_EQ(log->statesRefused.load(), 1) << "the new instance was offered the running one's state";
    EXPECT_EQ(host.machine.get(), running);
    EXPECT_EQ(testMachineOf(host).state, bytesOf("song"));
    EXPECT_TRUE(host.parkedMachines.empty());
    EXPECT_EQ(log->destroyed.load(), 1) << "the refused instance is not kept";
    EXPECT_EQ(host.missingRoms.size(), 1u) << "the running machine still lacks its ROM";
    EXPECT_EQ(host.romNotes, notes);
    EXPECT_EQ(host.artworkStatus, status);
    EXPECT_EQ(host.artworkSignature, signature);
    EXPECT_TRUE(romPromptAnswered(drivers[0]));
    EXPECT_EQ(changes.count, 0);
    EXPECT_TRUE(listener.events.isEmpty());
    EXPECT_TRUE(listener.changes.empty());

    // Once the state is taken, a later rescan rebuilds it.
    log->refusal = {};
    EXPECT_TRUE(host.reloadRoms(&refusal));
    EXPECT_TRUE(host.missingRoms.empty());
    EXPECT_EQ(testMachineOf(host).state, bytesOf("song"));
    host.removeListener(&listener);
    host.removeChangeListener(&changes);
}

TEST_F(HostFixture, ReloadArtworkWithNothingNewChangesNothing)
{
    KarvoProcessor host(drivers);
    ChangeCounter changes;
    host.addChangeListener(&changes);
    EXPECT_FALSE(host.reloadArtwork());
    EXPECT_FALSE(host.reloadArtwork());
    pumpMessages();
    EXPECT_EQ(host.artworkGeneration, 0);
    EXPECT_EQ(changes.count, 0);
    host.removeChangeListener(&changes);
}

TEST_F(HostFixture, FactoriesThatFailCreateNoMachine)
{
    drivers[0].factory = [](const RomSet&) -> std::unique_ptr<juce::AudioProcessor> {
        throw std::runtime_error("the circuit's matrix is singular");
    };
    drivers[2].factory = nullptr;
    KarvoProcessor host(drivers);
    EXPECT_EQ(host.machine, nullptr);
    EXPECT_EQ(host.pendingMachineId, "vo808");
    host.switchMachine("small");
    EXPECT_EQ(host.machine, nullptr);
}

TEST_F(HostFixture, AReloadWhoseFactoryFailsLeavesTheRunningMachinesRomStateAsItWas)
{
    auto failing = std::make_shared<bool>(false);
    drivers[0].factory = [working = drivers[0].factory, failing](const RomSet& roms) {
        if (*failing)
            throw std::runtime_error("the circuit's matrix is singular");
        return working(roms);
    };
    KarvoProcessor host(drivers);
    const auto notes = host.romNotes;
    const auto status = host.artworkStatus;
    ASSERT_EQ(host.missingRoms.size(), 1u);

    putRomInDefaultFolder();
    *failing = true;
    EXPECT_FALSE(host.reloadRoms());
    EXPECT_EQ(log->created.load(), 1) << "the machine in voice mode still runs";
    EXPECT_EQ(host.missingRoms.size(), 1u) << "and still lacks its ROM";
    EXPECT_EQ(host.romNotes, notes);
    EXPECT_EQ(host.artworkStatus, status);

    *failing = false;
    EXPECT_TRUE(host.reloadRoms()) << "a later rescan still rebuilds it";
    EXPECT_TRUE(log->lastHadRom);
    EXPECT_TRUE(host.missingRoms.empty());
}

TEST_F(HostFixture, ReplacedMachinesLiveUntilTheProcessorGoes)
{
    {
        KarvoProcessor host(drivers);
        host.switchMachine("small");
        host.switchMachine("big");
        EXPECT_EQ(log->destroyed.load(), 0);
        EXPECT_EQ(host.parkedMachines.size(), 2u);
    }
    EXPECT_EQ(log->destroyed.load(), 3);
}

} // namespace
} // namespace testkit
