#include "engine/voices/Voice.h"

#include "engine/circuit/QuietRun.h"
#include "engine/voices/ProgramName.h"
#include "engine/voices/StepEdge.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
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
    for (circuit::LinkedCircuit& part : parts)
    {
        part.tick(table, part.maskQuietOutputs ? quietLimit / 4 : quietLimit);
        if (part.solverState().stepFault)
        {
            fail(table, part, "a sample could not be solved");
            return;
        }
    }
    for (const int slot : outputSlots)
        if (!std::isfinite(table[slot]))
        {
            fail(table, parts.back(), "its output is no finite number");
            return;
        }

    const auto takeOutputs = [&] {
        for (std::size_t k = 0; k < outputSlots.size(); ++k)
            outputSnapshot[k] = table[outputSlots[k]];
    };
    const auto outputsLoud = [&] {
        bool moved = false;
        for (std::size_t k = 0; k < outputSlots.size() && !moved; ++k)
            moved = circuit::movedBeyond(table[outputSlots[k]], outputSnapshot[k], threshold);
        return moved;
    };
    // The capacity was reserved when the voice was bound: no allocation here. Only
    // the large capacitors are read (sleepTestedCapacitors), without refreshing a
    // part's whole capacitor state: a loud voice starts a quiet run every other sample.
    const auto takeCapacitors = [&] {
        capacitorSnapshot.clear();
        for (const circuit::LinkedCircuit& part : parts)
            for (const std::int32_t j : part.circuitTopology().sleepTestedCapacitors)
                capacitorSnapshot.push_back(part.capacitorVoltageNow(static_cast<std::size_t>(j)));
    };
    const auto capacitorsDrifted = [&] {
        std::size_t index = 0;
        for (const circuit::LinkedCircuit& part : parts)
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
    if (wholeCircuit)
    {
        for (const circuit::LinkedCircuit& part : parts)
            for (std::size_t c = 0; c < part.circuitTopology().netlist.controls.size(); ++c)
                wholeCircuit->setControl(part.circuitTopology().netlist.controls[c].c_str(),
                                         part.circuitSettings().controlValues[c]);
        wholeCircuit->readInputs(table);
        if (wholeCircuit->solveDc())
            wholeCircuit->writeOutputs(table);
    }
    const int passes = parts.size() == 1 ? 1 : 8;
    for (int pass = 0; pass < passes; ++pass)
        for (circuit::LinkedCircuit& part : parts)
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
    for (circuit::LinkedCircuit& part : parts)
        part.wake();
}

void Voice::trigger(int scale, int edgeQuarters) noexcept
{
    if (silenced)
        return;
    wake();
    for (circuit::LinkedCircuit& part : parts)
        raiseStepEdge(part, scale, edgeQuarters);
}

void Voice::silence(double* table) noexcept
{
    silenced = true;
    awake = false;
    for (circuit::LinkedCircuit& part : parts)
    {
        part.silenceOutputs();
        part.writeOutputs(table);
    }
}

void Voice::fail(double* table, const circuit::LinkedCircuit& part, const char* reason) noexcept
{
    reportSilencedCircuit(part.circuitTopology().name.c_str(), reason);
    silence(table);
}

} // namespace vo808
