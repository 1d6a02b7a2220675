// The standalone program's application: JUCE's standalone window around the
// plug-in's processor, made as JUCE's own standalone application makes it, with
// what a desktop program needs besides:
// - the window's settings file (~/.config/kestrum.settings) is checked before
//   JUCE's reader sees it: set aside when it is no settings file (a deeply
//   nested or document-typed file would crash or read other files at every
//   start), and never written over when it cannot be read;
// - a termination request (SIGTERM, as a desktop logout sends) quits the way the
//   close button does, saving the state first;
// - X events that Xlib queued without JUCE seeing them are dispatched, so that a
//   close request is never left waiting;
// - the keyboard goes to the machine's editor whenever the window is given it
//   (JUCE's window would keep it itself, and its Options button after its menu);
// - a snapshot ("--snapshot FILE") always ends the program: the machine's editor
//   takes the picture, and when no machine runs to take it (a session state kept
//   for a machine that cannot run here), or the picture is not written within
//   its time limit, the program says why and ends with status 1;
// - the window's settings file is closed last, which saves it: a save that
//   fails says so (the session was not saved);
// - "Save current state..." in the Options menu writes the state file whole or
//   not at all (replaceWholeFile): a save that fails (a full disk, a read-only
//   file, a device or a pipe chosen) leaves the file as it was and says why in an
//   alert; "Load a saved state..." loads only a saved state, and says in an alert
//   why a file is none;
// - without an audio output open it says so (AudioOutput.h), and its
//   Audio/MIDI Settings window says why the device lists are empty;
// - a later start with the same settings file brings this window to the front
//   (SingleInstance.h); a snapshot run, which may run beside the program, writes
//   none of the window's settings.
#include "apps/AudioOutput.h"
#include "apps/QueuedXEvents.h"
#include "apps/SingleInstance.h"
#include "driver/RegularFile.h"
#include "host/KarvoProcessor.h"
#include "host/SavedState.h"
#include "host/Settings.h"
#include "host/WholeFile.h"
#include "view/editor/SnapshotMode.h"

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

namespace kestrum {
namespace {

// A termination signal is turned into a byte on a pipe that the message loop
// watches: the handler itself may do nothing but write.
int terminationPipe[2] = {-1, -1};

// How long a snapshot may take from the window's opening: the picture is due
// 2.5 seconds after the editor opened; the rest is room for a slow machine.
constexpr std::uint32_t snapshotLimitMs = 30000;

// Why the host processor runs no machine, whose editor would take the picture.
juce::String whyNoMachineRuns(const karvo::KarvoProcessor& host)
{
    if (host.refusalReason.isNotEmpty())
        return "the session's state is not loaded (" + host.refusalReason + "), so no machine runs";
    if (const auto* info = host.findDriver(host.pendingMachineId))
        return "the session's state is of the " + info->name + ", whose ROMs aren't in the ROM folder, so no "
               + "machine runs";
    return "the session's state is of a machine this build doesn't have (\"" + host.pendingMachineId.substring(0, 64)
           + "\"), so no machine runs";
}

// Writes the processor's saved state into the file; empty when written, else
// the alert's text.
juce::String saveStateFile(juce::AudioProcessor& processor, const juce::File& file)
{
    juce::MemoryBlock state;
    processor.getStateInformation(state);
    const auto why = state.isEmpty() ? juce::String("the machine gave no state to save")
                                     : karvo::replaceWholeFile(file, state.getData(), state.getSize());
    if (why.isEmpty())
        return {};
    return "Couldn't write " + file.getFullPathName() + " (" + why + "). The state is not saved, and the file is "
           + "left as it was.";
}

// Loads a state file into the processor: a regular file of at most the size a
// saved state may have, never a pipe or a device, whose reading would not end or
// would take memory without bound, and only a saved state (the processor would
// pass over anything else without a word). Empty when read, else the alert's
// text.
juce::String loadStateFile(juce::AudioProcessor& processor, const juce::File& file)
{
    juce::MemoryBlock bytes;
    switch (karvo::readRegularFile(file, static_cast<std::int64_t>(karvo::savedState::maxBytes), bytes))
    {
        case karvo::FileRead::Whole:
        {
            const auto tree = karvo::savedState::read(bytes.getData(), bytes.getSize());
            if (!tree.isValid() || tree.getType() != karvo::savedState::karvo
                || tree.getProperty(karvo::savedState::machine).toString().isEmpty())
                return "Couldn't load " + file.getFullPathName() + ": it isn't a saved " + JucePlugin_Name
                       + " state. The current state is kept.";
            processor.setStateInformation(bytes.getData(), static_cast<int>(bytes.getSize()));
            return {};
        }
        case karvo::FileRead::TooLarge:
            return "Couldn't load " + file.getFullPathName() + ": it is larger than a saved state can be ("
                   + juce::String(static_cast<juce::int64>(karvo::savedState::maxBytes >> 20))
                   + " MB). The current state is kept.";
        case karvo::FileRead::Failed: break;
    }
    return "Couldn't read " + file.getFullPathName() + " (no regular file that can be read). The current state "
           + "is kept.";
}

extern "C" void onTerminationSignal(int)
{
    const int saved = errno;
    const char byte = 't';
    [[maybe_unused]] const auto written = ::write(terminationPipe[1], &byte, 1);
    errno = saved;
}

// JUCE's standalone window, handing the keyboard on to its content: the focus the
// window takes as it opens, and gets back from a closed popover or menu, goes to
// where the editor wants the keys (for the TR-808, its panel). The Options button
// leaves the keys where they were.
class ProgramWindow : public juce::StandaloneFilterWindow
{
public:
    ProgramWindow(const juce::String& title, juce::Colour background, juce::PropertySet* settings)
        : juce::StandaloneFilterWindow(title, background, settings, false)
    {
        for (auto* child : getChildren())
            if (auto* button = dynamic_cast<juce::Button*>(child))
                button->setWantsKeyboardFocus(false);
    }

    void focusGained(FocusChangeType) override
    {
        if (auto* content = getContentComponent())
            content->grabKeyboardFocus();
    }

private:
    // The Options button: JUCE's menu, but for "Save current state...", which
    // saves through saveStateFile, and "Load a saved state...", which reads
    // through loadStateFile. JUCE's own save takes a write that a full disk cut
    // short for a whole one and renames a file over a device or a pipe; its load
    // reads a file of any size, and a pipe or a device until they end.
    void buttonClicked(juce::Button*) override
    {
        juce::PopupMenu menu;
        menu.addItem(1, TRANS("Audio/MIDI Settings..."));
        menu.addSeparator();
        menu.addItem(2, TRANS("Save current state..."));
        menu.addItem(3, TRANS("Load a saved state..."));
        menu.addSeparator();
        menu.addItem(4, TRANS("Reset to default state"));
        juce::Component::SafePointer<ProgramWindow> self(this);
        menu.showMenuAsync(juce::PopupMenu::Options(), [self](int result) {
            if (self == nullptr || result == 0)
                return;
            if (result == 1)
                showAudioSettings(*self->pluginHolder);
            else if (result == 2)
                self->askUserToSaveState();
            else if (result == 3)
                self->askUserToLoadState();
            else
                self->handleMenuResult(result);
        });
    }

    // JUCE's chooser for a state file, as its window opens it; `act` takes the
    // chosen file and gives the alert's text when it fails.
    using StateFileAction = juce::String (*)(juce::AudioProcessor&, const juce::File&);
    void askForStateFile(const juce::String& title, int flags, const juce::String& failureTitle, StateFileAction act)
    {
        auto& holder = *pluginHolder;
        holder.stateFileChooser = std::make_unique<juce::FileChooser>(title, holder.getLastFile(), juce::String());
        juce::Component::SafePointer<ProgramWindow> self(this);
        holder.stateFileChooser->launchAsync(flags, [self, failureTitle, act](const juce::FileChooser& chooser) {
            if (self == nullptr || chooser.getResult() == juce::File())
                return;
            auto& chosenBy = *self->pluginHolder;
            chosenBy.setLastFile(chooser);
            if (const auto failure = act(*chosenBy.processor, chooser.getResult()); failure.isNotEmpty())
                juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, failureTitle, failure);
        });
    }

    void askUserToSaveState()
    {
        askForStateFile(TRANS("Save current state"),
                        juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                            | juce::FileBrowserComponent::warnAboutOverwriting,
                        TRANS("Error whilst saving"), saveStateFile);
    }

    void askUserToLoadState()
    {
        askForStateFile(TRANS("Load a saved state"),
                        juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                        TRANS("Error whilst loading"), loadStateFile);
    }
};

class StandaloneApp : public juce::JUCEApplication, private juce::Timer
{
public:
    StandaloneApp() = default;

    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted(const juce::String&) override {}

    void initialise(const juce::String&) override
    {
        watchForTermination();

        snapshot =
            vo808::parseSnapshotOptions(getCommandLineParameterArray(), juce::File::getCurrentWorkingDirectory());
        snapshotRun = snapshot.asked;

        settings = karvo::openCheckedSettings(karvo::programSettingsOptions(getApplicationName()));
        mainWindow = std::make_unique<ProgramWindow>(
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId),
            settings.get());
        mainWindow->setVisible(true);

        // A picture needs no sound: a snapshot run says nothing of the audio output.
        if (!snapshotRun)
            audioWatch = std::make_unique<AudioOutputWatch>(*mainWindow->pluginHolder);
        watchForLaterStarts([this] {
            if (mainWindow != nullptr)
                bringToFront(*mainWindow);
        });

        snapshotStartMs = juce::Time::getMillisecondCounter();
        startTimer(50);
    }

    void shutdown() override
    {
        stopTimer();
        audioWatch = nullptr;
        mainWindow = nullptr;
        // A snapshot run takes a picture of the session and keeps nothing of its
        // own: the program it may run beside keeps the settings.
        if (snapshotRun && settings != nullptr)
            settings->setNeedsToBeSaved(false);
        // Closing the settings file saves it, and says so when it cannot.
        settings = nullptr;
        // The claim on the settings file goes once they are saved.
        stopWatchingForLaterStarts();
        stopWatchingForTermination();
    }

    // The desktop asks the program to quit (and, through the pipe, a termination
    // signal does): the state is saved as the close button saves it.
    void systemRequestedQuit() override
    {
        if (mainWindow != nullptr)
            mainWindow->pluginHolder->savePluginState();

        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay(100, [] {
                if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
            });
        }
        else
        {
            quit();
        }
    }

private:
    void timerCallback() override
    {
        dispatchQueuedXEvents();
        if (snapshot.asked)
            watchSnapshot();
    }

    // The machine's editor writes the picture and ends the program; this ends it
    // when nothing will.
    void watchSnapshot()
    {
        juce::String why;
        const auto* host = mainWindow != nullptr
                               ? dynamic_cast<karvo::KarvoProcessor*>(mainWindow->pluginHolder->processor.get())
                               : nullptr;
        if (host != nullptr && host->machine == nullptr)
            why = whyNoMachineRuns(*host);
        else if (juce::Time::getMillisecondCounter() - snapshotStartMs > snapshotLimitMs)
            why = "no picture was taken within " + juce::String(snapshotLimitMs / 1000) + " seconds";
        if (why.isEmpty())
            return;
        snapshot.asked = false;
        std::fprintf(stderr, "kestrum: the snapshot %s was not written: %s\n",
                     (snapshot.output == "-" ? juce::String("for standard output") : snapshot.output).toRawUTF8(),
                     why.toRawUTF8());
        std::fflush(stderr);
        setApplicationReturnValue(1);
        quit();
    }

    void watchForTermination()
    {
        if (::pipe2(terminationPipe, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        juce::LinuxEventLoop::registerFdCallback(terminationPipe[0], [this](int fd) {
            char bytes[16];
            while (::read(fd, bytes, sizeof(bytes)) > 0)
            {
            }
            systemRequestedQuit();
        });
        struct sigaction action
        {
        };
        action.sa_handler = onTerminationSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGTERM, &action, nullptr);
    }

    void stopWatchingForTermination()
    {
        if (terminationPipe[0] < 0)
            return;
        std::signal(SIGTERM, SIG_DFL);
        juce::LinuxEventLoop::unregisterFdCallback(terminationPipe[0]);
        ::close(terminationPipe[0]);
        ::close(terminationPipe[1]);
        terminationPipe[0] = terminationPipe[1] = -1;
    }

    // Declared before the window, which keeps a pointer to it.
    std::unique_ptr<juce::PropertiesFile> settings;
    std::unique_ptr<juce::StandaloneFilterWindow> mainWindow;
    // Declared after the window, whose device manager it follows.
    std::unique_ptr<AudioOutputWatch> audioWatch;
    vo808::SnapshotOptions snapshot;
    bool snapshotRun = false;
    std::uint32_t snapshotStartMs = 0;
};

} // namespace
} // namespace kestrum

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new kestrum::StandaloneApp();
}
