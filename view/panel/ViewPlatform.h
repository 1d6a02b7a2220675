#pragma once

// What the panel view asks of the platform, in one replaceable place: the program's
// command-line arguments, the millisecond clock, the way the program is ended, the
// line it writes on standard error, whether a computer key is physically down and
// whether the process is the standalone program. The process uses JUCE's; tests put
// in their own (ScopedViewPlatform), so that options, everything timed and keys
// coming up run as plain tests without a real program, clock, terminal or keyboard.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>

namespace vo808 {

struct ViewPlatform
{
    // The arguments after the program's name (JUCE's application command line).
    std::function<juce::StringArray()> commandLine;
    // A millisecond counter that wraps at 2^32 (JUCE's millisecond counter).
    std::function<std::uint32_t()> milliseconds;
    // Ends the program with this exit status once the message loop returns.
    std::function<void(int status)> endProgram;
    // Writes one line (without its line break) on standard error.
    std::function<void(const juce::String& line)> errorLine;
    // Whether the computer key with this JUCE key code is physically down now.
    std::function<bool(int keyCode)> keyIsDown;
    // Whether the process runs as the standalone program rather than a plug-in.
    std::function<bool()> isStandaloneApp;
};

// The process's platform layer: JUCE's until replaced. Message thread only.
ViewPlatform& viewPlatform();

// The platform layer as the process starts with it.
ViewPlatform systemViewPlatform();

// Replaces the process's platform layer for the lifetime of the object.
class ScopedViewPlatform
{
public:
    explicit ScopedViewPlatform(ViewPlatform replacement) : saved(viewPlatform())
    {
        viewPlatform() = std::move(replacement);
    }
    ~ScopedViewPlatform() { viewPlatform() = std::move(saved); }

    ScopedViewPlatform(const ScopedViewPlatform&) = delete;
    ScopedViewPlatform& operator=(const ScopedViewPlatform&) = delete;

private:
    ViewPlatform saved;
};

} // namespace vo808
