#include "host/SavedState.h"

#include "driver/NumberText.h"

#include <cstring>

namespace karvo::savedState {

const juce::Identifier karvo{"KARVO"};
const juce::Identifier version{"version"};
const juce::Identifier savedBy{"savedBy"};
const juce::Identifier machine{"machine"};
const juce::Identifier state{"state"};
const juce::Identifier slots{"slots"};

namespace {

// The value markers of JUCE's var stream form.
enum Marker : unsigned char
{
    MarkerInt = 1,
    MarkerBoolTrue = 2,
    MarkerBoolFalse = 3,
    MarkerDouble = 4,
    MarkerString = 5,
    MarkerInt64 = 6,
    MarkerBinary = 8,
};

constexpr int maxProperties = 16;

bool isUtf8(const unsigned char* text, size_t length)
{
    return juce::CharPointer_UTF8::isValidString(reinterpret_cast<const char*>(text), static_cast<int>(length));
}

class Cursor
{
public:
    Cursor(const unsigned char* dataToRead, size_t sizeBytes) : data(dataToRead), size(sizeBytes) {}

    size_t remaining() const { return size - pos; }

    // A zero-terminated string of valid UTF-8 that ends inside the data; returns
    // its length. JUCE's strings walk UTF-8 by its lead bytes, so a sequence cut
    // short by the terminator would take them past the end of the text.
    bool string(size_t& length)
    {
        const void* zero = std::memchr(data + pos, 0, remaining());
        if (zero == nullptr)
            return false;
        length = static_cast<size_t>(static_cast<const unsigned char*>(zero) - (data + pos));
        if (!isUtf8(data + pos, length))
            return false;
        pos += length + 1;
        return true;
    }

    bool stringEquals(const char* expected)
    {
        const size_t start = pos;
        size_t length = 0;
        return string(length) && length == std::strlen(expected) && std::memcmp(data + start, expected, length) == 0;
    }

    // JUCE's compressed int: a size byte (count of little-endian bytes, at most
    // 4, high bit for negative) and the bytes. Only non-negative values pass.
    bool compressedInt(int& value)
    {
        if (remaining() < 1)
            return false;
        const unsigned char sizeByte = data[pos++];
        const int count = sizeByte & 0x7f;
        if (count > 4 || remaining() < static_cast<size_t>(count))
            return false;
        std::uint32_t v = 0;
        for (int i = 0; i < count; ++i)
            v |= static_cast<std::uint32_t>(data[pos + static_cast<size_t>(i)]) << (8 * i);
        pos += static_cast<size_t>(count);
        if ((sizeByte & 0x80) != 0 || v > static_cast<std::uint32_t>(std::numeric_limits<int>::max()))
            return false;
        value = static_cast<int>(v);
        return true;
    }

    bool byte(unsigned char& value)
    {
        if (remaining() < 1)
            return false;
        value = data[pos++];
        return true;
    }

    bool skip(size_t count)
    {
        if (remaining() < count)
            return false;
        pos += count;
        return true;
    }

    const unsigned char* here() const { return data + pos; }

private:
    const unsigned char* data;
    size_t size;
    size_t pos = 0;
};

// One property value: its byte count covers the marker and the payload, and the
// payload's size must be what the marker says.
bool value(Cursor& in)
{
    int numBytes = 0;
    unsigned char marker = 0;
    if (!in.compressedInt(numBytes) || numBytes < 1 || static_cast<size_t>(numBytes) > in.remaining()
        || !in.byte(marker))
        return false;
    const size_t payload = static_cast<size_t>(numBytes) - 1;
    switch (marker)
    {
        case MarkerInt: return payload == 4 && in.skip(payload);
        case MarkerInt64:
        case MarkerDouble: return payload == 8 && in.skip(payload);
        case MarkerBoolTrue:
        case MarkerBoolFalse: return payload == 0;
        case MarkerString:
            // The text of valid UTF-8 and its terminating zero, and no zero before the end.
            return payload >= 1 && in.here()[payload - 1] == 0 && std::memchr(in.here(), 0, payload - 1) == nullptr
                   && isUtf8(in.here(), payload - 1) && in.skip(payload);
        case MarkerBinary: return in.skip(payload);
        default: return false; // arrays, objects and anything unknown: never in this state
    }
}

} // namespace

bool isWellFormed(const void* data, size_t size)
{
    if (data == nullptr || size == 0 || size > maxBytes)
        return false;
    Cursor in(static_cast<const unsigned char*>(data), size);

    if (!in.stringEquals("KARVO"))
        return false;

    int numProperties = 0;
    if (!in.compressedInt(numProperties) || numProperties > maxProperties)
        return false;
    for (int i = 0; i < numProperties; ++i)
    {
        size_t nameLength = 0;
        if (!in.string(nameLength) || nameLength == 0 || !value(in))
            return false;
    }

    int numChildren = 0;
    return in.compressedInt(numChildren) && numChildren == 0;
}

juce::ValueTree read(const void* data, size_t size)
{
    if (!isWellFormed(data, size))
        return {};
    return juce::ValueTree::readFromData(data, size);
}

juce::String refusal(const juce::ValueTree& tree)
{
    const auto& stated = tree.getProperty(version);
    if (stated.isVoid() || static_cast<double>(stated) <= currentVersion)
        return {};
    auto writer = tree.getProperty(savedBy).toString().retainCharacters("0123456789.").substring(0, 20);
    return "the saved state is of format version " + generalPointText(static_cast<double>(stated)).substring(0, 20)
           + (writer.isNotEmpty() ? ", written by kestrum " + writer : juce::String())
           + "; this kestrum (" JucePlugin_VersionString ") reads format version " + juce::String(currentVersion)
           + " only";
}

} // namespace karvo::savedState
