// What the three command-line tools share as programs: bounds they refuse before
// writing anything, outputs that appear whole or not at all, outputs checked
// before the work starts, the machine's own netlists and models by default, and
// error messages that stay printable whatever bytes they quote.

#include "tests/support/Patience.h"
#include "tests/support/PipesAndDevices.h"
#include "tests/support/ToolRun.h"
#include "tests/support/TracedChild.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using testkit::ToolRun;

namespace {

namespace fs = std::filesystem;

// An empty folder of this test's own, removed afterwards.
class ScratchFolder
{
public:
    ScratchFolder()
    {
        std::string pattern = testing::TempDir() + "kestrum_tools_XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot create a scratch folder");
        path = pattern;
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    std::string operator/(const std::string& name) const { return path + "/" + name; }

    std::string write(const std::string& name, const std::string& bytes) const
    {
        std::ofstream(*this / name, std::ios::binary) << bytes;
        return *this / name;
    }

    // The regular files under the folder, by path relative to it.
    std::vector<std::string> files() const
    {
        std::vector<std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(path))
            if (entry.is_regular_file())
                found.push_back(fs::relative(entry.path(), path).string());
        std::sort(found.begin(), found.end());
        return found;
    }

    std::string path;
};

// The scratch prefix of a run's captured output: outside every test folder.
std::string capturePrefix()
{
    return testing::TempDir() + "kestrum_tools_" + std::to_string(::getpid()) + "_";
}

ToolRun run(const char* program, std::vector<std::string> arguments)
{
    return testkit::runProgram(program, std::move(arguments), capturePrefix());
}

const std::string netlists = KESTRUM_NETLISTS;

// A resistor and a capacitor, cheap to step for as long as a test needs.
const char* const rcNetlist = "VIN in 0 input in\nR1 in a 1k\nC1 a 0 1u\n.output out a\n";

// The largest file that the process holds open inside folder, by its size so
// far (files without a name count too); -1 when it holds none.
long openFileSizeIn(pid_t pid, const std::string& folder)
{
    long largest = -1;
    try
    {
        for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
        {
            std::error_code error;
            const std::string target = fs::read_symlink(entry.path(), error).string();
            struct stat status
            {
            };
            if (!error && target.rfind(folder + "/", 0) == 0 && ::stat(entry.path().c_str(), &status) == 0
                && S_ISREG(status.st_mode))
                largest = std::max(largest, static_cast<long>(status.st_size));
        }
    }
    catch (const fs::filesystem_error&)
    {
        // The process ended, or a descriptor closed while the folder was read.
    }
    return largest;
}

// The arguments, followed by more.
std::vector<std::string> followedBy(std::vector<std::string> arguments, const std::vector<std::string>& more)
{
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

// A circuit_run's arguments for a run of a few samples at 8 kHz.
std::vector<std::string> briefRun(std::vector<std::string> arguments)
{
    return followedBy(std::move(arguments), {"--rate", "8k", "--seconds", "0.001"});
}

// Whether a started program has ended, without reaping it (finishProgram does).
bool hasEnded(pid_t pid)
{
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// Finishes a started program that should end by itself: one still running when
// the tests' patience runs out is killed, so that the test fails instead of
// hanging.
ToolRun finishInTime(const testkit::StartedProgram& started)
{
    if (started.pid > 0 && !testkit::eventually([&] { return hasEnded(started.pid); }))
        ::kill(started.pid, SIGKILL);
    return testkit::finishProgram(started);
}

} // namespace

TEST(Tools, RefuseBoundsAndUnknownOptionsWithStatusTwoAndWriteNothing)
{
    ScratchFolder folder;
    const std::string netlist = folder.write("rc.cir", rcNetlist);
    const std::string csv = folder / "out.csv";
    const std::string wav = folder / "mix.wav";
    const struct
    {
        const char* program;
        std::vector<std::string> arguments;
        const char* message;
    } cases[] = {
        {KESTRUM_CIRCUIT_RUN,
         {netlist, "--rate", "1e12", "--seconds", "1", "--out", csv},
         "--rate must be from 8 kHz (8k) to 100 MHz (100meg), not 1e12"},
        {KESTRUM_CIRCUIT_RUN,
         {netlist, "--rate", "48k", "--seconds", "1e12", "--out", csv},
         "--seconds must be from 0 to 3600, not 1e+12"},
        {KESTRUM_CIRCUIT_RUN,
         {netlist, "--rate", "100meg", "--seconds", "3600", "--out", csv},
         "--seconds times --rate must be at most 100000000 samples, not 3.6e+11"},
        {KESTRUM_CIRCUIT_RUN,
         {netlist, "--rate", "8k", "--seconds", "-1", "--out", csv},
         "--seconds must be from 0 to 3600, not -1"},
        {KESTRUM_CIRCUIT_RUN, {netlist, "--bogus", "--rate", "1k", "--seconds", "1"}, "unknown option --bogus"},
        {KESTRUM_VOICE_RENDER, {"--bogus", "1", "--out", wav}, "unknown option --bogus"},
        {KESTRUM_VOICE_RENDER, {"--out", wav, "--bogus"}, "unknown option --bogus"},
        {KESTRUM_VOICE_RENDER, {"--rate", "768000", "--seconds", "3600", "--out", wav}, "too long for a WAV file"},
        {KESTRUM_NETLIST_PARTS, {"--bogus"}, "unknown option --bogus"},
    };
    for (const auto& refused : cases)
    {
        SCOPED_TRACE(refused.message);
        const ToolRun result = run(refused.program, refused.arguments);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_NE(result.err.find(refused.message), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(folder.files(), std::vector<std::string>{"rc.cir"});
    }
}

// Both tools read a rate alike, with the netlists' suffixes; a rate and a length
// that leave no sample to write are refused with what the rate was read as; and
// a missing input file is reported before any option the run would still need.
TEST(Tools, ReadRatesAlikeAndReportWhatIsWrongFirst)
{
    ScratchFolder folder;
    const std::string netlist = folder.write("rc.cir", rcNetlist);
    const std::string csv = folder / "out.csv";
    const std::string wav = folder / "mix.wav";
    for (const char* rate : {"44.1k", "44.1kHz"})
    {
        SCOPED_TRACE(rate);
        const ToolRun steps = run(KESTRUM_CIRCUIT_RUN, {netlist, "--rate", rate, "--seconds", "0.001", "--out", csv});
        ASSERT_EQ(steps.exitCode, 0) << steps.err;
        std::ifstream rows(csv);
        std::string header, first;
        std::getline(rows, header);
        std::getline(rows, first);
        double time = 0;
        std::from_chars(first.data(), first.data() + first.find(','), time);
        EXPECT_EQ(time, 1.0 / 44100);
        EXPECT_EQ(std::count(std::istreambuf_iterator<char>(rows), {}, '\n'), 43); // 44 rows in 1 ms

        const ToolRun render = run(KESTRUM_VOICE_RENDER, {"--rate", rate, "--seconds", "0.01", "--out", wav});
        ASSERT_EQ(render.exitCode, 0) << render.err;
        std::ifstream file(wav, std::ios::binary);
        unsigned char header44[32] = {};
        file.read(reinterpret_cast<char*>(header44), sizeof header44);
        EXPECT_EQ(header44[24] | header44[25] << 8 | header44[26] << 16 | header44[27] << 24, 44100);
        fs::remove(csv);
        fs::remove(wav);
    }

    const std::string missing = folder / "missing";
    const struct
    {
        const char* program;
        std::vector<std::string> arguments;
        int exitCode;
        std::string reason; // the first line of standard error
    } cases[] = {
        {KESTRUM_CIRCUIT_RUN,
         {netlist, "--rate", "1MHz", "--seconds", "0.5", "--out", csv},
         2,
         "circuit_run: --rate must be from 8 kHz (8k) to 100 MHz (100meg), not 1MHz (read as 0.001 Hz: m is milli, "
         "mega is meg)"},
        {KESTRUM_CIRCUIT_RUN,
         {netlist, "--rate", "96k", "--seconds", "0", "--out", csv},
         2,
         "circuit_run: --seconds 0 at --rate 96k (read as 96000 Hz) gives no sample"},
        {KESTRUM_CIRCUIT_RUN,
         {netlist, "--rate", "8k", "--seconds", "0.00005"},
         2,
         "circuit_run: --seconds 0.00005 at --rate 8k (read as 8000 Hz) gives no sample"},
        // Below the lowest rate a circuit is stepped at, with a hint where the number
        // reads as a usual rate in kilohertz.
        {KESTRUM_CIRCUIT_RUN,
         {netlist, "--rate", "96", "--seconds", "0.5", "--out", csv},
         2,
         "circuit_run: --rate must be from 8 kHz (8k) to 100 MHz (100meg), not 96 (for 96 kHz write 96k)"},
        {KESTRUM_CIRCUIT_RUN,
         {netlist, "--rate", "5000", "--seconds", "0.5", "--out", csv},
         2,
         "circuit_run: --rate must be from 8 kHz (8k) to 100 MHz (100meg), not 5000"},
        {KESTRUM_CIRCUIT_RUN,
         {netlist, "--rate", "48k", "--internal-rate", "0", "--seconds", "0.5"},
         2,
         "circuit_run: --internal-rate must be a positive number of hertz, not 0"},
        {KESTRUM_VOICE_RENDER,
         {"--rate", "44.1", "--out", wav},
         2,
         "voice_render: rate 44.1 must be a whole number of Hz from 8000 to 768000 (for 44.1 kHz write 44.1k)"},
        {KESTRUM_CIRCUIT_RUN,
         {netlist, "--rate", "48k", "--seconds", "0.5", "--edge", "soon"},
         2,
         "circuit_run: --edge \"soon\" is not a number"},
        {KESTRUM_CIRCUIT_RUN,
         {netlist, "--rate", "48k", "--seconds", "0.5", "--control", "level=high"},
         2,
         "circuit_run: --control level=high: the value is not a number"},
        // A mistyped input file is named as the file it is, not as a number.
        {KESTRUM_CIRCUIT_RUN,
         {netlist, "--rate", "96k", "--seconds", "0.5", "--input", "in=" + missing + ".cs"},
         1,
         "circuit_run: cannot read " + missing
             + ".cs: No such file or directory (--input in= takes a number or a file of time,value lines)"},
        // Each output is made where it is named, never the folders above it.
        {KESTRUM_VOICE_RENDER,
         {"--out", missing + "/mix.wav"},
         1,
         "voice_render: cannot write " + missing + "/mix.wav: No such file or directory"},
        {KESTRUM_VOICE_RENDER,
         {"--voices", missing + "/buses"},
         1,
         "voice_render: cannot create " + missing + "/buses: No such file or directory"},
        {KESTRUM_VOICE_RENDER,
         {"--rate", "1MHz", "--out", wav},
         2,
         "voice_render: rate 1MHz (read as 0.001 Hz: m is milli, mega is meg) must be a whole number of Hz from 8000 "
         "to 768000"},
        {KESTRUM_VOICE_RENDER,
         {"--rate", "1meg", "--out", wav},
         2,
         "voice_render: rate 1meg (read as 1e+06 Hz) must be a whole number of Hz from 8000 to 768000"},
        {KESTRUM_CIRCUIT_RUN,
         {netlist, "--rate", "fast", "--seconds", "1"},
         2,
         "circuit_run: --rate \"fast\" is not a number"},
        {KESTRUM_VOICE_RENDER, {"--rate", "fast", "--out", wav}, 2, "voice_render: rate \"fast\" is not a number"},
        {KESTRUM_CIRCUIT_RUN,
         {missing + ".cir"},
         1,
         "circuit_run: cannot read " + missing + ".cir: No such file or directory"},
        {KESTRUM_CIRCUIT_RUN,
         {missing + ".cir", "--rate", "1MHz", "--seconds", "soon"},
         1,
         "circuit_run: cannot read " + missing + ".cir: No such file or directory"},
        {KESTRUM_CIRCUIT_RUN,
         {netlist, "--models", missing + ".lib"},
         1,
         "circuit_run: cannot read " + missing + ".lib: No such file or directory"},
        {KESTRUM_CIRCUIT_RUN,
         {netlist, "--input", "in=" + missing + ".csv"},
         1,
         "circuit_run: cannot read " + missing
             + ".csv: No such file or directory (--input in= takes a number or a file of time,value lines)"},
        {KESTRUM_CIRCUIT_RUN, {netlist, "--seconds", "1"}, 2, "circuit_run: --rate HZ is needed"},
    };
    for (const auto& refused : cases)
    {
        SCOPED_TRACE(refused.reason);
        const ToolRun result = run(refused.program, refused.arguments);
        EXPECT_EQ(result.exitCode, refused.exitCode);
        EXPECT_EQ(result.err.substr(0, result.err.find('\n')), refused.reason);
        // A usage error points at the options in one more line instead of listing them.
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), refused.exitCode == 2 ? 2 : 1) << result.err;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(folder.files(), std::vector<std::string>{"rc.cir"});
    }
}

// An input that cannot be read is named with the reason: a folder as one (it
// opens, and failed only when read, said as "cannot read X" alone), anything else
// in the system's words, whichever input of whichever tool it is.
TEST(Tools, AnInputThatCannotBeReadIsNamedWithTheReason)
{
    ScratchFolder folder;
    const std::string netlist = folder.write("rc.cir", rcNetlist);
    const std::string inside = folder / "inside";
    fs::create_directory(inside);
    const std::string isFolder = ": it is a folder";
    const struct
    {
        const char* program;
        std::vector<std::string> arguments;
        int exitCode;
        std::string err; // the first line of standard error
    } cases[] = {
        {KESTRUM_CIRCUIT_RUN, briefRun({inside}), 1, "circuit_run: cannot read " + inside + isFolder},
        {KESTRUM_CIRCUIT_RUN, briefRun({netlist, "--models", inside}), 1,
         "circuit_run: cannot read " + inside + isFolder},
        {KESTRUM_CIRCUIT_RUN, briefRun({netlist, "--input", "in=" + inside}), 1,
         "circuit_run: cannot read " + inside + isFolder
             + " (--input in= takes a number or a file of time,value lines)"},
        {KESTRUM_VOICE_RENDER,
         {"--hits", inside, "--out", folder / "mix.wav"},
         2,
         "voice_render: cannot read the hit file " + inside + isFolder},
        {KESTRUM_VOICE_RENDER,
         {"--hits", folder / "missing.hits", "--out", folder / "mix.wav"},
         2,
         "voice_render: cannot read the hit file " + folder / "missing.hits" + ": No such file or directory"},
        {KESTRUM_NETLIST_PARTS, {inside}, 1, "netlist_parts: " + inside + ": cannot read " + inside + isFolder},
        {KESTRUM_NETLIST_PARTS, {"--models", inside, netlist}, 2, "netlist_parts: cannot read " + inside + isFolder},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.err);
        const ToolRun result = run(c.program, c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        EXPECT_EQ(result.err.substr(0, result.err.find('\n')), c.err);
        EXPECT_EQ(folder.files(), std::vector<std::string>{"rc.cir"});
    }
}

// Each run is stopped once its output has grown past its first blocks; neither
// the output nor a partial file of it may be left.
TEST(Tools, AnInterruptedRunLeavesNoOutputFile)
{
    for (const int signal : {SIGTERM, SIGKILL})
        for (const bool render : {false, true})
        {
            SCOPED_TRACE(std::string(render ? "voice_render" : "circuit_run") + ", signal " + std::to_string(signal));
            ScratchFolder folder;
            const std::string netlist = folder.write("rc.cir", rcNetlist);
            fs::create_directory(folder / "out");
            const testkit::StartedProgram started =
                render ? testkit::startProgram(KESTRUM_VOICE_RENDER,
                                               {"--rate", "8000", "--seconds", "3600", "--hit", "0:bd", "--out",
                                                folder / "out/mix.wav", "--voices", folder / "out/buses"},
                                               capturePrefix())
                       : testkit::startProgram(KESTRUM_CIRCUIT_RUN,
                                               {netlist, "--rate", "1meg", "--seconds", "100", "--input", "in=1",
                                                "--out", folder / "out/out.csv"},
                                               capturePrefix());
            ASSERT_GT(started.pid, 0);

            bool growing = false;
            for (int wait = 0; wait < 6000 && !growing; ++wait)
            {
                growing = openFileSizeIn(started.pid, folder / "out") > 65536;
                if (!growing)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            ::kill(started.pid, signal);
            const ToolRun result = testkit::finishProgram(started);
            EXPECT_TRUE(growing) << "the output never grew: " << result.err;
            EXPECT_EQ(result.signal, signal) << result.err;
            EXPECT_EQ(folder.files(), std::vector<std::string>{"rc.cir"});
        }
}

// voice_render writes all its files before it puts any in place: killed as it
// syncs the last of them, it leaves none.
TEST(Tools, VoiceRenderPutsNoFileInPlaceBeforeAllAreWritten)
{
    ScratchFolder folder;
    std::vector<std::string> arguments = {
        KESTRUM_VOICE_RENDER, "--rate",        "8k", "--seconds", "0.05", "--hit", "0:bd", "--out", folder / "mix.wav",
        "--voices",           folder / "buses"};
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    // The leak check of a sanitizer build stops the program's threads by tracing
    // them, which a traced program cannot: it is left out.
    const char* const sanitizerOptions = std::getenv("ASAN_OPTIONS");
    std::string untraced =
        "ASAN_OPTIONS=" + std::string(sanitizerOptions != nullptr ? sanitizerOptions : "") + ":detect_leaks=0";
    std::vector<char*> environment;
    for (char** variable = environ; *variable != nullptr; ++variable)
        if (std::strncmp(*variable, "ASAN_OPTIONS=", 13) != 0)
            environment.push_back(*variable);
    environment.push_back(untraced.data());
    environment.push_back(nullptr);
    const auto render = [&] {
        const int quiet = ::open("/dev/null", O_WRONLY);
        if (quiet < 0 || ::dup2(quiet, STDOUT_FILENO) < 0 || ::dup2(quiet, STDERR_FILENO) < 0)
            ::_exit(96);
        ::execve(KESTRUM_VOICE_RENDER, argv.data(), environment.data());
        ::_exit(127);
    };

    const testkit::TracedRun whole = testkit::runTraced(render, 0);
    if (!whole.problem.empty() && whole.calls.empty())
        GTEST_SKIP() << whole.problem;
    ASSERT_TRUE(whole.finished) << whole.problem;
    EXPECT_EQ(folder.files().size(), 12u);
    // The syncs of the files' bytes: all but the folders'.
    char mixFolder[PATH_MAX] = {};
    char busFolder[PATH_MAX] = {};
    ASSERT_NE(::realpath(folder.path.c_str(), mixFolder), nullptr);
    ASSERT_NE(::realpath((folder / "buses").c_str(), busFolder), nullptr);
    std::vector<int> syncs;
    for (std::size_t k = 0; k < whole.calls.size(); ++k)
        if (whole.calls[k].isSync() && whole.calls[k].descriptor != mixFolder && whole.calls[k].descriptor != busFolder)
            syncs.push_back(static_cast<int>(k) + 1);
    ASSERT_EQ(syncs.size(), 12u);

    fs::remove_all(folder / "buses");
    fs::remove(folder / "mix.wav");
    const testkit::TracedRun killed = testkit::runTraced(render, syncs.back());
    EXPECT_TRUE(killed.killed) << killed.problem;
    EXPECT_EQ(folder.files(), std::vector<std::string>{});
}

// Every run below would take an hour or more if it failed only after its work.
TEST(Tools, AnOutputThatCannotBeWrittenFailsBeforeTheWork)
{
    ScratchFolder folder;
    const std::string netlist = folder.write("rc.cir", rcNetlist);
    const std::string plain = folder.write("plain.txt", "not a folder\n");
    fs::create_directory(folder / "taken");
    const struct
    {
        const char* program;
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {KESTRUM_VOICE_RENDER,
         {"--rate", "8000", "--seconds", "3600", "--out", "/nonexistent/dir/mix.wav"},
         "voice_render: cannot write /nonexistent/dir/mix.wav: No such file or directory\n"},
        {KESTRUM_VOICE_RENDER,
         {"--rate", "8000", "--seconds", "3600", "--out", folder / "mix.wav", "--voices", plain + "/buses"},
         "voice_render: cannot create " + plain + "/buses"},
        {KESTRUM_VOICE_RENDER,
         {"--rate", "8000", "--seconds", "3600", "--out", folder / "taken"},
         "voice_render: cannot write " + folder / "taken" + ": it is a folder\n"},
        {KESTRUM_VOICE_RENDER,
         {"--rate", "8000", "--seconds", "3600", "--out", folder / "mix.wav", "--voices", folder / "taken"},
         "voice_render: cannot write " + folder / "taken/bd.wav" + ": it is a folder\n"},
        {KESTRUM_CIRCUIT_RUN,
         {netlist, "--rate", "1meg", "--seconds", "100", "--input", "in=1", "--out", "/nonexistent/dir/out.csv"},
         "circuit_run: cannot write /nonexistent/dir/out.csv: No such file or directory\n"},
    };
    fs::create_directory(folder / "taken/bd.wav");
    for (const auto& unwritable : cases)
    {
        SCOPED_TRACE(unwritable.message);
        const ToolRun result = run(unwritable.program, unwritable.arguments);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err.substr(0, unwritable.message.size()), unwritable.message);
        EXPECT_EQ(folder.files(), (std::vector<std::string>{"plain.txt", "rc.cir"}));
    }
}

// An output that is no regular file is written straight and stays what it is: a
// named pipe gets the output (it used to be replaced by a file nobody read), a
// link keeps pointing at the file that gets it, "-" is standard output, and a
// device that fails fails the run.
TEST(Tools, PipesLinksAndStandardOutputAreWrittenAsTheyAre)
{
    ScratchFolder folder;
    const std::string netlist = folder.write("rc.cir", rcNetlist);
    const std::vector<std::string> circuit = {netlist, "--rate", "8000", "--seconds", "0.01", "--input", "in=1"};
    const std::vector<std::string> render = {"--rate", "8000", "--seconds", "0.1", "--hit", "0:bd"};

    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    for (const bool voices : {false, true})
    {
        SCOPED_TRACE(voices ? "voice_render" : "circuit_run");
        testkit::FifoReader reader(folder / "fifo");
        ASSERT_TRUE(reader.opened());
        const ToolRun result = voices ? run(KESTRUM_VOICE_RENDER, followedBy(render, {"--out", folder / "fifo"}))
                                      : run(KESTRUM_CIRCUIT_RUN, followedBy(circuit, {"--out", folder / "fifo"}));
        EXPECT_EQ(result.exitCode, 0) << result.err;
        const std::string received = reader.finish();
        EXPECT_EQ(received.substr(0, 4), voices ? "RIFF" : "time");
        EXPECT_EQ(testkit::fileKind(folder / "fifo"), "fifo");
    }

    ToolRun result = run(KESTRUM_CIRCUIT_RUN, followedBy(circuit, {"--out", "-"}));
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out.substr(0, 9), "time,out\n");
    result = run(KESTRUM_VOICE_RENDER, followedBy(render, {"--out", "-"}));
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out.substr(0, 4), "RIFF");
    EXPECT_EQ(result.out.size(), 58u + 800u * 4u) << "the WAV file and nothing else";
    EXPECT_EQ(result.err, "wrote standard output\n");
    EXPECT_EQ(folder.files(), std::vector<std::string>{"rc.cir"});

    folder.write("real.wav", "old");
    fs::create_symlink("real.wav", folder / "link.wav");
    result = run(KESTRUM_VOICE_RENDER, followedBy(render, {"--out", folder / "link.wav"}));
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(testkit::fileKind(folder / "link.wav"), "link");
    EXPECT_EQ(testkit::readWholeFile(folder / "real.wav").substr(0, 4), "RIFF");

    if (!testkit::makeDevice(folder / "full", 1, 7))
        GTEST_SKIP() << "device nodes can only be made by root";
    result = run(KESTRUM_CIRCUIT_RUN, followedBy(circuit, {"--out", folder / "full"}));
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "circuit_run: writing " + folder / "full" + " failed: No space left on device\n");
    EXPECT_EQ(testkit::fileKind(folder / "full"), "character device");
}

// --voices makes the folder it names (in a folder that is there, as --out makes
// its file), and --out may lie inside it.
TEST(Tools, VoiceRenderWritesIntoTheFolderItCreates)
{
    ScratchFolder folder;
    const std::string buses = folder / "buses";
    const ToolRun result = run(KESTRUM_VOICE_RENDER, {"--rate", "8000", "--seconds", "0.05", "--hit", "0:bd",
                                                      "--voices", buses, "--out", buses + "/mix.wav"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::vector<std::string> expected = {"buses/bd.wav", "buses/cb.wav", "buses/ch.wav", "buses/cp.wav",
                                               "buses/cy.wav", "buses/ht.wav", "buses/lt.wav", "buses/mix.wav",
                                               "buses/mt.wav", "buses/oh.wav", "buses/rs.wav", "buses/sd.wav"};
    EXPECT_EQ(folder.files(), expected);
    for (const std::string& file : expected)
        EXPECT_EQ(fs::file_size(folder / file), 58u + 400u * 4u) << file;
}

// voice_render writes a WAV file whatever its --out is named: a name that promises
// another format (it wrote a WAV file as mix.mp3 without a word) is refused before
// anything is written, and an existing file of that name stays as it was; a WAV
// name in any case, a name without an extension and a pipe that is there, whose
// name says nothing of what it takes, are written.
TEST(Tools, VoiceRenderRefusesAnOutputNamedForAnotherFormat)
{
    ScratchFolder folder;
    ASSERT_EQ(::mkfifo((folder / "stream.raw").c_str(), 0600), 0);
    folder.write("old.mp3", "old");
    const struct
    {
        std::string name;
        std::string refusal; // empty: written
    } cases[] = {
        {"mix.mp3", "--out " + folder / "mix.mp3" + " ends in .mp3, but the output is a WAV file: name it "
                        + folder / "mix.wav" + " (or - for standard output)"},
        {"old.mp3", "--out " + folder / "old.mp3" + " ends in .mp3, but the output is a WAV file: name it "
                        + folder / "old.wav" + " (or - for standard output)"},
        {"take.flac", "ends in .flac"},
        {"MIX.WAV", ""},
        {"mix", ""},
        {"stream.raw", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::optional<testkit::FifoReader> reader;
        if (testkit::fileKind(folder / c.name) == "fifo")
            reader.emplace(folder / c.name);
        const ToolRun result = run(KESTRUM_VOICE_RENDER,
                                   {"--rate", "8000", "--seconds", "0.05", "--hit", "0:bd", "--out", folder / c.name});
        if (c.refusal.empty())
        {
            EXPECT_EQ(result.exitCode, 0) << result.err;
            const std::string written = reader ? reader->finish() : testkit::readWholeFile(folder / c.name);
            EXPECT_EQ(written.substr(0, 4), "RIFF");
            continue;
        }
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_NE(result.err.find(c.refusal), std::string::npos) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 2) << result.err;
    }
    EXPECT_TRUE(testkit::readWholeFile(folder / "old.mp3") == "old") << "old.mp3 was written over";
    EXPECT_EQ(folder.files(), (std::vector<std::string>{"MIX.WAV", "mix", "old.mp3"}));
}

// Without --models the machine's models text is read; with it, that file alone.
TEST(Tools, NetlistsLoadWithTheMachinesOwnModels)
{
    ScratchFolder folder;
    const std::string bd = netlists + "/bd.cir";
    const std::string empty = folder.write("empty.cir", "* no models\n");
    const struct
    {
        const char* program;
        std::vector<std::string> arguments;
        int exitCode;
        const char* out; // the start of standard output, or text it holds
        const char* err;
    } cases[] = {
        {KESTRUM_NETLIST_PARTS, {}, 0, "accent (built in, accent.cir)\n", ""},
        {KESTRUM_NETLIST_PARTS, {}, 0, "oh (built in, hats.cir)\n", ""},
        {KESTRUM_NETLIST_PARTS, {bd}, 0, "  res ", ""},
        {KESTRUM_CIRCUIT_RUN, {bd, "--rate", "96k", "--seconds", "0.001", "--dc"}, 0, "time,out,res\n", ""},
        {KESTRUM_NETLIST_PARTS, {"--models", empty, bd}, 1, "", "no model 2sc945 for q"},
        {KESTRUM_CIRCUIT_RUN,
         {bd, "--models", empty, "--rate", "96k", "--seconds", "0.001"},
         1,
         "",
         "circuit_run: no parameter gbw"},
    };
    for (const auto& loaded : cases)
    {
        SCOPED_TRACE(std::string(loaded.out) + loaded.err);
        const ToolRun result = run(loaded.program, loaded.arguments);
        EXPECT_EQ(result.exitCode, loaded.exitCode) << result.err;
        EXPECT_NE(result.out.find(loaded.out), std::string::npos) << result.out;
        if (*loaded.err == '\0')
            EXPECT_EQ(result.err, "");
        else
            EXPECT_NE(result.err.find(loaded.err), std::string::npos) << result.err;
    }
}

// No tool reads more than 64 MiB from a file, and the message names the bound: a
// regular file larger than that is refused by its size, a device that never ends
// (/dev/zero) once that much has come, whichever input it is given as. A netlist
// of exactly 64 MiB (a comment makes up most of it) still runs.
TEST(Tools, EveryInputFileIsReadUpTo64MiB)
{
    ScratchFolder folder;
    const std::string netlist = folder.write("rc.cir", rcNetlist);
    const std::string large = folder / "large.cir";
    const std::string bound = folder / "bound.cir";
    for (const auto& [path, size] : {std::pair{large, (64L << 20) + 1}, std::pair{bound, 64L << 20}})
    {
        std::ofstream(path, std::ios::binary) << "R1 a 0 1k\nI1 0 a 1m\n.output o a ;";
        fs::resize_file(path, static_cast<std::uintmax_t>(size)); // the comment's zeros, not written out
    }
    const std::string zero = "/dev/zero";
    const struct
    {
        const char* program;
        std::vector<std::string> arguments;
        int exitCode;
        std::string err; // the start of standard error
    } cases[] = {
        {KESTRUM_NETLIST_PARTS, {zero}, 1, "netlist_parts: /dev/zero: /dev/zero is larger than 64 MiB"},
        {KESTRUM_NETLIST_PARTS, {large}, 1, "netlist_parts: " + large + ": " + large + " is larger than 64 MiB"},
        {KESTRUM_NETLIST_PARTS, {"--models", zero, netlist}, 2, "netlist_parts: /dev/zero is larger than 64 MiB"},
        {KESTRUM_CIRCUIT_RUN, briefRun({zero}), 1, "circuit_run: /dev/zero is larger than 64 MiB"},
        {KESTRUM_CIRCUIT_RUN, briefRun({large}), 1, "circuit_run: " + large + " is larger than 64 MiB"},
        {KESTRUM_CIRCUIT_RUN, briefRun({netlist, "--models", zero}), 1, "circuit_run: /dev/zero is larger than 64 MiB"},
        {KESTRUM_CIRCUIT_RUN, briefRun({netlist, "--input", "in=" + zero}), 1,
         "circuit_run: /dev/zero is larger than 64 MiB"},
        {KESTRUM_VOICE_RENDER,
         {"--hits", zero, "--out", folder / "mix.wav"},
         2,
         "voice_render: /dev/zero is larger than 64 MiB"},
        {KESTRUM_CIRCUIT_RUN, briefRun({bound}), 0, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.err);
        const ToolRun result = run(c.program, c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        EXPECT_EQ(result.err.rfind(c.err, 0), 0u) << result.err;
        EXPECT_EQ(result.out.find("time,o\n") == 0, c.exitCode == 0) << result.out;
    }
    EXPECT_FALSE(fs::exists(folder / "mix.wav"));
}

// A named pipe is an input like any file (a shell's <(...) is one): each input is
// opened once and read whole as its writer writes it. Opened before anything
// writes to it, the tool says in one line that it waits, and for which file,
// instead of hanging without a word; a writer that then comes, writes and goes
// before the tool reads is not lost, as the tool holds the pipe open throughout.
TEST(Tools, ANamedPipeIsOpenedOnceAndWaitedForWithOneLine)
{
    ScratchFolder folder;
    const std::string netlist = folder.write("rc.cir", rcNetlist);
    const std::string fifo = folder / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string models = testkit::readWholeFile(netlists + "/models.cir");
    const std::string firstRow = "time,out\n0.000125,0.058823525951557293\n"; // the input held at 1 V
    const struct
    {
        const char* program;
        const char* pipeIs;
        std::vector<std::string> arguments;
        std::string written; // into the pipe once the tool waits
        std::string out;     // the start of standard output
    } cases[] = {
        {KESTRUM_CIRCUIT_RUN, "the netlist", briefRun({fifo}), rcNetlist, "time,out\n"},
        {KESTRUM_CIRCUIT_RUN, "--models", briefRun({netlist, "--models", fifo}), models, "time,out\n"},
        {KESTRUM_CIRCUIT_RUN, "--input", briefRun({netlist, "--input", "in=" + fifo}), "time,v\n0,1\n", firstRow},
        {KESTRUM_CIRCUIT_RUN, "--input, named twice",
         briefRun({netlist, "--input", "in=" + fifo, "--input", "in=" + fifo}), "0,1\n", firstRow},
        {KESTRUM_NETLIST_PARTS, "the netlist", {fifo}, rcNetlist, fifo + "\n  (whole) "},
        {KESTRUM_NETLIST_PARTS, "--models", {"--models", fifo, netlist}, models, netlist + "\n  (whole) "},
        {KESTRUM_VOICE_RENDER,
         "--hits",
         {"--hits", fifo, "--seconds", "0.05", "--out", "-"},
         "0:bd\n0.01:sd\n",
         "RIFF"},
    };
    for (const auto& c : cases)
    {
        const std::string name = fs::path(c.program).filename().string();
        SCOPED_TRACE(name + ", the pipe as " + c.pipeIs);
        const std::string waiting =
            name + ": nothing has come from " + fifo + " yet; waiting for its writer (Ctrl-C ends the wait)\n";
        const testkit::StartedProgram started = testkit::startProgram(c.program, c.arguments, capturePrefix());
        ASSERT_GT(started.pid, 0);
        const bool said = testkit::eventually(
            [&] { return testkit::readWholeFile(started.errPath) == waiting || hasEnded(started.pid); });
        // The tool has the pipe open for reading by now, so this open never waits.
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0)
        {
            EXPECT_EQ(::write(writer, c.written.data(), c.written.size()), static_cast<ssize_t>(c.written.size()));
            ::close(writer);
        }
        if (!said)
            ::kill(started.pid, SIGKILL);
        const ToolRun result = finishInTime(started);
        ASSERT_TRUE(said) << "the tool never said that it waits: " << result.err;
        EXPECT_GE(writer, 0) << "the tool did not hold the pipe open";
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.err, waiting + (name == "voice_render" ? "wrote standard output\n" : ""));
        EXPECT_EQ(result.out.rfind(c.out, 0), 0u) << result.out.substr(0, 200);
    }
}

// An output that is a named pipe nothing reads yet is waited for, and said to be
// in one line after half a second, as an input's writer is; the output goes to
// the reader that comes.
TEST(Tools, AnOutputPipeWithoutAReaderIsWaitedForWithOneLine)
{
    ScratchFolder folder;
    const std::string netlist = folder.write("rc.cir", rcNetlist);
    fs::create_directory(folder / "buses");
    const std::string fifo = folder / "fifo";
    const std::string busFifo = folder / "buses/bd.wav";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(busFifo.c_str(), 0600), 0);
    const std::vector<std::string> render = {"--rate", "8k", "--seconds", "0.05", "--hit", "0:bd"};
    const struct
    {
        const char* program;
        std::vector<std::string> arguments;
        std::string pipe;
        std::string received; // the start of what the reader gets
        std::string wrote;    // what the tool says it wrote, after the wait
    } cases[] = {
        {KESTRUM_CIRCUIT_RUN,
         {netlist, "--rate", "8k", "--seconds", "0.001", "--input", "in=1", "--out", fifo},
         fifo,
         "time,out\n",
         ""},
        {KESTRUM_VOICE_RENDER, followedBy(render, {"--out", fifo}), fifo, "RIFF", "wrote " + fifo + "\n"},
        {KESTRUM_VOICE_RENDER, followedBy(render, {"--voices", folder / "buses"}), busFifo, "RIFF",
         "wrote the eleven voice buses into " + folder / "buses" + "\n"},
    };
    for (const auto& c : cases)
    {
        const std::string name = fs::path(c.program).filename().string();
        SCOPED_TRACE(name + " into " + c.pipe);
        const std::string waiting =
            name + ": nothing reads " + c.pipe + " yet; waiting for its reader (Ctrl-C ends the wait)\n";
        const testkit::StartedProgram started = testkit::startProgram(c.program, c.arguments, capturePrefix());
        ASSERT_GT(started.pid, 0);
        const bool said = testkit::eventually(
            [&] { return testkit::readWholeFile(started.errPath) == waiting || hasEnded(started.pid); });
        testkit::FifoReader reader(c.pipe);
        EXPECT_TRUE(reader.opened());
        if (!said)
            ::kill(started.pid, SIGKILL);
        const ToolRun result = finishInTime(started);
        const std::string received = reader.finish();
        ASSERT_TRUE(said) << "the tool never said that it waits: " << result.err;
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.err, waiting + c.wrote);
        EXPECT_EQ(received.rfind(c.received, 0), 0u) << received.substr(0, 200);
        EXPECT_EQ(testkit::fileKind(c.pipe), "fifo");
    }
}

// A mistake in the options is heard of at once, without waiting for a pipe's
// writer: the inputs are opened first, and read only once the options are good.
TEST(Tools, AMistakeIsSaidWithoutWaitingForAPipesWriter)
{
    ScratchFolder folder;
    const std::string netlist = folder.write("rc.cir", rcNetlist);
    const std::string fifo = folder / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct
    {
        const char* program;
        std::vector<std::string> arguments;
        std::string err; // its first line
    } cases[] = {
        {KESTRUM_CIRCUIT_RUN,
         {fifo, "--rate", "fast", "--seconds", "1"},
         "circuit_run: --rate \"fast\" is not a number"},
        {KESTRUM_CIRCUIT_RUN,
         {netlist, "--models", fifo, "--input", "in=" + fifo, "--rate", "96"},
         "circuit_run: --seconds S is needed"},
        {KESTRUM_VOICE_RENDER, {"--hits", fifo}, "voice_render: nothing to write: give --out, --voices or both"},
        {KESTRUM_NETLIST_PARTS, {"--models", fifo, "--bogus"}, "netlist_parts: unknown option --bogus"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.err);
        const ToolRun result = finishInTime(testkit::startProgram(c.program, c.arguments, capturePrefix()));
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.err.substr(0, result.err.find('\n')), c.err);
        EXPECT_EQ(result.err.find("waiting"), std::string::npos) << result.err;
    }
}

// A named pipe is read with the bound of a file: past 64 MiB it is refused with
// the same message, and exactly 64 MiB still runs.
TEST(Tools, ANamedPipeIsReadUpTo64MiBAsAFileIs)
{
    ScratchFolder folder;
    const std::string fifo = folder / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string large = folder / "large.cir";
    const std::string bound = folder / "bound.cir";
    for (const auto& [path, size] : {std::pair{large, (64L << 20) + 1}, std::pair{bound, 64L << 20}})
    {
        std::ofstream(path, std::ios::binary) << "R1 a 0 1k\nI1 0 a 1m\n.output o a ;";
        fs::resize_file(path, static_cast<std::uintmax_t>(size));
    }
    for (const auto& [source, exitCode] : {std::pair{large, 1}, std::pair{bound, 0}})
    {
        SCOPED_TRACE(source);
        // The shell's open waits for the tool's; whatever it has not written when
        // the tool stops reading ends it with a broken pipe.
        const testkit::StartedProgram writer =
            testkit::startProgram("/bin/sh", {"-c", "exec cat \"$0\" > \"$1\"", source, fifo}, capturePrefix() + "w");
        const ToolRun result = finishInTime(
            testkit::startProgram(KESTRUM_CIRCUIT_RUN, {fifo, "--rate", "8k", "--seconds", "0.001"}, capturePrefix()));
        finishInTime(writer);
        EXPECT_EQ(result.exitCode, exitCode) << result.err;
        if (exitCode == 0)
        {
            EXPECT_EQ(result.err, "");
            EXPECT_EQ(result.out.rfind("time,o\n", 0), 0u);
        }
        else
            EXPECT_EQ(result.err,
                      "circuit_run: " + fifo + " is larger than 64 MiB, the most the tools read from a file\n");
    }
}

// Bytes a terminal would act on (escape sequences, controls, stray UTF-8) are
// shown escaped, and a long quoted line is cut.
TEST(Tools, ErrorsQuoteBinaryInputInPrintableCharacters)
{
    ScratchFolder folder;
    std::string junk;
    for (int k = 0; junk.size() < 4000; ++k)
    {
        const unsigned char byte = static_cast<unsigned char>((k * 37) % 256);
        // Bytes that end a field or a line are left out, and so is NUL, which
        // would end the message as the C string it becomes.
        const bool separator = byte == '\n' || byte == '\r' || byte == '\t' || byte == '\v' || byte == '\f'
                               || byte == ' ' || byte == '(' || byte == ')' || byte == ',' || byte == ':' || byte == 0;
        if (!separator)
            junk += static_cast<char>(byte);
        junk += "\x1b[2J\x07\x9b";
    }
    const std::string badValue = folder.write("value.cir", "R1 a 0 " + junk + "\n");
    const std::string badName = folder.write("name.cir", junk + " a 0 1k\n");
    const std::string badHits = folder.write("hits.txt", "0:" + junk + "\n");
    const struct
    {
        const char* program;
        std::vector<std::string> arguments;
        int exitCode;
    } cases[] = {
        {KESTRUM_CIRCUIT_RUN, {badValue, "--rate", "8k", "--seconds", "0.01"}, 1},
        {KESTRUM_CIRCUIT_RUN, {badName, "--rate", "8k", "--seconds", "0.01"}, 1},
        {KESTRUM_NETLIST_PARTS, {badValue}, 1},
        {KESTRUM_NETLIST_PARTS, {badName}, 1},
        {KESTRUM_VOICE_RENDER, {"--hits", badHits, "--out", folder / "mix.wav"}, 2},
    };
    for (const auto& quoted : cases)
    {
        SCOPED_TRACE(quoted.arguments.front());
        const ToolRun result = run(quoted.program, quoted.arguments);
        EXPECT_EQ(result.exitCode, quoted.exitCode) << result.err;
        EXPECT_NE(result.err.find("\\x07\\x9b"), std::string::npos) << result.err;
        EXPECT_LT(result.err.size(), 1000u);
        EXPECT_TRUE(std::all_of(result.err.begin(), result.err.end(), [](char c) {
            return c == '\n' || (c >= 0x20 && c < 0x7F);
        })) << result.err;
    }
}

#ifdef KESTRUM_BENCH_PROGRAMS
namespace {

// The programs of a list of paths separated by colons, as the build hands them over.
std::vector<std::vector<std::string>> programsIn(const std::string& list)
{
    std::vector<std::vector<std::string>> programs;
    for (std::size_t start = 0; start < list.size();)
    {
        const std::size_t end = std::min(list.find(':', start), list.size());
        if (end > start)
            programs.push_back({list.substr(start, end - start)});
        start = end + 1;
    }
    return programs;
}

} // namespace
#endif

// Every command-line program of the tree, tools and benchmarks alike, answers
// --help and -h with its usage on standard output and status 0, and runs nothing.
TEST(Tools, EveryProgramAnswersHelpWithItsUsage)
{
    std::vector<std::vector<std::string>> programs = {
        {KESTRUM_NETLIST_PARTS},
        {KESTRUM_CIRCUIT_RUN},
        {KESTRUM_VOICE_RENDER},
        {KESTRUM_BOARDS_GENERATOR},
        {"/bin/bash", KESTRUM_SOURCE_DIR "/bench/compare.sh"},
        // The Python tools run as the programs they are, by their first line (one
        // that was no program could be run only through python3).
        {KESTRUM_SOURCE_DIR "/tools/check_netlists.py"},
        {KESTRUM_SOURCE_DIR "/tools/analyse_voices.py"},
        {KESTRUM_SOURCE_DIR "/tools/panel/make_panel_json.py"},
        {KESTRUM_SOURCE_DIR "/tools/midi/make_pattern_mid.py"},
        {KESTRUM_SOURCE_DIR "/tools/pascal_test_names.py"},
        {KESTRUM_SOURCE_DIR "/tools/public_members.py"},
    };
#ifdef KESTRUM_BENCH_PROGRAMS
    for (std::vector<std::string>& program : programsIn(KESTRUM_BENCH_PROGRAMS))
        programs.push_back(std::move(program));
#endif
    for (const std::vector<std::string>& program : programs)
        for (const char* option : {"--help", "-h"})
        {
            const std::string name = program.back().substr(program.back().find_last_of('/') + 1);
            SCOPED_TRACE(name + " " + option);
            std::vector<std::string> arguments(program.begin() + 1, program.end());
            arguments.push_back(option);
            const ToolRun result = run(program.front().c_str(), arguments);
            EXPECT_EQ(result.exitCode, 0) << result.err;
            EXPECT_EQ(result.err, "");
            std::string out = result.out;
            std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
            EXPECT_NE(out.find("usage: "), std::string::npos) << result.out;
            EXPECT_NE(out.find(name), std::string::npos) << result.out;
        }
}

// The voice analysis script given something other than voice_render ends with
// one line that says what is wrong, never a Python traceback, and leaves no
// scratch folder behind.
TEST(Tools, AnalyseVoicesAnswersAWrongProgramWithOneLine)
{
    ScratchFolder folder;
    const struct
    {
        std::string program;
        int exitCode;
        const char* says;
    } cases[] = {
        {"/nonexistent/voice_render", 2, "/nonexistent/voice_render is not there"},
        {folder.path, 2, " is no program"},
        {"/bin/true", 1, "bd.wav"}, // runs, but writes nothing
        {"/bin/false", 1, "voice_render failed"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.program);
        const ToolRun result = run("/usr/bin/env", {"TMPDIR=" + folder.path, "/usr/bin/python3",
                                                    KESTRUM_SOURCE_DIR "/tools/analyse_voices.py", c.program});
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        EXPECT_EQ(result.err.rfind("analyse_voices.py: ", 0), 0u) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
        EXPECT_TRUE(fs::is_empty(folder.path)) << "a scratch folder was left behind";
    }
}

// A Python tool that lacks what it needs says so in one line, with what to do,
// never a traceback: analyse_voices.py names the Python it runs under and the one
// the project runs it with (under another python3 first on PATH it said only
// "needs numpy"), public_members.py the compiler and the build folder it reads, and
// check_netlists.py the document it cannot read.
TEST(Tools, PythonToolsSayWhatTheyLackInOneLine)
{
    ScratchFolder folder;
    // Python without its site packages has no numpy; by another name it is another
    // Python to the script.
    fs::create_symlink("/usr/bin/python3", folder / "python3");
    folder.write("compile_commands.json",
                 "[{\"directory\": \"" + folder.path
                     + "\", \"file\": \"" KESTRUM_SOURCE_DIR
                       "/engine/voices/Voice.cpp\", \"arguments\": [\"c++\", \"-c\", \"x.cpp\"]}]");
    const std::string analyse = KESTRUM_SOURCE_DIR "/tools/analyse_voices.py";
    const std::string members = KESTRUM_SOURCE_DIR "/tools/public_members.py";
    const struct
    {
        std::vector<std::string> command;
        std::string line;
    } cases[] = {
        {{"/usr/bin/python3", "-S", analyse, "voice_render"},
         "analyse_voices.py: needs numpy, which /usr/bin/python3 does not have: install Debian's python3-numpy "
         "(apt-get install python3-numpy; scripts/packages.txt lists it)"},
        {{folder / "python3", "-S", analyse, "voice_render"},
         "analyse_voices.py: needs numpy, which " + folder / "python3"
             + " does not have; the project runs it with Debian's /usr/bin/python3 and python3-numpy "
               "(scripts/packages.txt): tools/analyse_voices.py as it is, or /usr/bin/python3 "
               "tools/analyse_voices.py"},
        {{"/usr/bin/env", "PATH=" + folder.path, "/usr/bin/python3", members, "--build", folder.path, "vo808::Voice"},
         "public_members.py: needs clang++-14, which is not on PATH: install Debian's clang (apt-get install "
         "clang; scripts/packages.txt lists it)"},
        {{"/usr/bin/python3", members, "--build", folder / "missing"},
         "public_members.py: cannot read " + folder / "missing/compile_commands.json"
             + ": No such file or directory; --build names a configured build folder (source scripts/setup.sh && "
               "kestrum_configure build/release makes one)"},
        {{"/usr/bin/python3", KESTRUM_SOURCE_DIR "/tools/check_netlists.py", folder / "missing.md"},
         "check_netlists.py: cannot read " + folder / "missing.md" + ": No such file or directory"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.line);
        const ToolRun result = run(c.command.front().c_str(), {c.command.begin() + 1, c.command.end()});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err, c.line + "\n");
    }
}

// What a tool says about the files it wrote goes to standard output only when no
// output is standard output or a stream: a WAV or CSV stream on standard output, a
// pipe that may be read on the other side of standard output, carries its own bytes
// and nothing else, and the message goes to standard error.
TEST(Tools, MessagesStayOutOfAStreamedOutput)
{
    ScratchFolder folder;
    const std::string netlist = folder.write("rc.cir", rcNetlist);
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    const std::string render = std::string("'") + KESTRUM_VOICE_RENDER + "' --rate 8000 --seconds 0.1 --hit 0:bd";
    const std::string circuit =
        std::string("'") + KESTRUM_CIRCUIT_RUN + "' '" + netlist + "' --rate 8000 --seconds 0.01 --input in=1";
    const std::size_t wav = 58u + 800u * 4u;
    const std::string written = "wrote " + folder / "mix.wav" + "\n";
    const struct
    {
        std::string command; // run by the shell
        bool fifo;           // the output is the named pipe, read beside the run
        std::size_t outSize; // the bytes on standard output (circuit_run's: its CSV, by lines)
        std::string err;
    } cases[] = {
        {render + " --out /dev/stdout | cat", false, wav, "wrote /dev/stdout\n"},
        {render + " --out /dev/stdout", false, wav, "wrote /dev/stdout\n"}, // standard output a regular file
        {render + " --out - | cat", false, wav, "wrote standard output\n"},
        {render + " --out '" + folder / "fifo" + "'", true, 0, "wrote " + folder / "fifo" + "\n"},
        {render + " --out '" + folder / "mix.wav" + "'", false, written.size(), ""},
        {circuit + " --out /dev/stdout | cat", false, 0, ""},
    };
    for (const auto& streamed : cases)
    {
        SCOPED_TRACE(streamed.command);
        std::optional<testkit::FifoReader> reader;
        if (streamed.fifo)
            reader.emplace(folder / "fifo");
        const ToolRun result = run("/bin/sh", {"-c", streamed.command});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.err, streamed.err);
        if (streamed.command.find(KESTRUM_CIRCUIT_RUN) != std::string::npos)
        {
            EXPECT_EQ(result.out.substr(0, 9), "time,out\n");
            EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 81) << "the header and 80 rows only";
        }
        else if (streamed.outSize == wav)
        {
            EXPECT_EQ(result.out.substr(0, 4), "RIFF");
            EXPECT_EQ(result.out.size(), wav) << "the WAV file and nothing else";
        }
        else
        {
            EXPECT_EQ(result.out, streamed.outSize == 0 ? "" : written);
        }
        if (reader)
        {
            EXPECT_EQ(reader->finish().size(), wav);
        }
    }
}
