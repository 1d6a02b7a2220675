// The audio systems the deliverables play through, and the pattern file that lets a
// user hear the voices without the CPU ROM or a keyboard. JUCE's device layer, as
// the shared code compiles it, offers ALSA and JACK. With a dummy JACK server of the
// test's own: the host processor plays the pattern file, played in at its own pace
// into the MIDI input of the player that the program uses, through the server; and
// the program itself, told by its settings to use JACK, opens the server's playback
// ports. Where the machine has an ALSA sequencer, the pattern file played with
// aplaymidi into the program's MIDI input is heard on the server. Without an
// audio output the program says so, at start and when its output stops.
#include "tests/apps/DeliverableSupport.h"
#include "tests/support/GoldenImage.h"
#include "tests/support/Patience.h"
#include "tests/support/ToolRun.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <gtest/gtest.h>

#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace testkit {
namespace {

// A JACK server with the dummy back end (48 kHz, 256 frames, two playback and two
// capture ports, no real-time scheduling, and 30 seconds before a client that has
// not answered is dropped, for busy machines), under a name of this process's own, for
// the lifetime of the object. JACK_DEFAULT_SERVER names it meanwhile, so that every
// client this process starts, or a program it starts, finds it.
class DummyJackServer
{
public:
    explicit DummyJackServer(const juce::File& logFolder)
        : name("kestrum-test-" + juce::String(::getpid())), useIt("JACK_DEFAULT_SERVER", name),
          noReservation("JACK_NO_AUDIO_RESERVATION", "1")
    {
        if (juce::String(KESTRUM_JACKD).endsWith("NOTFOUND"))
        {
            failure = "jackd is not installed (Debian: jackd2)";
            return;
        }
        readyJackMetadata();
        server = startProgram(KESTRUM_JACKD,
                              {"--no-realtime", "--sync", "--name", name.toStdString(), "--timeout", "30000", "-d",
                               "dummy", "--rate", "48000", "--period", "256", "--playback", "2", "--capture", "2"},
                              logFolder.getChildFile("jackd-").getFullPathName().toStdString());
        if (server.pid <= 0)
        {
            failure = "jackd could not be started";
            return;
        }
        // The probes below fail until the server listens; readyJackMetadata has
        // already silenced libjack's messages about that.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline)
        {
            int status = 0;
            if (::waitpid(server.pid, &status, WNOHANG) == server.pid)
            {
                server.pid = -1;
                failure = "jackd ended as it started: " + readWholeFile(server.errPath);
                return;
            }
            jack_status_t opened{};
            if (jack_client_t* probe = jack_client_open("kestrum-probe", JackNoStartServer, &opened))
            {
                // Running once its playback ports are there.
                running = jack_port_by_name(probe, "system:playback_2") != nullptr;
                jack_client_close(probe);
                if (running)
                    return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        failure = "jackd did not answer within 20 seconds: " + readWholeFile(server.errPath);
    }

    ~DummyJackServer()
    {
        if (server.pid > 0)
        {
            ::kill(server.pid, SIGTERM);
            finishProgram(server);
        }
    }

    DummyJackServer(const DummyJackServer&) = delete;
    DummyJackServer& operator=(const DummyJackServer&) = delete;

    bool isRunning() const { return running; }
    std::string problem() const { return failure; }

private:
    juce::String name;
    ScopedEnvironmentVariable useIt;
    ScopedEnvironmentVariable noReservation;
    StartedProgram server;
    bool running = false;
    std::string failure;
};

// A JACK client with two input ports that keeps the peak of what reaches them.
class JackCapture
{
public:
    JackCapture()
    {
        jack_status_t status{};
        client = jack_client_open("capture", JackNoStartServer, &status);
        if (client == nullptr)
            return;
        for (int p = 0; p < 2; ++p)
            ports[p] =
                jack_port_register(client, p == 0 ? "in_1" : "in_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(client, &JackCapture::process, this);
        jack_activate(client);
    }

    ~JackCapture()
    {
        if (client != nullptr)
        {
            jack_deactivate(client);
            jack_client_close(client);
        }
    }

    JackCapture(const JackCapture&) = delete;
    JackCapture& operator=(const JackCapture&) = delete;

    bool isOpen() const { return client != nullptr; }

    // The output ports whose names match the pattern (a regular expression).
    juce::StringArray outputPorts(const char* pattern) const
    {
        juce::StringArray names;
        if (const char** found = jack_get_ports(client, pattern, JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput))
        {
            for (const char** n = found; *n != nullptr; ++n)
                names.add(*n);
            jack_free(found);
        }
        return names;
    }

    // The ports a port is connected to.
    juce::StringArray connectionsOf(const juce::String& port) const
    {
        juce::StringArray names;
        if (jack_port_t* p = jack_port_by_name(client, port.toRawUTF8()))
            if (const char** found = jack_port_get_all_connections(client, p))
            {
                for (const char** n = found; *n != nullptr; ++n)
                    names.add(*n);
                jack_free(found);
            }
        return names;
    }

    bool listenTo(const juce::String& source, int input)
    {
        return jack_connect(client, source.toRawUTF8(), jack_port_name(ports[input])) == 0;
    }

    float peak(int input) const { return peaks[input].load(); }

private:
    static int process(jack_nframes_t count, void* self)
    {
        auto& capture = *static_cast<JackCapture*>(self);
        for (int p = 0; p < 2; ++p)
        {
            const auto* in = static_cast<const float*>(jack_port_get_buffer(capture.ports[p], count));
            float peak = 0.0f;
            for (jack_nframes_t k = 0; k < count; ++k)
                peak = std::max(peak, std::abs(in[k]));
            float seen = capture.peaks[p].load();
            while (peak > seen && !capture.peaks[p].compare_exchange_weak(seen, peak))
            {
            }
        }
        return 0;
    }

    jack_client_t* client = nullptr;
    jack_port_t* ports[2] = {};
    std::atomic<float> peaks[2] = {};
};

void waitSeconds(double seconds)
{
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// Waits while dispatching the messages of this thread, the message thread of the
// test. JUCE's JACK device takes the output channels whose ports are connected as
// its active ones, and follows later changes of the connections on the message
// thread: a port whose connection the server reported only after the device opened
// would otherwise stay inactive, silent, for the rest of the test.
void dispatchMessagesFor(double seconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(static_cast<int>(seconds * 1000));
}

// The pattern file's events, their time stamps in seconds from its start.
juce::MidiMessageSequence patternEvents()
{
    juce::FileInputStream in(juce::File(KESTRUM_PATTERN_MID));
    juce::MidiFile file;
    if (!in.openedOk() || !file.readFrom(in) || file.getNumTracks() != 1)
        return {};
    file.convertTimestampTicksToSeconds();
    return *file.getTrack(0);
}

// The program's JACK outputs, once it has registered them, each with what it is
// connected to.
struct ProgramPorts
{
    juce::StringArray outputs;
    juce::StringArray firstConnections;
    juce::StringArray secondConnections;
};

ProgramPorts waitForProgramPorts(const JackCapture& capture)
{
    ProgramPorts found;
    eventually([&] {
        found.outputs = capture.outputPorts("^kestrum[^:]*:out_");
        if (found.outputs.size() < 2)
            return false;
        found.firstConnections = capture.connectionsOf(found.outputs[0]);
        found.secondConnections = capture.connectionsOf(found.outputs[1]);
        return !found.firstConnections.isEmpty() && !found.secondConnections.isEmpty();
    });
    return found;
}

// The program's settings, as its Audio/MIDI settings dialog leaves them, choosing
// the JACK server's playback ports (and a MIDI input, when one is named).
void chooseJackInProgramSettings(const QuietHome& home, const juce::String& midiInputName = {},
                                 const juce::String& midiInputIdentifier = {})
{
    juce::String midi;
    if (midiInputName.isNotEmpty())
        midi << "      <MIDIINPUT name=\"" << midiInputName << "\" identifier=\"" << midiInputIdentifier << "\"/>\n";
    ASSERT_TRUE(home.folder()
                    .getChildFile(".config/kestrum.settings")
                    .replaceWithText("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                                     "  <VALUE name=\"audioSetup\">\n"
                                     "    <DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"system\" "
                                     "audioInputDeviceName=\"\">\n"
                                     + midi + "    </DEVICESETUP>\n  </VALUE>\n</PROPERTIES>\n"));
}

// Starts the program on a virtual display of its own; ended by SIGTERM, as a desktop
// ends it, it saves and exits with status 0.
struct RunningProgram
{
    explicit RunningProgram(const QuietHome& home) : display(home.folder())
    {
        readyJackMetadata();
        if (display.name().isNotEmpty())
            program = startProgram(KESTRUM_STANDALONE, {},
                                   home.folder().getChildFile("program-").getFullPathName().toStdString());
    }

    ToolRun end()
    {
        ::kill(program.pid, SIGTERM);
        return finishProgram(program);
    }

    VirtualDisplay display;
    StartedProgram program;
};

} // namespace

// A metadata folder that no process holds is a leftover and goes; one that a running
// process has open, or mapped, stays (its clients are using it), and so does a file
// of the same name elsewhere or a folder behind a link.
TEST(JackMetadata, ALeftoverGoesAndAHeldDatabaseStays)
{
    const TemporaryHome home;
    const auto folder = std::filesystem::path(home.folder().getFullPathName().toStdString()) / "jack_db-test";
    const auto region = folder / "__db.001";
    const auto makeLeftover = [&] {
        std::filesystem::create_directories(folder);
        std::ofstream(region) << std::string(4096, '\0');
    };

    makeLeftover();
    clearUnheldJackMetadata(folder);
    EXPECT_FALSE(std::filesystem::exists(folder)) << "a leftover that nothing holds stays";

    makeLeftover();
    {
        const int open = ::open(region.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(open, 0);
        clearUnheldJackMetadata(folder);
        EXPECT_TRUE(std::filesystem::exists(region)) << "a database held open was removed";

        void* mapped = ::mmap(nullptr, 4096, PROT_READ, MAP_SHARED, open, 0);
        ASSERT_NE(mapped, MAP_FAILED);
        ::close(open);
        clearUnheldJackMetadata(folder);
        EXPECT_TRUE(std::filesystem::exists(region)) << "a database held mapped was removed";
        ::munmap(mapped, 4096);
    }
    clearUnheldJackMetadata(folder);
    EXPECT_FALSE(std::filesystem::exists(folder)) << "a database its last holder let go stays";

    // A link in the folder's place is not followed into what it names.
    const auto elsewhere = std::filesystem::path(home.folder().getFullPathName().toStdString()) / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    std::ofstream(elsewhere / "__db.001") << "kept";
    std::filesystem::create_directory_symlink(elsewhere, folder);
    clearUnheldJackMetadata(folder);
    EXPECT_TRUE(std::filesystem::exists(elsewhere / "__db.001"));
}

TEST(AudioSystems, TheDeviceLayerOffersAlsaAndJack)
{
    readyJackMetadata();
    const juce::ScopedJuceInitialiser_GUI juce;
    juce::AudioDeviceManager manager;
    juce::StringArray types;
    for (auto* type : manager.getAvailableDeviceTypes())
        types.add(type->getTypeName());
    EXPECT_TRUE(types.contains("ALSA")) << types.joinIntoString(", ").toStdString();
    EXPECT_TRUE(types.contains("JACK")) << types.joinIntoString(", ").toStdString();
}

// The host processor in the program's player, on the JACK server's playback ports:
// silent until the pattern's first bar is played into the player's MIDI input (as
// the program's MIDI input device does), then heard on the server.
TEST(AudioSystems, ThePatternFilePlaysThroughAJackServer)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const QuietHome home; // no ROM: voice mode
    const DummyJackServer server(home.folder());
    if (!server.isRunning())
        GTEST_SKIP() << "no JACK server to play through: " << server.problem();
    JackCapture capture;
    ASSERT_TRUE(capture.isOpen());

    // Declared before the device manager, which calls the player until it closes.
    std::unique_ptr<juce::AudioProcessor> processor(createPluginFilter());
    processor->disableNonMainBuses(); // as the program's wrapper does
    juce::AudioProcessorPlayer player;
    player.setProcessor(processor.get());

    juce::AudioDeviceManager manager;
    manager.getAvailableDeviceTypes(); // makes the device types
    manager.setCurrentAudioDeviceType("JACK", true);
    auto* jack = manager.getCurrentDeviceTypeObject();
    ASSERT_NE(jack, nullptr);
    ASSERT_EQ(jack->getTypeName(), "JACK");
    ASSERT_TRUE(eventually([jack] {
        jack->scanForDevices();
        return jack->getDeviceNames(false).contains("system");
    })) << jack->getDeviceNames(false).joinIntoString(", ").toStdString();
    juce::AudioDeviceManager::AudioDeviceSetup setup;
    setup.outputDeviceName = "system";
    setup.useDefaultInputChannels = false;
    setup.useDefaultOutputChannels = true;
    ASSERT_EQ(manager.setAudioDeviceSetup(setup, true), "");

    manager.addAudioCallback(&player);

    const auto ports = waitForProgramPorts(capture);
    ASSERT_EQ(ports.outputs.size(), 2) << ports.outputs.joinIntoString(", ").toStdString();
    EXPECT_EQ(ports.firstConnections, juce::StringArray("system:playback_1"));
    EXPECT_EQ(ports.secondConnections, juce::StringArray("system:playback_2"));
    ASSERT_TRUE(capture.listenTo(ports.outputs[0], 0));
    ASSERT_TRUE(capture.listenTo(ports.outputs[1], 1));

    dispatchMessagesFor(0.5);
    EXPECT_LT(capture.peak(0), 1e-3f) << "no note yet";

    const auto events = patternEvents();
    ASSERT_GT(events.getNumEvents(), 0);
    // The first bar, at its own pace. JUCE's MIDI collector drops notes that wait
    // more than a second for a block, as they may on a machine so busy that the
    // server stalls: then the bar is played again, a few times at most.
    const auto heard = [&capture] { return capture.peak(0) > 0.05f && capture.peak(1) > 0.05f; };
    for (int round = 0; round < 5 && !heard(); ++round)
    {
        const auto start = std::chrono::steady_clock::now();
        for (const auto* event : events)
        {
            const double at = event->message.getTimeStamp();
            if (at >= 2.0)
                break;
            std::this_thread::sleep_until(start + std::chrono::duration<double>(at));
            if (!event->message.isNoteOnOrOff())
                continue;
            juce::MidiMessage message(event->message);
            message.setTimeStamp(juce::Time::getMillisecondCounterHiRes() * 0.001);
            player.handleIncomingMidiMessage(nullptr, message);
        }
        dispatchMessagesFor(2.0);
    }
    auto* device = manager.getCurrentAudioDevice();
    EXPECT_TRUE(heard()) << capture.peak(0) << ", " << capture.peak(1) << "; the device's active outputs: "
                         << (device != nullptr ? device->getActiveOutputChannels().toString(2).toStdString() : "none")
                         << "; the player's: " << processor->getTotalNumOutputChannels();

    manager.closeAudioDevice();
}

// The program, its settings naming JACK, opens the server's two playback ports.
TEST(Standalone, PlaysThroughAJackServerItsSettingsName)
{
    const QuietHome home;
    answerTheRomPrompt(home);
    const DummyJackServer server(home.folder());
    if (!server.isRunning())
        GTEST_SKIP() << "no JACK server to play through: " << server.problem();
    JackCapture capture;
    ASSERT_TRUE(capture.isOpen());
    chooseJackInProgramSettings(home);

    RunningProgram running(home);
    ASSERT_GT(running.program.pid, 0) << running.display.problem();
    const auto ports = waitForProgramPorts(capture);
    EXPECT_EQ(ports.outputs, juce::StringArray("kestrum:out_1", "kestrum:out_2"));
    EXPECT_EQ(ports.firstConnections, juce::StringArray("system:playback_1"));
    EXPECT_EQ(ports.secondConnections, juce::StringArray("system:playback_2"));

    const auto run = running.end();
    EXPECT_EQ(run.exitCode, 0) << run.err;
}

// What the README tells a user without the ROM or a keyboard to do: the pattern
// file played with aplaymidi into the ALSA sequencer's "Midi Through" port, which
// the program takes as its MIDI input, is heard on the program's JACK outputs.
TEST(Standalone, HearsThePatternFilePlayedWithAplaymidi)
{
    if (!juce::File("/dev/snd/seq").exists())
        GTEST_SKIP() << "no ALSA sequencer on this machine (/dev/snd/seq is missing), so aplaymidi reaches no program";
    if (juce::String(KESTRUM_APLAYMIDI).endsWith("NOTFOUND"))
        GTEST_SKIP() << "aplaymidi is not installed (Debian: alsa-utils)";
    const QuietHome home;
    answerTheRomPrompt(home);
    const DummyJackServer server(home.folder());
    if (!server.isRunning())
        GTEST_SKIP() << "no JACK server to listen on: " << server.problem();

    // aplaymidi -l: " 14:0    Midi Through    Midi Through Port-0".
    const auto listed =
        runProgram(KESTRUM_APLAYMIDI, {"-l"}, home.folder().getChildFile("list-").getFullPathName().toStdString());
    const juce::String throughName = "Midi Through Port-0";
    juce::String throughPort;
    for (const auto& line : juce::StringArray::fromLines(juce::String(listed.out)))
        if (line.contains(throughName))
            throughPort = line.trim().upToFirstOccurrenceOf(" ", false, false);
    if (throughPort.isEmpty())
        GTEST_SKIP() << "the ALSA sequencer has no Midi Through port (modprobe snd-seq-dummy adds it)";

    JackCapture capture;
    ASSERT_TRUE(capture.isOpen());
    chooseJackInProgramSettings(home, throughName, throughPort.replaceCharacter(':', '-'));
    RunningProgram running(home);
    ASSERT_GT(running.program.pid, 0) << running.display.problem();
    const auto ports = waitForProgramPorts(capture);
    ASSERT_EQ(ports.outputs.size(), 2);
    ASSERT_TRUE(capture.listenTo(ports.outputs[0], 0));
    waitSeconds(0.5);
    EXPECT_LT(capture.peak(0), 1e-3f) << "no note yet";

    const auto played = runProgram(KESTRUM_APLAYMIDI, {"-p", throughPort.toStdString(), KESTRUM_PATTERN_MID},
                                   home.folder().getChildFile("play-").getFullPathName().toStdString());
    EXPECT_EQ(played.exitCode, 0) << played.err;
    EXPECT_TRUE(eventually([&capture] { return capture.peak(0) > 0.05f; })) << capture.peak(0);

    const auto run = running.end();
    EXPECT_EQ(run.exitCode, 0) << run.err;
}

namespace {

// Keeps the machine's own audio and MIDI devices out of the program it starts:
// ALSA reads an empty configuration (no sound card, no sequencer, whatever the
// machine has) and JACK looks for a server of a name nobody runs.
class NoMachineDevices
{
public:
    explicit NoMachineDevices(const juce::File& folder)
        : configuration(folder.getChildFile("empty-alsa.conf")),
          alsa("ALSA_CONFIG_PATH", (configuration.create(), configuration.getFullPathName())),
          jack("JACK_DEFAULT_SERVER", "kestrum-none-" + juce::String(::getpid())), noStart("JACK_NO_START_SERVER", "1")
    {
    }

private:
    juce::File configuration;
    ScopedEnvironmentVariable alsa;
    ScopedEnvironmentVariable jack;
    ScopedEnvironmentVariable noStart;
};

const juce::Colour warningColour(0xffe0af68u);

// Writes a picture to tests/golden-output/<name>.png, to be looked at.
void keepPicture(const juce::Image& picture, const juce::String& name)
{
    const auto file = goldenOutputFolder().getChildFile(name + ".png");
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out(file);
    EXPECT_TRUE(out.openedOk() && juce::PNGImageFormat().writeImageToStream(picture, out)) << file.getFullPathName();
}

} // namespace

// Without an audio output the program says so: one line on standard error as it
// starts, what is missing and where to set it up; the Bar's notice line, in the
// warning colour; and the Audio/MIDI Settings window's lines above its device
// lists. With an output open (a JACK server runs) it says none of it; the window
// still says that no MIDI input is there. The pictures of the Bar and of the
// settings window are kept in tests/golden-output/ to be looked at.
TEST(Standalone, SaysWhenNoAudioOutputIsOpen)
{
    const juce::String noDevices = "kestrum: no audio output, so nothing is heard: no sound card was found and no "
                                   "JACK server is running. Set one up in Options > Audio/MIDI Settings...";
    const struct
    {
        const char* what;
        const char* name; // of the pictures
        bool server;
        bool settingsNameJack;
        juce::String line; // empty: no line about the audio output
    } cases[] = {
        {"no sound card and no JACK server", "nothing", false, false, noDevices},
        {"its settings name JACK, whose server does not run", "jack_named", false, true, noDevices},
        {"a JACK server runs", "jack_running", true, true, {}},
    };
    int explanationRows[3] = {};
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE(c.what);
        const QuietHome home;
        answerTheRomPrompt(home);
        const NoMachineDevices noDevicesOfTheMachine(home.folder());
        std::optional<DummyJackServer> server;
        if (c.server)
        {
            server.emplace(home.folder());
            if (!server->isRunning())
                GTEST_SKIP() << "no JACK server to play through: " << server->problem();
        }
        if (c.settingsNameJack)
            chooseJackInProgramSettings(home);

        // The window as it opens, the Bar across its top; then Options >
        // Audio/MIDI Settings...: the menu at the window's top left, its first item.
        WindowRunOptions options;
        options.terminate = true;
        options.captureBefore = home.folder().getChildFile("window.ppm");
        options.click = "30,12";
        options.keys = "window,Down,Return,window";
        options.capture = home.folder().getChildFile("settings.ppm");
        options.captureShown = true;
        const auto run = WindowedRun(home, options).finish();
        ASSERT_EQ(run.exitCode, 0) << run.err;
        juce::StringArray audioLines;
        for (const auto& line : programLines(run))
            if (line.contains("audio output"))
                audioLines.add(line);
        EXPECT_EQ(audioLines, c.line.isEmpty() ? juce::StringArray() : juce::StringArray(c.line)) << run.err;

        const auto window = readPpm(options.captureBefore);
        ASSERT_TRUE(window.isValid()) << run.err;
        const int top = barTopIn(window);
        ASSERT_GE(top, 0) << run.err;
        const auto bar = window.getClippedImage({0, top, window.getWidth(), 32});
        keepPicture(bar, juce::String("standalone_audio_") + c.name + "_bar");
        // Between the machine's name and the pills: the notice in the warning
        // colour, or the dim line beside the VOICE MODE badge.
        const auto notice = pixelsNear(bar, {440, 0, bar.getWidth() - 300 - 440, 32}, warningColour);
        if (c.line.isEmpty())
            EXPECT_EQ(notice, 0);
        else
            EXPECT_GT(notice, 100) << "no warning in the Bar";

        ASSERT_NE(run.err.find("the window \"Audio/MIDI Settings\" showed"), std::string::npos) << run.err;
        const auto dialog = readPpm(options.capture);
        ASSERT_TRUE(dialog.isValid()) << run.err;
        keepPicture(dialog, juce::String("standalone_audio_") + c.name + "_settings");
        for (int y = 0; y < dialog.getHeight(); ++y)
            explanationRows[i] += pixelsNear(dialog, {0, y, dialog.getWidth(), 1}, warningColour) > 0 ? 1 : 0;
    }
    // The lines above the lists: why no MIDI input is there, in every case; why
    // no output is open, besides, where none is.
    EXPECT_GT(explanationRows[2], 0);
    EXPECT_GT(explanationRows[0], explanationRows[2]);
    EXPECT_GT(explanationRows[1], explanationRows[2]);
}

// An output that stops while the program plays (its JACK server ends) is said as
// it goes, once.
TEST(Standalone, SaysWhenItsAudioOutputStops)
{
    const QuietHome home;
    answerTheRomPrompt(home);
    std::optional<DummyJackServer> server(home.folder());
    if (!server->isRunning())
        GTEST_SKIP() << "no JACK server to play through: " << server->problem();
    chooseJackInProgramSettings(home);
    // The program playing, its window open (and covered, which changes nothing here).
    const auto ended = home.folder().getChildFile("server-ended");
    WindowRunOptions options;
    options.coverUntil = ended;
    WindowedRun running(home, options);
    ASSERT_TRUE(running.waitUntilSaid("the window is covered")) << running.errorsSoFar();
    {
        JackCapture capture;
        ASSERT_TRUE(capture.isOpen());
        ASSERT_EQ(waitForProgramPorts(capture).outputs.size(), 2);
    }
    EXPECT_EQ(running.errorsSoFar().find("audio output"), std::string::npos) << running.errorsSoFar();

    server.reset();
    const std::string stopped = "kestrum: no audio output, so nothing is heard: the JACK output \"system\" "
                                "stopped. Set one up in Options > Audio/MIDI Settings...";
    EXPECT_TRUE(running.waitUntilSaid(stopped)) << running.errorsSoFar();
    ASSERT_TRUE(ended.create().wasOk());

    const auto run = running.finish();
    EXPECT_EQ(run.exitCode, 0) << run.err;
    juce::StringArray audioLines;
    for (const auto& line : programLines(run))
        if (line.contains("audio output"))
            audioLines.add(line);
    EXPECT_EQ(audioLines, juce::StringArray(juce::String(stopped))) << run.err;
}

} // namespace testkit
