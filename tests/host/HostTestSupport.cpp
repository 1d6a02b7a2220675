#include "HostTestSupport.h"

#include "JuceTestEnvironment.h"
#include "host/Sha1.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace karvo::test
{

namespace
{

std::uint32_t crc32Of(const juce::MemoryBlock& bytes)
{
    std::uint32_t crc = 0xffffffffu;
    const auto* p = static_cast<const unsigned char*>(bytes.getData());
    for (size_t i = 0; i < bytes.getSize(); ++i)
    {
        crc ^= p[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

} // namespace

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
    f.getParentDirectory().createDirectory();
    f.replaceWithData(bytes.getData(), bytes.getSize());
    return f;
}

juce::MemoryBlock testRomBytes(int seed)
{
    juce::MemoryBlock bytes(2048, true);
    auto* p = static_cast<unsigned char*>(bytes.getData());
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
        const auto declared = (std::uint32_t) (entry.declaredSize >= 0 ? entry.declaredSize
                                                                         : (std::int64_t) entry.content.getSize());
        const auto crc = crc32Of(entry.content);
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
    const auto directoryOffset = (std::uint32_t) zip.getPosition();
    zip << directory.getMemoryBlock();
    zip.writeInt(0x06054b50);
    zip.writeShort(0);
    zip.writeShort(0);
    zip.writeShort((short) entries.size());
    zip.writeShort((short) entries.size());
    zip.writeInt((int) directory.getDataSize());
    zip.writeInt((int) directoryOffset);
    zip.writeShort((short) commentBytes);
    for (int i = 0; i < commentBytes; ++i)
        zip.writeByte(' ');
    return zip.getMemoryBlock();
}

} // namespace karvo::test
