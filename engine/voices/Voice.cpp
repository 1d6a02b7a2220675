#include "engine/voices/Voice.h"

#include "engine/circuit/QuietRun.h"
#include "engine/voices/LoadCircuit.h"
#include "engine/voices/ProgramName.h"
#include "engine/voices/StepEdge.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <set>
#include <utility>
#include <unistd.h>

namespace vo808 {

void reportSilencedCircuit(const char* name, const char* reason) noexcept
{
    char line[256];
    const int length = std::snprintf(line, sizeof line, "%s: circuit %s silenced: %s\n", programName(), name, reason);
    if (length > 0)
    {
        const std::size_t size = std::min(static_cast<std::size_t>(length), sizeof line - 1);
        const ssize_t written = ::write(STDERR_FILENO, line, size);
        (void)written;
    }
}

namespace {

// Adds the time from its making to its end to the seconds it is given, if any:
// however the tick ends, its time is counted while the voice is timed.
class AddedSeconds
{
    using Clock = std::chrono::steady_clock;

public:
    explicit AddedSeconds(double* into) noexcept
        : seconds(into), before(into != nullptr ? Clock::now() : Clock::time_point{})
    {
    }
    ~AddedSeconds()
    {
        if (seconds != nullptr)
            *seconds += std::chrono::duration<double>(Clock::now() - before).count();
    }
    AddedSeconds(const AddedSeconds&) = delete;
    AddedSeconds& operator=(const AddedSeconds&) = delete;

private:
    double* seconds;
    Clock::time_point before;
};

} // namespace

void Voice::tick(double* table, int quietLimit) noexcept
{
    if (!awake || silenced)
        return;
    const AddedSeconds timer(timed ? &seconds : nullptr);
    for (circuit::LinkedCircuit& part : circuits)
    {
        part.tick(table, part.sleepy() ? quietLimit / 4 : quietLimit);
        if (part.solverState().stepFault)
        {
            fail(table, part, "a sample could not be solved");
            return;
        }
    }
    for (const int slot : jacks)
        if (!std::isfinite(table[slot]))
        {
            fail(table, circuits.back(), "its output is no finite number");
            return;
        }

    const auto takeOutputs = [&] {
        for (std::size_t k = 0; k < jacks.size(); ++k)
            outputSnapshot[k] = table[jacks[k]];
    };
    const auto outputsLoud = [&] {
        bool moved = false;
        for (std::size_t k = 0; k < jacks.size() && !moved; ++k)
            moved = circuit::movedBeyond(table[jacks[k]], outputSnapshot[k], threshold);
        return moved;
    };
    // The capacity was reserved when the voice was bound: no allocation here. Only
    // the large capacitors are read (sleepTestedCapacitors), without refreshing a
    // part's whole capacitor state: a loud voice starts a quiet run every other sample.
    const auto takeCapacitors = [&] {
        capacitorSnapshot.clear();
        for (const circuit::LinkedCircuit& part : circuits)
            for (const std::int32_t j : part.circuitTopology().sleepTestedCapacitors)
                capacitorSnapshot.push_back(part.capacitorVoltageNow(static_cast<std::size_t>(j)));
    };
    const auto capacitorsDrifted = [&] {
        std::size_t index = 0;
        for (const circuit::LinkedCircuit& part : circuits)
            for (const std::int32_t j : part.circuitTopology().sleepTestedCapacitors)
            {
                if (index >= capacitorSnapshot.size())
                    return false;
                const double voltage = part.capacitorVoltageNow(static_cast<std::size_t>(j));
                if (circuit::movedBeyond(voltage, capacitorSnapshot[index++], circuit::quietCapacitorVolts))
                    return true;
            }
        return false;
    };
    if (circuit::quietRunEnds(quietCount, circuit::RunStart::AtLoudSample, quietLimit, takeOutputs, outputsLoud,
                              takeCapacitors, capacitorsDrifted))
        awake = false;
}

void Voice::settleDc(double* table)
{
    // The passes alone hand the parts each other's values once per pass: across a
    // node that only megohms and reverse-biased junctions hold (the hand clap's
    // reverb envelope on C138 and Q70's base) each pass moves it only a little, and
    // eight passes leave it about 0.23 V from rest (a few millivolts on the snare's,
    // rim shot's and cowbell's envelopes). The whole netlist's operating point on
    // the shared nodes starts the passes at rest; they then settle each part's own
    // nodes. When it cannot be found, the passes start from the table as it is.
    if (whole)
    {
        for (const circuit::LinkedCircuit& part : circuits)
            for (std::size_t c = 0; c < part.circuitTopology().netlist.controls.size(); ++c)
                whole->setControl(part.circuitTopology().netlist.controls[c].c_str(),
                                  part.circuitSettings().controlValues[c]);
        whole->readInputs(table);
        if (whole->solveDc())
            whole->writeOutputs(table);
    }
    const int passes = circuits.size() == 1 ? 1 : 8;
    for (int pass = 0; pass < passes; ++pass)
        for (circuit::LinkedCircuit& part : circuits)
        {
            part.readInputs(table);
            part.solveDc();
            part.writeOutputs(table);
            part.wake();
        }
}

void Voice::wake() noexcept
{
    if (silenced)
        return;
    awake = true;
    quietCount = 0;
    for (circuit::LinkedCircuit& part : circuits)
        part.wake();
}

void Voice::trigger(int scale, int edgeQuarters) noexcept
{
    if (silenced)
        return;
    wake();
    for (circuit::LinkedCircuit& part : circuits)
        raiseStepEdge(part, scale, edgeQuarters);
}

void Voice::silence(double* table) noexcept
{
    silenced = true;
    awake = false;
    for (circuit::LinkedCircuit& part : circuits)
    {
        part.silenceOutputs();
        part.writeOutputs(table);
    }
}

void Voice::makeParts(std::size_t count)
{
    circuits.clear();
    whole.reset();
    circuits.resize(count);
}

void Voice::load(const std::vector<circuit::NetlistPart>& split, std::string_view models, std::string_view text,
                 const std::string& code, NodeTable& nodes, const std::map<std::string, double>& overrides,
                 const EngineSwitches& switches, bool poleTrapezoidal)
{
    const auto usePoleRule = [&] {
        if (poleTrapezoidal)
            for (circuit::LinkedCircuit& part : circuits)
                part.setPoleTrapezoidal(true);
    };
    if (split.empty())
    {
        makeParts(1);
        loadCircuit(circuits.front(), models, text, code, nodes, overrides, switches);
        usePoleRule();
        return;
    }
    makeParts(split.size());
    for (std::size_t p = 0; p < split.size(); ++p)
    {
        circuit::LinkedCircuit& part = circuits[p];
        loadCircuit(part, models, split[p].text, code, nodes, overrides, switches);
        part.setName(code + ":" + split[p].name);
        part.setSleepy(split[p].sleep);
    }

    // The whole text once more, with an output on every node the parts hand each
    // other, bound to the same slots: the voice's operating point (settleDc).
    std::set<std::string> exchanged;
    for (const circuit::LinkedCircuit& part : circuits)
    {
        for (const std::string& name : part.circuitTopology().netlist.inputs)
            if (name.size() > 1 && name.front() == '@')
                exchanged.insert(name.substr(1));
        for (const circuit::Output& output : part.circuitTopology().netlist.outputs)
            if (output.name.size() > 1 && output.name.front() == '@')
                exchanged.insert(output.name.substr(1));
    }
    std::string wholeText(text);
    for (const std::string& node : exchanged)
        wholeText += "\n.output @" + node + " " + node;
    wholeText += '\n';
    circuit::LinkedCircuit& wholeCircuit = whole.emplace();
    loadCircuit(wholeCircuit, models, wholeText, code, nodes, overrides, switches);
    wholeCircuit.setName(code + ":whole");
    usePoleRule();
}

void Voice::bind(std::vector<int> jackSlots, bool partSleepForbidden, bool timeTicks)
{
    jacks = std::move(jackSlots);

    // A board net that no later part reads leaves a sleepy part's quiet test.
    for (std::size_t p = 0; p < circuits.size(); ++p)
    {
        circuit::LinkedCircuit& part = circuits[p];
        std::vector<bool> mask(part.outputLinks().size(), false);
        for (std::size_t k = 0; k < part.outputLinks().size(); ++k)
        {
            const int slot = part.outputLinks()[k].node;
            bool readLater = false;
            for (std::size_t q = p + 1; q < circuits.size() && !readLater; ++q)
            {
                const std::vector<std::int32_t>& watched = circuits[q].wakeNodes();
                readLater = std::find(watched.begin(), watched.end(), slot) != watched.end();
            }
            const bool boardNet = k < part.boardOutputs().size() && part.boardOutputs()[k];
            mask[k] = boardNet && !readLater;
        }
        part.setQuietMask(std::move(mask));
    }

    // Only sleepy parts sleep by themselves.
    std::size_t capacitors = 0;
    for (circuit::LinkedCircuit& part : circuits)
    {
        part.allowSleep(part.sleepy() && !partSleepForbidden);
        part.setQuietThreshold(part.sleepy() ? std::max(3e-4, threshold) : threshold);
        capacitors += static_cast<std::size_t>(part.circuitTopology().capacitorCount);
    }

    // Awake, with the snapshots sized so that rendering never allocates them.
    awake = true;
    timed = timeTicks;
    quietCount = 0;
    outputSnapshot.assign(jacks.size(), 0.0);
    capacitorSnapshot.clear();
    capacitorSnapshot.reserve(capacitors);
}

void Voice::setQuietThresholds(double jackVolts, double sleepyPartVolts) noexcept
{
    threshold = jackVolts;
    for (circuit::LinkedCircuit& part : circuits)
        if (part.sleepy())
            part.setQuietThreshold(sleepyPartVolts);
}

void Voice::reset()
{
    for (circuit::LinkedCircuit& part : circuits)
        part.reset();
    wake();
}

void Voice::setSampleRate(double sampleRate)
{
    for (circuit::LinkedCircuit& part : circuits)
        part.setSampleRate(sampleRate);
}

bool Voice::setControl(const char* name, double value)
{
    bool changed = false;
    for (circuit::LinkedCircuit& part : circuits)
        changed = part.setControl(name, value) || changed;
    return changed;
}

void Voice::moveInputs(int from, int to) noexcept
{
    const auto move = [&](circuit::LinkedCircuit& circuit) {
        for (std::size_t k = 0; k < circuit.inputLinks().size(); ++k)
            if (circuit.inputLinks()[k].node == from)
                circuit.relinkInput(k, to);
    };
    for (circuit::LinkedCircuit& part : circuits)
        move(part);
    if (whole)
        move(*whole);
}

void Voice::resetBooks() noexcept
{
    threshold = circuit::quietOutputVolts;
    quietCount = 0;
    silenced = false;
    outputSnapshot.clear();
    capacitorSnapshot.clear();
}

void Voice::fail(double* table, const circuit::LinkedCircuit& part, const char* reason) noexcept
{
    reportSilencedCircuit(part.circuitTopology().name.c_str(), reason);
    silence(table);
}

} // namespace vo808
