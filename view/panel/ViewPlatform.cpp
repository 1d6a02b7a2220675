/*
 * Binds each ViewPlatform hook to JUCE or stdio and holds the one instance the process shares,
 * handed out by reference so that an assignment through it reaches later callers.
 */
#include "view/panel/ViewPlatform.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>

namespace vo808 {

ViewPlatform systemViewPlatform()
{
    ViewPlatform platform;
    platform.commandLine = [] { return juce::JUCEApplicationBase::getCommandLineParameterArray(); };
    platform.milliseconds = [] { return static_cast<std::uint32_t>(juce::Time::getMillisecondCounter()); };
    platform.endProgram = [](int status) {
        // No application object means nowhere to keep the status; the loop is stopped all the
        // same.
        if (auto* app = juce::JUCEApplicationBase::getInstance())
            app->setApplicationReturnValue(status);
        juce::MessageManager::getInstance()->stopDispatchLoop();
    };
    platform.errorLine = [](const juce::String& line) {
        std::fprintf(stderr, "%s\n", line.toRawUTF8());
        std::fflush(stderr);
    };
    platform.keyIsDown = [](int keyCode) { return juce::KeyPress::isKeyCurrentlyDown(keyCode); };
    platform.isStandaloneApp = [] { return juce::JUCEApplicationBase::isStandaloneApp(); };
    return platform;
}

ViewPlatform& viewPlatform()
{
    // Built on the first call; replacing it leaves systemViewPlatform() unaffected.
    static ViewPlatform platform = systemViewPlatform();
    return platform;
}

} // namespace vo808
