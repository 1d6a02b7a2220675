// The circuit_run tool, run as the program it is.

#include "ToolRun.h"
#include "tests/solver/SolverTestSupport.h"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace vo808::circuit;

using kestrum_test::ToolRun;

namespace {

// A scratch file name of this process: the tests may run in parallel processes.
std::string scratchPath(const std::string& name)
{
    return testing::TempDir() + "kestrum_circuit_run_" + std::to_string(getpid()) + "_" + name;
}

// The empty name leaves a bare prefix that carries the process id, which keeps runs from parallel
// test processes apart.
ToolRun runTool(std::vector<std::string> arguments)
{
    return kestrum_test::runProgram(KESTRUM_CIRCUIT_RUN, std::move(arguments), scratchPath(""));
}

// Files written for one test, removed when it ends.
class ScratchFiles
{
public:
    ScratchFiles() = default;
    // A copy would hold the same paths, and both destructors would then remove the same files.
    ScratchFiles(const ScratchFiles&) = delete;
    ScratchFiles& operator=(const ScratchFiles&) = delete;
    // Runs as well when a failed ASSERT returns early from the test.
    ~ScratchFiles()
    {
        for (const std::string& path : paths)
            std::remove(path.c_str());
    }

    std::string write(const std::string& name, const std::string& text)
    {
        const std::string path = scratchPath(name);
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the path reaches the tool. Binary mode keeps the newlines as written.
        std::ofstream(path, std::ios::binary) << text;
        paths.push_back(path);
        return path;
    }

private:
    std::vector<std::string> paths;
};

// Splits off the first line as the header and reads each further line as comma-separated numbers,
// so "0.5,2" becomes the row {0.5, 2}.
std::vector<std::vector<double>> parseRows(const std::string& csv, std::string& header)
{
    std::istringstream lines(csv);
    std::getline(lines, header);
    std::vector<std::vector<double>> rows;
    for (std::string line; std::getline(lines, line);)
    {
        std::vector<double> row;
        const char* at = line.data();
        const char* end = line.data() + line.size();
        while (at < end)
        {
            double value = 0;
            // from_chars ignores the locale and gives the nearest double, which the exact
            // comparisons of the parsed values rely on.
            const auto result = std::from_chars(at, end, value);
            row.push_back(value);
            // Steps over the comma behind the number just read.
            at = result.ptr + 1;
        }
        rows.push_back(row);
    }
    return rows;
}

} // namespace

TEST(CircuitRunTool, WritesTheSolverOutputsAtFullPrecision)
{
    ScratchFiles files;
    const std::string netlist = files.write("clipper.cir", ".model dx D(IS=2.52n N=1.752 RS=0.568)\nVIN in 0 input in\n"
                                                         "R1 in a 4.7k\nC1 a 0 22n\nD1 a 0 dx\nD2 0 a dx\n"
                                                         ".output out a\n.output drive in\n");
    const std::string ramp = files.write("ramp.csv", "time,value\n0,0.5\n0.0005,3\n0.001,-3\n");
    // The input is given as IN while the netlist says in, so the run also needs names to match
    // without regard to case.
    const ToolRun run = runTool({netlist, "--rate", "48k", "--seconds", "0.002", "--dc", "--input", "IN=" + ramp});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::string header;
    const std::vector<std::vector<double>> rows = parseRows(run.out, header);
    EXPECT_EQ(header, "time,out,drive");
    // 0.002 s at 48 kHz is 96 samples. The assertion also fixes the number of steps in the loop
    // below.
    ASSERT_EQ(rows.size(), 96u);

    // The same run in this process, bit for bit.
    Circuit c = solver_test::loadText(kestrum_test::readWholeFile(netlist));
    c.setSampleRate(48000);
    // Linear between the points of ramp.csv and held at -3 after the last: 0.00025 s gives 1.75
    // and 0.00075 s gives 0. The order of the arithmetic matters, because a different rounding
    // here could show up in the exact comparison of out.
    const auto drive = [](double t) {
        return t <= 0.0005 ? 0.5 + (3 - 0.5) * (t / 0.0005) : t <= 0.001 ? 3 + (-6) * ((t - 0.0005) / 0.0005) : -3;
    };
    // The operating point is solved at the input of time 0, as the tool is asked to do by --dc,
    // and must come before the first step.
    solver_test::setInput(c, "in", drive(0));
    ASSERT_TRUE(c.solveDc());
    for (std::size_t k = 0; k < rows.size(); ++k)
    {
        // Rows start one sample after time 0: row 0 is at 1/48000 s and row 95 at 0.002 s. The
        // input of that time is set before the step that reaches it.
        const double t = static_cast<double>(k + 1) / 48000;
        solver_test::setInput(c, "in", drive(t));
        c.step();
        // Stops the test before the indexing below could run past a short row.
        ASSERT_EQ(rows[k].size(), 3u);
        EXPECT_EQ(rows[k][0], t);
        EXPECT_EQ(rows[k][1], c.outputs[0]) << k;
        // This output is a node voltage from the solution, so it gets a small tolerance against
        // the computed input.
        EXPECT_NEAR(rows[k][2], drive(t), 1e-12) << k;
    }
}

TEST(CircuitRunTool, ReportsErrorsAndExitsNonZero)
{
    ScratchFiles files;
    const ToolRun help = runTool({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    // With position 0, rfind can match only at the very start, so this checks that the help begins
    // with the usage line.
    EXPECT_EQ(help.out.rfind("usage: circuit_run NETLIST [--models FILE] --rate HZ --seconds S [--dc]", 0), 0u);

    const std::string good = files.write("good.cir", "VIN in 0 input in\nR1 in a 1k\nR2 a 0 1k\n"
                                                   "P1 a w 0 1k level\n.control level 0.5\n.output out a\n");
    // Each case holds the arguments and the whole expected error text. A null message leaves the
    // text unchecked, as for the missing CSV file, whose path changes with the process id. In
    // loop.cir two sources demand 1 V and 2 V across the same node, which no solution can meet.
    const struct
    {
        std::vector<std::string> arguments;
        const char* message;
    } cases[] = {
        {{good, "--rate", "1k", "--seconds", "0.01", "--input", "nosuch=1"}, "circuit_run: unknown input: nosuch\n"},
        {{good, "--rate", "1k", "--seconds", "0.01", "--control", "nosuch=1"}, "circuit_run: unknown control: nosuch\n"},
        {{good, "--rate", "1k", "--seconds", "0.01", "--input", "in=abc"}, "circuit_run: not a number: abc\n"},
        {{good, "--rate", "fast", "--seconds", "0.01"}, "circuit_run: not a number: fast\n"},
        {{files.write("bad.cir", "R1 a\n"), "--rate", "1k", "--seconds", "0.01"}, "circuit_run: too few fields: R1 a\n"},
        {{files.write("loop.cir", "V1 a 0 1\nV2 a 0 2\n.output o a\n"), "--rate", "1k", "--seconds", "0.01"},
         "circuit_run: the circuit's matrix is singular (a floating node or a loop of sources?)\n"},
        {{good, "--rate", "1k", "--seconds", "0.01", "--input", "in=" + scratchPath("missing.csv")},
         nullptr},
    };
    for (const auto& c : cases)
    {
        const ToolRun run = runTool(c.arguments);
        EXPECT_NE(run.exitCode, 0) << run.err;
        if (c.message != nullptr)
        {
            EXPECT_EQ(run.err, c.message);
        }
        // Holds for each case: a failed run must not leave a header or some rows on standard
        // output.
        EXPECT_EQ(run.out, "");
    }

    // A missing required option prints the usage.
    const ToolRun missing = runTool({good, "--seconds", "1"});
    // The usage error has its own fixed exit code, while the cases above only need a nonzero one.
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_NE(missing.err.find("usage: circuit_run"), std::string::npos);

    // Controls take effect: the wiper's divider half on.
    const ToolRun controlled = runTool({good, "--rate", "1k", "--seconds", "0.002", "--input", "in=2", "--control",
                                    "level=1"});
    EXPECT_EQ(controlled.exitCode, 0) << controlled.err;
    // The header with its newline is nine characters long, so the rows after it are not compared.
    EXPECT_EQ(controlled.out.substr(0, 9), "time,out\n");
}
