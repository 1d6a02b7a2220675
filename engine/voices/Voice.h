#pragma once

// One voice of the board: the part circuits of its netlist, run one after another
// every sample, and the books that let the whole voice stop being stepped once its
// jacks and large capacitors have come to rest.

#include "engine/circuit/LinkedCircuit.h"
#include "engine/circuit/NetlistPartition.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vo808 {

class NodeTable;

class Voice
{
public:
    // One time step of an awake voice in the node table (nothing while it sleeps):
    // every part in order, a sleepy part with a quarter of quietLimit as its own
    // limit; then the quiet test of the whole voice. A part that fails (a sample its
    // solver could not build, or a jack that is no finite number) silences the
    // voice: its outputs become 0 V, it is reported once on standard error and it is
    // not stepped again until the next build. Timed into seconds when timed is set.
    // Never throws, allocates nothing once the snapshots have their sizes.
    void tick(double* table, int quietLimit) noexcept;

    // The DC operating point of the voice's parts: one pass for a single part,
    // eight passes over several, each part solved from the values the others left
    // in the table. A split voice first puts its whole netlist's operating point on
    // every node its parts share (wholeCircuit, with the parts' control values), so
    // that the passes start where the whole circuit rests. Throws what the
    // circuit's stamping throws.
    void settleDc(double* table);

    // Wakes the voice and every part with their quiet counts at 0.
    void wake() noexcept;

    // A trigger edge: wakes the voice and makes every part step over it as the
    // engine steps an edge of the step pulse (raiseStepEdge), scale times per
    // internal sample, with edgeQuarters backward-Euler quarters per internal sample.
    void trigger(int scale, int edgeQuarters) noexcept;

    // Loads the voice's netlist text under code (the prefix of its node names and
    // circuit names) after the models text with the overrides into the node table
    // (loadCircuit): one circuit for the whole text when split is empty; otherwise
    // one per part of split, each sleepy as its part says, and the whole text once
    // more with an output on every node the parts hand each other (wholeCircuit).
    // With poleTrapezoidal the parts' op-amp poles take the trapezoidal rule.
    // Throws what loading throws.
    void load(const std::vector<circuit::NetlistPart>& split, std::string_view models, std::string_view text,
              const std::string& code, NodeTable& nodes, const std::map<std::string, double>& overrides,
              const EngineSwitches& switches, bool poleTrapezoidal);

    // The parts in order, to read.
    const std::vector<circuit::LinkedCircuit>& parts() const noexcept { return circuits; }
    // Part p to change, for the probe rebuild alone (LinkedCircuit::rebuildWithProbes,
    // from CircuitSet::rebuildWithProbes): the one change made to a part from
    // outside the voice. The voice loads, binds, resets, rates and sets its parts
    // itself; the board's other walks over every circuit (resetCircuits,
    // applyRates) go through reset and setSampleRate.
    circuit::LinkedCircuit& partToRebuild(std::size_t p) noexcept { return circuits[p]; }

    // The voice's jacks, its quiet threshold and whether each part may sleep by
    // itself, as the build sets them: only a sleepy part does (unless
    // partSleepForbidden), and leaves out of its quiet test every board net that
    // no later part reads; a sleepy part's threshold is at least 0.3 mV. The
    // voice wakes with its snapshots sized so that rendering never allocates
    // them. With timeTicks, tick adds up the time it takes.
    void bind(std::vector<int> jackSlots, bool partSleepForbidden, bool timeTicks);
    // Volts a jack may move and still be quiet; a sleepy part's own volts.
    void setQuietThresholds(double jackVolts, double sleepyPartVolts) noexcept;

    // Every part's power-up state (LinkedCircuit::reset); the voice wakes.
    void reset();
    // Every part at sampleRate Hz.
    void setSampleRate(double sampleRate);
    // The control of that name on every part; true when any part changed.
    bool setControl(const char* name, double value);
    // Every input of the parts and the whole circuit that reads slot from reads
    // slot to instead.
    void moveInputs(int from, int to) noexcept;

    // The books of a new build: the threshold at quietOutputVolts, no quiet run, no
    // snapshots, not silenced.
    void resetBooks() noexcept;
    // The voice's quiet run starts again; the voice is awake unless silenced. Its
    // parts are left as they are.
    void restartQuietRun() noexcept
    {
        awake = !silenced;
        quietCount = 0;
    }

    // Part p woken, and stepped one sample in the table as tick steps it (a
    // sleepy part with a quarter of quietLimit); false when its sample could not
    // be solved.
    void wakePart(std::size_t p) noexcept { circuits[p].wake(); }
    bool stepPart(std::size_t p, double* table, int quietLimit) noexcept
    {
        circuit::LinkedCircuit& each = circuits[p];
        each.tick(table, each.sleepy() ? quietLimit / 4 : quietLimit);
        return !each.solverState().stepFault;
    }

    bool isAwake() const noexcept { return awake; }
    bool isSilenced() const noexcept { return silenced; }

private:
    friend class VoiceSleepBooks;

    // Outputs 0 V from now on; writes 0 to every output slot of every part.
    void silence(double* table) noexcept;
    // The parts of a fresh load: count new circuits in .part order (one when the
    // netlist is not split), and no whole circuit.
    void makeParts(std::size_t count);

    // Read by tests through VoiceSleepBooks: a split voice's whole netlist as one
    // circuit, with an output on every node its parts hand each other (none when the
    // voice is not split), never stepped, only solved at DC by settleDc; the jacks'
    // quiet threshold; the jacks; the samples of the present quiet run.
    const circuit::LinkedCircuit* wholeCircuit() const noexcept { return whole ? &*whole : nullptr; }
    double quietThreshold() const noexcept { return threshold; }
    const std::vector<int>& outputSlots() const noexcept { return jacks; }
    std::int32_t quietRunLength() const noexcept { return quietCount; }

    std::vector<circuit::LinkedCircuit> circuits; // in .part order; one when not split
    std::optional<circuit::LinkedCircuit> whole;
    std::vector<int> jacks;
    double threshold = circuit::quietOutputVolts; // volts a jack may move and still be quiet
    std::int32_t quietCount = 0;                  // samples of the present quiet run (QuietRun.h)
    std::vector<double> outputSnapshot;           // jack values when the quiet run began
    std::vector<double> capacitorSnapshot;        // capacitor voltages when the quiet run began
    bool awake = true;
    bool timed = false; // tick adds its time to seconds (set by the build when profiling)
    double seconds = 0; // time spent in tick while timed
    bool silenced = false;

    void fail(double* table, const circuit::LinkedCircuit& part, const char* reason) noexcept;
};

// One line on standard error about a circuit silenced while rendering. Written with
// a single write call from a stack buffer: it may run on the audio thread or a
// worker, where nothing may allocate or take a lock.
void reportSilencedCircuit(const char* name, const char* reason) noexcept;

} // namespace vo808
