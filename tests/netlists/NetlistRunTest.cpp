// Every netlist of the unit, whole (not split into parts), under the machine's
// drive: it reads with the models text, assembles, finds its DC operating point
// and runs 0.3 s at the engine's rate for it without a failed step or a value
// that is no number, and its outputs answer the drive. Once through circuit_run
// as well, so that the tool is exercised on a real netlist.

#include "tests/netlists/NetlistRig.h"

#include "engine/circuit/Circuit.h"
#include "engine/voices/Calibration.h"

#include <gtest/gtest.h>

#include <algorithm>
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

using namespace vo808;
using namespace testkit;

namespace {

constexpr double runSeconds = 0.3;

struct RunCase
{
    std::string key;
    bool unit; // the played unit's calibration, else the nominal one
};

std::string runCaseName(const testing::TestParamInfo<RunCase>& info)
{
    return info.param.key + (info.param.unit ? "_unit" : "_nominal");
}

std::vector<RunCase> runCases()
{
    std::vector<RunCase> cases;
    for (const NetlistCase& netlist : netlistCases())
        for (const bool unit : {false, true})
            cases.push_back({netlist.key, unit});
    return cases;
}

class NetlistRun : public testing::TestWithParam<RunCase>
{
};

double largestSwing(const std::vector<double>& samples)
{
    double swing = 0;
    for (const double value : samples)
        swing = std::max(swing, std::fabs(value - samples.front()));
    return swing;
}

double rmsFrom(const std::vector<double>& samples, std::size_t from)
{
    double sum = 0;
    for (std::size_t k = from; k < samples.size(); ++k)
        sum += samples[k] * samples[k];
    return std::sqrt(sum / static_cast<double>(samples.size() - from));
}

} // namespace

TEST_P(NetlistRun, RunsWholeFromItsOperatingPoint)
{
    const NetlistCase& netlist = netlistCase(GetParam().key);
    const Calibration calibration = GetParam().unit ? unitCalibration() : Calibration{};
    const circuit::Netlist parsed = readNetlist(netlist, buildOverrides(netlist, calibration));
    ASSERT_FALSE(parsed.outputs.empty());

    const Render render = renderNetlist(parsed, machineDrive(netlist, calibration, runSeconds), runSeconds);
    EXPECT_TRUE(render.dcFound);
    for (const auto& [node, volts] : render.dcNodes)
        EXPECT_TRUE(std::isfinite(volts) && std::fabs(volts) < 16) << "node " << node << " at " << volts << " V";
    EXPECT_EQ(render.failedSteps, 0u);
    EXPECT_FALSE(render.stepFault);
    EXPECT_EQ(render.nonFiniteSamples, 0);

    const std::size_t samples = static_cast<std::size_t>(std::lround(runSeconds * netlist.rate)) + 1;
    for (std::size_t o = 0; o < render.outputs.size(); ++o)
    {
        SCOPED_TRACE("output " + render.outputNames[o]);
        ASSERT_EQ(render.outputs[o].size(), samples);
        // Every output answers its step, its noise or its oscillators.
        EXPECT_GT(largestSwing(render.outputs[o]), 0.01);
    }
}

INSTANTIATE_TEST_SUITE_P(Unit, NetlistRun, testing::ValuesIn(runCases()), runCaseName);

// The noise drive has the engine's scale: the white noise at TP4 has the RMS
// that the engine reports for the noise level (the level times the RMS the
// noise circuit's impulse response gives a noise level of 1).
TEST(NetlistDrive, WhiteNoiseHasTheEnginesLevel)
{
    const NetlistCase& noise = netlistCase("noise");
    Drive impulse;
    impulse.rate = noise.rate;
    impulse.stimulus.inputs["nz"] = {{0.0, 0.0}, {1 / noise.rate, 1.0}, {2 / noise.rate, 0.0}};
    const Render response = renderNetlist(readNetlist(noise), impulse, 0.05);
    double energy = 0;
    for (const double value : response.output("wn"))
        energy += value * value;
    const double rmsPerLevel = 1.021069729749316e-4 * std::sqrt(0.5 * noise.rate) * std::sqrt(energy);

    for (const bool unit : {false, true})
    {
        const Calibration calibration = unit ? unitCalibration() : Calibration{};
        const Render render =
            renderNetlist(readNetlist(noise), machineDrive(noise, calibration, runSeconds), runSeconds);
        const double rms = rmsFrom(render.output("wn"), static_cast<std::size_t>(0.05 * noise.rate));
        const double expected = calibration.noiseLevel * rmsPerLevel;
        EXPECT_NEAR(rms, expected, 0.05 * expected) << (unit ? "unit" : "nominal");
        std::printf("wn RMS %.1f mV at noise level %.2f (engine's figure %.1f mV)\n", 1000 * rms,
                    calibration.noiseLevel, 1000 * expected);
    }
}

// The step lines as the machine sets them: the common trigger rises to its
// accented level for the 1 ms of the pulse only, the instrument line for the step.
TEST(NetlistDrive, TriggerIsOneAccentedMillisecond)
{
    const NetlistCase& bd = netlistCase("bd");
    const testkit::Stimulus stimulus = machineDrive(bd, Calibration{}, 0.01).stimulus;
    const testkit::Waveform& trig = stimulus.inputs.at("trig");
    int high = 0;
    for (long k = 0; k <= std::lround(0.01 * internalRate); ++k)
        if (testkit::waveformValue(trig, static_cast<double>(k) / internalRate) > 4)
            ++high;
    EXPECT_EQ(high, std::lround(pulseSeconds * internalRate));
    EXPECT_LT(std::fabs(testkit::waveformValue(trig, 0)), 1e-3);
    // Accented at AC LEVEL 0.5: above the unaccented 5 V line.
    EXPECT_GT(testkit::waveformValue(trig, triggerSeconds + 0.0005), 8);
    // The instrument line is latched for the whole step.
    EXPECT_DOUBLE_EQ(testkit::waveformValue(stimulus.inputs.at("data"), triggerSeconds - 0.0001), 0);
    EXPECT_DOUBLE_EQ(testkit::waveformValue(stimulus.inputs.at("data"), triggerSeconds + 0.0005), 5);
    EXPECT_DOUBLE_EQ(testkit::waveformValue(stimulus.inputs.at("data"), triggerSeconds + 0.005), 5);
}

#ifdef KESTRUM_CIRCUIT_RUN

namespace {

std::string scratchPath(const std::string& name)
{
    return testing::TempDir() + "kestrum_netlists_" + std::to_string(getpid()) + "_" + name;
}

std::string readAll(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

void writeAll(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// Runs the tool; its exit status, or -1 when it did not exit normally.
int runTool(std::vector<std::string> arguments, const std::string& errPath)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    arguments.insert(arguments.begin(), KESTRUM_CIRCUIT_RUN);
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    int exitCode = -1;
    pid_t pid = 0;
    if (posix_spawn(&pid, KESTRUM_CIRCUIT_RUN, &actions, nullptr, argv.data(), environ) == 0)
    {
        int status = 0;
        waitpid(pid, &status, 0);
        exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return exitCode;
}

} // namespace

// The bass drum through the tool, from the same texts and drive: the same
// samples as the solver gives in process.
TEST(NetlistRunTool, RunsTheBassDrumWholeFromFiles)
{
    const NetlistCase& bd = netlistCase("bd");
    const Drive drive = machineDrive(bd, Calibration{}, runSeconds);
    const testkit::Stimulus& stimulus = drive.stimulus;

    std::vector<std::string> files;
    const auto scratch = [&](const std::string& name, const std::string& text) {
        files.push_back(scratchPath(name));
        writeAll(files.back(), text);
        return files.back();
    };
    std::vector<std::string> arguments = {scratch(bd.fileName + ".cir", netlistText(bd)),
                                          "--models",
                                          scratch("models.cir", modelsFileText()),
                                          "--rate",
                                          "96k",
                                          "--seconds",
                                          "0.3",
                                          "--dc"};
    for (const auto& [name, waveform] : stimulus.inputs)
    {
        std::string csv = "time,value\n";
        for (const auto& [time, value] : waveform)
            csv += testkit::formatNumber(time) + "," + testkit::formatNumber(value) + "\n";
        arguments.push_back("--input");
        arguments.push_back(name + "=" + scratch(name + ".csv", csv));
    }
    for (const long sample : jumpSamples(drive, bd.rate))
    {
        arguments.push_back("--edge");
        arguments.push_back(testkit::formatNumber(static_cast<double>(sample) / bd.rate));
    }
    const std::string outPath = scratchPath("out.csv");
    const std::string errPath = scratchPath("err.txt");
    files.push_back(outPath);
    files.push_back(errPath);
    arguments.push_back("--out");
    arguments.push_back(outPath);

    const int exitCode = runTool(arguments, errPath);
    const std::string csv = readAll(outPath);
    const std::string errors = readAll(errPath);
    for (const std::string& file : files)
        std::remove(file.c_str());
    ASSERT_EQ(exitCode, 0) << errors;
    EXPECT_EQ(errors, "");

    // Told the edges, the tool steps over them as the engine does.
    const Render render = renderNetlist(readNetlist(bd), drive, runSeconds);
    std::istringstream lines(csv);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "time,out,res");
    std::size_t row = 0;
    double worst = 0;
    while (std::getline(lines, line))
    {
        ++row;
        std::istringstream fields(line);
        std::string field;
        std::getline(fields, field, ',');
        for (std::size_t o = 0; o < 2 && std::getline(fields, field, ','); ++o)
        {
            const double value = circuit::parseNumber(field);
            ASSERT_TRUE(std::isfinite(value)) << "row " << row;
            worst = std::max(worst, std::fabs(value - render.outputs[o].at(row)));
        }
    }
    EXPECT_EQ(row, static_cast<std::size_t>(std::lround(runSeconds * bd.rate)));
    EXPECT_LT(worst, 1e-9);
}

#endif
