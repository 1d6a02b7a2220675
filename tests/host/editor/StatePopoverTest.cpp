// The State popover against three test machines: the running one, another that
// can be created, and one whose required ROM is not in the ROM folder. Loading
// and saving state files (their refusals and bounds), the reset question, the
// reset, the pills' places and the picture.

#include "host/KarvoProcessor.h"
#include "host/SavedState.h"
#include "host/Settings.h"
#include "host/editor/Palette.h"
#include "host/editor/StatePopover.h"

#include "tests/host/editor/HostEditorTestSupport.h"
#include "tests/support/FullDisk.h"
#include "tests/support/GoldenImage.h"
#include "tests/support/JuceTestEnvironment.h"
#include "tests/support/KarvoStateBytes.h"
#include "tests/support/HostTestSupport.h"
#include "tests/support/PipesAndDevices.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <initializer_list>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace karvo {
namespace {

using Rect = juce::Rectangle<int>;

using testkit::tick;

using testkit::stored;

juce::MemoryBlock bytesOf(std::initializer_list<int> values)
{
    juce::MemoryBlock block;
    for (const auto v : values)
        block.append(&v, 1); // little-endian: the low byte
    return block;
}

juce::MemoryBlock text(const char* s, bool withZero = true)
{
    return juce::MemoryBlock(s, std::strlen(s) + (withZero ? 1 : 0));
}

juce::MemoryBlock join(std::initializer_list<juce::MemoryBlock> parts)
{
    juce::MemoryBlock all;
    for (const auto& part : parts)
        all.append(part.getData(), part.getSize());
    return all;
}

juce::MemoryBlock stateOf(const juce::String& id, const juce::MemoryBlock& machineState,
                          const juce::Identifier& type = savedState::karvo)
{
    return testkit::savedStateOf(id, machineState, type);
}

class RecordingStatePopover : public StatePopover
{
public:
    using StatePopover::StatePopover;
    void choose(bool save) override { chosen.add(save ? "save" : "load"); }
    juce::StringArray chosen;
};

class StatePopoverTest : public ::testing::Test
{
protected:
    StatePopoverTest()
    {
        auto running = testkit::testDriver("vo808", 4, {}, log);
        running.name = "Roland TR-808";
        auto other = testkit::testDriver("pulse", 3, {}, log);
        other.name = "Pulse Box";
        auto lacking =
            testkit::testDriver("tone", 2, {testkit::testRomInfo(testkit::testRomBytes(3), false, "tone.rom")}, log);
        lacking.name = "Tone Module";
        machines = {running, other, lacking};
        processor = std::make_unique<KarvoProcessor>(machines);
        popover = std::make_unique<RecordingStatePopover>(*processor);
        states = home.folder().getChildFile("States");
        EXPECT_TRUE(states.createDirectory());
    }

    ~StatePopoverTest() override
    {
        popover.reset();
        processor.reset();
    }

    testkit::TestMachine& running() { return dynamic_cast<testkit::TestMachine&>(*processor->machine); }

    juce::File write(const juce::String& name, const juce::MemoryBlock& bytes)
    {
        const auto file = states.getChildFile(name);
        // replaceWithData deletes the file when given no bytes.
        EXPECT_TRUE(bytes.isEmpty() ? file.replaceWithText({})
                                    : file.replaceWithData(bytes.getData(), bytes.getSize()));
        return file;
    }

    // The machine is the same object and got no state; nothing was stored.
    void expectNothingChanged(juce::AudioProcessor* before, int statesBefore)
    {
        EXPECT_EQ(processor->machine.get(), before);
        EXPECT_EQ(processor->machineInfo->id, "vo808");
        EXPECT_EQ(log->statesLoaded.load(), statesBefore);
        EXPECT_EQ(stored("stateFile"), "<absent>");
    }

    testkit::TemporaryHome home;
    std::shared_ptr<testkit::MachineLog> log = std::make_shared<testkit::MachineLog>();
    std::vector<MachineInfo> machines;
    std::unique_ptr<KarvoProcessor> processor;
    std::unique_ptr<RecordingStatePopover> popover;
    juce::File states;
};

TEST_F(StatePopoverTest, ACancelledChooserChangesNothing)
{
    auto* before = processor->machine.get();
    for (const bool save : {true, false})
        popover->useChosenFile(save, juce::File());
    EXPECT_TRUE(popover->message.isEmpty());
    expectNothingChanged(before, 0);
    EXPECT_EQ(states.getNumberOfChildFiles(juce::File::findFiles), 0);
}

TEST_F(StatePopoverTest, FilesThatAreNoSavedStateAreRefusedByNameAndChangeNothing)
{
    const struct
    {
        const char* name;
        juce::MemoryBlock bytes;
    } cases[] = {
        {"empty.state", {}},
        {"five.state", text("KARVO", false)},
        {"no-zero.state", join({text("KARVOX", false), stateOf("vo808", text("x"))})},
        {"other-type.state", stateOf("vo808", text("x"), "PRESET")},
        {"no-machine.state", stateOf({}, text("x"))},
        {"cut-short.state",
         [] {
             auto whole = stateOf("vo808", text("some machine state"));
             whole.setSize(whole.getSize() - 4);
             return whole;
         }()},
        // A few dozen bytes declaring huge counts and sizes: JUCE's reader would
        // trust them and allocate gigabytes; the bounded check refuses them first.
        {"many-properties.state", join({text("KARVO"), bytesOf({4, 0xff, 0xff, 0xff, 0x7f})})},
        {"many-children.state", join({text("KARVO"), bytesOf({1, 0, 4, 0xff, 0xff, 0xff, 0x7f})})},
        {"huge-block.state", join({text("KARVO"), bytesOf({1}), bytesOf({1}), text("state"),
                                   bytesOf({4, 0xf0, 0xff, 0xff, 0x7f, 6}), text("ab", false)})},
        {"huge-string.state", join({text("KARVO"), bytesOf({1}), bytesOf({1}), text("machine"),
                                    bytesOf({4, 0xff, 0xff, 0xff, 0x7f, 5}), text("vo808")})},
    };
    auto* before = processor->machine.get();
    for (const auto& each : cases)
    {
        popover->useChosenFile(false, write(each.name, each.bytes));
        EXPECT_EQ(popover->message, juce::String(each.name) + " isn't a saved kestrum state.");
        EXPECT_TRUE(popover->messageIsWarning) << each.name;
    }
    expectNothingChanged(before, 0);
}

TEST_F(StatePopoverTest, AnOversizedFileIsRefusedBeforeItIsRead)
{
    // Sparse files that start like a state: the size alone refuses them (the
    // host's reader refuses states over savedState::maxBytes, so a file of more
    // is never read).
    for (const juce::int64 size :
         {static_cast<juce::int64>(268435457), static_cast<juce::int64>(savedState::maxBytes) + 1})
    {
        const auto file = write("big.state", stateOf("vo808", text("x")));
        ASSERT_EQ(::truncate(file.getFullPathName().toRawUTF8(), static_cast<off_t>(size)), 0);
        EXPECT_EQ(file.getSize(), size);
        EXPECT_EQ(stateFile::load(*processor, file), "big.state isn't a saved kestrum state.");
    }
    EXPECT_EQ(log->statesLoaded.load(), 0);
}

// Anything but a regular file is refused before it is opened: opening a pipe
// would wait for a writer on the message thread, and a device may never end. The
// load runs on a thread of its own so that a wait fails the test instead of
// hanging it; a writer then lets a waiting reader go.
TEST_F(StatePopoverTest, FilesThatAreNotRegularAreRefusedAtOnce)
{
    const auto pipe = states.getChildFile("pipe.state");
    ASSERT_EQ(::mkfifo(pipe.getFullPathName().toRawUTF8(), 0600), 0);
    const auto folder = states.getChildFile("folder.state");
    ASSERT_TRUE(folder.createDirectory());
    const auto linkToPipe = states.getChildFile("link.state");
    ASSERT_TRUE(pipe.createSymbolicLink(linkToPipe, true));

    for (const auto& file : {pipe, linkToPipe, juce::File("/dev/zero"), folder, states.getChildFile("gone.state")})
    {
        auto loading = std::async(std::launch::async, [&] { return stateFile::load(*processor, file); });
        if (loading.wait_for(std::chrono::milliseconds(testkit::patienceMs)) != std::future_status::ready)
        {
            ADD_FAILURE() << file.getFullPathName() << " was opened and waited on";
            const int writer = ::open(pipe.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0)
                ::close(writer);
        }
        EXPECT_EQ(loading.get(), "Couldn't read " + file.getFullPathName() + ".");
    }
    EXPECT_EQ(log->statesLoaded.load(), 0);
}

TEST_F(StatePopoverTest, AnUnknownMachineIsNamedInBracketsAndTheRunningOneStays)
{
    auto* before = processor->machine.get();
    popover->useChosenFile(false, write("zx.state", stateOf("zx81", text("x"))));
    EXPECT_EQ(popover->message, "zx.state is a state of another machine (zx81), which kestrum doesn't have.");
    EXPECT_TRUE(popover->messageIsWarning);
    expectNothingChanged(before, 0);

    popover->useChosenFile(false, write("tone.state", stateOf("tone", text("x"))));
    EXPECT_EQ(popover->message, "tone.state is a state of the Tone Module, whose ROMs aren't in your ROM folder.");
    expectNothingChanged(before, 0);
}

TEST_F(StatePopoverTest, AStateOfTheRunningMachineReachesItWhileTheHostIsSuspended)
{
    auto* before = processor->machine.get();
    std::vector<bool> suspendedDuringLoad;
    running().onSetState = [&] { suspendedDuringLoad.push_back(processor->isSuspended()); };
    const auto file = write("mine.state", stateOf("vo808", text("pattern A")));

    for (const bool suspendedBefore : {false, true})
    {
        processor->suspendProcessing(suspendedBefore);
        popover->useChosenFile(false, file);
        EXPECT_EQ(processor->isSuspended(), suspendedBefore) << "the suspension is put back as it was";
    }
    EXPECT_EQ(suspendedDuringLoad, std::vector<bool>({true, true}));
    EXPECT_EQ(processor->machine.get(), before);
    EXPECT_EQ(log->created.load(), 1);
    EXPECT_EQ(running().state, text("pattern A"));
    EXPECT_EQ(popover->message, tick + "Loaded ~/States/mine.state.");
    EXPECT_FALSE(popover->messageIsWarning);
    EXPECT_EQ(stored("stateFile"), file.getFullPathName());
}

TEST_F(StatePopoverTest, AMachineThatRefusesItsPartGivesItsReasonAndChangesNothing)
{
    auto* before = processor->machine.get();
    running().state = text("kept");
    log->refusal = "the Roland TR-808's part of the state is damaged";

    // The running machine refuses, with the host suspended meanwhile and given
    // back; a new instance of another listed machine refuses and is not installed.
    for (const char* id : {"vo808", "pulse"})
    {
        const auto name = juce::String(id) + ".state";
        popover->useChosenFile(false, write(name, stateOf(id, text("damaged"))));
        EXPECT_EQ(popover->message, name
                                        + ": the Roland TR-808's part of the state is damaged, so the state is not "
                                          "loaded and the current one is kept.");
        EXPECT_TRUE(popover->messageIsWarning) << id;
        EXPECT_FALSE(processor->isSuspended()) << id;
        expectNothingChanged(before, 0);
        EXPECT_EQ(running().state, text("kept")) << id;
    }
    EXPECT_EQ(log->statesRefused.load(), 2);
}

// A machine that loads a state otherwise than it was saved (a knob whose saved
// value is no finite number, at its default) says how: the line says the file
// loaded, and how, as a warning.
TEST_F(StatePopoverTest, AStateThatLoadsOtherwiseThanSavedSaysHowInItsLine)
{
    log->note = "BD Decay (\"nan\") in the Roland TR-808's part of the state is no finite number, so it loads at "
                "its default";
    for (const char* id : {"vo808", "pulse"})
    {
        const auto name = juce::String(id) + ".state";
        const auto file = write(name, stateOf(id, text("pattern A")));
        popover->useChosenFile(false, file);
        EXPECT_EQ(popover->message, "Loaded ~/States/" + name + ", but " + log->note + ".");
        EXPECT_TRUE(popover->messageIsWarning) << id;
        EXPECT_EQ(processor->machineInfo->id, id);
        EXPECT_EQ(running().state, text("pattern A")) << id;
        EXPECT_EQ(stored("stateFile"), file.getFullPathName());
    }
}

// What the plug-in host hears of the processor: gestures and display changes.
struct HostListener : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details) override
    {
        nonParameterChanges += details.nonParameterStateChanged ? 1 : 0;
    }
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int) override { ++gestures; }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int) override { ++gestures; }
    int gestures = 0;
    int nonParameterChanges = 0;
};

TEST_F(StatePopoverTest, LoadingIntoTheRunningMachineSendsTheHostNoGestures)
{
    HostListener host;
    processor->addListener(&host);
    popover->useChosenFile(false, write("mine.state", stateOf("vo808", text("pattern A"))));
    EXPECT_EQ(host.gestures, 0);
    EXPECT_GE(host.nonParameterChanges, 1) << "the host is told the state changed";

    // Another machine is installed with notification: the slots take its values.
    popover->useChosenFile(false, write("pulse.state", stateOf("pulse", text("pulse memory"))));
    EXPECT_GT(host.gestures, 0);
    processor->removeListener(&host);
}

TEST_F(StatePopoverTest, AStateOfAnotherListedMachineCreatesAndInstallsIt)
{
    popover->useChosenFile(false, write("pulse.state", stateOf("pulse", text("pulse memory"))));
    ASSERT_NE(processor->machineInfo, nullptr);
    EXPECT_EQ(processor->machineInfo->id, "pulse");
    EXPECT_EQ(running().state, text("pulse memory"));
    EXPECT_EQ(popover->message, tick + "Loaded ~/States/pulse.state.");
    EXPECT_EQ(stored("stateFile"), states.getChildFile("pulse.state").getFullPathName());
}

TEST_F(StatePopoverTest, SavingWritesTheHostsStateAndOnlyASuccessStoresIt)
{
    running().state = text("saved memory");
    const auto blocker = write("not-a-folder", text("x"));
    const auto unwritable = blocker.getChildFile("a.state");
    popover->useChosenFile(true, unwritable);
    EXPECT_EQ(popover->message, "Couldn't write " + unwritable.getFullPathName() + ".");
    EXPECT_TRUE(popover->messageIsWarning);
    EXPECT_EQ(stored("stateFile"), "<absent>");

    const auto file = states.getChildFile("a.state");
    popover->useChosenFile(true, file);
    EXPECT_EQ(popover->message, tick + "Saved ~/States/a.state.");
    EXPECT_FALSE(popover->messageIsWarning);
    EXPECT_EQ(stored("stateFile"), file.getFullPathName());
    juce::MemoryBlock expected, written;
    processor->getStateInformation(expected);
    ASSERT_TRUE(file.loadFileAsData(written));
    EXPECT_EQ(written, expected);

    // What was saved loads back into the machine.
    running().state = text("changed since");
    popover->useChosenFile(false, file);
    EXPECT_EQ(running().state, text("saved memory"));
}

// A save that the file cannot take leaves it exactly as it was, with no
// temporary file beside it, and says so; the setting is not changed. The disk
// is full from the start or fills during the write (a state of some 7 KB, files
// limited to 4 KB), or the name is a pipe or a device in the folder, or a link
// to one: never replaced by a regular file.
TEST_F(StatePopoverTest, ASaveThatCannotBeWrittenLeavesTheFileAsItWasAndSaysSo)
{
    running().state = juce::MemoryBlock(7000);
    running().state.fillWith('s');
    const auto old = stateOf("vo808", text("the state saved before"));
    const auto pipes = home.folder().getChildFile("pipes");
    ASSERT_TRUE(pipes.createDirectory());
    ASSERT_EQ(::mkfifo(pipes.getChildFile("elsewhere").getFullPathName().toRawUTF8(), 0644), 0);

    enum class Kind
    {
        FullDisk,
        FillingDisk,
        Pipe,
        Device,
        LinkToDevice,
        LinkToPipe
    };
    const struct
    {
        const char* what;
        Kind kind;
    } cases[] = {
        {"a full disk", Kind::FullDisk},
        {"a disk that fills during the write", Kind::FillingDisk},
        {"a pipe", Kind::Pipe},
        {"a device node", Kind::Device},
        {"a link to a device", Kind::LinkToDevice},
        {"a link to a pipe", Kind::LinkToPipe},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto file = states.getChildFile(juce::String(static_cast<int>(c.kind)) + ".state");
        const auto path = file.getFullPathName().toStdString();
        switch (c.kind)
        {
            case Kind::FullDisk:
            case Kind::FillingDisk: write(file.getFileName(), old); break;
            case Kind::Pipe: ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); break;
            case Kind::Device:
                if (!testkit::makeDevice(path, 1, 3))
                    continue; // only root makes device nodes
                break;
            case Kind::LinkToDevice: ASSERT_EQ(::symlink("/dev/null", path.c_str()), 0); break;
            case Kind::LinkToPipe:
                ASSERT_EQ(::symlink(pipes.getChildFile("elsewhere").getFullPathName().toRawUTF8(), path.c_str()), 0);
                break;
        }
        const auto kind = testkit::fileKind(path);
        const auto entries = states.getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*");
        {
            std::optional<testkit::ScopedFullDisk> full;
            if (c.kind == Kind::FullDisk)
                full.emplace(0);
            if (c.kind == Kind::FillingDisk)
                full.emplace(4096);
            popover->useChosenFile(true, file);
        }
        EXPECT_EQ(popover->message, "Couldn't write " + file.getFullPathName() + ".");
        EXPECT_TRUE(popover->messageIsWarning);
        EXPECT_EQ(stored("stateFile"), "<absent>");
        EXPECT_EQ(testkit::fileKind(path), kind);
        EXPECT_EQ(states.getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*"), entries)
            << "no temporary file is left";
        if (kind == "regular")
        {
            juce::MemoryBlock kept;
            ASSERT_TRUE(file.loadFileAsData(kept));
            EXPECT_EQ(kept, old);
        }
    }
    EXPECT_EQ(testkit::fileKind(pipes.getChildFile("elsewhere").getFullPathName().toStdString()), "fifo");
}

// A state file kept elsewhere and linked into the folder (a link made relative,
// as a dotfiles manager makes them) is saved into the file the link names, and
// the link stays: also when that file is not there yet.
TEST_F(StatePopoverTest, ASaveThroughALinkWritesTheFileItNamesAndKeepsTheLink)
{
    running().state = text("saved memory");
    juce::MemoryBlock expected;
    processor->getStateInformation(expected);
    const auto kept = home.folder().getChildFile("dotfiles");
    ASSERT_TRUE(kept.createDirectory());
    for (const bool dangling : {false, true})
    {
        SCOPED_TRACE(dangling ? "a dangling link" : "a link");
        const auto target = kept.getChildFile(dangling ? "new.state" : "kept.state");
        if (!dangling)
        {
            ASSERT_TRUE(target.replaceWithText("the state saved before"));
        }
        const auto link = states.getChildFile(target.getFileName());
        ASSERT_EQ(::symlink(("../dotfiles/" + target.getFileName()).toRawUTF8(), link.getFullPathName().toRawUTF8()),
                  0);

        popover->useChosenFile(true, link);
        EXPECT_EQ(popover->message, tick + "Saved ~/States/" + link.getFileName() + ".");
        EXPECT_TRUE(link.isSymbolicLink());
        juce::MemoryBlock written;
        ASSERT_TRUE(target.loadFileAsData(written));
        EXPECT_EQ(written, expected);
    }
}

TEST_F(StatePopoverTest, TheResetQuestionOpensClosesAndMakesANewInstance)
{
    const auto height = popover->getHeight();
    testkit::click(popover->resetButton);
    EXPECT_TRUE(popover->confirming);
    EXPECT_TRUE(popover->confirmButton.isVisible() && popover->cancelButton.isVisible());
    EXPECT_GT(popover->getHeight(), height);
    testkit::click(popover->resetButton);
    EXPECT_FALSE(popover->confirming);
    EXPECT_FALSE(popover->confirmButton.isVisible() || popover->cancelButton.isVisible());
    EXPECT_EQ(popover->getHeight(), height);

    for (auto* opener : {&popover->saveButton, &popover->loadButton, &popover->cancelButton})
    {
        testkit::click(popover->resetButton);
        ASSERT_TRUE(popover->confirming);
        testkit::click(*opener);
        EXPECT_FALSE(popover->confirming) << opener->getButtonText();
    }
    EXPECT_EQ(popover->chosen, juce::StringArray("save", "load"));

    auto* before = processor->machine.get();
    running().state = text("old memory");
    testkit::click(popover->resetButton);
    testkit::click(popover->confirmButton);
    EXPECT_NE(processor->machine.get(), before);
    EXPECT_EQ(processor->machineInfo->id, "vo808");
    EXPECT_EQ(running().state, text("state:vo808", false)) << "the new instance carries nothing over";
    EXPECT_FALSE(popover->confirming);
    EXPECT_EQ(popover->message, tick + "Reset: the Roland TR-808 as a new instance.");
    EXPECT_FALSE(popover->messageIsWarning);
    EXPECT_GT(popover->getHeight(), height);

    // Opening the question again clears the message.
    testkit::click(popover->resetButton);
    EXPECT_TRUE(popover->message.isEmpty());
}

TEST_F(StatePopoverTest, ResettingWithoutAMachineReportsTheFailure)
{
    processor->machine.reset();
    processor->machineInfo = nullptr;
    popover->reset();
    EXPECT_EQ(popover->message, "Couldn't reset: the machine's ROMs aren't in the ROM folder.");
    EXPECT_TRUE(popover->messageIsWarning);
    EXPECT_EQ(processor->machine, nullptr);
}

// A state held in place of the machine (one the machine refused, one of a
// newer format, one whose machine lacks its ROMs, one of a machine this build
// does not have) takes the machine out of play; a reset makes the held state's
// machine anew when it can, and otherwise says what stands in the way.
TEST_F(StatePopoverTest, ResettingWhileAStateIsHeldMakesItsMachineAnew)
{
    const auto newer = testkit::refusedStates().front();
    const struct
    {
        const char* what;
        juce::MemoryBlock state;
        bool machineRefuses;
        const char* message; // after the tick on success
        const char* installed;
    } cases[] = {
        {"refused by its machine", stateOf("vo808", text("damaged")), true,
         "Reset: the Roland TR-808 as a new instance.", "vo808"},
        {newer.what, newer.bytes, false, "Reset: the Roland TR-808 as a new instance.", "vo808"},
        {"of a machine without its ROMs", stateOf("tone", text("x")), false,
         "Couldn't reset: the Tone Module's ROMs aren't in the ROM folder.", nullptr},
        {"of a machine this build lacks", stateOf("zx81", text("x")), false,
         "Couldn't reset: the session's state is of a machine kestrum doesn't have (zx81).", nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        popover.reset();
        processor = std::make_unique<KarvoProcessor>(machines);
        popover = std::make_unique<RecordingStatePopover>(*processor);
        log->refusal = c.machineRefuses ? "the Roland TR-808's part of the state is damaged" : "";
        processor->setStateInformation(c.state.getData(), static_cast<int>(c.state.getSize()));
        log->refusal = "";
        ASSERT_EQ(processor->machine, nullptr);

        popover->reset();
        const bool succeeded = c.installed != nullptr;
        EXPECT_EQ(popover->message, succeeded ? tick + c.message : juce::String(c.message));
        EXPECT_EQ(popover->messageIsWarning, !succeeded);
        ASSERT_EQ(processor->machine != nullptr, succeeded);
        if (succeeded)
        {
            EXPECT_EQ(processor->machineInfo->id, c.installed);
            EXPECT_EQ(running().state, text("state:vo808", false)) << "the new instance carries nothing over";
            EXPECT_TRUE(processor->refusalReason.isEmpty());
        }
    }
}

TEST_F(StatePopoverTest, ThePillsSitInTheirRows)
{
    testkit::click(popover->resetButton);
    const auto row = popover->buttonRowY;
    const auto w = [](const Pill& pill) { return pill.naturalWidth(); };
    const int s = w(popover->saveButton), l = w(popover->loadButton), r = w(popover->resetButton);
    EXPECT_EQ(popover->saveButton.getBounds(), Rect(14, row, s, 32));
    EXPECT_EQ(popover->loadButton.getBounds(), Rect(14 + s + 8, row, l, 32));
    EXPECT_EQ(popover->resetButton.getBounds(), Rect(394 - r, row, r, 32));
    EXPECT_LE(popover->loadButton.getRight(), popover->resetButton.getX());

    const auto confirm = popover->confirmRowY;
    EXPECT_GE(confirm, row + 32 + 14);
    const int c = w(popover->confirmButton);
    EXPECT_EQ(popover->confirmButton.getBounds(), Rect(14, confirm, c, 32));
    EXPECT_EQ(popover->cancelButton.getBounds(), Rect(14 + c + 8, confirm, w(popover->cancelButton), 32));
    EXPECT_EQ(popover->getWidth(), StatePopover::width);
    EXPECT_EQ(popover->getHeight(), popover->layout(nullptr));

    // Long labels share the 380 px row without overlapping or leaving it.
    popover->saveButton.setButtonText(juce::String::repeatedString("Save ", 30));
    popover->resized();
    EXPECT_EQ(popover->saveButton.getBounds(), Rect(14, row, 380, 32));
    EXPECT_EQ(popover->loadButton.getWidth(), 0);
    EXPECT_EQ(popover->resetButton.getWidth(), 0);
}

TEST_F(StatePopoverTest, MatchesTheGoldenPictureAskingToReset)
{
    testkit::click(popover->resetButton);
    EXPECT_TRUE(
        testkit::matchesGolden(testkit::snapshotOn(*popover, palette::surface), "host_editor_state_popover_reset"));
}

TEST_F(StatePopoverTest, MatchesTheGoldenPictureWithTheResultLine)
{
    popover->useChosenFile(false, write("mine.state", stateOf("vo808", text("pattern A"))));
    ASSERT_EQ(popover->message, tick + "Loaded ~/States/mine.state.");
    EXPECT_TRUE(
        testkit::matchesGolden(testkit::snapshotOn(*popover, palette::surface), "host_editor_state_popover_loaded"));
}

} // namespace
} // namespace karvo
