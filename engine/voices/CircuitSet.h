#pragma once

// The board: every circuit of one unit and the shared node-voltage table through
// which they talk. So far it holds the node table; the circuits join it with the
// voice engine's build.

#include <map>
#include <string>
#include <vector>

namespace vo808 {

class CircuitSet
{
public:
    std::map<std::string, int> nodeMap; // node name to slot
    std::vector<double> nodes;          // the shared node-voltage table, volts, one value per slot

    // The slot of a node name; a name seen for the first time gets the next slot,
    // whose value starts at 0 V. Registering a name twice yields one slot.
    int slotFor(const std::string& name);
};

} // namespace vo808
