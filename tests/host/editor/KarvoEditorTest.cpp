// The host editor's shell around a small machine whose editor has the TR-808's
// limits and aspect: its size and the Bar's 32 px, the host's size requests, the
// rebuilds on a change of machine or artwork (and nothing else), the notice kept
// across rebuilds, the ROM prompt over the release notice, the picker view and
// its Rescan, and the generic editor for a machine without one or a second shell.

#include "host/KarvoProcessor.h"
#include "host/Settings.h"
#include "host/editor/Bar.h"
#include "host/editor/KarvoEditor.h"
#include "host/editor/MachinePicker.h"

#include "tests/host/editor/HostEditorTestSupport.h"
#include "tests/support/JuceTestEnvironment.h"
#include "tests/support/HostTestSupport.h"

#include <gtest/gtest.h>

namespace testkit {
using namespace karvo;
namespace {

using Rect = juce::Rectangle<int>;

// A machine editor with the TR-808's limits and aspect ratio, resizable by the
// host and by its own corner.
struct SizedEditor : juce::AudioProcessorEditor
{
    explicit SizedEditor(juce::AudioProcessor& p) : juce::AudioProcessorEditor(p)
    {
        setResizable(true, true);
        setResizeLimits(610, 386, 2440, 1544);
        getConstrainer()->setFixedAspectRatio(1220.0 / 772.0);
        setSize(1220, 772);
    }
};

struct EditorMachine : TestMachine
{
    using TestMachine::TestMachine;
    juce::AudioProcessorEditor* createEditor() override
    {
        ++editorsMade;
        return new SizedEditor(*this);
    }
    bool hasEditor() const override { return true; }
    int editorsMade = 0;
};

MachineInfo editorDriver(const juce::String& id, std::shared_ptr<MachineLog> log, std::vector<RomInfo> roms = {})
{
    auto info = testDriver(id, 4, std::move(roms), log);
    info.name = "Machine " + id;
    info.factory = [id, log](const RomSet&) -> std::unique_ptr<juce::AudioProcessor> {
        return std::make_unique<EditorMachine>(4, id, log);
    };
    return info;
}

class Shell : public ::testing::Test
{
protected:
    Shell() { store("updateCheck", "0"); }

    EditorMachine& machine() { return *dynamic_cast<EditorMachine*>(host.machine.get()); }

    TemporaryHome home;
    std::shared_ptr<MachineLog> log = std::make_shared<MachineLog>();
    juce::MemoryBlock rom = testRomBytes(7);
    std::vector<MachineInfo> drivers{editorDriver("vo808", log), editorDriver("other", log),
                                     testDriver("plain", 3, {}, log)};
    KarvoProcessor host{drivers};
};

TEST_F(Shell, FramesTheMachineEditorUnderTheBarAndFollowsIt)
{
    auto shell = std::make_unique<KarvoEditor>(host);
    auto* shown = dynamic_cast<SizedEditor*>(shell->machineEditor.get());
    ASSERT_NE(shown, nullptr);
    ASSERT_NE(shell->bar, nullptr);
    EXPECT_EQ(machine().getActiveEditor(), shown);
    EXPECT_EQ(shell->getBounds(), Rect(0, 0, 1220, 804));
    EXPECT_EQ(shell->bar->getBounds(), Rect(0, 0, 1220, 32));
    EXPECT_EQ(shown->getBounds(), Rect(0, 32, 1220, 772));
    EXPECT_TRUE(shell->isResizable());
    // The machine editor's corner moves to the shell, above any overlay.
    EXPECT_NE(shell->resizableCorner, nullptr);
    EXPECT_EQ(shown->resizableCorner, nullptr);
    EXPECT_TRUE(shown->isResizable());
    const auto* limits = shell->getConstrainer();
    EXPECT_EQ(limits->getMinimumWidth(), 610);
    EXPECT_EQ(limits->getMinimumHeight(), 418);
    EXPECT_EQ(limits->getMaximumWidth(), 2440);
    EXPECT_EQ(limits->getMaximumHeight(), 1576);

    // The machine editor resizes itself: the window follows.
    shown->setSize(915, 579);
    EXPECT_EQ(shell->getBounds(), Rect(0, 0, 915, 611));
    EXPECT_EQ(shown->getBounds(), Rect(0, 32, 915, 579));

    // A host's request: the machine constrainer sees the area under the Bar and
    // its aspect holds there; the answer comes back with the Bar.
    auto asked = Rect(0, 0, 1830, 700);
    shell->getConstrainer()->checkBounds(asked, shell->getBounds(), {}, false, false, true, true);
    EXPECT_NEAR(static_cast<double>(asked.getWidth()) / (asked.getHeight() - 32), 1220.0 / 772.0, 0.01)
        << asked.toString();
    shell->setBoundsConstrained({0, 0, 5000, 5000});
    EXPECT_EQ(shell->getBounds(), Rect(0, 0, 2440, 1576));
    EXPECT_EQ(shown->getBounds(), Rect(0, 32, 2440, 1544));

    // A window lower than the Bar: the Bar takes it all.
    shell->setSize(700, 20);
    EXPECT_EQ(shell->bar->getBounds(), Rect(0, 0, 700, 20));
    EXPECT_EQ(shown->getBounds(), Rect(0, 20, 700, 0));

    shell.reset();
    EXPECT_EQ(machine().getActiveEditor(), nullptr);
}

TEST_F(Shell, TheSameMachineAndArtworkTouchNothingAndNewArtworkReplacesOnlyTheMachineEditor)
{
    KarvoEditor shell(host);
    shell.postNotice("ROM folder set");
    host.switchMachine("other"); // a rebuild: the new Bar shows the notice
    deliverPostedMessages();
    auto* bar = shell.bar.get();
    auto* first = &machine();
    ASSERT_TRUE(bar->isTimerRunning());
    shell.whatsNew = std::make_unique<WhatsNew>(updates::Release{"0.2.0", {}, {}}, [] {});
    shell.addAndMakeVisible(*shell.whatsNew);
    shell.machineEditor->setSize(915, 579);
    const auto size = shell.getBounds();

    host.sendChangeMessage(); // nothing new
    deliverPostedMessages();
    EXPECT_EQ(first->editorsMade, 1);
    EXPECT_EQ(shell.bar.get(), bar);
    EXPECT_TRUE(bar->isTimerRunning());
    EXPECT_NE(shell.whatsNew, nullptr);
    EXPECT_EQ(shell.getBounds(), size);

    ++host.artworkGeneration;
    host.sendChangeMessage();
    deliverPostedMessages();
    EXPECT_EQ(first->editorsMade, 2);
    EXPECT_EQ(first->getActiveEditor(), shell.machineEditor.get());
    EXPECT_EQ(shell.bar.get(), bar);
    EXPECT_TRUE(bar->isTimerRunning());
    ASSERT_NE(shell.whatsNew, nullptr);
    EXPECT_EQ(shell.getIndexOfChildComponent(shell.machineEditor.get()), 0) << "behind the Bar and the notice";
    EXPECT_GT(shell.getIndexOfChildComponent(shell.whatsNew.get()), 0);
    EXPECT_EQ(shell.getBounds(), size);
    EXPECT_EQ(shell.machineEditor->getBounds(), Rect(0, 32, 915, 579));
}

TEST_F(Shell, AnotherMachineRebuildsAndOneWithoutAnEditorOrASecondShellGetsTheGenericEditor)
{
    KarvoEditor shell(host);
    auto* first = &machine();
    host.switchMachine("other");
    deliverPostedMessages();
    EXPECT_EQ(first->getActiveEditor(), nullptr) << "the replaced machine was told its editor went";
    ASSERT_NE(dynamic_cast<SizedEditor*>(shell.machineEditor.get()), nullptr);
    EXPECT_EQ(machine().getActiveEditor(), shell.machineEditor.get());
    EXPECT_EQ(shell.getBounds(), Rect(0, 0, 1220, 804));

    KarvoEditor second(host);
    EXPECT_NE(dynamic_cast<juce::GenericAudioProcessorEditor*>(second.machineEditor.get()), nullptr);
    ASSERT_NE(second.bar, nullptr);
    EXPECT_EQ(second.machineEditor->getY(), 32);
    EXPECT_EQ(machine().getActiveEditor(), shell.machineEditor.get());

    host.switchMachine("plain");
    deliverPostedMessages();
    EXPECT_NE(dynamic_cast<juce::GenericAudioProcessorEditor*>(shell.machineEditor.get()), nullptr);
    EXPECT_NE(shell.bar, nullptr);
    EXPECT_EQ(shell.machineEditor->getY(), 32);
}

TEST_F(Shell, ANoticeShowsOnTheNextBarForTheRestOfItsTime)
{
    const struct
    {
        juce::int64 postedAgo;
        bool shows;
    } cases[] = {{3000, true}, {9000, false}};
    for (const auto& c : cases)
    {
        KarvoEditor shell(host);
        shell.postNotice("ROM folder set");
        shell.noticeUntil -= c.postedAgo;
        host.switchMachine(host.machineInfo->id == "vo808" ? "other" : "vo808");
        deliverPostedMessages();
        ASSERT_NE(shell.bar, nullptr);
        EXPECT_EQ(shell.bar->notice.isNotEmpty(), c.shows) << c.postedAgo;
        EXPECT_EQ(shell.bar->isTimerRunning(), c.shows);
        if (c.shows)
        {
            EXPECT_NEAR(shell.bar->getTimerInterval(), 5000, 200);
        }
    }
}

TEST_F(Shell, TheRomPromptWinsOverTheReleaseNotice)
{
    store("updateCheck", "1");
    store("updateCheckedAt", juce::String(updates::wallClockNow()));
    store("latestJson", R"({"version": "0.2.0", "changes": []})");
    {
        KarvoEditor shell(host);
        EXPECT_NE(shell.whatsNew, nullptr) << "a release never shown opens its notice";
        EXPECT_EQ(shell.romPrompt, nullptr);
    }
    store("updatePoppedUp.kestrum", "");
    auto optional = testRomInfo(rom, true, "optional.rom");
    drivers[1].roms = {optional};
    host.switchMachine("other");
    ASSERT_FALSE(host.missingRoms.empty());
    KarvoEditor shell(host);
    EXPECT_NE(shell.romPrompt, nullptr);
    EXPECT_EQ(shell.whatsNew, nullptr);
}

TEST_F(Shell, WithoutAMachineThePickerIsAFixedWindowAndRescanInstallsThePendingMachine)
{
    // The default machine's ROM is required and missing: the host runs none and
    // keeps it pending.
    const std::vector<MachineInfo> needy{editorDriver("vo808", log, {testRomInfo(rom, false, "needs.rom")})};
    KarvoProcessor lacking(needy);
    ASSERT_EQ(lacking.machine, nullptr);
    ASSERT_EQ(lacking.pendingMachineId, "vo808");
    lacking.pendingMachineState = juce::MemoryBlock("state:saved", 11);
    KarvoEditor shell(lacking);
    ASSERT_NE(shell.picker, nullptr);
    EXPECT_EQ(shell.bar, nullptr);
    EXPECT_EQ(shell.machineEditor, nullptr);
    EXPECT_EQ(shell.getBounds(), Rect(0, 0, 860, 520));
    EXPECT_EQ(shell.picker->getBounds(), shell.getLocalBounds());
    EXPECT_FALSE(shell.isResizable());
    shell.setBoundsConstrained({0, 0, 1400, 900});
    EXPECT_EQ(shell.getBounds(), Rect(0, 0, 860, 520));

    // Rescan with the ROM still missing: a new picker.
    const juce::Component::SafePointer<juce::Component> before(shell.picker.get());
    click(shell.picker->rescanPill);
    ASSERT_NE(shell.picker, nullptr);
    EXPECT_EQ(before.getComponent(), nullptr) << "the old picker is gone";
    EXPECT_EQ(lacking.machine, nullptr);

    // Rescan with the ROM present: the pending machine with its saved state.
    ASSERT_TRUE(defaultRomFolder().createDirectory());
    ASSERT_TRUE(defaultRomFolder().getChildFile("needs.rom").replaceWithData(rom.getData(), rom.getSize()));
    click(shell.picker->rescanPill);
    deliverPostedMessages();
    ASSERT_NE(lacking.machine, nullptr);
    EXPECT_EQ(dynamic_cast<EditorMachine&>(*lacking.machine).state, juce::MemoryBlock("state:saved", 11));
    EXPECT_EQ(shell.picker, nullptr);
    EXPECT_NE(shell.bar, nullptr);
    EXPECT_EQ(shell.getBounds(), Rect(0, 0, 1220, 804));
}

// A project whose machine's ROM is missing, restored into the picker: Rescan with
// the ROM added gives the machine its part and the slots their saved values.
TEST_F(Shell, RescanGivesThePendingMachineItsWholeStateSlotsIncluded)
{
    const std::vector<MachineInfo> needy{editorDriver("vo808", log, {testRomInfo(rom, false, "needs.rom")})};
    KarvoProcessor lacking(needy);
    juce::ValueTree tree("KARVO");
    tree.setProperty("version", 1, nullptr);
    tree.setProperty("savedBy", "0.1.1", nullptr);
    tree.setProperty("machine", "vo808", nullptr);
    tree.setProperty("state", juce::MemoryBlock("state:saved", 11), nullptr);
    juce::MemoryOutputStream values;
    for (int i = 0; i < 128; ++i)
        values.writeFloat(0.5f + static_cast<float>(i) / 512.0f);
    tree.setProperty("slots", values.getMemoryBlock(), nullptr);
    juce::MemoryOutputStream out;
    tree.writeToStream(out);
    const auto state = out.getMemoryBlock();
    ::testing::internal::CaptureStderr();
    lacking.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    ::testing::internal::GetCapturedStderr();
    KarvoEditor shell(lacking);
    ASSERT_NE(shell.picker, nullptr);

    write(defaultRomFolder().getChildFile("needs.rom"), rom);
    click(shell.picker->rescanPill);
    deliverPostedMessages();
    ASSERT_NE(lacking.machine, nullptr);
    EXPECT_EQ(dynamic_cast<EditorMachine&>(*lacking.machine).state, juce::MemoryBlock("state:saved", 11));
    for (int i = 4; i < 128; ++i)
        EXPECT_EQ(lacking.slots[static_cast<size_t>(i)]->getValue(), 0.5f + static_cast<float>(i) / 512.0f)
            << "slot " << i + 1;
    EXPECT_NE(shell.bar, nullptr);
}

// A project of a machine this build lacks, restored while the default machine
// runs in an open editor: the shell turns to the picker, which names the machine
// and keeps its state, until a machine is loaded from it.
TEST_F(Shell, AStateOfAMachineThisBuildLacksTurnsTheOpenEditorToThePicker)
{
    KarvoEditor shell(host);
    ASSERT_NE(shell.bar, nullptr);
    const juce::MemoryBlock foreign("state of a vo909", 16);
    const auto state = savedStateOf("vo909", foreign);
    ::testing::internal::CaptureStderr();
    host.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    ::testing::internal::GetCapturedStderr();
    deliverPostedMessages();

    ASSERT_NE(shell.picker, nullptr);
    EXPECT_EQ(shell.bar, nullptr);
    EXPECT_EQ(shell.machineEditor, nullptr);
    EXPECT_EQ(shell.picker->message, "This session uses a machine this build doesn't have (\"vo909\"). Its settings "
                                     "are kept until you pick another.");
    EXPECT_EQ(shell.getBounds(), Rect(0, 0, 860, 520));
    EXPECT_EQ(host.pendingMachineState, foreign);

    shell.picker->select(0);
    click(shell.picker->loadPill);
    deliverPostedMessages();
    EXPECT_EQ(host.machineInfo, &drivers[0]);
    EXPECT_TRUE(host.pendingMachineId.isEmpty());
    EXPECT_EQ(shell.picker, nullptr);
    EXPECT_NE(shell.bar, nullptr);
}

} // namespace
} // namespace testkit
