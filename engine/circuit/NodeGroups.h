#pragma once

// The groups of nodes that linear elements join (union-find with full path
// compression). Loading uses it to find the node groups that nothing ties to ground.
// find is iterative, so that a long chain of nodes cannot exhaust the stack.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vo808::circuit {

class NodeGroups
{
public:
    explicit NodeGroups(std::size_t nodeCount);

    // The group's root; every node on the way ends up pointing at it.
    std::int32_t find(std::int32_t node);

    // parent[find(node)] = find(into).
    void join(std::int32_t node, std::int32_t into);

private:
    std::vector<std::int32_t> parent;
};

} // namespace vo808::circuit
