// The standalone program's entry point. JUCE's standalone wrapper opens a window
// as soon as it starts and crashes when there is no display to open it on, so the
// program first checks its arguments ("--help" answers and ends, an unknown
// option ends it with status 2), then makes sure an X11 display can be opened,
// and otherwise says so and exits with a failure status. A start while the
// program already runs with the same settings brings that one to the front and
// ends; one that cannot claim the settings says why and runs (SingleInstance.h).
// libjack is told to keep quiet while no JACK server runs.
#include "apps/SingleInstance.h"
#include "host/Settings.h"
#include "view/editor/ProgramOptions.h"
#include "view/editor/SnapshotMode.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>

juce::JUCEApplicationBase* juce_CreateApplication();

namespace {

// Opens and closes the display the way JUCE will, through libX11 loaded at run
// time (JUCE itself loads libX11 dynamically, so the program links no X library).
// The library stays loaded until the process ends: JUCE unloads it during its own
// shutdown, and Xlib's memory then loses every reference the leak checker of the
// sanitizer builds could follow, so a clean exit would be reported as leaking.
bool displayCanBeOpened()
{
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0')
        return false;

    void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE);
    if (x11 == nullptr)
        return false;

    using OpenDisplay = void* (*)(const char*);
    using CloseDisplay = int (*)(void*);
    auto openDisplay = reinterpret_cast<OpenDisplay>(dlsym(x11, "XOpenDisplay"));
    auto closeDisplay = reinterpret_cast<CloseDisplay>(dlsym(x11, "XCloseDisplay"));

    bool opened = false;
    if (openDisplay != nullptr && closeDisplay != nullptr)
    {
        if (void* connection = openDisplay(nullptr))
        {
            opened = true;
            closeDisplay(connection);
        }
    }
    dlclose(x11);
    return opened;
}

// JUCE looks for a JACK server as it lists the audio systems, through libjack
// loaded at run time, and without a server libjack writes ten lines of complaints
// on standard error at every start. Its messages are dropped until JUCE opens a
// client, which sets handlers of its own. The library stays loaded, so that JUCE
// finds it with these handlers in place.
void quietenJackLibrary()
{
    void* jack = dlopen("libjack.so.0", RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE);
    if (jack == nullptr)
        return;
    using SetHandler = void (*)(void (*)(const char*));
    for (const char* name : {"jack_set_error_function", "jack_set_info_function"})
        if (auto setHandler = reinterpret_cast<SetHandler>(dlsym(jack, name)))
            setHandler([](const char*) {});
    dlclose(jack);
}

} // namespace

int main(int argc, char* argv[])
{
    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add(juce::String::fromUTF8(argv[i]));
    const auto check = vo808::checkProgramArguments(arguments);
    if (check.outcome == vo808::ProgramArgumentsCheck::Outcome::Help)
    {
        std::fputs(check.message.toRawUTF8(), stdout);
        return 0;
    }
    if (check.outcome == vo808::ProgramArgumentsCheck::Outcome::Refused)
    {
        std::fprintf(stderr, "%s\n", check.message.toRawUTF8());
        return 2;
    }
    for (const auto& note : check.notes)
        std::fprintf(stderr, "%s\n", note.toRawUTF8());

    if (!displayCanBeOpened())
    {
        const char* display = std::getenv("DISPLAY");
        std::fprintf(stderr,
                     "kestrum: no display. The standalone program needs an X11 display to open its window, "
                     "and %s.\n"
                     "Run it in a desktop session, or without one under a virtual display: "
                     "xvfb-run -a kestrum\n",
                     display == nullptr || *display == '\0' ? "DISPLAY is not set"
                                                            : "the display named by DISPLAY cannot be opened");
        return 3;
    }

    // One program per settings file; a snapshot run (a picture of the session,
    // which writes no settings) and JUCE's helper processes ("--juce-...") may
    // run beside it.
    const bool snapshotRun = vo808::parseSnapshotOptions(arguments, juce::File::getCurrentWorkingDirectory()).asked;
    if (!snapshotRun && !(arguments.size() > 0 && arguments[0].startsWith("--juce-")))
    {
        const auto instance =
            kestrum::claimSettingsFile(karvo::programSettingsOptions(JucePlugin_Name).getDefaultFile());
        if (instance.message.isNotEmpty())
            std::fprintf(stderr, "%s\n", instance.message.toRawUTF8());
        if (instance.outcome != kestrum::InstanceCheck::Outcome::First)
            return instance.outcome == kestrum::InstanceCheck::Outcome::BroughtOn ? 0 : 1;
    }

    quietenJackLibrary();
    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main(argc, const_cast<const char**>(argv));
}
