#include "tests/netlists/NetlistRig.h"

#include "engine/circuit/Circuit.h"
#include "engine/voices/NetlistRegistry.h"
#include "engine/voices/NoiseSource.h"
#include "engine/voices/StepEdge.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace testkit {

using namespace vo808;

using testkit::Stimulus;
using testkit::Waveform;

namespace {

// The engine's scale from its noise level to the Gaussian draw fed to "nz", per
// square root of half the noise circuit's rate.
constexpr double noiseScale = 1 / 9793.650432135631;
constexpr double squareVolts = 4.7;

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The circuits the engine flags a jump on at a step edge: the accent and narrowed
// trigger stages at every edge, and the voices the step plays (every voice here).
bool jumpsAtEdges(const std::string& key)
{
    return key != "noise" && key != "metal" && key != "mix";
}

// Step pulses start on the internal-rate grid, where the engine times them.
std::vector<double> pulseStarts(const NetlistCase& netlist)
{
    if (netlist.key == "oh")
        return {triggerSeconds, chokeSeconds};
    return {triggerSeconds};
}

double onInternalGrid(double seconds)
{
    return static_cast<double>(std::lround(seconds * internalRate)) / internalRate;
}

// The internal-rate samples at which the engine flags a jump on the circuit: the
// first sample of each pulse and the first after it.
std::vector<double> jumpSamplesOf(const NetlistCase& netlist, const std::vector<double>& starts)
{
    std::vector<double> jumps;
    if (!jumpsAtEdges(netlist.key))
        return jumps;
    for (const double start : starts)
    {
        jumps.push_back(onInternalGrid(start));
        jumps.push_back(onInternalGrid(start + pulseSeconds));
    }
    return jumps;
}

// The waveform as a circuit stepped at rate sees it through its jumps: the value
// of the internal sample before the jump holds until the start of the circuit's
// jump sample, and from there the jump's value.
Waveform withJumps(const Waveform& waveform, const std::vector<double>& jumps, double rate)
{
    Waveform result = waveform;
    for (const double jump : jumps)
    {
        const double previous = jump - 1 / internalRate;
        const double start = jump - 1 / rate;
        const double before = testkit::waveformValue(result, previous);
        const double after = testkit::waveformValue(result, jump);
        Waveform stepped;
        for (const auto& point : result)
            if (point.first <= previous)
                stepped.push_back(point);
        stepped.emplace_back(previous, before);
        if (start > previous)
            stepped.emplace_back(start, before);
        // A step that ngspice resolves: a sixty-fourth of the sample, finer than
        // the sixteenth steps in which the solver settles the jump.
        stepped.emplace_back(start + 1 / (64 * rate), after);
        stepped.emplace_back(jump, after);
        for (const auto& point : result)
            if (point.first > jump)
                stepped.push_back(point);
        // Time must rise strictly from point to point: a point that repeats
        // the time before it (within rounding) repeats its value too.
        result.clear();
        for (const auto& point : stepped)
            if (result.empty() || point.first > result.back().first + 1e-13)
                result.push_back(point);
    }
    return result;
}

// A line at rest, active for the pulse's internal samples from each start on
// (the engine holds each value for one internal sample), linear between samples.
Waveform pulseLine(const std::vector<double>& starts, double rest, double active)
{
    const long length = std::lround(pulseSeconds * internalRate);
    Waveform waveform{{0.0, rest}};
    for (const double start : starts)
    {
        const long first = std::lround(start * internalRate);
        waveform.emplace_back((first - 1) / internalRate, rest);
        waveform.emplace_back(first / internalRate, active);
        waveform.emplace_back((first + length - 1) / internalRate, active);
        waveform.emplace_back((first + length) / internalRate, rest);
    }
    return waveform;
}

// An instrument line: the sequencer latches the step's instrument bits at the
// step's start and holds them until the next step. Active from the step at
// from on, at rest again from the step at until (0: never).
Waveform latchedLine(double from, double until)
{
    Waveform waveform{{0.0, 0.0}};
    const long first = std::lround(from * internalRate);
    waveform.emplace_back((first - 1) / internalRate, 0.0);
    waveform.emplace_back(first / internalRate, 5.0);
    if (until > 0)
    {
        const long last = std::lround(until * internalRate);
        waveform.emplace_back((last - 1) / internalRate, 5.0);
        waveform.emplace_back(last / internalRate, 0.0);
    }
    return waveform;
}

// The drive without inputs; jumpSamples are the internal samples of its jumps,
// which stepped() turns into steps of the inputs.
struct PlainDrive
{
    Drive drive;
    std::vector<double> jumpSamples;

    Waveform stepped(const Waveform& waveform) const { return withJumps(waveform, jumpSamples, drive.rate); }
};

PlainDrive plainDrive(const NetlistCase& netlist, const std::vector<double>& starts)
{
    PlainDrive plain;
    plain.drive.rate = netlist.rate;
    plain.jumpSamples = jumpSamplesOf(netlist, starts);
    for (const double jump : plain.jumpSamples)
        plain.drive.jumpSeconds.push_back(jump - 1 / netlist.rate);
    plain.drive.poleTrapezoidal = netlist.key == "rs";
    return plain;
}

Render renderUpstream(const std::string& key, const Drive& drive, const Calibration& calibration, double seconds)
{
    const NetlistCase& netlist = netlistCase(key);
    const Render render = renderNetlist(readNetlist(netlist, buildOverrides(netlist, calibration)), drive, seconds);
    if (!render.dcFound || render.failedSteps > 0 || render.stepFault || render.nonFiniteSamples > 0)
        throw std::runtime_error("the upstream circuit " + key + " did not run cleanly");
    return render;
}

// The common trigger: the accent circuit under accented steps at the starts.
Waveform commonTrigger(const std::vector<double>& starts, double seconds)
{
    PlainDrive plain = plainDrive(netlistCase("accent"), starts);
    plain.drive.stimulus.inputs["mono"] = plain.stepped(pulseLine(starts, 15, 0));
    plain.drive.stimulus.inputs["acc"] = plain.stepped(latchedLine(starts.front(), 0));
    return sampledWaveform(renderUpstream("accent", plain.drive, Calibration{}, seconds).output("trig"),
                           plain.drive.rate);
}

Waveform narrowTrigger(const std::vector<double>& starts, const Calibration& calibration, double seconds)
{
    PlainDrive plain = plainDrive(netlistCase("mtrig"), starts);
    plain.drive.stimulus.inputs["trig"] = plain.stepped(commonTrigger(starts, seconds));
    return sampledWaveform(renderUpstream("mtrig", plain.drive, calibration, seconds).output("ntrig"),
                           plain.drive.rate);
}

Waveform noiseDraws(const Calibration& calibration, double seconds)
{
    const double rate = netlistCase("noise").rate;
    const double amplitude = calibration.noiseLevel * noiseScale * std::sqrt(0.5 * rate);
    NoiseSource source;
    const long samples = std::lround(seconds * rate);
    // The circuit rests at 0 V until the first draw.
    std::vector<double> values(static_cast<std::size_t>(samples + 1), 0.0);
    for (std::size_t k = 1; k < values.size(); ++k)
        values[k] = source.draw() * amplitude;
    return sampledWaveform(values, rate);
}

// The metallic source's square wave k (0 to 5) on the group-rate grid.
Waveform square(int k, const Calibration& calibration, double seconds)
{
    const double increment = calibration.metalFrequency[static_cast<std::size_t>(k)] / groupRate;
    const long samples = std::lround(seconds * groupRate);
    std::vector<double> values(static_cast<std::size_t>(samples + 1));
    double phase = 0;
    for (double& value : values)
    {
        value = phase < calibration.metalDuty ? squareVolts : 0.0;
        phase += increment;
        if (phase >= 1)
            phase -= 1;
    }
    return sampledWaveform(values, groupRate);
}

} // namespace

const std::vector<NetlistCase>& netlistCases()
{
    static const std::vector<NetlistCase> cases = [] {
        // The circuits the engine runs at the group rate: the metal source, the
        // mixer, and the voices with fast edges (sd, cp, ma, cb, cy, hats).
        const std::vector<std::string> groupRated = {"sd", "cp", "ma", "metal", "cb", "cy", "oh", "mix"};
        std::vector<NetlistCase> list;
        for (const NetlistEntry& entry : netlistRegistry())
        {
            NetlistCase netlist;
            netlist.key = std::string(entry.key);
            netlist.fileName = std::string(entry.fileName);
            netlist.code = netlist.key == "ma" ? "cp" : netlist.key;
            const bool group = std::find(groupRated.begin(), groupRated.end(), netlist.key) != groupRated.end();
            netlist.rate = group ? groupRate : internalRate;
            list.push_back(netlist);
        }
        return list;
    }();
    return cases;
}

const NetlistCase& netlistCase(const std::string& key)
{
    for (const NetlistCase& netlist : netlistCases())
        if (netlist.key == key)
            return netlist;
    throw std::runtime_error("no netlist " + key);
}

std::map<std::string, double> buildOverrides(const NetlistCase& netlist, const Calibration& calibration)
{
    std::map<std::string, double> overrides;
    if (netlist.key == "sd" && calibration.sdPortionChanged)
        overrides = {{"c58", 5.6e-8}, {"c61", 1.5e-8}, {"r191", 10000}, {"r200", 0.1}};
    if (netlist.key == "cp" && calibration.cpPortionChanged)
        overrides["r200cp"] = 10000;
    if (netlist.key == "rs")
        overrides["r313"] = calibration.rimShotR313;
    const std::string prefix = netlist.code + ".";
    for (const auto& [name, value] : calibration.partValues)
        if (startsWith(name, prefix))
            overrides[name.substr(prefix.size())] = value;
    return overrides;
}

std::string modelsFileText()
{
    return std::string(modelsText());
}

std::string netlistText(const NetlistCase& netlist)
{
    for (const NetlistEntry& entry : netlistRegistry())
        if (entry.key == netlist.key)
            return std::string(entry.text);
    throw std::runtime_error("no netlist " + netlist.key);
}

circuit::Netlist readNetlist(const NetlistCase& netlist, const std::map<std::string, double>& overrides)
{
    return circuit::parseNetlist(modelsFileText() + "\n" + netlistText(netlist), overrides);
}

Drive machineDrive(const NetlistCase& netlist, const Calibration& calibration, double seconds)
{
    const circuit::Netlist parsed = readNetlist(netlist);
    const std::vector<double> starts = pulseStarts(netlist);
    const PlainDrive plain = plainDrive(netlist, starts);
    Drive drive = plain.drive;
    Stimulus& stimulus = drive.stimulus;
    const auto has = [&](const std::string& input) { return parsed.findInput(input) >= 0; };
    const auto stepped = [&](const Waveform& waveform) { return plain.stepped(waveform); };

    if (has("mono"))
        stimulus.inputs["mono"] = stepped(pulseLine(starts, 15, 0));
    if (has("acc"))
        stimulus.inputs["acc"] = stepped(latchedLine(starts.front(), 0));
    if (has("trig"))
        stimulus.inputs["trig"] = stepped(commonTrigger(starts, seconds));
    if (has("ntrig"))
        stimulus.inputs["ntrig"] = stepped(narrowTrigger(starts, calibration, seconds));
    if (has("data"))
        stimulus.inputs["data"] = stepped(latchedLine(starts.front(), 0));
    if (has("dataoh"))
        stimulus.inputs["dataoh"] = stepped(latchedLine(starts.front(), starts.back()));
    if (has("datach"))
        stimulus.inputs["datach"] = stepped(latchedLine(starts.back(), 0));
    if (has("nz"))
        stimulus.inputs["nz"] = noiseDraws(calibration, seconds);
    if (has("wn") || has("pn"))
    {
        Drive noise = plainDrive(netlistCase("noise"), {}).drive;
        noise.stimulus.inputs["nz"] = noiseDraws(calibration, seconds);
        const Render render = renderUpstream("noise", noise, calibration, seconds);
        for (const char* name : {"wn", "pn"})
            if (has(name))
                stimulus.inputs[name] = sampledWaveform(render.output(name), noise.rate);
    }
    for (int k = 0; k < 6; ++k)
    {
        const std::string name = "o" + std::to_string(k + 1);
        if (has(name))
            stimulus.inputs[name] = square(k, calibration, seconds);
    }
    if (has("hi") || has("lo"))
    {
        const Drive metal = machineDrive(netlistCase("metal"), calibration, seconds);
        const Render render = renderUpstream("metal", metal, calibration, seconds);
        for (const char* name : {"hi", "lo"})
            if (has(name))
                stimulus.inputs[name] = sampledWaveform(render.output(name), metal.rate);
    }
    if (has("mute"))
    {
        // The mixer after power-up: two voices on their jacks and the rail down.
        for (const char* voice : {"bd", "sd"})
        {
            const Drive voiceDrive = machineDrive(netlistCase(voice), calibration, seconds);
            const Render render = renderUpstream(voice, voiceDrive, calibration, seconds);
            stimulus.inputs[voice] = sampledWaveform(render.output("out"), voiceDrive.rate);
        }
        stimulus.inputs["mute"] = {{0.0, -15.0}};
    }
    if (netlist.key == "cp")
        stimulus.controls["offset"] = calibration.cpOffset;
    return drive;
}

const std::vector<double>& Render::output(const std::string& name) const
{
    for (std::size_t k = 0; k < outputNames.size(); ++k)
        if (outputNames[k] == name)
            return outputs[k];
    throw std::runtime_error("no output " + name);
}

Render renderNetlist(const circuit::Netlist& netlist, const Drive& drive, double seconds, int oversample)
{
    const double rate = drive.rate * oversample;
    const auto prepare = [&](circuit::Circuit& circuit, const circuit::Netlist& source) {
        circuit.load(source);
        circuit.setSampleRate(rate);
        circuit.setPoleTrapezoidal(drive.poleTrapezoidal);
        for (const auto& [name, value] : drive.stimulus.controls)
        {
            const int control = netlist.findControl(name);
            if (control < 0)
                throw std::runtime_error("no control " + name);
            circuit.setControlValue(control, value);
        }
        for (const auto& [name, waveform] : drive.stimulus.inputs)
        {
            const int input = netlist.findInput(name);
            if (input < 0)
                throw std::runtime_error("no input " + name);
            const auto rest = drive.restInputs.find(name);
            circuit.setInput(input,
                             rest != drive.restInputs.end() ? rest->second : testkit::waveformValue(waveform, 0.0));
        }
    };

    // The DC operating point at every node, read through one more output per node
    // of a copy; the run itself steps the netlist as it is.
    Render render;
    {
        circuit::Netlist probed = netlist;
        for (std::size_t node = 1; node < netlist.nodes.size(); ++node)
            probed.outputs.push_back({netlist.nodes[node], static_cast<std::int32_t>(node), 0});
        circuit::Circuit probe;
        prepare(probe, probed);
        render.dcFound = probe.solveDc();
        render.dcNodes[netlist.nodes[0]] = 0;
        for (std::size_t k = netlist.outputs.size(); k < probed.outputs.size(); ++k)
            render.dcNodes[probed.outputs[k].name] = probe.solverState().outputs[k];
    }

    circuit::Circuit circuit;
    prepare(circuit, netlist);
    std::vector<std::pair<int, const Waveform*>> drives;
    for (const auto& [name, waveform] : drive.stimulus.inputs)
        drives.emplace_back(netlist.findInput(name), &waveform);
    // The jumps bring the engine's substeps: an internal sample's worth for each
    // internal sample.
    const std::vector<long> jumps = jumpSamples(drive, rate);
    const int perInternalSample = static_cast<int>(std::lround(rate / drive.engineInternalRate));

    render.dcFound = circuit.solveDc() && render.dcFound;
    const long cycle = std::lround(drive.warmUpCycle * rate);
    if (cycle > 0)
    {
        const long warmUp = std::lround(drive.warmUpSeconds * rate);
        for (long k = 1; k <= warmUp; ++k)
        {
            const double time = static_cast<double>((k - 1) % cycle + 1) / rate;
            for (const auto& [index, waveform] : drives)
                circuit.setInput(index, testkit::waveformValue(*waveform, time));
            circuit.advance();
        }
    }
    const std::size_t outputCount = netlist.outputs.size();
    const long samples = std::lround(seconds * rate);
    for (std::size_t o = 0; o < outputCount; ++o)
    {
        render.outputNames.push_back(netlist.outputs[o].name);
        render.outputs.emplace_back();
        render.outputs.back().reserve(static_cast<std::size_t>(samples / oversample + 1));
        render.outputs.back().push_back(circuit.solverState().outputs[o]);
    }
    for (long k = 1; k <= samples; ++k)
    {
        const double time = static_cast<double>(k) / rate;
        for (const auto& [index, waveform] : drives)
            circuit.setInput(index, testkit::waveformValue(*waveform, time));
        if (std::find(jumps.begin(), jumps.end(), k) != jumps.end())
            raiseStepEdge(circuit, perInternalSample);
        circuit.advance();
        for (std::size_t o = 0; o < outputCount; ++o)
        {
            const double value = circuit.solverState().outputs[o];
            if (!std::isfinite(value))
                ++render.nonFiniteSamples;
            if (k % oversample == 0)
                render.outputs[o].push_back(value);
        }
    }
    render.failedSteps = circuit.solverCounters().failedSteps;
    render.stepFault = circuit.solverState().stepFault;
    return render;
}

std::vector<long> jumpSamples(const Drive& drive, double rate)
{
    std::vector<long> samples;
    for (const double jump : drive.jumpSeconds)
        samples.push_back(static_cast<long>(std::floor(jump * rate + 1e-6)) + 1);
    return samples;
}

Waveform sampledWaveform(const std::vector<double>& samples, double rate)
{
    // Greedy: from each kept point, the next kept point is the farthest one (at
    // most maxSpan samples on) whose straight line passes every sample between
    // within the tolerance. Both simulators read the same points, so the
    // tolerance only bounds how far the drive departs from the samples.
    constexpr double toleranceVolts = 1e-6;
    constexpr std::size_t maxSpan = 256;
    Waveform waveform;
    const std::size_t count = samples.size();
    if (count == 0)
        return waveform;
    std::size_t anchor = 0;
    waveform.emplace_back(0.0, samples[0]);
    while (anchor + 1 < count)
    {
        std::size_t end = anchor + 1;
        for (std::size_t candidate = anchor + 2; candidate < count && candidate <= anchor + maxSpan; ++candidate)
        {
            const double slope = (samples[candidate] - samples[anchor]) / static_cast<double>(candidate - anchor);
            bool fits = true;
            for (std::size_t k = anchor + 1; k < candidate && fits; ++k)
                fits =
                    std::fabs(samples[anchor] + slope * static_cast<double>(k - anchor) - samples[k]) <= toleranceVolts;
            if (!fits)
                break;
            end = candidate;
        }
        waveform.emplace_back(static_cast<double>(end) / rate, samples[end]);
        anchor = end;
    }
    return waveform;
}

Waveform clipWaveform(const Waveform& waveform, double seconds)
{
    Waveform clipped;
    for (const auto& point : waveform)
    {
        clipped.push_back(point);
        if (point.first >= seconds)
            break;
    }
    return clipped;
}

} // namespace testkit
