// The host editor's shell around the TR-808's own editor, as the host opens it:
// the window's size and limits with the Bar, the panel's aspect held on a size
// request, the editor made again for new artwork, and the whole window with the
// ROM prompt open (no CPU ROM in the temporary home).
#include "tests/support/MachineEditorTestSupport.h"

#include "tests/support/GoldenImage.h"
#include "tests/support/TemporaryHome.h"
#include "host/KarvoProcessor.h"
#include "host/Settings.h"
#include "host/editor/Bar.h"
#include "host/editor/KarvoEditor.h"
#include "host/editor/Palette.h"

#include <typeinfo>

namespace testkit {
using namespace vo808;
namespace {

using Rect = juce::Rectangle<int>;

class ShellOnPanel : public ::testing::Test
{
protected:
    ShellOnPanel()
    {
        karvo::changeSettings([](juce::PropertiesFile& settings) { settings.setValue("updateCheck", "0"); });
    }

    testkit::TemporaryHome home;
    karvo::KarvoProcessor host;
};

TEST_F(ShellOnPanel, TheWindowIsThePanelPlusTheBarAndKeepsThePanelsAspect)
{
    karvo::KarvoEditor shell(host);
    ASSERT_NE(dynamic_cast<VO808Editor*>(shell.machineEditor.get()), nullptr);
    EXPECT_EQ(shell.getBounds(), Rect(0, 0, 1220, 804));
    EXPECT_EQ(shell.machineEditor->getBounds(), Rect(0, 32, 1220, 772));
    const auto* limits = shell.getConstrainer();
    EXPECT_EQ(limits->getMinimumWidth(), 610);
    EXPECT_EQ(limits->getMinimumHeight(), 418);
    EXPECT_EQ(limits->getMaximumWidth(), 2440);
    EXPECT_EQ(limits->getMaximumHeight(), 1576);

    shell.setBoundsConstrained({0, 0, 1000, 1000});
    EXPECT_NEAR(static_cast<double>(shell.getWidth()) / (shell.getHeight() - 32), 1220.0 / 772.0, 0.01)
        << shell.getBounds().toString();
    EXPECT_EQ(shell.machineEditor->getBounds(), Rect(0, 32, shell.getWidth(), shell.getHeight() - 32));

    // New artwork: a new panel editor at the same size, the Bar and the prompt kept.
    auto* bar = shell.bar.get();
    auto* prompt = shell.romPrompt.get();
    const auto size = shell.getBounds();
    ++host.artworkGeneration;
    shell.showCurrentMachine();
    ASSERT_NE(dynamic_cast<VO808Editor*>(shell.machineEditor.get()), nullptr);
    EXPECT_EQ(shell.bar.get(), bar);
    EXPECT_EQ(shell.romPrompt.get(), prompt);
    EXPECT_EQ(shell.getBounds(), size);
}

// The scale travels in the machine's state: a plug-in given the state of a program
// left at half size (a state file, say) opens where its panel can be read; the
// program opens at the size it was left at.
TEST_F(ShellOnPanel, APluginOpensWhereThePanelCanBeReadWhateverScaleItsStateCarries)
{
    auto* machine = dynamic_cast<VO808Processor*>(host.machine.get());
    ASSERT_NE(machine, nullptr);
    FakePlatform fake;
    vo808::ScopedViewPlatform scoped{fake.platform()};
    const struct
    {
        double stored;
        bool program;
        Rect window;
    } cases[] = {
        {0.5, true, {0, 0, 610, 418}},   {0.5, false, {0, 0, 976, 650}}, {0.7, false, {0, 0, 976, 650}},
        {0.9, false, {0, 0, 1098, 727}}, {0.9, true, {0, 0, 1098, 727}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.stored) + (c.program ? " in the program" : " in a plug-in"));
        fake.standalone = c.program;
        machine->setSavedProperty("scale", c.stored);
        juce::MemoryBlock state;
        host.getStateInformation(state);

        karvo::KarvoProcessor restored;
        restored.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        karvo::KarvoEditor shell(restored);
        EXPECT_EQ(shell.getBounds(), c.window);
        EXPECT_EQ(shell.machineEditor->getBounds(), c.window.withTrimmedTop(32));
        EXPECT_EQ(shell.getConstrainer()->getMinimumWidth(), 610) << "it can be made smaller";
    }
}

// The ROM prompt covers the whole window, the machine editor's corner with it. The
// window's corner lies above the prompt, and a drag on it resizes the window at the
// panel's aspect, the prompt still open over all of it.
TEST_F(ShellOnPanel, TheCornerOverTheRomPromptResizesTheWindow)
{
    karvo::KarvoEditor shell(host);
    shell.setVisible(true); // as a host shows it: only what is visible takes the mouse
    ASSERT_NE(shell.romPrompt, nullptr);
    const juce::Point<int> nearCorner(shell.getWidth() - 4, shell.getHeight() - 4);
    auto* under = shell.getComponentAt(nearCorner);
    auto* corner = dynamic_cast<juce::ResizableCornerComponent*>(under);
    ASSERT_NE(corner, nullptr) << "under the pointer: " << (under != nullptr ? typeid(*under).name() : "nothing");

    const auto downAt = corner->getLocalPoint(&shell, nearCorner).toFloat();
    const auto dragTo = downAt - juce::Point<float>(300.0f, 100.0f);
    juce::Component& pressed = *corner; // as JUCE's mouse dispatch calls it
    pressed.mouseDown(mouseEventOn(pressed, downAt, juce::ModifierKeys::leftButtonModifier, downAt));
    pressed.mouseDrag(mouseEventOn(pressed, dragTo, juce::ModifierKeys::leftButtonModifier, downAt));
    pressed.mouseUp(mouseEventOn(pressed, dragTo, {}, downAt));

    EXPECT_LT(shell.getWidth(), 1220);
    EXPECT_NEAR(static_cast<double>(shell.getWidth()) / (shell.getHeight() - 32), 1220.0 / 772.0, 0.01)
        << shell.getBounds().toString();
    ASSERT_NE(shell.romPrompt, nullptr);
    EXPECT_EQ(shell.romPrompt->getBounds(), shell.getLocalBounds());
}

TEST_F(ShellOnPanel, MatchesTheGoldenPictureWithTheRomPromptOpen)
{
    karvo::KarvoEditor shell(host);
    ASSERT_NE(shell.romPrompt, nullptr) << "the TR-808 runs without its CPU ROM";
    ASSERT_NE(shell.bar, nullptr);
    EXPECT_EQ(shell.bar->romsPill.getButtonText(), juce::String::fromUTF8("Add CPU ROM\xe2\x80\xa6"));

    juce::Image image(juce::Image::ARGB, shell.getWidth(), shell.getHeight(), true);
    {
        juce::Graphics g(image);
        shell.paintEntireComponent(g, true);
    }
    EXPECT_TRUE(testkit::matchesGolden(image, "host_editor_whole_rom_prompt"));
}

} // namespace
} // namespace testkit
