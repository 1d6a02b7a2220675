// circuit_run: steps one netlist through time with the circuit solver and writes
// its outputs as CSV, for comparisons with other simulators and for looking at a
// circuit on its own. It steps the circuit as the voice engine does: the same
// per-sample step, and over each edge of the drive the same substeps.
//
// Inputs come from constants or from CSV files of (time, value) points, linear
// between points and held before the first and after the last, like a SPICE PWL
// source. Numbers take the netlist's SPICE suffixes ("96k", "10m"). Every number is
// read and written independently of the process locale. The netlist is read after
// the machine's own models text, or after the text of --models in its place.

#include "engine/circuit/Circuit.h"
#include "engine/circuit/Netlist.h"
#include "engine/voices/NetlistRegistry.h"
#include "files/OutputFile.h"
#include "engine/voices/StepEdge.h"
#include "tools/OutputPipe.h"
#include "tools/Printable.h"
#include "tools/RateText.h"
#include "tools/ReadFile.h"
#include "tools/Waveform.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using vo808::tools::readNumber;

using vo808::circuit::Circuit;
using vo808::circuit::Netlist;

// The bounds of a run: a CSV row is some tens of bytes, so these keep the output
// within a few gigabytes.
constexpr double maximumRate = 100e6;
// The lowest rate the voice engine steps a circuit at (8 kHz, one sample per host
// sample): below it the machine's circuits are stepped nowhere, and a rate of a few
// hundred hertz is far more likely kilohertz written as hertz than meant.
constexpr double minimumRate = 8000;
constexpr double maximumSeconds = 3600;
constexpr double maximumSamples = 1e8;

const char* const usage = "usage: circuit_run NETLIST [--models FILE] --rate HZ --seconds S [--dc]\n"
                          "                   [--input NAME=VALUE|NAME=FILE]... [--control NAME=VALUE]...\n"
                          "                   [--edge T]... [--internal-rate HZ] [--out FILE.csv]\n"
                          "\n"
                          "Loads one netlist file after the models text, optionally solves its DC operating\n"
                          "point at the inputs of time 0 (--dc), steps it at HZ for S seconds as the voice\n"
                          "engine steps its circuits, and writes every .output as CSV: a header line\n"
                          "\"time,<output names>\", then one row per sample at times k/HZ, k = 1, 2, ...\n"
                          "\n"
                          "  --models FILE          reads this models text instead of the machine's own\n"
                          "                         (its transistors, diodes, JFETs and op-amp parameters)\n"
                          "  --rate HZ              the sample rate, from 8 kHz (8k) to 100 MHz (100meg)\n"
                          "  --seconds S            the length, at most 3600 seconds; rate times length is\n"
                          "                         from 1 to 100000000 samples\n"
                          "  --dc                   starts from the DC operating point instead of rest\n"
                          "  --input NAME=VALUE     holds a netlist input at a constant value\n"
                          "  --input NAME=FILE     drives it from a file of \"time,value\" lines (a header\n"
                          "                         line is allowed), linear between points, held outside\n"
                          "                         them; a value that ends in .csv or is no number is a file\n"
                          "  --control NAME=VALUE   sets a netlist control, from 0 to 1\n"
                          "  --edge T               an edge of the drive at T seconds, as the start or end of\n"
                          "                         the machine's step pulse makes one: the first sample at or\n"
                          "                         after T settles the inputs' jump in sixteenth steps, and\n"
                          "                         the samples after it go in quarter steps, the first ones\n"
                          "                         by backward Euler (VO808_EDGEBE), as the voice engine\n"
                          "                         steps a circuit over a trigger\n"
                          "  --internal-rate HZ     the engine's internal rate, in whose samples those\n"
                          "                         substeps are counted (default: the --rate); a circuit the\n"
                          "                         engine steps twice per internal sample takes twice as many\n"
                          "  --out FILE.csv         writes to a file instead of standard output; the file\n"
                          "                         appears only when the run is complete (a pipe or a\n"
                          "                         device is written as it goes; - is standard output)\n"
                          "\n"
                          "Inputs start at 0 unless driven; numbers take SPICE suffixes (96k, 10m), so M\n"
                          "is milli: a megahertz is 1meg. No file read is larger than 64 MiB.\n"
                          "\n"
                          "Exit status: 0 when every sample converged; 1 when a sample failed to converge\n"
                          "(the output is written all the same, and standard error says how many failed)\n"
                          "or the run could not be made; 2 for a usage error.\n"
                          "\n"
                          "Example: the bass drum's circuit struck once at 96 kHz: its data line held at\n"
                          "5 V and a 5 V, 1 ms pulse on the trigger at 1 ms:\n"
                          "  printf 'time,v\\n0,0\\n0.001,0\\n0.001,5\\n0.002,5\\n0.002,0\\n' > pulse.csv\n"
                          "  circuit_run resources/netlists/bd.cir --rate 96k --seconds 0.5 --dc \\\n"
                          "      --input data=5 --input trig=pulse.csv --out bd.csv\n";

struct UsageError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// A (time, value) waveform; one point for a constant.
using vo808::tools::Waveform;
using vo808::tools::waveformValue;

std::string trim(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return "";
    const std::size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// The points of an input's file, read already: path names it in the messages.
Waveform parseWaveform(const std::string& path, const std::string& text)
{
    std::istringstream lines(text);
    Waveform waveform;
    int lineNumber = 0;
    for (std::string line; std::getline(lines, line);)
    {
        ++lineNumber;
        if (trim(line).empty())
            continue;
        const std::size_t comma = line.find(',');
        if (comma == std::string::npos)
            throw std::runtime_error(path + " line " + std::to_string(lineNumber) + ": expected time,value");
        const std::string timeText = trim(line.substr(0, comma));
        const std::string valueText = trim(line.substr(comma + 1));
        double time = 0;
        double value = 0;
        try
        {
            time = vo808::circuit::parseNumber(timeText);
            value = vo808::circuit::parseNumber(valueText);
        }
        catch (const std::runtime_error& error)
        {
            // A first line that is not numbers is a header.
            if (waveform.empty() && lineNumber == 1)
                continue;
            throw std::runtime_error(path + " line " + std::to_string(lineNumber) + ": " + error.what());
        }
        if (!waveform.empty() && time < waveform.back().first)
            throw std::runtime_error(path + " line " + std::to_string(lineNumber) + ": time goes backwards");
        waveform.emplace_back(time, value);
    }
    if (waveform.empty())
        throw std::runtime_error(path + ": no points");
    return waveform;
}

std::pair<std::string, std::string> splitAssignment(const std::string& text, const char* option)
{
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0)
        throw UsageError(std::string(option) + " needs NAME=VALUE, got \"" + text + "\"");
    return {text.substr(0, equals), text.substr(equals + 1)};
}

bool endsWithCsv(const std::string& text)
{
    if (text.size() < 4)
        return false;
    std::string tail = text.substr(text.size() - 4);
    std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return static_cast<char>(c | 0x20); });
    return tail == ".csv";
}

// An input's source is a file of points when its name ends in .csv (whatever
// number its start may read as), or when it is no number at all: a file name with
// a typo in it is then reported as the file it names.
bool isFileSource(const std::string& source)
{
    return endsWithCsv(source) || !readNumber(source);
}

// A number option's value, or a usage error that names the option.
double numberOption(const std::string& option, const std::string& text)
{
    const std::optional<double> value = readNumber(text);
    if (!value)
        throw UsageError(option + " \"" + text + "\" is not a number");
    return *value;
}

void appendNumber(std::string& line, double value)
{
    // Shortest is not asked for: 17 significant digits, as printf's "%.17g" in the C
    // locale writes them.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 17);
    line.append(buffer, result.ptr);
}

struct Options
{
    std::string netlistPath;
    std::string modelsPath;
    // The files' texts, each file read once however often it is named (a named
    // pipe gives its bytes only once): the netlist, the models (when --models is
    // given), and the inputs' files by path.
    std::string netlistText;
    std::optional<std::string> modelsText;
    std::map<std::string, std::string> inputFiles;
    double rate = 0;
    double internalRate = 0; // 0: the rate
    double seconds = 0;
    bool dc = false;
    std::vector<double> edges;
    std::vector<std::pair<std::string, std::string>> inputs;
    std::vector<std::pair<std::string, std::string>> controls;
    std::string outPath;
    bool help = false;
};

// The samples of the run, at times k/rate for k = 1 .. the count.
long long sampleCount(const Options& options)
{
    return std::llround(options.seconds * options.rate);
}

Options parseArguments(int argc, char** argv)
{
    Options options;
    // Read after the loop, once the input files are known to be there.
    std::optional<std::string> rateText;
    std::optional<std::string> secondsText;
    std::optional<std::string> internalRateText;
    for (int k = 1; k < argc; ++k)
    {
        const std::string argument = argv[k];
        const auto value = [&]() -> std::string {
            if (k + 1 >= argc)
                throw UsageError(argument + " needs a value");
            return argv[++k];
        };
        if (argument == "--help" || argument == "-h")
            options.help = true;
        else if (argument == "--models")
            options.modelsPath = value();
        else if (argument == "--rate")
            rateText = value();
        else if (argument == "--seconds")
            secondsText = value();
        else if (argument == "--dc")
            options.dc = true;
        else if (argument == "--edge")
            options.edges.push_back(numberOption("--edge", value()));
        else if (argument == "--internal-rate")
            internalRateText = value();
        else if (argument == "--input")
            options.inputs.push_back(splitAssignment(value(), "--input"));
        else if (argument == "--control")
            options.controls.push_back(splitAssignment(value(), "--control"));
        else if (argument == "--out")
            options.outPath = value();
        else if (!argument.empty() && argument[0] == '-')
            throw UsageError("unknown option " + argument);
        else if (options.netlistPath.empty())
            options.netlistPath = argument;
        else
            throw UsageError("more than one netlist: " + argument);
    }
    if (options.help)
        return options;
    if (options.netlistPath.empty())
        throw UsageError("no netlist given");
    // A file that is not there is the first thing to hear of, before the options
    // that would have run it. Each is opened here, once, and read once the options
    // are known to be good, so that a mistake in them is heard of without waiting
    // for a pipe's writer.
    using vo808::tools::InputFile;
    InputFile netlistFile(options.netlistPath);
    std::optional<InputFile> modelsFile;
    if (!options.modelsPath.empty())
        modelsFile.emplace(options.modelsPath);
    std::vector<std::pair<std::string, InputFile>> inputFiles;
    const auto opened = [&inputFiles](const std::string& path) {
        return std::any_of(inputFiles.begin(), inputFiles.end(), [&](const auto& file) { return file.first == path; });
    };
    for (const auto& [name, source] : options.inputs)
        if (isFileSource(source) && !opened(source))
        {
            try
            {
                inputFiles.emplace_back(source, InputFile(source));
            }
            catch (const vo808::tools::CannotOpen& error)
            {
                throw std::runtime_error(std::string(error.what()) + " (--input " + name
                                         + "= takes a number or a file of time,value lines)");
            }
        }
    for (const auto& [name, value] : options.controls)
    {
        const std::optional<double> position = readNumber(value);
        if (!position)
            throw UsageError("--control " + name + "=" + value + ": the value is not a number");
        // A control is a knob's or a switch's position: a potentiometer holds
        // anything outside at its end, and a switch reads only which half it is in.
        if (*position < 0 || *position > 1)
            throw UsageError("--control " + name + "=" + value + ": the value is not within 0 to 1");
    }

    if (!rateText || !secondsText)
        throw UsageError(rateText ? "--seconds S is needed" : "--rate HZ is needed");
    options.rate = numberOption("--rate", *rateText);
    options.seconds = numberOption("--seconds", *secondsText);
    if (internalRateText)
    {
        options.internalRate = numberOption("--internal-rate", *internalRateText);
        if (!(options.internalRate > 0))
            throw UsageError("--internal-rate must be a positive number of hertz, not "
                             + vo808::tools::rateAsRead(*internalRateText, options.internalRate));
    }
    const auto number = [](double value) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", value);
        return std::string(text);
    };
    if (!(options.rate >= minimumRate) || options.rate > maximumRate)
        throw UsageError("--rate must be from 8 kHz (8k) to 100 MHz (100meg), not "
                         + vo808::tools::rateAsRead(*rateText, options.rate)
                         + vo808::tools::kilohertzHint(*rateText, options.rate, minimumRate));
    if (!(options.seconds >= 0) || options.seconds > maximumSeconds)
        throw UsageError("--seconds must be from 0 to 3600, not " + number(options.seconds));
    if (options.rate * options.seconds > maximumSamples)
        throw UsageError("--seconds times --rate must be at most 100000000 samples, not "
                         + number(options.rate * options.seconds));
    if (sampleCount(options) < 1)
        throw UsageError("--seconds " + *secondsText + " at --rate " + vo808::tools::rateAsRead(*rateText, options.rate)
                         + " gives no sample");
    for (const double edge : options.edges)
        if (!std::isfinite(edge))
            throw UsageError("--edge must be a time in seconds");

    options.netlistText = netlistFile.read();
    if (modelsFile)
        options.modelsText = modelsFile->read();
    for (auto& [path, file] : inputFiles)
        options.inputFiles.emplace(path, file.read());
    return options;
}

// The samples of a run of sampleCount samples that take the edges: sample k steps
// the circuit to time k/rate, and an edge at T falls to the first sample at or
// after T (sample 1 for an edge at or before time 0; an edge after the run is
// none). Ascending, without repeats.
std::vector<long long> edgeSamples(const std::vector<double>& edges, double rate, long long sampleCount)
{
    std::vector<long long> samples;
    for (const double edge : edges)
    {
        // A time written as k/rate may read back a hair above it.
        const double position = std::max(1.0, std::ceil(edge * rate - 1e-6));
        if (position <= static_cast<double>(sampleCount))
            samples.push_back(static_cast<long long>(position));
    }
    std::sort(samples.begin(), samples.end());
    samples.erase(std::unique(samples.begin(), samples.end()), samples.end());
    return samples;
}

// "unknown <what>: <name>", with the names the netlist has, so that a typo shows
// beside what was meant; a long list is cut after its first few.
std::string unknownName(const char* what, const std::string& name, const std::vector<std::string>& names)
{
    constexpr std::size_t shown = 12;
    std::string message = std::string("unknown ") + what + ": " + name;
    if (names.empty())
        return message + " (the netlist has no " + what + "s)";
    message += std::string(" (the netlist's ") + what + "s: ";
    for (std::size_t k = 0; k < names.size() && k < shown; ++k)
        message += (k > 0 ? ", " : "") + names[k];
    if (names.size() > shown)
        message += ", ... " + std::to_string(names.size()) + " in all";
    return message + ")";
}

int run(const Options& options)
{
    const std::string text = options.modelsText.value_or(std::string(vo808::modelsText())) + "\n" + options.netlistText;
    const Netlist netlist = vo808::circuit::parseNetlist(text, {});

    Circuit circuit;
    circuit.load(netlist);
    circuit.setName(options.netlistPath);
    circuit.setSampleRate(options.rate);

    // Every input starts at 0 unless it is driven.
    std::vector<std::pair<int, Waveform>> drives;
    for (const auto& [name, source] : options.inputs)
    {
        const int input = netlist.findInput(name);
        if (input < 0)
            throw std::runtime_error(unknownName("input", name, netlist.inputs));
        Waveform waveform = isFileSource(source) ? parseWaveform(source, options.inputFiles.at(source))
                                                 : Waveform{{0.0, *readNumber(source)}};
        drives.emplace_back(input, std::move(waveform));
    }
    for (const auto& [name, valueText] : options.controls)
    {
        const int control = netlist.findControl(name);
        if (control < 0)
            throw std::runtime_error(unknownName("control", name, netlist.controls));
        circuit.setControlValue(control, *readNumber(valueText));
    }
    const auto setInputs = [&](double seconds) {
        for (const auto& [input, waveform] : drives)
            circuit.setInput(input, waveformValue(waveform, seconds));
    };

    // Stamped here, so that a singular circuit is reported as the error it is.
    setInputs(0.0);
    circuit.stamp();
    circuit.holdPresentInputs();
    if (options.dc && !circuit.solveDc())
        std::fprintf(stderr, "circuit_run: no DC operating point found; stepping from rest\n");

    std::FILE* out = stdout;
    std::optional<kestrum::files::OutputFile> file;
    if (!options.outPath.empty())
    {
        file.emplace(options.outPath, kestrum::files::Streams::Written, vo808::tools::sayReaderAwaited);
        out = file->stream();
    }

    std::string line = "time";
    for (const vo808::circuit::Output& output : netlist.outputs)
        line += "," + output.name;
    line += "\n";
    std::fwrite(line.data(), 1, line.size(), out);

    // The edge substeps are counted in the engine's internal samples.
    const double internalRate = options.internalRate > 0 ? options.internalRate : options.rate;
    const int scale = static_cast<int>(std::clamp(std::lround(options.rate / internalRate), 1L, 1024L));
    const long long samples = sampleCount(options);
    const std::vector<long long> edges = edgeSamples(options.edges, options.rate, samples);
    auto nextEdge = edges.begin();

    for (long long k = 1; k <= samples; ++k)
    {
        const double seconds = static_cast<double>(k) / options.rate;
        setInputs(seconds);
        if (nextEdge != edges.end() && *nextEdge == k)
        {
            vo808::raiseStepEdge(circuit, scale);
            ++nextEdge;
        }
        circuit.advance();
        line.clear();
        appendNumber(line, seconds);
        for (const double value : circuit.solverState().outputs)
        {
            line += ',';
            appendNumber(line, value);
        }
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), out);
    }

    if (file)
    {
        if (const std::string warning = file->commit(); !warning.empty())
            std::fprintf(stderr, "circuit_run: %s\n", vo808::tools::printable(warning).c_str());
    }
    else if (std::fflush(out) != 0 || std::ferror(out))
        throw std::runtime_error("writing the output failed");
    // The output is kept for a look at where the solver failed; the status says
    // that it is not a solution.
    const std::uint32_t failed = circuit.solverCounters().failedSteps;
    if (failed > 0)
        std::fprintf(stderr, "circuit_run: %lu of %lld samples failed to converge\n",
                     static_cast<unsigned long>(failed), samples);
    return failed > 0 || circuit.solverState().stepFault ? 1 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    vo808::setProgramName("circuit_run");
    try
    {
        const Options options = parseArguments(argc, argv);
        if (options.help)
        {
            std::fputs(usage, stdout);
            return 0;
        }
        return run(options);
    }
    catch (const UsageError& error)
    {
        // The reason alone, as voice_render gives it: under the usage it would scroll away.
        std::fprintf(stderr, "circuit_run: %s\n(circuit_run --help shows the options)\n",
                     vo808::tools::printable(error.what()).c_str());
        return 2;
    }
    catch (const std::exception& error)
    {
        std::fprintf(stderr, "circuit_run: %s\n", vo808::tools::printable(error.what()).c_str());
        return 1;
    }
}
