#pragma once

// One voice of the board: the part circuits of its netlist, run one after another
// every sample, and the books that let the whole voice stop being stepped once its
// jacks and large capacitors have come to rest.

#include "engine/circuit/LinkedCircuit.h"

#include <optional>
#include <vector>

namespace vo808 {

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

    // Outputs 0 V from now on; writes 0 to every output slot of every part.
    void silence(double* table) noexcept;

    std::vector<circuit::LinkedCircuit> parts; // in .part order; one when not split
    // A split voice's whole netlist as one circuit, with an output on every node its
    // parts hand each other; never stepped, only solved at DC by settleDc.
    std::optional<circuit::LinkedCircuit> wholeCircuit;
    std::vector<int> outputSlots;                 // the voice's jacks
    double threshold = circuit::quietOutputVolts; // volts a jack may move and still be quiet
    std::int32_t quietCount = 0;                  // samples of the present quiet run (QuietRun.h)
    std::vector<double> outputSnapshot;           // jack values when the quiet run began
    std::vector<double> capacitorSnapshot;        // capacitor voltages when the quiet run began
    bool awake = true;
    bool timed = false; // tick adds its time to seconds (set by the build when profiling)
    double seconds = 0; // time spent in tick while timed
    bool silenced = false;

private:
    void fail(double* table, const circuit::LinkedCircuit& part, const char* reason) noexcept;
};

// One line on standard error about a circuit silenced while rendering. Written with
// a single write call from a stack buffer: it may run on the audio thread or a
// worker, where nothing may allocate or take a lock.
void reportSilencedCircuit(const char* name, const char* reason) noexcept;

} // namespace vo808
