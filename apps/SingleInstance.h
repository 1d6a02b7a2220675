#pragma once

// One program per settings file. Started while another runs with the same
// settings file (~/.config/kestrum.settings), the program opens no second window
// over the first, both writing the same settings: it asks the first to come to
// the front, says so in one line and ends, having opened nothing and written
// nothing.
//
// The claim lives in a folder that only this user can write to: kestrum/ in
// $XDG_RUNTIME_DIR when that is the user's own with mode 0700 (as the desktop
// session makes it), else the hidden folder .kestrum-claims beside the settings
// file (its links followed). A start that sees another $XDG_RUNTIME_DIR, or none
// (one from outside the session), looks in the other place and does not see the
// claim. In that folder the program that holds the claim keeps <hash>.lock
// locked (flock) for as long as it runs, with its process id in it, and takes
// requests on the local socket <hash>.socket beside it; <hash> is the SHA-1 of
// the settings file's path. The kernel lets go of the lock however the process
// ends, a socket that a killed program left is removed by the next one to take
// the lock, and no two take it at once.
//
// No other user can stop or hold up a start: a folder in the claim folder's
// place that is not this user's alone (another user's, open to others, a link,
// anything but a folder) is never used; the program then starts all the same,
// unclaimed, and says so. A later start waits for the program that holds the
// claim at most a set time (20 s) and then gives up, however many starts wait
// with it and whatever that program does meanwhile.
//
// JUCE's own way (moreThanOneInstanceAllowed) keeps one program per user name in
// /var/tmp and hands the command line over by a broadcast that JUCE 7 does not
// carry on Linux: the second program ends without a word and the first learns
// nothing of it.

#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <functional>

namespace kestrum {

struct InstanceCheck
{
    enum class Outcome
    {
        First,       // no other program holds the settings file; this one does now (or cannot: `message` says why)
        BroughtOn,   // another holds it and came to the front: `message` to standard error, status 0
        NotAnswering // another holds it and did not answer: `message` to standard error, status 1
    };
    Outcome outcome = Outcome::First;
    // For First, a note to standard error when the claim could not be made, else empty.
    juce::String message;
};

// How long a later start waits at most for the program that holds the claim: it
// answers from its message loop, which a slow start (a sanitizer build, a busy
// machine) may not have reached yet.
inline constexpr std::chrono::milliseconds laterStartWait{20000};

// Claims the settings file for this process, or asks the program that holds it
// to come to the front, waiting at most `wait` for its answer. Runs before
// JUCE's application starts. A claim made by another user's process is no claim
// on this user's file: the program then starts, unclaimed.
InstanceCheck claimSettingsFile(const juce::File& settingsFile, std::chrono::milliseconds wait = laterStartWait);

// In the program that holds the claim: runs `comeForward` on the message thread
// for every later start, until stopWatchingForLaterStarts.
void watchForLaterStarts(std::function<void()> comeForward);
// Stops taking later starts' requests and lets the claim go (its socket and lock
// file are removed).
void stopWatchingForLaterStarts();

// Brings a top-level window to the front with the keyboard focus, as a later
// start asks: de-iconified, shown, activated through the window manager (a
// pager's request, which window managers grant) and raised, which a display
// without a window manager does at once.
void bringToFront(juce::Component& window);

} // namespace kestrum
