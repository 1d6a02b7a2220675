#pragma once

// The machine host's saved state: one juce::ValueTree "KARVO" without children in
// JUCE's value-tree stream form, with "version", "savedBy", "machine" (the id),
// "state" (the machine's own state as a byte block) and "slots" (the slot
// parameters' values).

#include <juce_data_structures/juce_data_structures.h>

namespace karvo::savedState {

extern const juce::Identifier karvo;
extern const juce::Identifier version;
extern const juce::Identifier savedBy;
extern const juce::Identifier machine;
extern const juce::Identifier state;
// The values of the 128 slot parameters as the host saw them when the state was
// saved (for a switch or a choice, the value the host set, not the step the
// machine holds for it), as a byte block of 128 little-endian 32-bit floats.
// Absent from states that earlier builds saved; those of the builds before this
// rule hold the steps, which load as the steps they are.
extern const juce::Identifier slots;

// States larger than this are refused unread.
constexpr size_t maxBytes = 64u << 20;

// Whether the bytes hold one well-formed "KARVO" tree as this system writes it:
// the type name, a handful of properties with plain values (integers, booleans,
// doubles, strings, byte blocks) whose sizes lie within the bytes given, and no
// children. JUCE's stream reader trusts the counts it reads (sizes, property and
// child counts, nested arrays), so only bytes that pass go to it.
bool isWellFormed(const void* data, size_t size);

// Parses a state: an invalid tree when the bytes are not well formed.
juce::ValueTree read(const void* data, size_t size);

// The format this system writes, saved as "version".
constexpr int currentVersion = 1;

// Why a parsed state is refused whole, or empty when it may be loaded: a state
// of a newer format (a "version" above currentVersion) is refused, since reading
// it as this format would lose what the newer program saved in it. The reason is
// a clause, as a machine's own refusal is (karvo::StateLoader).
juce::String refusal(const juce::ValueTree& tree);

} // namespace karvo::savedState
