#pragma once

// Shared pieces of the end-to-end checks of the built deliverables: a temporary
// home folder, so that the program's and the plug-in's settings never touch the
// user's, and the paths of the built artefacts.
//
// Neither deliverable may reach the network from a test: every home switches
// the daily release check off, and, for a run whose settings are unreadable on
// purpose (which then reads as checks allowed), this test program points the
// proxy variables that libcurl reads at a loopback port that refuses every
// connection; the programs it starts inherit them.

#include "tests/support/TemporaryHome.h"
#include "tests/support/ToolRun.h"

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_graphics/juce_graphics.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace testkit {

// A temporary home whose settings file switches the daily release check off.
class QuietHome : public TemporaryHome
{
public:
    QuietHome();
};

// Answers the ROM prompt in the home's settings (as "Use voice mode" leaves it), so
// that nothing covers the program's window.
void answerTheRomPrompt(const QuietHome& home);

// The kestrum.vst3 bundle folder that holds the built module.
juce::File vst3Bundle();

// The standalone wrapper's properties file: named after the product, under ~/.config.
std::unique_ptr<juce::PropertiesFile> openWrapperSettings(const TemporaryHome& home);

// An X server of the test's own (Xvfb, 1920 x 1200 at 24 bits, room for the window at its first size) for the lifetime
// of the object, with DISPLAY pointing at it meanwhile. A display number that another server holds, or takes at the
// same moment, is skipped for the next one, and the server reports when it listens (-displayfd), so tests that start
// displays at the same moment on a busy machine never share one or start a program too early.
class VirtualDisplay
{
public:
    // logFolder receives the server's own messages.
    explicit VirtualDisplay(const juce::File& logFolder);
    ~VirtualDisplay();

    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // ":N" once the server runs; empty when it could not be started.
    juce::String name() const { return display; }
    // Why the server could not be started, for a failure message.
    juce::String problem() const { return failure; }

private:
    int pid = -1;
    juce::String display;
    juce::String failure;
    juce::String previousDisplay;
    bool hadDisplay = false;
    void* atoms = nullptr; // the connection that holds the window manager's atoms
};

// The folder of this user's JACK metadata database, which JACK's clients make in
// /dev/shm and a JACK server removes as it ends.
std::filesystem::path jackMetadataFolder();

// A client that is making the database when a server removes it, one killed at that
// moment, or one that may not write files that large (a check of a failed write runs
// the program under a file size limit) leaves it half made; from then on every JACK
// client waits about 18 seconds to join it and fails, so that the program starts more
// than half a minute late. A database that no running process holds open is such a
// leftover: it is removed, as its server would have removed it. One that a running
// process holds is left as it is.
void clearUnheldJackMetadata(const std::filesystem::path& folder = jackMetadataFolder());

// Before a check starts a JACK client (the program opens one as it starts, to list
// JACK's devices): clears a leftover database (above) and has a client of this
// process make it anew, whole, so that the client started next only joins it. The
// checks that start JACK clients run one at a time (their tests share a resource
// lock), so that no client of another check is making the database meanwhile.
void readyJackMetadata();

// Waits for a started program to end, for at most `limit`; a program still
// running then is killed, and the run has no exit code (-1).
ToolRun finishProgramWithin(const StartedProgram& started, std::chrono::milliseconds limit);

// The lines of standard error that the program itself wrote ("kestrum: ...").
juce::StringArray programLines(const ToolRun& run);

// What close_window_when_shown does with the standalone program's window (its
// usage says each in full).
struct WindowRunOptions
{
    bool terminate = false;    // ends it with SIGTERM rather than the close box
    juce::File capture;        // writes the window's picture (a PPM) here
    bool captureShown = false; // ... the picture of the last window the keys waited for instead
    juce::File captureBefore;  // writes the window's picture as it first settled, before clicks and keys
    juce::String keys;         // types these keys
    juce::String click;        // clicks the window's point "X,Y" first
    long maxFileBytes = -1;    // limits the program's files to this size
    juce::File coverUntil;     // covers the window until this file exists, then says whether it is in front
    std::vector<std::string> programArguments;
};

// The standalone program started under close_window_when_shown on a virtual
// display of its own, within a minute per stage; the display lasts as long as
// the object (DISPLAY names it meanwhile).
class WindowedRun
{
public:
    WindowedRun(const QuietHome& home, const WindowRunOptions& options);
    // Kills close_window_when_shown when the run was not finished (a test that
    // stopped early); the program, its display gone, ends with it.
    ~WindowedRun();

    WindowedRun(const WindowedRun&) = delete;
    WindowedRun& operator=(const WindowedRun&) = delete;

    // What close_window_when_shown has written to standard error so far.
    std::string errorsSoFar() const;

    // Waits until close_window_when_shown has said `what` on standard error, for
    // at most the tests' patience; whether it did.
    bool waitUntilSaid(const std::string& what) const;

    // Waits for the end and collects what was written.
    ToolRun finish();

private:
    VirtualDisplay display;
    StartedProgram started;
};

// A binary PPM picture as close_window_when_shown writes it; empty when unreadable.
juce::Image readPpm(const juce::File& file);

// The first row of the Bar in a picture of the program's window: a band of 31
// rows largely in the Bar's surface colour over its 1-px line, below the
// window's frame; -1 when there is none.
int barTopIn(const juce::Image& window);

// How many pixels of the area lie within a small distance of the colour (text
// drawn smoothly keeps its colour at the cores of its strokes).
int pixelsNear(const juce::Image& picture, juce::Rectangle<int> area, juce::Colour colour);

// Creates the atoms that a window manager would on the display, through a
// connection that is returned open (null when the display cannot be opened).
void* openWindowManagerAtoms(const char* displayName);
void closeWindowManagerAtoms(void* connection);

} // namespace testkit
