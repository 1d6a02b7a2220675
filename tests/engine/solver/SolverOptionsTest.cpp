/*
 * Checks how solver settings are read from environment variables and how the solver's diagnostic
 * lines are printed. Most option tests hand the reader a lookup function backed by a map, so the
 * real environment plays no part. The start-up test instead runs this same program again as a
 * child with a prepared environment; a global test environment in the child writes its settings to
 * a file, which the parent compares with what the map-backed reader gives. The diagnostic tests
 * print into a memory stream and compare whole lines, some of them under a comma locale.
 */
#include "engine/solver/SolverDiagnostics.h"
#include "engine/circuit/EngineSwitches.h"
#include "tests/support/ScopedSwitch.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program; the start-up test copies the variables of the
// running process from it.
extern char** environ;

using namespace vo808::circuit;

namespace {

// The returned pointers point into the map's own strings, so they stay valid for the whole read.
// An absent name gives null while an empty value gives a pointer to "", a difference the presence
// flags depend on.
SolverOptions readFrom(const std::map<std::string, std::string>& environment)
{
    return readSolverOptions([&](const char* name) -> const char* {
        const auto found = environment.find(name);
        return found == environment.end() ? nullptr : found->second.c_str();
    });
}

std::string describe(const SolverOptions& o)
{
    // Seventeen significant digits tell any two different finite doubles apart, so equal lines
    // mean equal settings. Three doubles of at most 24 characters and seven integers of at most 11
    // fit well within the buffer.
    char line[512];
    std::snprintf(line, sizeof line, "%.17g %.17g %d %d %d %d %d %d %d %.17g", o.linearWindow, o.linearTolerance,
                  o.noLinear, o.checkJacobian, o.trace, o.failDebug, o.linearDebug, o.noJump, o.plainPortLimit,
                  o.chordLimit);
    return line;
}

// Switches the thread's numeric locale to a comma locale for a scope, when the
// machine has one.
class CommaLocale
{
public:
    CommaLocale()
    {
        // A null locale name queries without changing anything. The text is copied because a later
        // setlocale call may overwrite the string it returned.
        const char* current = std::setlocale(LC_NUMERIC, nullptr);
        saved = current ? current : "C";
        // A failed setlocale leaves the locale as it was, so when none of the names is installed,
        // active stays false and the tests skip.
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"})
            if (std::setlocale(LC_NUMERIC, name) != nullptr)
            {
                active = true;
                return;
            }
    }
    ~CommaLocale() { std::setlocale(LC_NUMERIC, saved.c_str()); }
    bool active = false;

private:
    std::string saved;
};

std::string captured(const std::function<void(std::FILE*)>& write)
{
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* stream = open_memstream(&buffer, &size);
    write(stream);
    // The stream must be closed before buffer and size are read, since they are brought up to date
    // on a flush or close. The buffer then belongs to the caller, hence the free.
    std::fclose(stream);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

} // namespace

TEST(SolverOptions, DefaultsWithoutAnyVariable)
{
    const SolverOptions o = readFrom({});
    EXPECT_EQ(o.linearWindow, 0.002);
    EXPECT_EQ(o.linearTolerance, 1e-5);
    EXPECT_FALSE(o.noLinear);
    EXPECT_FALSE(o.checkJacobian);
    // The value for no tracing has to differ from 0, which is a valid setting that traces every
    // circuit.
    EXPECT_EQ(o.trace, -1);
    EXPECT_FALSE(o.failDebug);
    EXPECT_FALSE(o.linearDebug);
    EXPECT_FALSE(o.noJump);
    EXPECT_EQ(o.plainPortLimit, 6);
    EXPECT_EQ(o.chordLimit, 0.1);
}

TEST(SolverOptions, ReadsTheTenVariablesInRecordOrder)
{
    std::vector<std::string> asked;
    // Answering null throughout also shows that a missing variable does not stop the reader from
    // asking for the rest.
    readSolverOptions([&](const char* name) -> const char* {
        asked.emplace_back(name);
        return nullptr;
    });
    EXPECT_EQ(asked, (std::vector<std::string>{"VO808_LINWINDOW", "VO808_LINTOL", "VO808_NOLINEAR", "VO808_CHECKJAC",
                                               "VO808_TRACE", "VO808_FAILDEBUG", "VO808_LINDEBUG", "VO808_NOJUMP",
                                               "VO808_PLAIN", "VO808_CHORD"}));
}

TEST(SolverOptions, FlagsAreSetByPresenceWhateverTheText)
{
    for (const std::string text : {"", "0", "no", "1"})
    {
        const SolverOptions o = readFrom({{"VO808_NOLINEAR", text},
                                          {"VO808_CHECKJAC", text},
                                          {"VO808_FAILDEBUG", text},
                                          {"VO808_LINDEBUG", text},
                                          {"VO808_NOJUMP", text}});
        EXPECT_TRUE(o.noLinear && o.checkJacobian && o.failDebug && o.linearDebug && o.noJump) << '"' << text << '"';
    }
}

// A number switch's text is one number in the C notation, whole: what atof would
// read from the start of a longer text is no number here.
TEST(SolverOptions, NumbersAreTheWholeTextInTheCNotation)
{
    // An exponent out of range still counts as a number: 1e999 becomes infinity and 1e-999 becomes
    // 0, whereas malformed text gives no value. NaN cannot be a row here because it never compares
    // equal to itself.
    const struct
    {
        const char* text;
        std::optional<double> value;
    } cases[] = {
        {"2.5e-7", 2.5e-7},
        {"-3", -3.0},
        {".5", 0.5},
        {"5.", 5.0},
        {"1E3", 1000.0},
        {"99999999999", 99999999999.0},
        {"1e999", HUGE_VAL},
        {"-inf", -HUGE_VAL},
        {"1e-999", 0.0},
        {"", std::nullopt},
        {"abc", std::nullopt},
        {"+5", std::nullopt},
        {" 5", std::nullopt},
        {"5 ", std::nullopt},
        {"\t12.5", std::nullopt},
        {"1e-3x", std::nullopt},
        {"1e", std::nullopt},
        {"-", std::nullopt},
        {"0x10", std::nullopt},
        {"1,5", std::nullopt},
        {"5\n", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(readSwitchNumber(c.text), c.value) << '"' << c.text << '"';
    // Falling back to 0 makes a refused text fail the check, as 0 is not NaN.
    EXPECT_TRUE(std::isnan(readSwitchNumber("nan").value_or(0))) << "NaN reads as NaN, for the switch to refuse";

    const SolverOptions o =
        readFrom({{"VO808_TRACE", "0"}, {"VO808_PLAIN", "0"}, {"VO808_LINWINDOW", "1e-3"}, {"VO808_LINTOL", "2e-6"}});
    EXPECT_EQ(o.trace, 0); // traces every circuit
    EXPECT_EQ(o.plainPortLimit, 0);
    EXPECT_EQ(o.linearWindow, 0.001);
    EXPECT_EQ(o.linearTolerance, 2e-6);
    EXPECT_EQ(readFrom({{"VO808_TRACE", "3"}}).trace, 3);
}

TEST(SolverOptions, NumbersIgnoreACommaLocale)
{
    const CommaLocale locale;
    if (!locale.active)
        GTEST_SKIP() << "no comma locale (de_DE or fr_FR) is installed on this machine";
    EXPECT_EQ(readSwitchNumber("0.5"), 0.5);
    EXPECT_EQ(readSwitchNumber("1,5"), std::nullopt);
    EXPECT_EQ(readFrom({{"VO808_LINWINDOW", "2.5e-3"}}).linearWindow, 0.0025);
}

namespace {

// In a child process started by the test below (which names a file in
// KESTRUM_SOLVER_OPTIONS_OUT), writes the record as the start-up read it, sets
// switches, writes the record again and ends the process before any test runs.
class StartupRecordWriter : public testing::Environment
{
public:
    // The framework calls this before the first selected test. In an ordinary run the variable is
    // unset and it returns at once.
    void SetUp() override
    {
        const char* path = std::getenv("KESTRUM_SOLVER_OPTIONS_OUT");
        if (path == nullptr)
            return;
        {
            // The inner scope closes and flushes the file before _Exit, which would run no
            // destructor and lose buffered lines.
            std::ofstream out(path);
            out << describe(vo808::engineSwitches.solver) << '\n';
            // Both changes would show in the second line if the settings were read again: trace
            // would go from 0 to 9, and the empty VO808_NOJUMP would set its flag by presence.
            setenv("VO808_TRACE", "9", 1);
            setenv("VO808_NOJUMP", "", 1);
            out << describe(vo808::engineSwitches.solver) << '\n';
        }
        std::_Exit(0);
    }
};

// The framework takes ownership of the object. Registering it from a static initialiser puts it in
// place before main starts the tests.
const testing::Environment* const startupRecordWriter = testing::AddGlobalTestEnvironment(new StartupRecordWriter);

} // namespace

TEST(SolverOptions, AreReadFromTheEnvironmentAtStartUpOnly)
{
    char directory[] = "/tmp/kestrum-options-XXXXXX";
    ASSERT_NE(mkdtemp(directory), nullptr);
    const std::string outPath = std::string(directory) + "/record.txt";

    const std::map<std::string, std::string> switches = {
        {"VO808_LINWINDOW", "1e-3"}, {"VO808_LINTOL", "3e-6"}, {"VO808_NOLINEAR", "0"}, {"VO808_TRACE", "0"},
        {"VO808_LINDEBUG", "no"},    {"VO808_PLAIN", "11"},    {"VO808_CHORD", "0.25"},
    };
    // Inherited VO808_ variables are left out, so the child sees just the switches listed above
    // and the expected record can be computed from that map alone.
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry)
        if (std::string(*entry).rfind("VO808_", 0) != 0)
            environment.emplace_back(*entry);
    for (const auto& [name, value] : switches)
        environment.push_back(name + "=" + value);
    environment.push_back("KESTRUM_SOLVER_OPTIONS_OUT=" + outPath);
    // Pointers are taken once the vector is complete, because a later push_back could move the
    // strings and leave them dangling.
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    // On Linux this link names the running executable, so the child is the same test program
    // wherever it was built.
    std::string self = "/proc/self/exe";
    // One test must be selected for the global set-up, where the child writes, to run.
    std::string filter = "--gtest_filter=SolverOptions.DefaultsWithoutAnyVariable";
    std::vector<char*> argv = {self.data(), filter.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 1 is standard output, so the child's test banner does not mix with the parent's;
    // its error output still shows.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, self.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;

    std::ifstream in(outPath);
    std::string atStart;
    std::string afterSetenv;
    std::getline(in, atStart);
    std::getline(in, afterSetenv);
    // The file goes first because rmdir removes only an empty directory.
    std::remove(outPath.c_str());
    rmdir(directory);

    // The same texts go through the reader in this process. VO808_NOLINEAR is "0" here and still
    // sets its flag, since presence is what counts.
    SolverOptions expected = readFrom(switches);
    EXPECT_EQ(expected.linearWindow, 0.001);
    EXPECT_TRUE(expected.noLinear);
    EXPECT_EQ(expected.trace, 0);
    EXPECT_EQ(atStart, describe(expected));
    EXPECT_EQ(afterSetenv, atStart);
}

TEST(SolverDiagnostics, LinesHaveTheirExactFormats)
{
    EXPECT_EQ(captured([](std::FILE* f) { writeFailedSampleLine(f, "bd", 96001); }), "bd: step 96001 failed\n");
    // The full unsigned 32-bit range survives the trip through %ld.
    EXPECT_EQ(captured([](std::FILE* f) { writeFailedSampleLine(f, "sd", 2147483648u); }),
              "sd: step 2147483648 failed\n");
    EXPECT_EQ(captured([](std::FILE* f) { writeFailedSampleLine(f, "sd", UINT32_MAX); }),
              "sd: step 4294967295 failed\n");
    // The residual is rounded to three significant digits and the voltage to six, so 1.23456e-7
    // prints as 1.23e-07 and 0.6512345678 as 0.651235.
    EXPECT_EQ(captured([](std::FILE* f) { writeNewtonTraceLine(f, 3, 1.23456e-7, 2, 0.6512345678, -1.5e-3, 1, 4); }),
              "  it 3 worst 1.23e-07 at port 2 (v 0.651235, i -0.0015) fresh 1 active 4\n");
    EXPECT_EQ(captured([](std::FILE* f) { writeJacobianMismatchLine(f, 1, 0, 0.0123456789, 0.0123, -0.65432); }),
              "jacobian d i1 / d v0: analytic 0.0123457 numeric 0.0123 (v -0.6543)\n");
}

TEST(SolverDiagnostics, LinesIgnoreACommaLocale)
{
    const CommaLocale locale;
    if (!locale.active)
        GTEST_SKIP() << "no comma locale (de_DE or fr_FR) is installed on this machine";
    EXPECT_EQ(captured([](std::FILE* f) { writeJacobianMismatchLine(f, 0, 0, 1.5, 2.5, 0.25); }),
              "jacobian d i0 / d v0: analytic 1.5 numeric 2.5 (v 0.25)\n");
}

TEST(SolverDiagnostics, DcFailureFollowsTheSwitch)
{
    {
        // The braces end this override before the next one begins, so the two settings never
        // overlap.
        const testkit::ScopedSwitch quiet(&vo808::EngineSwitches::dcDebug, false);
        EXPECT_EQ(captured([](std::FILE* f) { reportDcNewtonFailure(f); }), "");
    }
    const testkit::ScopedSwitch debug(&vo808::EngineSwitches::dcDebug, true);
    EXPECT_EQ(captured([](std::FILE* f) { reportDcNewtonFailure(f); }), "DC: Newton failed\n");
}
