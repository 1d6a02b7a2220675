#pragma once

// One program per settings file. Started while another runs with the same
// settings file (~/.config/kestrum.settings), the program opens no second window
// over the first, both writing the same settings: it asks the first to come to
// the front, says so in one line and ends, having opened nothing and written
// nothing. The program that runs takes such requests on a local socket named
// after its settings file: an abstract socket name, so nothing lies on disk and
// the name is let go when the process ends, however it ends.
//
// JUCE's own way (moreThanOneInstanceAllowed) keeps one program per user name in
// /var/tmp and hands the command line over by a broadcast that JUCE 7 does not
// carry on Linux: the second program ends without a word and the first learns
// nothing of it.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kestrum {

struct InstanceCheck
{
    enum class Outcome
    {
        First,       // no other program holds the settings file; this one does now (or cannot)
        BroughtOn,   // another holds it and came to the front: `message` to standard error, status 0
        NotAnswering // another holds it and did not answer: `message` to standard error, status 1
    };
    Outcome outcome = Outcome::First;
    juce::String message;
};

// Claims the settings file for this process, or asks the program that holds it
// to come to the front. Runs before JUCE's application starts. A name held by
// another user's process (abstract names are seen machine-wide) is no claim on
// this user's file: the program then starts, unclaimed.
InstanceCheck claimSettingsFile(const juce::File& settingsFile);

// In the program that holds the claim: runs `comeForward` on the message thread
// for every later start, until stopWatchingForLaterStarts.
void watchForLaterStarts(std::function<void()> comeForward);
void stopWatchingForLaterStarts();

// Brings a top-level window to the front with the keyboard focus, as a later
// start asks: de-iconified, shown, activated through the window manager (a
// pager's request, which window managers grant) and raised, which a display
// without a window manager does at once.
void bringToFront(juce::Component& window);

} // namespace kestrum
