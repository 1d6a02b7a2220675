#include "driver/ZipReader.h"

#include <cstring>

namespace karvo {

namespace {

constexpr std::uint32_t endRecordSignature = 0x06054b50;
constexpr std::uint32_t directorySignature = 0x02014b50;
constexpr std::uint32_t localHeaderSignature = 0x04034b50;
constexpr int endRecordBytes = 22;
constexpr int directoryRecordBytes = 46;
constexpr int localHeaderBytes = 30;
constexpr int chunkBytes = 65536;

std::uint16_t le16(const unsigned char* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t le32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8)
           | (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

bool readAt(juce::InputStream& in, std::int64_t position, void* dest, int bytes)
{
    return in.setPosition(position) && in.read(dest, bytes) == bytes;
}

// Names flagged as UTF-8 are read so, when they are; others byte by byte (their
// code page is not known, and the name only names the source). JUCE reads UTF-8
// by its lead bytes, so a sequence cut short at the name's end would take in the
// bytes after it.
juce::String entryName(const unsigned char* bytes, int length, bool utf8)
{
    const auto* text = reinterpret_cast<const char*>(bytes);
    if (utf8 && juce::CharPointer_UTF8::isValidString(text, length))
        return juce::String::fromUTF8(text, length);
    juce::String name;
    name.preallocateBytes(static_cast<size_t>(length) * 2);
    for (int i = 0; i < length; ++i)
        name += static_cast<juce::juce_wchar>(bytes[i]);
    return name;
}

} // namespace

ZipReader::ZipReader(const juce::File& zipFile) : in(std::make_unique<RegularFileInput>(zipFile))
{
    if (!in->openedOk())
        return;
    fileSize = in->getTotalLength();
    if (fileSize < endRecordBytes)
        return;

    // The end record: its 22 bytes and a comment of up to 65,535 bytes end the file.
    const auto tailBytes = static_cast<int>(juce::jmin<std::int64_t>(fileSize, endRecordBytes + 65535));
    const auto tailStart = fileSize - tailBytes;
    juce::HeapBlock<unsigned char> tail(static_cast<size_t>(tailBytes));
    if (!readAt(*in, tailStart, tail.get(), tailBytes))
        return;
    int end = -1;
    for (int i = tailBytes - endRecordBytes; i >= 0 && end < 0; --i)
        if (le32(tail + i) == endRecordSignature && i + endRecordBytes + le16(tail + i + 20) <= tailBytes)
            end = i;
    if (end < 0)
        return;

    const auto* record = tail + end;
    const auto endPosition = tailStart + end;
    const auto count = le16(record + 10);
    const auto directoryBytes = static_cast<std::int64_t>(le32(record + 12));
    const auto directoryStart = static_cast<std::int64_t>(le32(record + 16));
    if (le16(record + 4) != 0 || le16(record + 6) != 0 || directoryBytes > maxDirectoryBytes
        || directoryStart + directoryBytes > endPosition)
        return; // a split archive, an oversized directory or one outside the file

    juce::HeapBlock<unsigned char> directory(static_cast<size_t>(directoryBytes) + 1);
    if (!readAt(*in, directoryStart, directory.get(), static_cast<int>(directoryBytes)))
        return;

    std::int64_t pos = 0;
    for (int i = 0; i < count; ++i)
    {
        if (pos + directoryRecordBytes > directoryBytes || le32(directory + pos) != directorySignature)
            break;
        const auto* d = directory + pos;
        const int nameLength = le16(d + 28);
        const auto recordBytes =
            static_cast<std::int64_t>(directoryRecordBytes) + nameLength + le16(d + 30) + le16(d + 32);
        if (pos + recordBytes > directoryBytes)
            break;
        pos += recordBytes;
        // A name holding a NUL names no file, in any encoding: the entry is left
        // out, not listed under the name cut at the NUL or closed over it.
        if (std::memchr(d + directoryRecordBytes, 0, static_cast<size_t>(nameLength)) != nullptr)
            continue;
        Entry entry;
        entry.flags = le16(d + 8);
        entry.method = le16(d + 10);
        entry.compressedSize = le32(d + 20);
        entry.size = le32(d + 24);
        entry.localHeaderOffset = le32(d + 42);
        entry.name = entryName(d + directoryRecordBytes, nameLength, (entry.flags & 0x800) != 0);
        list.push_back(std::move(entry));
    }
}

bool ZipReader::read(const Entry& entry, juce::MemoryBlock& out, ZipReadBudget& budget)
{
    const bool encrypted = (entry.flags & 1) != 0;
    const bool plausible = entry.method == 0   ? entry.compressedSize == entry.size
                           : entry.method == 8 ? entry.compressedSize <= maxDeflatedSize(entry.size)
                                               : false;
    if (encrypted || !plausible || entry.size > static_cast<std::uint64_t>(std::numeric_limits<int>::max()) - 1
        || entry.compressedSize > static_cast<std::uint64_t>(fileSize) || budget.spent())
        return false;

    unsigned char header[localHeaderBytes];
    if (!readAt(*in, static_cast<std::int64_t>(entry.localHeaderOffset), header, localHeaderBytes)
        || le32(header) != localHeaderSignature)
        return false;
    const auto dataStart =
        static_cast<std::int64_t>(entry.localHeaderOffset) + localHeaderBytes + le16(header + 26) + le16(header + 28);
    if (dataStart + static_cast<std::int64_t>(entry.compressedSize) > fileSize)
        return false;

    // The stored data, read in chunks with the budget checked between them.
    juce::MemoryBlock stored(entry.compressedSize, false);
    if (!in->setPosition(dataStart))
        return false;
    for (std::uint64_t got = 0; got < entry.compressedSize;)
    {
        if (budget.spent())
            return false;
        const int n = static_cast<int>(juce::jmin<std::uint64_t>(entry.compressedSize - got, chunkBytes));
        if (in->read(static_cast<char*>(stored.getData()) + got, n) != n)
            return false;
        got += static_cast<std::uint64_t>(n);
    }
    if (entry.method == 0)
    {
        out = std::move(stored);
        return true;
    }

    // Inflated up to one byte past the stated size, so that content longer than
    // the directory says is caught.
    juce::MemoryInputStream source(stored, false);
    juce::GZIPDecompressorInputStream inflater(&source, false, juce::GZIPDecompressorInputStream::deflateFormat);
    out.setSize(static_cast<size_t>(entry.size) + 1, false);
    auto* data = static_cast<char*>(out.getData());
    std::uint64_t got = 0;
    while (got < entry.size + 1)
    {
        if (budget.spent())
            return false;
        const int n =
            inflater.read(data + got, static_cast<int>(juce::jmin<std::uint64_t>(entry.size + 1 - got, chunkBytes)));
        if (n <= 0)
            break;
        got += static_cast<std::uint64_t>(n);
        budget.inflatedBytesLeft -= n;
    }
    if (got != entry.size)
        return false;
    out.setSize(static_cast<size_t>(entry.size), false);
    return true;
}

} // namespace karvo
