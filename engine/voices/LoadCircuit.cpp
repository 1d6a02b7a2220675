/*
 * Joins the models and one netlist text, parses and loads them into a circuit, then names it, ties
 * its nodes to slots of the shared node table and hands it the switches.
 */
#include "engine/voices/LoadCircuit.h"

#include "engine/circuit/Netlist.h"
#include "engine/voices/NetlistRegistry.h"
#include "engine/voices/NodeTable.h"

namespace vo808 {

void loadCircuit(circuit::LinkedCircuit& circuit, std::string_view models, std::string_view text,
                 std::optional<std::string_view> prefix, NodeTable& nodes,
                 const std::map<std::string, double>& overrides, const EngineSwitches& switches)
{
    std::string full;
    full.reserve(models.size() + 1 + text.size());
    full.append(models);
    // Keeps a last models line that has no line break from running into the first line of text.
    full.push_back('\n');
    full.append(text);
    {
        const circuit::Netlist netlist = circuit::parseNetlist(full, overrides);
        circuit.load(netlist);
    }

    // Naming and binding wait until load has returned, so a throw from parsing or loading skips
    // them.
    circuit.setName(nextCircuitName(prefix));
    bindCircuit(circuit, prefix, nodes);
    circuit.useSwitches(switches);
}

void bindCircuit(circuit::LinkedCircuit& circuit, std::optional<std::string_view> prefix, NodeTable& nodes)
{
    circuit.bindNodes([&](const std::string& name) { return nodes.slotFor(globalNodeName(name, prefix)); });
}

} // namespace vo808
