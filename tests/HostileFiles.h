#pragma once

// Hostile inputs for the machine host, built by the tests themselves: zip files
// that cost far more to read than they seem to, and settings files that JUCE's
// XML reader would choke on or that make it read other files.

#include <juce_core/juce_core.h>

#include <cstdint>

namespace karvo::test
{

namespace hostile
{

inline void put16(juce::MemoryOutputStream& out, int value)
{
    out.writeShort((short) value);
}

inline void put32(juce::MemoryOutputStream& out, std::uint32_t value)
{
    out.writeInt((int) value);
}

// A zip's local header and directory record of an entry named "rom.bin" (method
// 0 stored, 8 deflated); the sizes are whatever the caller claims.
inline void localHeader(juce::MemoryOutputStream& zip, int method, std::uint32_t stored, std::uint32_t size)
{
    put32(zip, 0x04034b50);
    put16(zip, 20);
    put16(zip, 0);
    put16(zip, method);
    put16(zip, 0);
    put16(zip, 0x21);
    put32(zip, 0);
    put32(zip, stored);
    put32(zip, size);
    put16(zip, 7);
    put16(zip, 0);
    zip.write("rom.bin", 7);
}

inline void directoryRecord(juce::MemoryOutputStream& zip, int method, std::uint32_t stored, std::uint32_t size,
                            std::uint32_t localHeaderOffset)
{
    put32(zip, 0x02014b50);
    put16(zip, 20);
    put16(zip, 20);
    put16(zip, 0);
    put16(zip, method);
    put16(zip, 0);
    put16(zip, 0x21);
    put32(zip, 0);
    put32(zip, stored);
    put32(zip, size);
    put16(zip, 7);
    put16(zip, 0);
    put16(zip, 0);
    put16(zip, 0);
    put16(zip, 0);
    put32(zip, 0);
    put32(zip, localHeaderOffset);
    zip.write("rom.bin", 7);
}

inline void endRecord(juce::MemoryOutputStream& zip, int count, std::uint32_t directoryBytes, std::uint32_t directoryStart)
{
    put32(zip, 0x06054b50);
    put16(zip, 0);
    put16(zip, 0);
    put16(zip, count);
    put16(zip, count);
    put32(zip, directoryBytes);
    put32(zip, directoryStart);
    put16(zip, 0);
}

// A zip whose directory lists `slowEntries` entries that all point at one
// deflate stream of `emptyBlocks` empty stored blocks followed by the 2,048
// bytes of `rom`, each entry claiming those 2,048 bytes: reading any of them
// inflates the whole stream. When `lastRom` is given, a last, honest entry holds
// it stored.
inline juce::MemoryBlock slowInflateZip(const juce::MemoryBlock& rom, int slowEntries, int emptyBlocks,
                                        const juce::MemoryBlock* lastRom = nullptr)
{
    juce::MemoryOutputStream zip;

    // Local header of the shared stream, then the stream: empty non-final stored
    // blocks (five bytes each), then one final stored block with the content.
    const auto streamBytes = (std::uint32_t) (emptyBlocks * 5 + 5 + (int) rom.getSize());
    localHeader(zip, 8, streamBytes, (std::uint32_t) rom.getSize());
    const unsigned char emptyBlock[] = { 0x00, 0x00, 0x00, 0xff, 0xff };
    for (int i = 0; i < emptyBlocks; ++i)
        zip.write(emptyBlock, sizeof(emptyBlock));
    const auto size = (std::uint16_t) rom.getSize();
    const unsigned char finalBlock[] = { 0x01, (unsigned char) size, (unsigned char) (size >> 8),
                                         (unsigned char) ~size, (unsigned char) (~size >> 8) };
    zip.write(finalBlock, sizeof(finalBlock));
    zip.write(rom.getData(), rom.getSize());

    std::uint32_t lastOffset = 0;
    if (lastRom != nullptr)
    {
        lastOffset = (std::uint32_t) zip.getPosition();
        localHeader(zip, 0, (std::uint32_t) lastRom->getSize(), (std::uint32_t) lastRom->getSize());
        zip.write(lastRom->getData(), lastRom->getSize());
    }

    const auto directoryStart = (std::uint32_t) zip.getPosition();
    for (int i = 0; i < slowEntries; ++i)
        directoryRecord(zip, 8, streamBytes, (std::uint32_t) rom.getSize(), 0);
    if (lastRom != nullptr)
        directoryRecord(zip, 0, (std::uint32_t) lastRom->getSize(), (std::uint32_t) lastRom->getSize(), lastOffset);
    const auto directoryBytes = (std::uint32_t) zip.getPosition() - directoryStart;
    endRecord(zip, slowEntries + (lastRom != nullptr ? 1 : 0), directoryBytes, directoryStart);
    return zip.getMemoryBlock();
}

// The slow-inflate zip as it was met: 65,535 entries, each claiming 2,048 bytes,
// on one stream of empty blocks long enough that reading every entry would take
// hours. The content at its end is `rom`; with `lastRom` the last of the 65,535
// entries is an honest one holding it.
inline juce::MemoryBlock slowInflateZip(const juce::MemoryBlock& rom, const juce::MemoryBlock* lastRom = nullptr)
{
    return slowInflateZip(rom, lastRom != nullptr ? 65534 : 65535, 400000, lastRom);
}

// Writes a file of `size` bytes that are zero except `head` at its start and
// `tail` at its end; the zeros are a hole, so the file takes no disk space.
inline bool writeSparseFile(const juce::File& file, std::int64_t size, const juce::MemoryBlock& head,
                            const juce::MemoryBlock& tail)
{
    juce::FileOutputStream out(file);
    if (!out.openedOk() || !out.setPosition(0) || !out.truncate().wasOk())
        return false;
    if (!head.isEmpty())
        out.write(head.getData(), head.getSize());
    out.flush();
    // A file ends where its last byte is written: an empty tail is one zero.
    const juce::MemoryBlock last = tail.isEmpty() ? juce::MemoryBlock(1, true) : tail;
    if (!out.setPosition(size - (std::int64_t) last.getSize()))
        return false;
    out.write(last.getData(), last.getSize());
    out.flush();
    return out.getStatus().wasOk() && file.getSize() == size;
}

// A zip of one stored entry whose data lies at the very start of a file of
// `size` bytes and whose directory lies at its very end, zeros between.
inline bool writeFarApartZip(const juce::File& file, std::int64_t size, const juce::MemoryBlock& content)
{
    const auto bytes = (std::uint32_t) content.getSize();
    juce::MemoryOutputStream head;
    localHeader(head, 0, bytes, bytes);
    head.write(content.getData(), content.getSize());

    juce::MemoryOutputStream tail;
    directoryRecord(tail, 0, bytes, bytes, 0);
    const auto directoryBytes = (std::uint32_t) tail.getDataSize();
    endRecord(tail, 1, directoryBytes, (std::uint32_t) (size - directoryBytes - 22));
    return writeSparseFile(file, size, head.getMemoryBlock(), tail.getMemoryBlock());
}

// A settings document nested `levels` deep inside a value.
inline juce::String deeplyNestedSettings(int levels)
{
    juce::String text = "<?xml version=\"1.0\"?>\n<PROPERTIES><VALUE name=\"romFolder\">";
    text.preallocateBytes((size_t) levels * 8 + 100);
    for (int i = 0; i < levels; ++i)
        text << "<a>";
    for (int i = 0; i < levels; ++i)
        text << "</a>";
    return text + "</VALUE></PROPERTIES>\n";
}

// A settings document whose document type names a file through which an entity
// in a value would be read.
inline juce::String doctypeSettings(const juce::String& systemFile)
{
    return "<?xml version=\"1.0\"?>\n<!DOCTYPE PROPERTIES SYSTEM \"" + systemFile
           + "\">\n<PROPERTIES><VALUE name=\"romFolder\" val=\"&x;\"/></PROPERTIES>\n";
}

// The parameter-entity form: the internal subset pulls the file in itself.
inline juce::String parameterEntitySettings(const juce::String& systemFile)
{
    return "<?xml version=\"1.0\"?>\n<!DOCTYPE PROPERTIES [<!ENTITY % p SYSTEM \"" + systemFile
           + "\"> %p;]>\n<PROPERTIES><VALUE name=\"romFolder\" val=\"&x;\"/></PROPERTIES>\n";
}

} // namespace hostile

} // namespace karvo::test
