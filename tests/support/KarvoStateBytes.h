#pragma once

// A saved state of the machine host as a plug-in host's project or a state file
// holds it, written from the format alone (no code of the product's): the tree
// "KARVO" with "version" 1, "savedBy", "machine" and the machine's own "state",
// in JUCE's value-tree stream form.

#include <juce_data_structures/juce_data_structures.h>

namespace testkit {

inline juce::MemoryBlock karvoStateBytes(const juce::String& machine, const juce::MemoryBlock& machinePart,
                                         const juce::String& savedBy = "0.1.1")
{
    juce::ValueTree tree("KARVO");
    tree.setProperty("version", 1, nullptr);
    tree.setProperty("savedBy", savedBy, nullptr);
    tree.setProperty("machine", machine, nullptr);
    tree.setProperty("state", machinePart, nullptr);
    juce::MemoryOutputStream out;
    tree.writeToStream(out);
    return out.getMemoryBlock();
}

} // namespace testkit
