// The circuit_run tool, run as the program it is.

#include "tests/support/ToolRun.h"
#include "tests/support/SolverTestSupport.h"
#include "tests/support/EngineRig.h"

#include "engine/voices/NetlistRegistry.h"
#include "engine/voices/StepEdge.h"
#include "engine/voices/VoiceEngine.h"
#include "engine/voices/VoiceEngineInsides.h"

#include <algorithm>
#include <charconv>
#include <cmath>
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

using testkit::ToolRun;

namespace {

// A scratch file name of this process: the tests may run in parallel processes.
std::string scratchPath(const std::string& name)
{
    return testing::TempDir() + "kestrum_circuit_run_" + std::to_string(getpid()) + "_" + name;
}

// An empty name makes the scratch path a bare prefix, to which startProgram adds "stdout" and
// "stderr". Each run in this process therefore uses the same two files, so runs must follow one
// another and not overlap.
ToolRun runTool(std::vector<std::string> arguments)
{
    return testkit::runProgram(KESTRUM_CIRCUIT_RUN, std::move(arguments), scratchPath(""));
}

// Files written for one test, removed when it ends.
class ScratchFiles
{
public:
    ScratchFiles() = default;
    // A copy would hold the same paths, and the first of the two to be destroyed would remove
    // files the other still needs.
    ScratchFiles(const ScratchFiles&) = delete;
    ScratchFiles& operator=(const ScratchFiles&) = delete;
    ~ScratchFiles()
    {
        for (const std::string& path : paths)
            std::remove(path.c_str());
    }

    std::string write(const std::string& name, const std::string& text)
    {
        const std::string path = scratchPath(name);
        // The stream is a temporary, closed at the end of this statement, so the text is on the
        // disk before the path is handed to the tool. Writing the same name twice replaces the
        // first text.
        std::ofstream(path, std::ios::binary) << text;
        paths.push_back(path);
        return path;
    }

private:
    std::vector<std::string> paths;
};

// Splits the tool's CSV into its header line and rows of numbers: "0.5,3" becomes {0.5, 3}. Values
// are read to the nearest double, which is what lets a test compare them with EXPECT_EQ.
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
            const auto result = std::from_chars(at, end, value);
            row.push_back(value);
            // Steps over the comma. A field that is no number leaves the pointer where it was and
            // the value at 0, so the loop still moves on by one character and the row comes out
            // with zeros in it; the callers check the row's size.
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
    // The netlist names its input in lower case and the command line below writes IN, so the run
    // also shows that the case of an input name does not matter.
    const std::string netlist = files.write("clipper.cir", ".model dx D(IS=2.52n N=1.752 RS=0.568)\nVIN in 0 input in\n"
                                                           "R1 in a 4.7k\nC1 a 0 22n\nD1 a 0 dx\nD2 0 a dx\n"
                                                           ".output out a\n.output drive in\n");
    const std::string ramp = files.write("ramp.csv", "time,value\n0,0.5\n0.0005,3\n0.001,-3\n");
    // An edge between samples 24 and 25, its substeps counted at half the rate.
    const ToolRun run = runTool({netlist, "--rate", "48k", "--seconds", "0.002", "--dc", "--input", "IN=" + ramp,
                                 "--edge", "0.00051", "--internal-rate", "24k"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::string header;
    const std::vector<std::vector<double>> rows = parseRows(run.out, header);
    EXPECT_EQ(header, "time,out,drive");
    // 0.002 s at 48 kHz is 96 samples, one row for each.
    ASSERT_EQ(rows.size(), 96u);

    // The same run in this process, bit for bit.
    Circuit c = testkit::loadText(testkit::readWholeFile(netlist));
    c.setSampleRate(48000);
    // Straight lines between the points of ramp.csv, with the last value held: 1.75 at 0.00025 s,
    // 0 at 0.00075 s, -3 from 0.001 s on. The outputs are compared exactly below, so rewriting
    // this arithmetic in a form that rounds differently can break the test.
    const auto drive = [](double t) {
        return t <= 0.0005 ? 0.5 + (3 - 0.5) * (t / 0.0005) : t <= 0.001 ? 3 + (-6) * ((t - 0.0005) / 0.0005) : -3;
    };
    // The input takes its value at time 0, here 0.5, before the DC solution, as the operating
    // point depends on it.
    testkit::setInput(c, "in", drive(0));
    ASSERT_TRUE(c.solveDc());
    for (std::size_t k = 0; k < rows.size(); ++k)
    {
        // Row k holds the end of step k + 1, so the first row is at 1/48000 s and time 0 has no
        // row.
        const double t = static_cast<double>(k + 1) / 48000;
        testkit::setInput(c, "in", drive(t));
        // 0.00051 s is 24.48 samples, so the edge falls within step 25 and must be raised before
        // that step is advanced. The 2 is the 48k rate over the internal rate of 24k.
        if (k + 1 == 25)
            vo808::raiseStepEdge(c, 2);
        c.advance();
        ASSERT_EQ(rows[k].size(), 3u);
        EXPECT_EQ(rows[k][0], t);
        EXPECT_EQ(rows[k][1], c.solverState().outputs[0]) << k;
        EXPECT_NEAR(rows[k][2], drive(t), 1e-12) << k;
    }
}

TEST(CircuitRunTool, ReportsErrorsAndExitsNonZero)
{
    ScratchFiles files;
    const ToolRun help = runTool({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    // Searching backwards from position 0 can match at the very start alone, so this asks whether
    // the help begins with the usage line and leaves the rest of the text free.
    EXPECT_EQ(help.out.rfind("usage: circuit_run NETLIST [--models FILE] --rate HZ --seconds S [--dc]", 0), 0u);

    const std::string good = files.write("good.cir", "VIN in 0 input in\nR1 in a 1k\nR2 a 0 1k\n"
                                                     "P1 a w 0 1k level\n.control level 0.5\n.output out a\n");
    // A null message asks for a failure with nothing on standard output but leaves the wording
    // open. The netlists written inside the table exist before the first case runs. The case with
    // in=abc relies on the working directory holding no file named abc.
    const struct
    {
        std::vector<std::string> arguments;
        const char* message;
    } cases[] = {
        {{good, "--rate", "8k", "--seconds", "0.01", "--input", "nosuch=1"},
         "circuit_run: unknown input: nosuch (the netlist's inputs: in)\n"},
        {{good, "--rate", "8k", "--seconds", "0.01", "--control", "nosuch=1"},
         "circuit_run: unknown control: nosuch (the netlist's controls: level)\n"},
        {{good, "--rate", "8k", "--seconds", "0.01", "--input", "in=abc"},
         "circuit_run: cannot read abc: No such file or directory (--input in= takes a number or a file of "
         "time,value lines)\n"},
        {{files.write("bad.cir", "R1 a\n"), "--rate", "8k", "--seconds", "0.01"},
         "circuit_run: too few fields: R1 a\n"},
        {{files.write("loop.cir", "V1 a 0 1\nV2 a 0 2\n.output o a\n"), "--rate", "8k", "--seconds", "0.01"},
         "circuit_run: the circuit's matrix is singular (a floating node or a loop of sources?)\n"},
        {{good, "--rate", "8k", "--seconds", "0.01", "--input", "in=" + scratchPath("missing.csv")}, nullptr},
        {{good, "--rate", "8k", "--seconds", "0.01", "--internal-rate", "0"}, nullptr},
    };
    for (const auto& c : cases)
    {
        const ToolRun run = runTool(c.arguments);
        EXPECT_NE(run.exitCode, 0) << run.err;
        if (c.message != nullptr)
        {
            EXPECT_EQ(run.err, c.message);
        }
        EXPECT_EQ(run.out, "");
    }

    // Controls take effect: the wiper's divider half on.
    const ToolRun controlled =
        runTool({good, "--rate", "8k", "--seconds", "0.002", "--input", "in=2", "--control", "level=1"});
    EXPECT_EQ(controlled.exitCode, 0) << controlled.err;
    EXPECT_EQ(controlled.out.substr(0, 9), "time,out\n");
    // A file of points drives an input whatever its name ends in: here the same 2 V.
    const ToolRun fromFile = runTool({good, "--rate", "8k", "--seconds", "0.002", "--input",
                                      "in=" + files.write("drive.txt", "0,2\n"), "--control", "level=1"});
    EXPECT_EQ(fromFile.exitCode, 0) << fromFile.err;
    // The single point at time 0 holds its 2 V for the whole run, so the text must equal that of
    // the constant input, character for character.
    EXPECT_EQ(fromFile.out, controlled.out);
}

// A control is a knob's or a switch's position, from 0 to 1, refused outside as
// voice_render refuses a knob; a name the netlist lacks is answered with the
// names it has.
TEST(CircuitRunTool, ControlsAreFromZeroToOneAndUnknownNamesShowTheNetlistsOwn)
{
    ScratchFiles files;
    const std::string knobs = files.write("knobs.cir", "VD data 0 input data\nVT trig 0 input Trig\nR1 data a 1k\n"
                                                       "P1 a w 0 1k tone\nP2 a v 0 1k level\n.output out w\n");
    const std::string plain = files.write("plain.cir", "R1 a 0 1k\nI1 0 a 1m\n.output out a\n");
    // Builds 14 inputs, i1 to i14, each with its own node and resistor. That is more than the 12
    // names the message lists before it shortens to a total, and i15 is the first name not taken.
    std::string many = "R0 a 0 1k\n";
    for (int k = 1; k <= 14; ++k)
        many += "V" + std::to_string(k) + " n" + std::to_string(k) + " 0 input i" + std::to_string(k) + "\nR"
                + std::to_string(k) + " n" + std::to_string(k) + " 0 1k\n";
    const std::string wide = files.write("many.cir", many + ".output out a\n");
    // What a refused command line prints, pointing to the help; those cases exit with 2. A name
    // the netlist lacks exits with 1 and has no such second line.
    const auto usage = [](const std::string& reason) {
        return "circuit_run: " + reason + "\n(circuit_run --help shows the options)\n";
    };
    const struct
    {
        std::string netlist;
        std::vector<std::string> arguments;
        int exitCode;
        std::string err;
    } cases[] = {
        {knobs, {"--control", "tone=3"}, 2, usage("--control tone=3: the value is not within 0 to 1")},
        {knobs, {"--control", "tone=-5"}, 2, usage("--control tone=-5: the value is not within 0 to 1")},
        {knobs, {"--control", "level=1.001"}, 2, usage("--control level=1.001: the value is not within 0 to 1")},
        {knobs, {"--control", "tone=0", "--control", "level=1"}, 0, ""},
        {knobs, {"--input", "dta=5"}, 1, "circuit_run: unknown input: dta (the netlist's inputs: data, trig)\n"},
        {knobs,
         {"--control", "tones=0.5"},
         1,
         "circuit_run: unknown control: tones (the netlist's controls: tone, level)\n"},
        {plain, {"--input", "data=5"}, 1, "circuit_run: unknown input: data (the netlist has no inputs)\n"},
        {plain, {"--control", "tone=1"}, 1, "circuit_run: unknown control: tone (the netlist has no controls)\n"},
        {wide,
         {"--input", "i15=1"},
         1,
         "circuit_run: unknown input: i15 (the netlist's inputs: i1, i2, i3, i4, i5, i6, i7, i8, i9, i10, i11, i12, "
         "... 14 in all)\n"},
    };
    for (const auto& c : cases)
    {
        std::vector<std::string> arguments = {c.netlist, "--rate", "8k", "--seconds", "0.001"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const ToolRun run = runTool(arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments.back();
        EXPECT_EQ(run.err, c.err);
        // Output must be there exactly when the run succeeds: both sides are true for a failed
        // case and false for a good one.
        EXPECT_EQ(run.out.empty(), c.exitCode != 0) << c.arguments.back();
    }
}

// A sample the solver could not converge is no solution: the output is written
// all the same, for a look at where it failed, but the run ends with status 1 and
// says how many samples failed. (A diode with an emission coefficient of 1e-300
// fails every one.)
TEST(CircuitRunTool, SamplesThatFailToConvergeEndWithStatusOne)
{
    ScratchFiles files;
    const std::string netlist = files.write("fails.cir", ".model dm D(IS=1e-14 N=1e-300)\nVIN in 0 input in\n"
                                                         "R1 in a 1k\nD1 a 0 dm\nD2 0 a dm\n.output o a\n");
    // The tool creates this file itself, so ScratchFiles does not know of it and the test removes
    // it at its end.
    const std::string csv = scratchPath("fails.csv");
    for (const bool toFile : {false, true})
    {
        std::vector<std::string> arguments = {netlist, "--rate", "48k", "--seconds", "0.01", "--input", "in=1"};
        if (toFile)
            arguments.insert(arguments.end(), {"--out", csv});
        const ToolRun run = runTool(arguments);
        EXPECT_EQ(run.exitCode, 1) << toFile;
        // 0.01 s at 48 kHz is 480 samples. The line count below is one more, 481, for the header.
        EXPECT_EQ(run.err, "circuit_run: 480 of 480 samples failed to converge\n");
        const std::string written = toFile ? testkit::readWholeFile(csv) : run.out;
        EXPECT_EQ(written.rfind("time,o\n", 0), 0u);
        EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 481);
    }
    std::remove(csv.c_str());
}

namespace {

// Writes a double so that reading it back gives the same bits, for which 17 significant digits are
// enough: 0.1 becomes 0.10000000000000001. The buffer gets no terminating zero, so the string is
// cut at the returned end.
std::string fullPrecision(double value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 17);
    return std::string(buffer, result.ptr);
}

} // namespace

// The high tom as the voice engine plays one hit of it, the voice one whole
// circuit (VO808_FULL): the inputs its circuit stepped on and its output, sample
// by sample, and the samples of the step pulse's two edges. The tool then runs the
// same netlist text with the same controls, inputs and edges from the same DC
// operating point, and must step it as the engine does.
TEST(CircuitRunTool, StepsTheHighTomAsTheEngineDoes)
{
    constexpr double rate = 96000; // the host's and the engine's internal rate: the tom's own
    vo808::VoiceEngine engine;
    vo808::EngineSwitches switches = vo808::VoiceEngineInsides::switches(engine);
    // Set before the engine is built; the check further down that voice 4 has a single part shows
    // that it took effect.
    switches.fullNetlists = true;
    vo808::VoiceEngineInsides::setSwitches(engine, switches);
    engine.build(rate);
    ASSERT_TRUE(engine.ready());
    ASSERT_EQ(engine.internalRate(), rate);
    // The tool gets the netlist's text as it stands, so a calibrated value for a part of the tom
    // would make the two circuits differ from the start.
    for (const auto& [name, value] : vo808::VoiceEngineInsides::calibration(engine).partValues)
        ASSERT_NE(name.rfind("ht.", 0), 0u) << "the nominal unit changes no part of the tom";
    vo808::CircuitSet& board = vo808::VoiceEngineInsides::circuits(engine);
    ASSERT_EQ(board.voice(4).parts().size(), 1u);
    const vo808::circuit::LinkedCircuit& tom = board.voice(4).parts().front();
    const std::size_t inputCount = tom.circuitTopology().netlist.inputs.size();
    // The solver keeps the fixed sources ahead of the netlist's inputs in one array, so input i is
    // found at first + i.
    const std::size_t first = static_cast<std::size_t>(tom.circuitTopology().fixedSourceCount);

    // Sample 0 of each input is its value at rest, where the engine settled the tom.
    const int hit = static_cast<int>(0.005 * rate);
    // At 96 kHz the hit is at sample 480. The pulse's 115.2 samples round to 115, so it is
    // released at sample 595 of 9600.
    const int pulse = static_cast<int>(std::lround(0.0012 * rate));
    const int total = static_cast<int>(0.1 * rate);
    std::vector<std::vector<double>> inputs(inputCount);
    for (std::size_t i = 0; i < inputCount; ++i)
        inputs[i].push_back(tom.solverState().inputs[first + i]);
    std::vector<double> engineOut;
    std::vector<int> edges;
    double mono = board.nodes()[board.nodes().monoSlot()];
    for (int k = 0; k < total; ++k)
    {
        // Both pulse calls come before the render of their sample, so that sample already sees the
        // change. Bit 4 of the mask picks the voice read through board.voice(4).
        if (k == hit)
            engine.setPulse(true, 1u << 4);
        if (k == hit + pulse)
            engine.setPulse(false, 0);
        float main = 0;
        // One sample at a time, since the solver's inputs and output can be read only as the
        // latest step left them. With the resting value stored first, entry k + 1 of an input
        // belongs to engine sample k.
        engine.render(&main, 1);
        for (std::size_t i = 0; i < inputCount; ++i)
            inputs[i].push_back(tom.solverState().inputs[first + i]);
        engineOut.push_back(tom.solverState().outputs[0]);
        // The engine's edges: the pulse line starting or ending.
        const double now = board.nodes()[board.nodes().monoSlot()];
        if (now != mono)
            edges.push_back(k);
        mono = now;
    }
    // A start and an end, nothing else: a missed or extra change of the line would give the tool a
    // different set of edges.
    ASSERT_EQ(edges.size(), 2u);
    ASSERT_TRUE(board.voice(4).isAwake());

    ScratchFiles files;
    std::string tomText;
    for (const vo808::NetlistEntry& entry : vo808::netlistRegistry())
        if (entry.key == "ht")
            tomText = std::string(entry.text);
    std::vector<std::string> arguments = {files.write("ht.cir", tomText),
                                          "--models",
                                          files.write("models.cir", std::string(vo808::modelsText())),
                                          "--rate",
                                          fullPrecision(rate),
                                          "--seconds",
                                          fullPrecision(total / rate),
                                          "--dc"};
    for (std::size_t c = 0; c < tom.circuitTopology().netlist.controls.size(); ++c)
    {
        arguments.push_back("--control");
        arguments.push_back(tom.circuitTopology().netlist.controls[c] + "="
                            + fullPrecision(tom.circuitSettings().controlValues[c]));
    }
    for (std::size_t i = 0; i < inputCount; ++i)
    {
        std::string csv = "time,value\n";
        // One point falls on each of the tool's sample times, so the tool gets the engine's own
        // values and not ones interpolated between them. Entry 0, the value at rest, is the one
        // --dc settles on.
        for (std::size_t k = 0; k < inputs[i].size(); ++k)
            csv += fullPrecision(static_cast<double>(k) / rate) + "," + fullPrecision(inputs[i][k]) + "\n";
        arguments.push_back("--input");
        arguments.push_back(tom.circuitTopology().netlist.inputs[i] + "="
                            + files.write(tom.circuitTopology().netlist.inputs[i] + ".csv", csv));
    }
    for (const int edge : edges)
    {
        arguments.push_back("--edge");
        // The tool's row for engine sample k is at (k + 1) / rate, so an edge seen in sample 480
        // is passed as 481/96000 s. Leaving out the 1 would put it a sample early.
        arguments.push_back(fullPrecision((edge + 1) / rate));
    }
    const ToolRun run = runTool(arguments);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Standard error must be empty too, as that is where failed samples are reported.
    EXPECT_EQ(run.err, "");
    std::string header;
    const std::vector<std::vector<double>> rows = parseRows(run.out, header);
    ASSERT_EQ(header, "time,out");
    ASSERT_EQ(rows.size(), engineOut.size());

    // Normalised to the hit's swing about the tom's rest.
    const double rest = engineOut[static_cast<std::size_t>(hit - 1)];
    double difference = 0;
    double signal = 0;
    for (std::size_t k = 0; k < rows.size(); ++k)
    {
        ASSERT_EQ(rows[k].size(), 2u);
        difference += (rows[k][1] - engineOut[k]) * (rows[k][1] - engineOut[k]);
        signal += (engineOut[k] - rest) * (engineOut[k] - rest);
    }
    ASSERT_GT(signal, 0);
    // The ratio is of summed squares, hence the factor 10. The limit of -60 dB is a ratio of one
    // millionth, an RMS error of a thousandth of the tom's RMS swing. Equal outputs get -400, as
    // zero has no logarithm.
    const double nrmsDb = difference > 0 ? 10 * std::log10(difference / signal) : -400;
    std::printf("high tom, tool against engine: %.1f dB NRMS\n", nrmsDb);
    EXPECT_LT(nrmsDb, -60);
}
