#pragma once

// Small helpers shared by the circuit tests.

#include "engine/circuit/Circuit.h"
#include "engine/circuit/LinkedCircuit.h"
#include "engine/circuit/Netlist.h"
#include "engine/voices/NodeTable.h"
#include "engine/voices/LoadCircuit.h"

#include <optional>
#include <stdexcept>
#include <string>

namespace testkit {

inline vo808::circuit::Circuit loadText(const std::string& text)
{
    vo808::circuit::Circuit circuit;
    circuit.load(vo808::circuit::parseNetlist(text, {}));
    return circuit;
}

// A circuit read from text alone (no models text) and bound to the node table as
// the voice engine binds a shared circuit: every name keeps its slot name, but a
// net between parts, "@x", meets its partner at "board.x".
inline vo808::circuit::LinkedCircuit loadBound(const std::string& text, vo808::NodeTable& nodes)
{
    vo808::circuit::LinkedCircuit circuit;
    circuit.load(vo808::circuit::parseNetlist(text, {}));
    vo808::bindCircuit(circuit, std::nullopt, nodes);
    return circuit;
}

// The message of the runtime error a call throws, or "" when it throws none.
template <typename Call>
std::string runtimeErrorOf(Call&& call)
{
    try
    {
        call();
    }
    catch (const std::runtime_error& error)
    {
        return error.what();
    }
    return "";
}

// Entry (row, column) of a row-major matrix with the given number of columns.
inline double at(const std::vector<double>& matrix, int columns, int row, int column)
{
    return matrix[static_cast<std::size_t>(row) * static_cast<std::size_t>(columns) + static_cast<std::size_t>(column)];
}

// The conductance entry between two named nodes (rows and columns of node variables).
inline double conductanceAt(const vo808::circuit::Circuit& circuit, const std::string& rowNode,
                            const std::string& columnNode)
{
    return at(circuit.nodalMatrices().conductance, circuit.circuitTopology().unknownCount,
              circuit.circuitTopology().netlist.findNode(rowNode) - 1,
              circuit.circuitTopology().netlist.findNode(columnNode) - 1);
}

inline int elementIndex(const vo808::circuit::Circuit& circuit, const std::string& name)
{
    for (std::size_t i = 0; i < circuit.circuitTopology().netlist.elements.size(); ++i)
        if (circuit.circuitTopology().netlist.elements[i].name == name)
            return static_cast<int>(i);
    return -1;
}

} // namespace testkit
