// Where the keyboard goes in the host's editor around the TR-808's panel, in a
// window of the test's own whose focus the test gives and takes as a host's
// window does: the panel's keys work as soon as the window is given the focus,
// after "Use voice mode" and after a popover of the Bar closes; an open ROM prompt
// holds the keys; and the editor never takes the focus itself while its window
// does not have it, so a plug-in leaves the host its keys.
#include "tests/support/MachineEditorTestSupport.h"

#include "tests/support/TemporaryHome.h"
#include "host/KarvoProcessor.h"
#include "host/Settings.h"
#include "host/editor/Bar.h"
#include "host/editor/KarvoEditor.h"

namespace testkit {
using namespace vo808;
namespace {

// A window of its own for a component on the desktop, without a display: it is
// focused when the test says its host gave it the focus, and never by asking.
class FocusPeer : public juce::ComponentPeer
{
public:
    FocusPeer(juce::Component& component, int styleFlags) : juce::ComponentPeer(component, styleFlags) {}

    bool focused = false;
    int focusRequests = 0; // how often the editor asked the window system for the focus

    void* getNativeHandle() const override { return nullptr; }
    void setVisible(bool) override {}
    void setTitle(const juce::String&) override {}
    void setBounds(const juce::Rectangle<int>& newBounds, bool) override { area = newBounds; }
    juce::Rectangle<int> getBounds() const override { return area; }
    juce::Point<float> localToGlobal(juce::Point<float> p) override { return p + area.getPosition().toFloat(); }
    juce::Point<float> globalToLocal(juce::Point<float> p) override { return p - area.getPosition().toFloat(); }
    void setMinimised(bool) override {}
    bool isMinimised() const override { return false; }
    void setFullScreen(bool) override {}
    bool isFullScreen() const override { return false; }
    void setIcon(const juce::Image&) override {}
    bool contains(juce::Point<int> p, bool) const override { return area.withZeroOrigin().contains(p); }
    OptionalBorderSize getFrameSizeIfPresent() const override { return {}; }
    juce::BorderSize<int> getFrameSize() const override { return {}; }
    bool setAlwaysOnTop(bool) override { return false; }
    void toFront(bool) override {}
    void toBehind(juce::ComponentPeer*) override {}
    bool isFocused() const override { return focused; }
    void grabFocus() override { ++focusRequests; }
    void textInputRequired(juce::Point<int>, juce::TextInputTarget&) override {}
    void repaint(const juce::Rectangle<int>&) override {}
    void performAnyPendingRepaintsNow() override {}
    void setAlpha(float) override {}
    juce::StringArray getAvailableRenderingEngines() override { return {}; }

private:
    juce::Rectangle<int> area;
};

class FocusWindow : public juce::Component
{
public:
    juce::ComponentPeer* createNewPeer(int styleFlags, void*) override { return new FocusPeer(*this, styleFlags); }
    FocusPeer& peer() { return *static_cast<FocusPeer*>(getPeer()); }
};

class ShellFocus : public ::testing::Test
{
protected:
    ShellFocus()
    {
        karvo::changeSettings([](juce::PropertiesFile& settings) { settings.setValue("updateCheck", "0"); });
    }

    ~ShellFocus() override
    {
        window.removeAllChildren();
        shell.reset();
    }

    // The shell for the host processor in the window, shown, its window not focused.
    void open(bool promptAnswered)
    {
        karvo::setRomPromptAnswered(*host.machineInfo, promptAnswered);
        shell = std::make_unique<karvo::KarvoEditor>(host);
        window.setBounds(0, 0, shell->getWidth(), shell->getHeight());
        window.addAndMakeVisible(*shell);
        window.addToDesktop(0);
        window.setVisible(true);
        ASSERT_TRUE(shell->isShowing());
    }

    // The host's window system gives the window the focus.
    void giveTheWindowTheFocus()
    {
        window.peer().focused = true;
        window.peer().handleFocusGain();
    }

    HardwareView* panel() const
    {
        auto* editor = dynamic_cast<VO808Editor*>(shell->machineEditor.get());
        return editor != nullptr ? &editor->view() : nullptr;
    }

    // The help shows after "?" typed into the window: the panel has the keys.
    bool theKeysReachThePanel()
    {
        auto* view = panel();
        if (view == nullptr)
            return false;
        const bool before = view->helpShown();
        window.peer().handleKeyPress(juce::KeyPress('?', juce::ModifierKeys::shiftModifier, '?'));
        const bool reached = view->helpShown() != before;
        view->showHelp(before);
        return reached;
    }

    // A click of the left button on a component, through the window.
    void clickOn(juce::Component& target)
    {
        const auto at = window.getLocalPoint(&target, target.getLocalBounds().getCentre()).toFloat();
        const auto now = juce::Time::currentTimeMillis();
        const auto mouse = juce::MouseInputSource::InputSourceType::mouse;
        window.peer().handleMouseEvent(mouse, at, juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier),
                                       juce::MouseInputSource::defaultPressure, 0.0f, now);
        window.peer().handleMouseEvent(mouse, at, {}, juce::MouseInputSource::defaultPressure, 0.0f, now + 10);
    }

    FakePlatform fake;
    ScopedViewPlatform scoped{fake.platform()};
    const ScopedWorkers workers{0};
    TemporaryHome home;
    karvo::KarvoProcessor host;
    FocusWindow window;
    std::unique_ptr<karvo::KarvoEditor> shell;
};

TEST_F(ShellFocus, ThePanelTakesTheKeysWhenTheWindowIsGivenTheFocusAndNotBefore)
{
    open(true);
    ASSERT_NE(panel(), nullptr);
    // Shown but not focused (a plug-in whose host keeps the keys): nothing asked
    // the window system for the focus, and no key reaches the panel.
    EXPECT_EQ(window.peer().focusRequests, 0);
    EXPECT_FALSE(panel()->hasKeyboardFocus(false));

    giveTheWindowTheFocus();
    EXPECT_TRUE(panel()->hasKeyboardFocus(false));
    EXPECT_TRUE(theKeysReachThePanel());

    // A click on the Bar leaves them there.
    clickOn(shell->bar->aboutPill);
    pump(50);
    for (auto* box : window.getChildren())
        if (auto* callOut = dynamic_cast<juce::CallOutBox*>(box))
            callOut->dismiss();
    pump(200);
    EXPECT_TRUE(theKeysReachThePanel());
}

TEST_F(ShellFocus, AnOpenRomPromptHoldsTheKeysAndUseVoiceModeHandsThemToThePanel)
{
    open(false);
    ASSERT_NE(shell->romPrompt, nullptr) << "no CPU ROM in the temporary home";
    giveTheWindowTheFocus();
    EXPECT_TRUE(shell->romPrompt->hasKeyboardFocus(false));
    EXPECT_FALSE(theKeysReachThePanel()) << "a key played the panel hidden under the prompt";

    clickOn(shell->romPrompt->body.fallbackPill);
    pump(100);
    ASSERT_EQ(shell->romPrompt, nullptr);
    EXPECT_TRUE(panel()->hasKeyboardFocus(false));
    EXPECT_TRUE(theKeysReachThePanel());
}

TEST_F(ShellFocus, ThePanelHasTheKeysAgainWhenAPopoverOfTheBarCloses)
{
    open(true);
    giveTheWindowTheFocus();
    clickOn(shell->bar->romsPill);
    pump(50);
    juce::CallOutBox* popover = nullptr;
    for (auto* child : window.getChildren())
        if (auto* box = dynamic_cast<juce::CallOutBox*>(child))
            popover = box;
    ASSERT_NE(popover, nullptr) << "the ROMs popover did not open";
    popover->dismiss();
    pump(200);
    EXPECT_TRUE(theKeysReachThePanel());
}

TEST_F(ShellFocus, ANewMachineEditorTakesTheKeysOnlyWhileTheWindowHasThem)
{
    open(true);
    // New artwork makes the panel again: not focused, it asks for nothing.
    ++host.artworkGeneration;
    shell->showCurrentMachine();
    EXPECT_EQ(window.peer().focusRequests, 0);
    EXPECT_FALSE(panel()->hasKeyboardFocus(false));

    giveTheWindowTheFocus();
    ++host.artworkGeneration;
    shell->showCurrentMachine();
    EXPECT_TRUE(panel()->hasKeyboardFocus(false));
    EXPECT_TRUE(theKeysReachThePanel());
}

} // namespace
} // namespace testkit
