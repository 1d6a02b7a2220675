#include "engine/voices/CircuitSet.h"

namespace vo808 {

int CircuitSet::slotFor(const std::string& name)
{
    const auto [entry, added] = nodeMap.try_emplace(name, static_cast<int>(nodes.size()));
    if (added)
        nodes.push_back(0.0);
    return entry->second;
}

} // namespace vo808
