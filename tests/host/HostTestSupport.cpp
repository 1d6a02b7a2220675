/*
 * Builds the on-disk and in-memory inputs the host tests feed in: files in a throwaway folder, a
 * ROM with its matching record, a saved-state block and whole zip archives. The ROM bytes come
 * first, since the record takes its size and hash from them and the same bytes can then be written
 * to a folder or packed as a zip entry. The zip writer relies on the checksum function here for
 * its headers. Apart from the checksum table, nothing is shared between calls.
 */
#include "HostTestSupport.h"

#include "JuceTestEnvironment.h"
#include "host/SavedState.h"
#include "host/Sha1.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace karvo::test
{

std::uint32_t crc32Of(const void* data, size_t size)
{
    static const auto table = [] {
        std::array<std::uint32_t, 256> t {};
        for (std::uint32_t i = 0; i < 256; ++i)
        {
            std::uint32_t c = i;
            // The mask is all ones when the low bit is set and zero otherwise, so the polynomial
            // is applied without a branch.
            for (int k = 0; k < 8; ++k)
                c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
            t[i] = c;
        }
        return t;
    }();
    // Starting from all ones and inverting at the end is the zip convention; empty input therefore
    // gives 0, and "123456789" gives 0xcbf43926.
    std::uint32_t crc = 0xffffffffu;
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i)
        crc = table[(crc ^ p[i]) & 0xffu] ^ (crc >> 8);
    return ~crc;
}

TemporaryFolder::TemporaryFolder() : dir(freshTemporaryFolder("kestrum-test"))
{
}

TemporaryFolder::~TemporaryFolder()
{
    dir.deleteRecursively(false);
}

juce::File TemporaryFolder::write(const juce::String& relativePath, const juce::MemoryBlock& bytes) const
{
    auto f = dir.getChildFile(relativePath);
    // Creates missing parents too, so a path such as "artwork/x/y.svg" works in a fresh folder.
    f.getParentDirectory().createDirectory();
    if (bytes.isEmpty())
    {
        // replaceWithData deletes the file when given no bytes.
        f.deleteFile();
        f.create();
    }
    else
    {
        f.replaceWithData(bytes.getData(), bytes.getSize());
    }
    return f;
}

juce::MemoryBlock savedStateOf(const juce::String& id, const juce::MemoryBlock& machineState,
                               const juce::Identifier& type)
{
    juce::ValueTree tree(type);
    tree.setProperty(savedState::version, 1, nullptr);
    tree.setProperty(savedState::savedBy, "0.1.1", nullptr);
    tree.setProperty(savedState::machine, id, nullptr);
    tree.setProperty(savedState::state, machineState, nullptr);
    juce::MemoryBlock block;
    juce::MemoryOutputStream out(block, false);
    tree.writeToStream(out);
    // The stream may grow the block beyond what it wrote; flushing trims it to the exact size
    // before it is returned.
    out.flush();
    return block;
}

juce::MemoryBlock testRomBytes(int seed)
{
    juce::MemoryBlock bytes(2048, true);
    auto* p = static_cast<unsigned char*>(bytes.getData());
    // Runs of 64 equal bytes compress well, and the seed shifts their values: seed 1 gives 37 to
    // 68, seed 2 gives 74 to 105, so their hashes differ.
    for (int i = 0; i < 2048; ++i)
        p[i] = (unsigned char) ((i / 64 + seed * 37) & 0xff);
    return bytes;
}

RomInfo testRomInfo(const juce::MemoryBlock& bytes, bool optional, const juce::String& file)
{
    RomInfo rom;
    rom.file = file;
    rom.size = bytes.getSize();
    rom.sha1 = sha1Hex(bytes);
    // A fixed text, unlike the size and SHA-1, which follow the bytes.
    rom.crc32 = "00000000";
    rom.optional = optional;
    rom.without = "voices only";
    rom.role = "CPU ROM";
    rom.fallbackMode = "Voice mode";
    return rom;
}


juce::MemoryBlock makeZip(const std::vector<ZipEntrySpec>& entries, int commentBytes)
{
    juce::MemoryOutputStream zip;
    juce::MemoryOutputStream directory;
    for (const auto& entry : entries)
    {
        juce::MemoryBlock stored;
        if (entry.deflate)
        {
            // The inner scope ends the deflater first, which writes the last compressed bytes;
            // then this stream closes and trims the block, so its size is final when the headers
            // read it.
            juce::MemoryOutputStream compressed(stored, false);
            {
                juce::GZIPCompressorOutputStream deflater(compressed, 9, juce::GZIPCompressorOutputStream::windowBitsRaw);
                deflater.write(entry.content.getData(), entry.content.getSize());
            }
        }
        else
        {
            stored = entry.content;
        }
        // Only this size can lie: 2,048 bytes declared as 10 still get their true checksum and
        // stored size.
        const auto declared = (std::uint32_t) (entry.declaredSize >= 0 ? entry.declaredSize
                                                                         : (std::int64_t) entry.content.getSize());
        const auto crc = crc32Of(entry.content.getData(), entry.content.getSize());
        // Taken before the local header is written, because the directory must point at that
        // header.
        const auto offset = (std::uint32_t) zip.getPosition();
        const auto name = entry.name.toStdString();
        const auto method = (short) (entry.deflate ? 8 : 0);

        zip.writeInt(0x04034b50);
        zip.writeShort(20);
        zip.writeShort(0);
        zip.writeShort(method);
        zip.writeShort(0);
        zip.writeShort(0x21);
        zip.writeInt((int) crc);
        zip.writeInt((int) stored.getSize());
        zip.writeInt((int) declared);
        zip.writeShort((short) name.size());
        zip.writeShort(0);
        zip.write(name.data(), name.size());
        zip.write(stored.getData(), stored.getSize());

        directory.writeInt(0x02014b50);
        directory.writeShort(20);
        directory.writeShort(20);
        directory.writeShort(0);
        directory.writeShort(method);
        directory.writeShort(0);
        directory.writeShort(0x21);
        directory.writeInt((int) crc);
        directory.writeInt((int) stored.getSize());
        directory.writeInt((int) declared);
        directory.writeShort((short) name.size());
        directory.writeShort(0);
        directory.writeShort(0);
        directory.writeShort(0);
        directory.writeShort(0);
        directory.writeInt(0);
        directory.writeInt((int) offset);
        directory.write(name.data(), name.size());
    }
    // The directory goes after all entries, so its start is known only now.
    const auto directoryOffset = (std::uint32_t) zip.getPosition();
    zip << directory.getMemoryBlock();
    zip.writeInt(0x06054b50);
    zip.writeShort(0);
    zip.writeShort(0);
    zip.writeShort((short) entries.size());
    zip.writeShort((short) entries.size());
    zip.writeInt((int) directory.getDataSize());
    zip.writeInt((int) directoryOffset);
    // The comment moves the 22-byte end record away from the file's end: 100 bytes put its start
    // 122 bytes before the end. The length must fit 16 bits.
    zip.writeShort((short) commentBytes);
    for (int i = 0; i < commentBytes; ++i)
        zip.writeByte(' ');
    return zip.getMemoryBlock();
}

} // namespace karvo::test
