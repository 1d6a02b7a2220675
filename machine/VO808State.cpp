// The machine's saved state: the parameter tree in JUCE's binary XML form, with
// the pattern memory, the unit's serial number and portion flag and the plugged
// MULTI OUT cables as properties of its root.
//
// A state comes from outside (a host project, a file), so it is checked before
// any of it is used: the bytes before JUCE's XML reader sees them (that reader
// recurses per nesting level, expands DTD entities and decodes "base64:"
// attributes into blocks of any size it is told), and the decoded contents before
// anything is applied. A state that fails any check changes nothing.

#include "machine/VO808Processor.h"

#include "machine/VO808Driver.h"

#include "driver/NumberText.h"
#include "driver/SafeXml.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace {

const juce::Identifier modelId{"model"};
const juce::Identifier machineId{"machine"};
const juce::Identifier serialId{"serial"};
const juce::Identifier portionId{"portion"};
const juce::Identifier cablesId{"cables"};
const juce::Identifier valueId{"value"};

constexpr int defaultSerial = 103852;

// A saved state is about 9 KB; anything far beyond that is not one of ours.
constexpr std::size_t maxStateBytes = 1u << 20;
constexpr int maxDepth = 8;
constexpr int maxElements = 1024;
constexpr int maxAttributes = 64;

// JUCE's binary XML header: the magic "VC2!" and the text length, little-endian.
constexpr std::uint32_t xmlMagic = 0x21324356;

std::uint32_t littleEndian32(const std::uint8_t* bytes)
{
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8
           | static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// The XML that JUCE writes for a value tree and nothing wider: printable ASCII
// (JUCE escapes everything else), an optional "<?xml ... ?>" header, then one
// element of bounded depth whose content is only child elements and white space,
// with names that cannot be JUCE's "base64:" attributes, distinct attributes and
// references as JUCE writes them; no document type, comment, CDATA section or
// processing instruction.
constexpr karvo::XmlLimits stateXmlLimits{.maxBytes = maxStateBytes,
                                          .maxDepth = maxDepth,
                                          .doctypeAllowed = false,
                                          .printableAsciiOnly = true,
                                          .elementsOnly = true,
                                          .maxElements = maxElements,
                                          .maxAttributes = maxAttributes};

// Whether JUCE's getXmlFromBinary would read these bytes as text that passes the
// check of outside XML under the limits above (it reads the smaller of the stated
// length and the bytes present).
bool isPlainBinaryXml(const void* data, int size)
{
    if (data == nullptr || size <= 8 || static_cast<std::size_t>(size) > maxStateBytes)
        return false;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    const auto stated = static_cast<std::int32_t>(littleEndian32(bytes + 4));
    if (littleEndian32(bytes) != xmlMagic || stated <= 0)
        return false;
    const auto length = std::min(static_cast<std::size_t>(size) - 8, static_cast<std::size_t>(stated));
    return karvo::checkXmlText(bytes + 8, length, stateXmlLimits) == karvo::XmlCheck::Passed;
}

// An integer property written by this processor, read without JUCE's integer
// parser (which overflows on "-2147483648"): leading white space, an optional
// '-', digits; the value saturates at the int range; no digits read as 0.
int readInt(const juce::var& value)
{
    if (value.isInt() || value.isBool())
        return static_cast<int>(value);
    const juce::String text = value.toString().trimStart();
    auto p = text.getCharPointer();
    const bool negative = *p == '-';
    if (negative)
        ++p;
    std::int64_t magnitude = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        magnitude = std::min<std::int64_t>(magnitude * 10 + (*p - '0'), std::int64_t{1} << 32);
    const std::int64_t signedValue = negative ? -magnitude : magnitude;
    return static_cast<int>(
        std::clamp<std::int64_t>(signedValue, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// A text from the state as it may be shown in a message: its first characters
// (the state is checked to be printable ASCII), in quotes.
juce::String quotedExcerpt(const juce::String& text)
{
    constexpr int shown = 24;
    return "\"" + (text.length() > shown ? text.substring(0, shown) + "..." : text) + "\"";
}

// Why a parameter value in the tree cannot be used, or empty when each is a
// number in the C notation. JUCE reads any text as a number, one that is none
// ("abc", "", "0x1p3") as 0, and would hand it to the parameter unchecked.
juce::String parameterValueFault(const juce::ValueTree& tree)
{
    for (const auto& child : tree)
    {
        if (!child.hasProperty(valueId))
            continue;
        const juce::String text = child.getProperty(valueId).toString();
        if (!karvo::readNumber(text).has_value())
            return "the value of " + quotedExcerpt(child.getProperty("id").toString()) + ", " + quotedExcerpt(text)
                   + ", is no number";
    }
    return {};
}

// Takes out of the tree every parameter value that is a number but not a finite
// one ("nan", "inf", "1e999": an earlier build saved a host's NaN as it came), so
// that the parameter loads at its default, as one missing from a state does.
// Returns the clause that says so, naming the machine's parameters concerned (at
// most four by name), or empty when there are none.
juce::String takeOutNonFiniteValues(juce::ValueTree& tree, const juce::AudioProcessorValueTreeState& parameters,
                                    const juce::String& machineName)
{
    constexpr int named = 4;
    juce::StringArray shown;
    int count = 0;
    for (auto child : tree)
    {
        if (!child.hasProperty(valueId))
            continue;
        const juce::String text = child.getProperty(valueId).toString();
        const auto number = karvo::readNumber(text);
        if (!number.has_value() || std::isfinite(*number))
            continue;
        child.removeProperty(valueId, nullptr);
        const auto* parameter = parameters.getParameter(child.getProperty("id").toString());
        if (parameter == nullptr)
            continue; // no parameter of this machine: the value had no effect
        if (++count <= named)
            shown.add(parameter->getName(64) + " (" + quotedExcerpt(text) + ")");
    }
    if (count == 0)
        return {};
    const juce::String list =
        shown.joinIntoString(", ") + (count > named ? ", and " + juce::String(count - named) + " more" : "");
    return list + " in the " + machineName + "'s part of the state "
           + (count == 1 ? "is no finite number, so it loads at its default"
                         : "are no finite numbers, so they load at their defaults");
}

} // namespace

void VO808Processor::getStateInformation(juce::MemoryBlock& destination)
{
    juce::ValueTree state = parameters.copyState();

    // The cells are copied under the callback lock, so that no block is half way
    // through a tick, and the serial number and portion with them, which another
    // thread may be changing; the blob is formed from the copy afterwards.
    auto scratch = std::make_unique<vo808::Machine>();
    int savedSerial = 0;
    bool savedPortion = true;
    {
        const juce::ScopedLock hold(getCallbackLock());
        std::memcpy(scratch->ram, machine.ram, sizeof(machine.ram));
        savedSerial = serial;
        savedPortion = portion;
    }
    const std::vector<std::uint8_t> blob = scratch->saveState();

    juce::StringArray plugged;
    const auto& busNames = karvo::drivers::vo808().outputs;
    for (int voice = 0; voice < voiceCount; ++voice)
        if (cables[voice].load() && static_cast<std::size_t>(voice) < busNames.size())
            plugged.add(busNames[static_cast<std::size_t>(voice)]);

    state.setProperty(modelId, 1, nullptr);
    state.setProperty(machineId, juce::Base64::toBase64(blob.data(), blob.size()), nullptr);
    state.setProperty(serialId, savedSerial, nullptr);
    state.setProperty(portionId, savedPortion ? "changed" : "drawn", nullptr);
    state.setProperty(cablesId, plugged.joinIntoString(","), nullptr);

    if (!state.isValid())
        return;
    if (const auto xml = state.createXml())
        copyXmlToBinary(*xml, destination);
}

void VO808Processor::setStateInformation(const void* data, int size)
{
    loadState(data, size);
}

juce::String VO808Processor::loadNote() const
{
    return lastLoadNote;
}

juce::String VO808Processor::loadState(const void* data, int size)
{
    const juce::String name = karvo::drivers::vo808().name;
    const juce::String damaged = "the " + name + "'s part of the state is damaged";

    // Everything is read and checked first; only a state that passes every check
    // is applied, so a bad one changes nothing.
    if (!isPlainBinaryXml(data, size))
        return damaged;
    const auto xml = getXmlFromBinary(data, size);
    if (xml == nullptr || xml->getTagName() != parameters.state.getType().toString())
        return damaged;
    juce::ValueTree tree = juce::ValueTree::fromXml(*xml);
    if (!tree.isValid())
        return damaged;
    if (const juce::String fault = parameterValueFault(tree); fault.isNotEmpty())
        return damaged + ": " + fault;

    // Only model 1 exists. A state of another model may lay out its values
    // otherwise, so reading it as model 1 would load something else than was
    // saved. A state without a model (written by hand) is read as model 1.
    if (tree.hasProperty(modelId))
    {
        const juce::String model = tree.getProperty(modelId).toString().trim();
        if (model != "1")
        {
            const juce::String shown = model.retainCharacters("0123456789.-").substring(0, 20);
            return "the " + name + "'s part of the state is of model " + (shown.isNotEmpty() ? shown : "\"?\"")
                   + ", which this " + name + " doesn't have (it reads model 1 only)";
        }
    }

    const juce::String machineText = tree.getProperty(machineId).toString();
    std::unique_ptr<vo808::Machine> scratch;
    if (machineText.isNotEmpty())
    {
        juce::MemoryOutputStream decoded;
        if (!juce::Base64::convertFromBase64(decoded, machineText))
            return "the " + name + "'s pattern memory in the state is damaged";
        const auto* begin = static_cast<const std::uint8_t*>(decoded.getData());
        scratch = std::make_unique<vo808::Machine>();
        if (!scratch->restoreState(std::vector<std::uint8_t>(begin, begin + decoded.getDataSize())))
            return "the " + name + "'s pattern memory in the state is damaged";
    }

    const juce::String note = takeOutNonFiniteValues(tree, parameters, name);
    const juce::StringArray tokens = juce::StringArray::fromTokens(tree.getProperty(cablesId).toString(), ",", "");
    const int loadedSerial =
        std::max(1, tree.hasProperty(serialId) ? readInt(tree.getProperty(serialId)) : defaultSerial);
    const bool loadedPortion = tree.getProperty(portionId, "changed").toString() != "drawn";
    for (const juce::Identifier& id : {machineId, modelId, cablesId, serialId, portionId})
        tree.removeProperty(id, nullptr);

    const auto& busNames = karvo::drivers::vo808().outputs;
    for (int voice = 0; voice < voiceCount; ++voice)
        cables[voice].store(static_cast<std::size_t>(voice) < busNames.size()
                            && tokens.contains(busNames[static_cast<std::size_t>(voice)]));

    changeUnit(loadedSerial, loadedPortion, false);
    parameters.replaceState(tree);

    if (scratch != nullptr)
    {
        // Only the cell copy and the reset happen under the callback lock, so a
        // block sees either the old pattern memory or the new one, never a mix.
        const juce::ScopedLock hold(getCallbackLock());
        std::memcpy(machine.ram, scratch->ram, sizeof(machine.ram));
        machine.reset();
    }
    lastLoadNote = note;
    return {};
}
