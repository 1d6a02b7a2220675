// The host processor's editor until the host editor stands: it shows the machine's
// own editor, takes its size and limits, follows it, and makes it again for another
// machine or new artwork.
#include "HostTestSupport.h"

#include "host/KarvoProcessor.h"
#include "host/MachineEditorFrame.h"

#include <gtest/gtest.h>

namespace karvo::test
{
namespace
{

// A machine editor like the TR-808's: resizable by the host and its corner, with
// limits and a fixed aspect ratio.
struct SizedEditor : juce::AudioProcessorEditor
{
    explicit SizedEditor(juce::AudioProcessor& p) : juce::AudioProcessorEditor(p)
    {
        setResizable(true, true);
        setResizeLimits(300, 200, 1200, 800);
        getConstrainer()->setFixedAspectRatio(1.5);
        setSize(600, 400);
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

MachineInfo editorDriver(const juce::String& id, std::shared_ptr<MachineLog> log)
{
    auto info = testDriver(id, 4, {}, log);
    info.factory = [id, log](const RomSet&) -> std::unique_ptr<juce::AudioProcessor> {
        return std::make_unique<EditorMachine>(4, id, log);
    };
    return info;
}

void pumpMessages()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
}

class Frame : public ::testing::Test
{
protected:
    TemporaryHome home;
    std::shared_ptr<MachineLog> log = std::make_shared<MachineLog>();
    std::vector<MachineInfo> drivers { editorDriver("vo808", log), editorDriver("other", log),
                                       testDriver("plain", 3, {}, log) };
    KarvoProcessor host { drivers };

    EditorMachine& machine() { return *dynamic_cast<EditorMachine*>(host.machine.get()); }
};

TEST_F(Frame, showsTheMachinesEditorWithItsSizeLimitsAndResizing)
{
    auto frame = std::make_unique<MachineEditorFrame>(host);
    auto* shown = dynamic_cast<SizedEditor*>(frame->machineEditor());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(machine().getActiveEditor(), shown);
    EXPECT_EQ(frame->getBounds(), juce::Rectangle<int>(0, 0, 600, 400));
    EXPECT_EQ(shown->getBounds(), frame->getLocalBounds());
    EXPECT_TRUE(frame->isResizable());
    const auto* limits = frame->getConstrainer();
    EXPECT_EQ(limits->getMinimumWidth(), 300);
    EXPECT_EQ(limits->getMinimumHeight(), 200);
    EXPECT_EQ(limits->getMaximumWidth(), 1200);
    EXPECT_EQ(limits->getMaximumHeight(), 800);

    // The machine's editor resizes itself (its corner): the frame follows.
    shown->setSize(900, 600);
    EXPECT_EQ(frame->getWidth(), 900);
    EXPECT_EQ(frame->getHeight(), 600);

    // The host resizes the frame: the machine editor's constrainer decides.
    frame->setBoundsConstrained({ 0, 0, 1500, 600 });
    EXPECT_EQ(frame->getWidth(), 1200);
    EXPECT_EQ(frame->getHeight(), 800);
    EXPECT_EQ(shown->getBounds(), frame->getLocalBounds());

    frame.reset();
    EXPECT_EQ(machine().getActiveEditor(), nullptr);
}

TEST_F(Frame, makesTheEditorAgainForAnotherMachineOrNewArtworkOnly)
{
    MachineEditorFrame frame(host);
    auto* first = &machine();
    EXPECT_EQ(first->editorsMade, 1);

    host.sendChangeMessage(); // nothing new
    pumpMessages();
    EXPECT_EQ(first->editorsMade, 1);

    frame.machineEditor()->setSize(750, 500);
    ++host.artworkGeneration;
    host.sendChangeMessage();
    pumpMessages();
    EXPECT_EQ(first->editorsMade, 2);
    EXPECT_EQ(first->getActiveEditor(), frame.machineEditor());
    EXPECT_EQ(frame.machineEditor()->getBounds(), frame.getLocalBounds());

    host.switchMachine("other");
    pumpMessages();
    EXPECT_EQ(first->getActiveEditor(), nullptr) << "the replaced machine was told its editor went";
    ASSERT_NE(dynamic_cast<SizedEditor*>(frame.machineEditor()), nullptr);
    EXPECT_EQ(machine().getActiveEditor(), frame.machineEditor());
    EXPECT_EQ(frame.getWidth(), 600);

    // A machine without an editor of its own shows JUCE's generic one.
    host.switchMachine("plain");
    pumpMessages();
    EXPECT_NE(dynamic_cast<juce::GenericAudioProcessorEditor*>(frame.machineEditor()), nullptr);
}

TEST_F(Frame, aSecondFrameShowsTheGenericEditorWhileTheFirstHoldsTheMachinesOwn)
{
    MachineEditorFrame first(host);
    MachineEditorFrame second(host);
    EXPECT_NE(dynamic_cast<SizedEditor*>(first.machineEditor()), nullptr);
    EXPECT_NE(dynamic_cast<juce::GenericAudioProcessorEditor*>(second.machineEditor()), nullptr);
    EXPECT_EQ(machine().getActiveEditor(), first.machineEditor());
}

TEST_F(Frame, withoutAMachineItIsAFixedEmptyWindow)
{
    const std::vector<MachineInfo> none;
    KarvoProcessor empty(none);
    MachineEditorFrame frame(empty);
    EXPECT_EQ(frame.machineEditor(), nullptr);
    EXPECT_EQ(frame.getWidth(), 860);
    EXPECT_EQ(frame.getHeight(), 520);
    EXPECT_FALSE(frame.isResizable());
}

} // namespace
} // namespace karvo::test
