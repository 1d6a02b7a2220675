#pragma once

// How the voice engine steps a circuit over an edge of the step pulse (the pulse
// starting or ending, where the trigger and instrument lines jump): the edge's own
// sample settles the jump in sixteenth steps, the samples after it are taken in
// quarter steps, and the first quarters integrate every capacitor by backward
// Euler, which damps the ringing the trapezoidal rule would leave after the jump.
// The counts are per internal sample: a circuit the engine steps `scale` times per
// internal sample (a group-rate voice) takes `scale` times as many of its own.

#include "engine/circuit/EngineSwitches.h"

namespace vo808 {

// Samples stepped in quarters after an edge, per internal sample.
constexpr int edgeQuarterSamples = 8;

// circuit: a Circuit or a LinkedCircuit. edgeQuarters: the backward-Euler quarters
// per internal sample (VO808_EDGEBE).
template <typename SteppedCircuit>
void raiseStepEdge(SteppedCircuit& circuit, int scale, int edgeQuarters = engineSwitches.edgeQuarters) noexcept
{
    circuit.flagInputEdge(edgeQuarterSamples * scale, edgeQuarters * scale);
}

} // namespace vo808
