// The built standalone program on a virtual display: it starts, shows its window,
// ends with status 0 when the window is closed the way a user closes it, and the
// state it kept in its properties file comes back at the next start. Hostile
// files in its home (a slow-inflate zip among the ROMs, settings files nested
// too deeply or reading other files through a document type) neither crash nor
// hold it up, a termination signal quits it as the close button does, and a
// second start while it runs opens no second window.
#include "tests/apps/DeliverableSupport.h"
#include "tests/support/HostileFiles.h"
#include "tests/support/KarvoStateBytes.h"
#include "tests/support/Patience.h"
#include "tests/support/ToolRun.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/stat.h>
#include <unistd.h>

namespace testkit {
namespace {

// Starts the program on a virtual display of its own, waits for its window and
// closes it, all within a minute per stage; before closing, clicks the window's
// point `click` ("X,Y") and types the keys when given. The program's files may
// be limited in size (`maxFileBytes` not negative), as on a full disk.
ToolRun runAndCloseStandalone(const QuietHome& home, bool terminate = false, const juce::File& capture = {},
                              const juce::String& keys = {}, const juce::String& click = {}, long maxFileBytes = -1)
{
    WindowRunOptions options;
    options.terminate = terminate;
    options.capture = capture;
    options.keys = keys;
    options.click = click;
    options.maxFileBytes = maxFileBytes;
    return WindowedRun(home, options).finish();
}

// The host processor's saved state as the wrapper keeps it.
juce::ValueTree savedHostState(const QuietHome& home)
{
    juce::MemoryBlock bytes;
    if (!bytes.fromBase64Encoding(openWrapperSettings(home)->getValue("filterState")))
        return {};
    return juce::ValueTree::readFromData(bytes.getData(), bytes.getSize());
}

std::unique_ptr<juce::XmlElement> machineStateOf(const juce::ValueTree& hostState)
{
    const auto* block = hostState.getProperty("state").getBinaryData();
    if (block == nullptr || block->isEmpty())
        return nullptr;
    return juce::AudioProcessor::getXmlFromBinary(block->getData(), static_cast<int>(block->getSize()));
}

} // namespace

TEST(Standalone, ShowsTheBarOverTheMachinesEditorAndClosesCleanly)
{
    QuietHome home;
    answerTheRomPrompt(home);
    const auto picture = home.folder().getChildFile("window.ppm");
    const auto run = runAndCloseStandalone(home, false, picture);
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const auto window = readPpm(picture);
    ASSERT_TRUE(window.isValid()) << run.err;

    // The Bar: a band of 31 rows largely in its surface colour (the texts and
    // pills cover at most three quarters of a row) over a 1-px line, below the
    // window's frame.
    const int top = barTopIn(window);
    ASSERT_GE(top, 0) << "no Bar in the window of " << window.getWidth() << " x " << window.getHeight();

    // Under it the 1220 x 772 panel fills the rest of the window (and the frame's
    // border, a few pixels), in colours of its own.
    EXPECT_GE(window.getWidth(), 1220);
    EXPECT_LE(window.getWidth(), 1220 + 16);
    EXPECT_GE(window.getHeight() - top, 804);
    EXPECT_LE(window.getHeight() - top, 804 + 8);
    const juce::Colour surface(0xff16161eu);
    for (const int y : {top + 32 + 100, top + 32 + 386, top + 32 + 700})
        EXPECT_LE(pixelsNear(window, {0, y, window.getWidth(), 1}, surface) * 4, window.getWidth())
            << "the machine's editor at y " << y;
}

TEST(Standalone, KeysTypedIntoTheWindowGoToThePanelWithoutAClick)
{
    // A later start, the window given the focus and "?" typed, nothing clicked:
    // the panel shows its help, which a window that kept the keys never shows.
    QuietHome home;
    answerTheRomPrompt(home);
    const auto plain = home.folder().getChildFile("plain.ppm");
    const auto typed = home.folder().getChildFile("typed.ppm");
    const auto first = runAndCloseStandalone(home, false, plain);
    ASSERT_EQ(first.exitCode, 0) << first.out << first.err;
    const auto second = runAndCloseStandalone(home, false, typed, "question");
    ASSERT_EQ(second.exitCode, 0) << second.out << second.err;
    const auto before = readPpm(plain);
    const auto after = readPpm(typed);
    ASSERT_TRUE(before.isValid() && after.isValid());
    ASSERT_EQ(before.getBounds(), after.getBounds());

    // The help's panel covers the middle of the window, 980 x 546 of the 1220 x 772
    // panel: count what changed in a band across it.
    int changed = 0, counted = 0;
    const int y = after.getHeight() / 2;
    for (int x = after.getWidth() / 4; x < after.getWidth() * 3 / 4; ++x, ++counted)
    {
        const auto a = before.getPixelAt(x, y), b = after.getPixelAt(x, y);
        changed += std::abs(a.getRed() - b.getRed()) + std::abs(a.getGreen() - b.getGreen())
                               + std::abs(a.getBlue() - b.getBlue())
                           > 30
                       ? 1
                       : 0;
    }
    EXPECT_GT(changed * 2, counted) << changed << " of " << counted << " pixels changed: the help did not show";
}

TEST(Standalone, ClosesCleanlyAndRestoresItsStateAtTheNextStart)
{
    QuietHome home;

    const auto first = runAndCloseStandalone(home);
    ASSERT_EQ(first.exitCode, 0) << first.out << first.err;

    // The state saved at the close: the host's tree with the TR-808 inside.
    auto hostState = savedHostState(home);
    ASSERT_EQ(hostState.getType().toString(), "KARVO");
    EXPECT_EQ(hostState.getProperty("machine").toString(), "vo808");
    auto machineState = machineStateOf(hostState);
    ASSERT_NE(machineState, nullptr) << "the TR-808's saved state is empty";
    ASSERT_TRUE(machineState->hasTagName("VO808"));

    // Change it between the runs as a state file would: a knob and two cables.
    auto* decay = machineState->getChildByAttribute("id", "bd_decay");
    ASSERT_NE(decay, nullptr);
    decay->setAttribute("value", 0.9);
    machineState->setAttribute("cables", "BD,CH");
    juce::MemoryBlock machineBytes;
    juce::AudioProcessor::copyXmlToBinary(*machineState, machineBytes);
    hostState.setProperty("state", machineBytes, nullptr);
    juce::MemoryOutputStream hostBytes;
    hostState.writeToStream(hostBytes);
    {
        auto settings = openWrapperSettings(home);
        settings->setValue("filterState", hostBytes.getMemoryBlock().toBase64Encoding());
        ASSERT_TRUE(settings->saveIfNeeded());
    }

    // The second run starts from that state and saves it again at its close.
    const auto second = runAndCloseStandalone(home);
    ASSERT_EQ(second.exitCode, 0) << second.out << second.err;
    const auto restored = machineStateOf(savedHostState(home));
    ASSERT_NE(restored, nullptr);
    const auto* restoredDecay = restored->getChildByAttribute("id", "bd_decay");
    ASSERT_NE(restoredDecay, nullptr);
    EXPECT_NEAR(restoredDecay->getDoubleAttribute("value"), 0.9, 1.0e-6);
    EXPECT_EQ(restored->getStringAttribute("cables"), "BD,CH");
}

TEST(Standalone, HostileFilesInItsHomeNeitherCrashNorHoldItUp)
{
    QuietHome home;
    const auto config = home.folder().getChildFile(".config");
    const auto roms = config.getChildFile("Karvo/ROMs");
    ASSERT_TRUE(roms.createDirectory());
    juce::MemoryBlock content(2048, false);
    juce::Random(1).fillBitsRandomly(content.getData(), content.getSize());
    const auto zip = testkit::hostile::slowInflateZip(content);
    ASSERT_TRUE(roms.getChildFile("tr808.zip").replaceWithData(zip.getData(), zip.getSize()));
    ASSERT_TRUE(
        config.getChildFile("Karvo/Karvo.settings").replaceWithText(testkit::hostile::doctypeSettings("/dev/zero")));
    ASSERT_TRUE(config.getChildFile("kestrum.settings").replaceWithText(testkit::hostile::deeplyNestedSettings(50000)));

    const auto run = runAndCloseStandalone(home);
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_TRUE(config.getChildFile("Karvo/Karvo.settings.unreadable").existsAsFile());
    EXPECT_TRUE(config.getChildFile("kestrum.settings.unreadable").existsAsFile());
    EXPECT_NE(run.err.find("Karvo.settings has a document type declaration"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("kestrum.settings is nested too deeply"), std::string::npos) << run.err;
    // Defaults were used, and the state was saved into a fresh file at the close.
    EXPECT_EQ(savedHostState(home).getProperty("machine").toString(), "vo808");
}

// A session state the program refuses (a newer format, a TR-808 part of a newer
// model, a knob of "0.7x") stays in its settings file as it came, byte for byte,
// after a run that ends as a user ends it; the reason is on standard error.
TEST(Standalone, KeepsARefusedSessionStateInItsSettingsAsItCame)
{
    for (const auto& refused : refusedStates())
    {
        SCOPED_TRACE(refused.what);
        QuietHome home;
        const auto encoded = refused.bytes.toBase64Encoding();
        {
            auto settings = openWrapperSettings(home);
            settings->setValue("filterState", encoded);
            ASSERT_TRUE(settings->saveIfNeeded());
        }
        const auto run = runAndCloseStandalone(home);
        ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
        EXPECT_EQ(openWrapperSettings(home)->getValue("filterState"), encoded);
        EXPECT_NE(run.err.find(refused.reason), std::string::npos) << run.err;
    }
}

// "Save current state..." from the Options menu (clicked in the title bar, the
// menu and the file chooser used from the keyboard, the chooser starting at the
// last state file): a new file gets the host's state; a save onto a full disk, a
// pipe or a read-only file leaves the file as it was (the old bytes, the pipe)
// and says so in an alert.
TEST(Standalone, SaveCurrentStateWritesWholeOrLeavesTheFileAsItWas)
{
    enum class Target
    {
        NewFile,
        FullDisk,
        Pipe,
        ReadOnly
    };
    for (const auto target : {Target::NewFile, Target::FullDisk, Target::Pipe, Target::ReadOnly})
    {
        SCOPED_TRACE(target == Target::NewFile    ? "a new file"
                     : target == Target::FullDisk ? "a full disk"
                     : target == Target::Pipe     ? "a pipe"
                                                  : "a read-only file");
        QuietHome home;
        answerTheRomPrompt(home);
        const auto file = home.folder().getChildFile("States/a.state");
        ASSERT_TRUE(file.getParentDirectory().createDirectory());
        const std::string path = file.getFullPathName().toStdString();
        if (target == Target::FullDisk || target == Target::ReadOnly)
        {
            ASSERT_TRUE(file.replaceWithText("the state saved before"));
        }
        if (target == Target::ReadOnly)
        {
            ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
        }
        if (target == Target::Pipe)
        {
            ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
        }
        {
            auto settings = openWrapperSettings(home);
            settings->setValue("lastStateFile", file.getFullPathName());
            ASSERT_TRUE(settings->saveIfNeeded());
        }

        // The menu shows; its second item; the chooser shows with the file's name;
        // over a file that is there, the question whether to replace it shows.
        const juce::String keys = target == Target::NewFile
                                      ? "window,Down,Down,Return,window,Return,gone"
                                      : "window,Down,Down,Return,window,Return,window,Return,window";
        const auto run = runAndCloseStandalone(home, true, {}, keys, "30,12", target == Target::FullDisk ? 0 : -1);
        ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
        const bool alerted = run.err.find("the window \"Error whilst saving\" showed") != std::string::npos;
        struct stat status
        {
        };
        ASSERT_EQ(::lstat(path.c_str(), &status), 0);
        if (target == Target::Pipe)
        {
            EXPECT_TRUE(S_ISFIFO(status.st_mode)) << "the pipe is kept";
            EXPECT_TRUE(alerted) << run.err;
            continue;
        }
        juce::MemoryBlock bytes;
        ASSERT_TRUE(file.loadFileAsData(bytes));
        if (target == Target::FullDisk || target == Target::ReadOnly)
        {
            EXPECT_EQ(bytes.toString(), "the state saved before");
            EXPECT_TRUE(alerted) << run.err;
            continue;
        }
        EXPECT_FALSE(alerted) << run.err;
        const auto saved = juce::ValueTree::readFromData(bytes.getData(), bytes.getSize());
        EXPECT_EQ(saved.getType().toString(), "KARVO");
        EXPECT_EQ(saved.getProperty("machine").toString(), "vo808");
    }
}

// "Load a saved state..." loads only a saved state: it reads no pipe (whose
// opening waits for a writer) and no file larger than a saved state can be, and
// a file of random bytes, or of zeros up to that size, is no state: each says so
// in an alert and keeps the state.
TEST(Standalone, LoadASavedStateRefusesWhatIsNoSavedState)
{
    enum class Kind
    {
        Pipe,
        Oversized,
        RandomBytes,
        Zeros
    };
    const struct
    {
        const char* what;
        Kind kind;
    } cases[] = {
        {"a pipe", Kind::Pipe},
        {"an oversized file", Kind::Oversized},
        {"random bytes", Kind::RandomBytes},
        {"64 MiB of zeros", Kind::Zeros},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        QuietHome home;
        answerTheRomPrompt(home);
        const auto file = home.folder().getChildFile("States/a.state");
        ASSERT_TRUE(file.getParentDirectory().createDirectory());
        const std::string path = file.getFullPathName().toStdString();
        switch (c.kind)
        {
            case Kind::Pipe: ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); break;
            case Kind::Oversized:
            case Kind::Zeros:
                // Sparse: past the limit, and at it exactly.
                ASSERT_TRUE(file.create().wasOk());
                ASSERT_EQ(::truncate(path.c_str(), c.kind == Kind::Oversized ? (65 << 20) : (64 << 20)), 0);
                break;
            case Kind::RandomBytes:
            {
                juce::MemoryBlock bytes(4096);
                juce::Random(80).fillBitsRandomly(bytes.getData(), bytes.getSize());
                ASSERT_TRUE(file.replaceWithData(bytes.getData(), bytes.getSize()));
                break;
            }
        }
        {
            auto settings = openWrapperSettings(home);
            settings->setValue("lastStateFile", file.getFullPathName());
            ASSERT_TRUE(settings->saveIfNeeded());
        }

        // The menu shows; its third item; the chooser shows with the file's name.
        const auto run =
            runAndCloseStandalone(home, true, {}, "window,Down,Down,Down,Return,window,Return,window", "30,12");
        ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
        EXPECT_NE(run.err.find("the window \"Error whilst loading\" showed"), std::string::npos) << run.err;
        EXPECT_EQ(savedHostState(home).getProperty("machine").toString(), "vo808") << "the state is kept";
    }
}

TEST(Standalone, ATerminationSignalQuitsAsTheCloseButtonDoes)
{
    QuietHome home;
    const auto run = runAndCloseStandalone(home, true);
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(savedHostState(home).getProperty("machine").toString(), "vo808") << "the state is saved";
}

// A second start while the program runs with the same settings opens no second
// window over the first. A plain start brings the first window to the front (it
// stands above a window that covered it, with the keyboard focus) and says so in
// one line; one that gets no answer (the first is stopped) says so and ends with
// status 1; a snapshot run takes its picture beside it and leaves it where it is.
// None writes a setting; the first saves its session as it closes.
TEST(Standalone, ASecondStartBringsTheFirstForwardAndWritesNoSetting)
{
    enum class Front
    {
        Yes,
        No,
        Unknown // served late, once the first goes on
    };
    const struct
    {
        const char* what;
        bool snapshot;
        bool firstStopped;
        int exitCode;
        juce::String lineStart, lineEnd; // of its one line; none when both are empty
        Front front;
    } cases[] = {
        {"a plain start", false, false, 0, "kestrum: already running (process ",
         ") with the settings ~/.config/kestrum.settings: its window is brought to the front", Front::Yes},
        {"a start the first does not answer", false, true, 1, "kestrum: another kestrum (process ",
         ") runs with the settings ~/.config/kestrum.settings but does not answer, so this one does not start: end "
         "that one first",
         Front::Unknown},
        {"a snapshot run", true, false, 0, {}, {}, Front::No},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        QuietHome home;
        answerTheRomPrompt(home);
        const auto go = home.folder().getChildFile("second-start-ended");
        WindowRunOptions options;
        options.coverUntil = go;
        WindowedRun first(home, options);
        ASSERT_TRUE(first.waitUntilSaid("the window is covered")) << first.errorsSoFar();
        const auto shown =
            juce::String(first.errorsSoFar()).fromFirstOccurrenceOf("the window of process ", false, false);
        const auto firstPid = static_cast<pid_t>(shown.getIntValue());
        ASSERT_GT(firstPid, 0) << first.errorsSoFar();

        const auto settings = home.folder().getChildFile(".config/kestrum.settings");
        const auto shared = home.settingsFile();
        const auto bytesOf = [](const juce::File& file) {
            return file.existsAsFile() ? file.loadFileAsString() : juce::String("<absent>");
        };
        const auto before = bytesOf(settings) + bytesOf(shared);
        const auto picture = home.folder().getChildFile("shot.png");
        std::vector<std::string> arguments;
        if (c.snapshot)
            arguments = {"--snapshot", picture.getFullPathName().toStdString(), "--scale", "0.5"};
        if (c.firstStopped)
            ::kill(firstPid, SIGSTOP);
        const auto second =
            finishProgramWithin(startProgram(KESTRUM_STANDALONE, arguments,
                                             home.folder().getChildFile("second-").getFullPathName().toStdString()),
                                std::chrono::milliseconds(patienceMs));
        if (c.firstStopped)
            ::kill(firstPid, SIGCONT);
        EXPECT_EQ(bytesOf(settings) + bytesOf(shared), before) << "the second start wrote a setting";
        ASSERT_TRUE(go.create().wasOk());
        const auto run = first.finish();

        EXPECT_EQ(second.exitCode, c.exitCode) << second.err;
        const auto lines = programLines(second);
        if (c.lineStart.isEmpty())
        {
            EXPECT_TRUE(lines.isEmpty()) << second.err;
        }
        else
        {
            ASSERT_EQ(lines.size(), 1) << second.err;
            EXPECT_EQ(lines[0], c.lineStart + juce::String(firstPid) + c.lineEnd);
        }
        if (c.snapshot)
        {
            EXPECT_TRUE(picture.existsAsFile()) << second.err;
        }
        if (c.front != Front::Unknown)
        {
            EXPECT_NE(run.err.find(c.front == Front::Yes ? "the window is in front" : "the window is not in front"),
                      std::string::npos)
                << run.err;
        }
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(savedHostState(home).getProperty("machine").toString(), "vo808") << "the first saved its session";
    }
}

} // namespace testkit
