#pragma once

// A saved state of the machine host as a plug-in host's project or a state file
// holds it, written from the format alone (no code of the product's): the tree
// "KARVO" with "version" 1, "savedBy", "machine" and the machine's own "state",
// in JUCE's value-tree stream form.

#include <juce_data_structures/juce_data_structures.h>

#include <vector>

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

namespace testkit {

// A saved state the machine host refuses, with the words of the reason it gives.
struct RefusedState
{
    const char* what;
    juce::MemoryBlock bytes;
    const char* reason; // a part of the refusal's clause
};

// The TR-808's part of a state as JUCE's binary XML form carries it, with one
// knob and the model given.
inline juce::MemoryBlock tr808Part(const juce::String& model, const juce::String& knobValue)
{
    juce::XmlElement root("VO808");
    root.setAttribute("model", model);
    auto* knob = root.createNewChildElement("PARAM");
    knob->setAttribute("id", "bd_decay");
    knob->setAttribute("value", knobValue);
    // JUCE's binary XML form: a magic number, the text's size, the text and a zero.
    const auto text = root.toString(juce::XmlElement::TextFormat().singleLine().withoutHeader());
    juce::MemoryOutputStream out;
    out.writeInt(0x21324356);
    out.writeInt(static_cast<int>(text.getNumBytesAsUTF8()));
    out.write(text.toRawUTF8(), text.getNumBytesAsUTF8() + 1);
    return out.getMemoryBlock();
}

// The three kinds of refused state: a newer format of the host's state, a TR-808
// part of a newer model, and a knob whose value is no number.
inline std::vector<RefusedState> refusedStates()
{
    juce::ValueTree newer("KARVO");
    newer.setProperty("version", 2, nullptr);
    newer.setProperty("savedBy", "0.2.0", nullptr);
    newer.setProperty("machine", "vo808", nullptr);
    newer.setProperty("state", tr808Part("1", "0.7"), nullptr);
    newer.setProperty("layers", "what only a newer kestrum reads", nullptr);
    juce::MemoryOutputStream newerBytes;
    newer.writeToStream(newerBytes);

    return {{"a newer format", newerBytes.getMemoryBlock(), "format version 2, written by kestrum 0.2.0"},
            {"a newer model", karvoStateBytes("vo808", tr808Part("2", "0.7"), "0.2.0"),
             "the Roland TR-808's part of the state is of model 2"},
            {"a knob of \"0.7x\"", karvoStateBytes("vo808", tr808Part("1", "0.7x")),
             "the value of \"bd_decay\", \"0.7x\", is no number"}};
}

} // namespace testkit
