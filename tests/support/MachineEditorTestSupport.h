#pragma once

// Shared pieces of the tests of the machine's editor and of its SERVICE view: a
// platform layer of the test's own (arguments, a clock it steps, records of the
// program's end and of the lines for standard error, the computer keys it holds
// down and whether it is the standalone program), processors made as each wrapper
// makes them, and a fixture of a processor with its editor open.

#include "tests/support/Patience.h"
#include "tests/support/ProcessorTestSupport.h"

#include "view/editor/VO808Editor.h"
#include "view/panel/PanelModel.h"
#include "view/panel/ViewPlatform.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

namespace testkit {

// The view scale the tests draw and click at (pixels per panel millimetre).
inline constexpr float pxPerMm = 2.4f;

struct FakePlatform
{
    juce::StringArray arguments;
    std::uint32_t now = 100000;
    std::vector<int> endings; // exit statuses asked for, in order
    juce::StringArray errors; // lines written for standard error
    std::set<int> keysDown;   // JUCE key codes physically down
    bool standalone = false;  // the standalone program rather than a plug-in

    vo808::ViewPlatform platform()
    {
        vo808::ViewPlatform p;
        p.commandLine = [this] { return arguments; };
        p.milliseconds = [this] { return now; };
        p.endProgram = [this](int status) { endings.push_back(status); };
        p.errorLine = [this](const juce::String& line) { errors.add(line); };
        p.keyIsDown = [this](int keyCode) { return keysDown.count(keyCode) != 0; };
        p.isStandaloneApp = [this] { return standalone; };
        return p;
    }
};

// The panel element of the key with that "param" ("step1", "clear" ...).
inline int keyElement(const juce::String& param)
{
    const auto& elements = vo808::panelElements();
    for (size_t i = 0; i < elements.size(); ++i)
        if (elements[i].type == "key" && elements[i].param == param)
            return static_cast<int>(i);
    ADD_FAILURE() << "no key " << param;
    return -1;
}

// The panel element with that id.
inline int elementWithId(const juce::String& id)
{
    const auto& elements = vo808::panelElements();
    for (size_t i = 0; i < elements.size(); ++i)
        if (elements[i].id == id)
            return static_cast<int>(i);
    ADD_FAILURE() << "no element " << id;
    return -1;
}

// Runs the message loop for a while, so that timers fire.
inline void pump(int milliseconds = 100)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}

// Runs the message loop until the timers have brought `done` about, for at most
// patienceMs (a loaded machine delays timers); whether they did.
template <typename Done>
bool pumpUntil(Done done)
{
    const auto until = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(patienceMs);
    while (!done() && juce::Time::getMillisecondCounter() < until)
        pump(20);
    return done();
}

// A processor made while JUCE's next plug-in type is `type`, as the standalone
// wrapper (Standalone), the VST3 client (VST3) or a later machine creation
// (Undefined) makes it.
inline std::unique_ptr<VO808Processor> makeProcessorAs(juce::AudioProcessor::WrapperType type)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin(type);
    auto processor = makeProcessor();
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
    return processor;
}

// The machine's own editor, made by the factory its driver record carries.
inline std::unique_ptr<VO808Editor> openEditor(VO808Processor& processor)
{
    auto* editor = dynamic_cast<VO808Editor*>(makeVO808Editor(processor));
    EXPECT_NE(editor, nullptr);
    return std::unique_ptr<VO808Editor>(editor);
}

// A mouse event on the view (or another component) at a point of its own, the press
// having begun at `downAt`, as JUCE hands it to the component's handlers.
inline juce::MouseEvent mouseEventOn(juce::Component& view, juce::Point<float> at, juce::ModifierKeys mods,
                                     juce::Point<float> downAt, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return {juce::Desktop::getInstance().getMainMouseSource(),
            at,
            mods,
            juce::MouseInputSource::defaultPressure,
            0.0f,
            0.0f,
            0.0f,
            0.0f,
            &view,
            &view,
            now,
            downAt,
            now,
            clicks,
            false};
}

// The whole view painted headless at a pixel scale, as a display of that scale shows it.
inline juce::Image paintedAt(vo808::HardwareView& view, float scale)
{
    return view.createComponentSnapshot(view.getLocalBounds(), true, scale);
}

// The pixels in which two pictures of the same size differ.
inline std::vector<juce::Point<int>> changedPixels(const juce::Image& a, const juce::Image& b)
{
    std::vector<juce::Point<int>> changed;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
                changed.emplace_back(x, y);
    return changed;
}

// A real processor with the machine's own editor open on it, on the test's
// platform layer, its voices rendered on the calling thread.
class ProcessorWithEditor : public ::testing::Test
{
protected:
    FakePlatform fake;
    vo808::ScopedViewPlatform scoped{fake.platform()};
    const ScopedWorkers workers{0};
    std::unique_ptr<VO808Processor> processor = makeProcessor();
    std::unique_ptr<VO808Editor> editor = openEditor(*processor);
    vo808::HardwareView& view = editor->view();
};

} // namespace testkit
