#pragma once

// Loads one netlist text into a circuit and wires it into the board's node table.

#include "engine/circuit/LinkedCircuit.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vo808 {

class NodeTable;

// The models text, a line break and text are read with the overrides (each in
// place of the .param of that name) and assembled into circuit, which is named
// prefix (or "board") + ":" + a running number, bound to the node table (bindCircuit)
// and given the engine's switches. Throws what the reader or assembly throws; the
// circuit is then unchanged.
void loadCircuit(circuit::LinkedCircuit& circuit, std::string_view models, std::string_view text,
                 std::optional<std::string_view> prefix, NodeTable& nodes,
                 const std::map<std::string, double>& overrides, const EngineSwitches& switches);

// The links of a loaded circuit, made from scratch: each input and output gets the
// slot of its node-table name (globalNodeName with the prefix); "@" inputs are
// watched while asleep and "@" outputs are board outputs, left out of a sleepy
// part's quiet test; the quiet books get their room. The circuit wakes with
// threshold 1e-5 and fresh counts; its sleep permissions are kept.
void bindCircuit(circuit::LinkedCircuit& circuit, std::optional<std::string_view> prefix, NodeTable& nodes);

} // namespace vo808
