/*
 * Lets tests run the standalone program in isolation and look at the result. A run gets a
 * temporary home with settings written in advance and an Xvfb server of its own, reached through
 * DISPLAY; a helper program then starts the standalone program, and its output files and captures
 * are read back. The order matters: the settings file, the JACK metadata and the display must be
 * ready before the program starts, because it finds them through its environment. DISPLAY and the
 * proxy variables belong to the whole process, so everything started later inherits them. The last
 * functions turn captures into images and measure them.
 */
#include "tests/apps/DeliverableSupport.h"

#include "tests/support/ClosedLoopbackPort.h"
#include "tests/support/Patience.h"

#include <jack/jack.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testkit {

std::unique_ptr<juce::PropertiesFile> openWrapperSettings(const TemporaryHome& home)
{
    // The file is passed explicitly below, so these options do not decide where it lies; without
    // that, the location would be worked out from the real user's home.
    juce::PropertiesFile::Options options;
    options.applicationName = "kestrum";
    options.filenameSuffix = ".settings";
    options.folderName = "~/.config";
    return std::make_unique<juce::PropertiesFile>(home.folder().getChildFile(".config/kestrum.settings"), options);
}

namespace {

// Every request of libcurl goes to a proxy that refuses it.
[[maybe_unused]] const bool proxiesClosed = [] {
    // Runs while the program's static objects are initialised, so that processes started by the
    // tests inherit the variables too.
    const auto proxy = "http://127.0.0.1:" + std::to_string(testkit::closedLoopbackPort());
    // HTTP_PROXY is left out because libcurl reads that variable in lower case only.
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        ::setenv(name, proxy.c_str(), 1);
    // Hosts listed in these variables would bypass the proxy, so they must not survive from the
    // caller's environment.
    for (const char* name : {"no_proxy", "NO_PROXY"})
        ::unsetenv(name);
    return true;
}();

} // namespace

QuietHome::QuietHome()
{
    // The file has to exist before the program starts, since it is read from there; a failure
    // throws, so no test goes on with the update check left at its default.
    const auto settings = settingsFile();
    if (!settings.getParentDirectory().createDirectory()
        || !settings.replaceWithText("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                     "<PROPERTIES>\n  <VALUE name=\"updateCheck\" val=\"0\"/>\n</PROPERTIES>\n"))
        throw std::runtime_error("cannot write the settings file of the temporary home");
}

// Replaces the whole file rather than adding a value, so updateCheck has to be repeated here and
// anything else saved in it is lost. Call it before the program is started.
void answerTheRomPrompt(const QuietHome& home)
{
    if (!home.settingsFile().replaceWithText(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"updateCheck\" val=\"0\"/>\n"
            "  <VALUE name=\"romPromptAnswered.vo808\" val=\"1\"/>\n</PROPERTIES>\n"))
        throw std::runtime_error("cannot write the settings file of the temporary home");
}

juce::File vst3Bundle()
{
    // The module sits at kestrum.vst3/Contents/x86_64-linux/kestrum.so; hosts are
    // given the bundle folder.
    return juce::File(KESTRUM_VST3_MODULE).getParentDirectory().getParentDirectory().getParentDirectory();
}

namespace {

// Asks the server to end and waits without a limit until it is reaped, so no zombie stays behind.
// A wait interrupted by a signal is taken up again; any other error ends the loop.
void endServer(pid_t server)
{
    ::kill(server, SIGTERM);
    int status = 0;
    while (::waitpid(server, &status, 0) < 0 && errno == EINTR)
    {
    }
}

// Starts Xvfb on display :number. The server holds a display number through a
// lock file it creates exclusively, so of two servers started on one number at
// the same moment exactly one keeps it; the other ends. Once the server listens
// it writes the number to its descriptor 3, the writing end of a pipe. Returns
// the server's process id then, or -1 when it ended without the number (it is
// reaped) or did not answer within a minute (it is ended); timedOut tells which.
pid_t startXvfb(int number, const std::string& log, bool& timedOut)
{
    timedOut = false;
    int pipeEnds[2];
    // With O_CLOEXEC the server inherits neither end under its original number, only the copy made
    // as descriptor 3 below.
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 3);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    std::vector<std::string> arguments = {
        KESTRUM_XVFB, ":" + std::to_string(number), "-displayfd", "3", "-screen", "0", "1920x1200x24", "-nolisten",
        "tcp"};
    // These pointers lead into the strings of arguments, which must therefore stay unchanged until
    // posix_spawn has returned.
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t server = -1;
    const int spawned = posix_spawn(&server, KESTRUM_XVFB, &actions, nullptr, argv.data(), environ);
    // The parent's writing end is closed next. As long as it stayed open, a server that ended
    // early would not produce an end of file, and the read loop would sit out its full wait.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    if (spawned != 0)
    {
        ::close(pipeEnds[0]);
        return -1;
    }

    std::string reported;
    pollfd readable{pipeEnds[0], POLLIN, 0};
    int ready = 0;
    // The number may arrive in pieces, so bytes are gathered until the newline. A read of 0 means
    // the server closed its end, which leaves ready above 0.
    while (reported.find('\n') == std::string::npos && (ready = ::poll(&readable, 1, 60000)) > 0)
    {
        char bytes[16];
        const auto count = ::read(pipeEnds[0], bytes, sizeof bytes);
        if (count <= 0)
            break;
        reported.append(bytes, static_cast<size_t>(count));
    }
    ::close(pipeEnds[0]);
    if (juce::String(reported).trim() == juce::String(number))
        return server;
    // Only a poll that ran out leaves ready at 0. A server that lost the number ends by itself, so
    // the caller can tell a taken number from a server that hangs.
    timedOut = ready == 0;
    endServer(server);
    return -1;
}

// Whether a line of /proc/<pid>/maps, or the target of one of its descriptors,
// names a file inside folder that still exists (a file removed while held shows
// " (deleted)" after its name, and holds nothing of the folder as it is now).
bool namesFileIn(const std::string& text, const std::string& folder)
{
    const auto at = text.find(folder);
    if (at == std::string::npos)
        return false;
    // The slash keeps a longer sibling name from matching: for the folder /dev/shm/jack_db-100,
    // the text /dev/shm/jack_db-1000/x leaves "0/x" and is refused.
    const auto rest = text.substr(at + folder.size());
    return !rest.empty() && rest.front() == '/' && rest.find(" (deleted)") == std::string::npos;
}

// Whether a running process (this one included) has a file inside folder open or
// mapped. Processes whose tables cannot be read (another user's) hold none of this
// user's files.
bool heldByAProcess(const std::filesystem::path& folder)
{
    const auto name = folder.string();
    std::error_code failed;
    for (const auto& process : std::filesystem::directory_iterator("/proc", failed))
    {
        const auto pid = process.path().filename().string();
        // Only the folders with all-digit names are processes; /proc holds many other entries.
        if (pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // A process may end during the scan. Its maps then yield no lines and its links an empty
        // path, and neither matches.
        std::ifstream maps(process.path() / "maps");
        for (std::string line; std::getline(maps, line);)
            if (namesFileIn(line, name))
                return true;
        std::error_code unreadable;
        for (const auto& descriptor : std::filesystem::directory_iterator(process.path() / "fd", unreadable))
        {
            std::error_code gone;
            if (namesFileIn(std::filesystem::read_symlink(descriptor.path(), gone).string(), name))
                return true;
        }
    }
    return false;
}

} // namespace

// This folder lies outside the temporary home and is shared by all programs of the user, so
// isolating the home does not isolate it. That is why it is checked for holders before it is
// removed.
std::filesystem::path jackMetadataFolder()
{
    return std::filesystem::path("/dev/shm") / ("jack_db-" + std::to_string(::getuid()));
}

void clearUnheldJackMetadata(const std::filesystem::path& folder)
{
    // symlink_status does not follow links, so a symbolic link in the folder's place is left
    // alone, as is a missing folder. Errors of the removal are dropped.
    std::error_code failed;
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(folder, failed)) || heldByAProcess(folder))
        return;
    std::filesystem::remove_all(folder, failed);
}

void readyJackMetadata()
{
    // Clearing has to come first, or it would remove the database that the client below makes.
    clearUnheldJackMetadata();
    // A client opened without a server makes the database before it finds that no
    // server runs; libjack's messages about that would only crowd the output.
    jack_set_error_function([](const char*) {});
    jack_set_info_function([](const char*) {});
    // JackNoStartServer keeps libjack from launching a server of its own. If one is already
    // running, the client opens and is closed at once.
    jack_status_t status{};
    if (jack_client_t* client = jack_client_open("kestrum-check", JackNoStartServer, &status))
        jack_client_close(client);
}

VirtualDisplay::VirtualDisplay(const juce::File& logFolder)
{
    // Numbers from 100 on, where no desktop session lives (clients without DISPLAY
    // try :0), starting at a place of this process's own so that test programs
    // running side by side rarely meet; a number already held is skipped.
    const auto log = logFolder.getChildFile("xvfb.log");
    // Process 12345 starts at 100 + 345 = 445 and tries up to 544; the highest number possible is
    // 899 + 99 = 998.
    const int first = 100 + static_cast<int>(::getpid() % 800);
    for (int attempt = 0; attempt < 100 && pid < 0; ++attempt)
    {
        bool timedOut = false;
        const int number = first + attempt;
        pid = startXvfb(number, log.getFullPathName().toStdString(), timedOut);
        // A failure without a timeout moves on to the next number. A timeout ends the search,
        // since each further number could cost another minute.
        if (pid > 0)
            display = ":" + juce::String(number);
        else if (timedOut)
            break;
    }
    // The log is opened for appending, so the message carries the output of every attempt. DISPLAY
    // has not been touched at this point.
    if (pid < 0)
    {
        failure = "Xvfb did not start: " + log.loadFileAsString();
        return;
    }

    // Whether the variable existed is kept apart from its value, so that the destructor can unset
    // it instead of leaving it empty. The text is copied before setenv replaces it.
    if (const char* current = std::getenv("DISPLAY"))
    {
        hadDisplay = true;
        previousDisplay = current;
    }
    setenv("DISPLAY", display.toRawUTF8(), 1);
    atoms = openWindowManagerAtoms(display.toRawUTF8());
}

VirtualDisplay::~VirtualDisplay()
{
    // The atoms were opened on this display, so they are closed while its server still runs; the
    // server is ended last.
    closeWindowManagerAtoms(atoms);
    if (display.isNotEmpty())
    {
        if (hadDisplay)
            setenv("DISPLAY", previousDisplay.toRawUTF8(), 1);
        else
            unsetenv("DISPLAY");
    }
    if (pid > 0)
        endServer(pid);
}

// Polls every 50 ms until the program ends or the limit has passed, then kills and reaps it. A
// program killed here reports exit code -1 and signal 0, whereas one that died of its own signal
// reports -1 and that signal. The output files are removed after reading, so a run can be
// collected only once.
ToolRun finishProgramWithin(const StartedProgram& started, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    bool ended = false;
    while (started.pid > 0)
    {
        const pid_t waited = ::waitpid(started.pid, &status, WNOHANG);
        // 0 means still running; -1 means there is nothing to wait for, which counts as not ended.
        if (waited != 0)
        {
            ended = waited == started.pid;
            break;
        }
        if (std::chrono::steady_clock::now() > deadline)
        {
            ::kill(started.pid, SIGKILL);
            ::waitpid(started.pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ToolRun run;
    run.exitCode = ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.signal = ended && WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    run.out = readWholeFile(started.outPath);
    run.err = readWholeFile(started.errPath);
    std::remove(started.outPath.c_str());
    std::remove(started.errPath.c_str());
    return run;
}

// Keeps only what the program itself reported, so that messages of libraries on the same stream do
// not disturb a test.
juce::StringArray programLines(const ToolRun& run)
{
    juce::StringArray lines;
    for (const auto& line : juce::StringArray::fromLines(juce::String(run.err)))
        if (line.startsWith("kestrum:"))
            lines.add(line);
    return lines;
}

WindowedRun::WindowedRun(const QuietHome& home, const WindowRunOptions& options) : display(home.folder())
{
    // Done before the program starts, so that it meets a database already made.
    readyJackMetadata();
    if (display.name().isEmpty())
        return;
    std::vector<std::string> arguments;
    if (options.terminate)
        arguments.push_back("--terminate");
    if (options.click.isNotEmpty())
        arguments.insert(arguments.end(), {"--click", options.click.toStdString()});
    if (options.keys.isNotEmpty())
        arguments.insert(arguments.end(), {"--keys", options.keys.toStdString()});
    // A negative value means no limit is passed on; 0 is passed on as a limit.
    if (options.maxFileBytes >= 0)
        arguments.insert(arguments.end(), {"--max-file-bytes", std::to_string(options.maxFileBytes)});
    if (options.coverUntil != juce::File())
        arguments.insert(arguments.end(), {"--cover-until", options.coverUntil.getFullPathName().toStdString()});
    if (options.captureBefore != juce::File())
        arguments.insert(arguments.end(), {"--capture-before", options.captureBefore.getFullPathName().toStdString()});
    // captureShown only chooses which option carries the file; without a capture file it has no
    // effect.
    if (options.capture != juce::File())
        arguments.insert(arguments.end(), {options.captureShown ? "--capture-shown" : "--capture",
                                           options.capture.getFullPathName().toStdString()});
    // The helper's own options come first, then the seconds, the program and that program's
    // arguments. The division drops fractions, so 1500 ms would become 1.
    arguments.insert(arguments.end(), {std::to_string(patienceMs / 1000), KESTRUM_STANDALONE});
    arguments.insert(arguments.end(), options.programArguments.begin(), options.programArguments.end());
    started = startProgram(KESTRUM_CLOSE_WINDOW, arguments,
                           home.folder().getChildFile("run-").getFullPathName().toStdString());
}

WindowedRun::~WindowedRun()
{
    // finish() sets the pid to -1, so a collected run is not signalled again when its number may
    // already belong to another process. The display is a member and outlives this body.
    if (started.pid > 0)
    {
        ::kill(started.pid, SIGKILL);
        finishProgram(started);
    }
}

std::string WindowedRun::errorsSoFar() const
{
    return readWholeFile(started.errPath);
}

bool WindowedRun::waitUntilSaid(const std::string& what) const
{
    // The whole text is read anew at each check, so words said before the call count, and a
    // message written in pieces is found once it is complete.
    return eventually([this, &what] { return errorsSoFar().find(what) != std::string::npos; });
}

ToolRun WindowedRun::finish()
{
    // Also reached by a second call, since the pid is reset below; keep the result of the first
    // one.
    if (started.pid <= 0)
    {
        ToolRun failed;
        failed.err = display.name().isEmpty() ? display.problem().toStdString() : "the window's run did not start";
        return failed;
    }
    auto run = finishProgram(started);
    started.pid = -1;
    return run;
}

juce::Image readPpm(const juce::File& file)
{
    juce::MemoryBlock bytes;
    if (!file.loadFileAsData(bytes))
        return {};
    // false means the stream does not copy the data, so bytes has to outlive it.
    juce::MemoryInputStream in(bytes, false);
    // Skips leading white space and takes exactly one such character after the word. After "255"
    // the stream thus stands on the first pixel byte, even if that byte has the value of a space
    // or newline.
    const auto word = [&in] {
        juce::String text;
        while (!in.isExhausted())
        {
            const char c = in.readByte();
            if (juce::CharacterFunctions::isWhitespace(c))
            {
                if (text.isNotEmpty())
                    break;
            }
            else
                text << juce::String::charToString(c);
        }
        return text;
    };
    if (word() != "P6")
        return {};
    const int width = word().getIntValue();
    const int height = word().getIntValue();
    // The size is checked before any pixel is read, so a truncated file gives an empty image
    // instead of a partly made-up one. Bytes after the last pixel are ignored.
    if (word() != "255" || width <= 0 || height <= 0 || width > 8192 || height > 8192
        || in.getNumBytesRemaining() < static_cast<juce::int64>(width) * height * 3)
        return {};
    // The image is not cleared, because the loops set every pixel.
    juce::Image image(juce::Image::RGB, width, height, false);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            // readByte returns a signed char, so 200 would arrive as -56 without the cast.
            // Separate statements fix the order of the reads, which function arguments would not.
            const auto r = static_cast<juce::uint8>(in.readByte());
            const auto g = static_cast<juce::uint8>(in.readByte());
            const auto b = static_cast<juce::uint8>(in.readByte());
            image.setPixelAt(x, y, juce::Colour(r, g, b));
        }
    return image;
}

// Returns the top row of the first band exactly 31 rows high, or -1. The rows directly above and
// below must not be largely surface, so a band of 32 rows is refused, as is one touching the
// image's edge.
int barTopIn(const juce::Image& window)
{
    // The texts and pills cover at most three quarters of a row.
    const juce::Colour surface(0xff16161eu);
    const auto largelySurface = [&](int row) {
        int count = 0;
        for (int x = 0; x < window.getWidth(); ++x)
            count += window.getPixelAt(x, row) == surface ? 1 : 0;
        // More than a quarter of the row must match exactly: at a width of 1200, 300 pixels are
        // too few and 301 are enough.
        return count * 4 > window.getWidth();
    };
    // Starts at 1 because row y - 1 is read, and stops where y + 31 is the last row; a window
    // under 33 rows is never searched.
    for (int y = 1; y + 32 <= window.getHeight(); ++y)
    {
        bool band = !largelySurface(y - 1) && !largelySurface(y + 31);
        for (int row = y; row < y + 31 && band; ++row)
            band = largelySurface(row);
        if (band)
            return y;
    }
    return -1;
}

// Counts the pixels whose red, green and blue differences add up to at most 24: 10 + 8 + 6 counts,
// 10 + 8 + 7 does not. Alpha is not compared.
int pixelsNear(const juce::Image& picture, juce::Rectangle<int> area, juce::Colour colour)
{
    int count = 0;
    // Clipping keeps the loops inside the picture; an area wholly outside it gives 0.
    const auto within = area.getIntersection(picture.getBounds());
    for (int y = within.getY(); y < within.getBottom(); ++y)
        for (int x = within.getX(); x < within.getRight(); ++x)
        {
            const auto pixel = picture.getPixelAt(x, y);
            count += std::abs(pixel.getRed() - colour.getRed()) + std::abs(pixel.getGreen() - colour.getGreen())
                                 + std::abs(pixel.getBlue() - colour.getBlue())
                             <= 24
                         ? 1
                         : 0;
        }
    return count;
}

} // namespace testkit
