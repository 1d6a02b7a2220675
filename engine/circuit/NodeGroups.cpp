/*
 * Groups are trees of parent indices in which a root is its own parent; join links two roots that
 * find has looked up.
 */
#include "engine/circuit/NodeGroups.h"

namespace vo808::circuit {

NodeGroups::NodeGroups(std::size_t nodeCount) : parent(nodeCount)
{
    for (std::size_t i = 0; i < nodeCount; ++i)
        parent[i] = static_cast<std::int32_t>(i);
}

std::int32_t NodeGroups::find(std::int32_t node)
{
    std::int32_t root = node;
    while (parent[static_cast<std::size_t>(root)] != root)
        root = parent[static_cast<std::size_t>(root)];
    while (parent[static_cast<std::size_t>(node)] != root)
    {
        // Read before the overwrite, which would lose the way up.
        const std::int32_t next = parent[static_cast<std::size_t>(node)];
        parent[static_cast<std::size_t>(node)] = root;
        node = next;
    }
    return root;
}

void NodeGroups::join(std::int32_t node, std::int32_t into)
{
    const std::int32_t from = find(node);
    const std::int32_t to = find(into);
    // The root of into survives: on fresh groups join(3, 0) makes find(3) return 0. Within one
    // group from equals to, and nothing changes.
    parent[static_cast<std::size_t>(from)] = to;
}

} // namespace vo808::circuit
