#include "tests/support/HostTestSupport.h"

#include "tests/support/HostileFiles.h"
#include "tests/support/ZipRecords.h"
#include "driver/FolderWalk.h"
#include "driver/RomSet.h"
#include "driver/Sha1.h"
#include "driver/ZipReader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string_view>

#include <sys/stat.h>
#include <unistd.h>

namespace testkit {
using namespace karvo;
namespace {

juce::MemoryBlock textBytes(const char* text)
{
    return juce::MemoryBlock(text, std::strlen(text));
}

TEST(Sha1, MatchesTheStandardDigests)
{
    EXPECT_EQ(sha1Hex(juce::MemoryBlock()), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(sha1Hex(textBytes("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(sha1Hex(textBytes("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
              "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
}

class RomScan : public ::testing::Test
{
protected:
    juce::MemoryBlock rom = testRomBytes(1);
    std::vector<RomInfo> wanted{testRomInfo(rom, true, "d650c-085.ic4")};
    TemporaryFolder dir;

    RomSet scan(std::vector<RomInfo>* missing = nullptr, const WalkLimits& limits = {})
    {
        return RomSet::scan(dir.folder(), wanted, missing, limits);
    }
};

TEST_F(RomScan, FindsTheRomUnderAnyFileName)
{
    const auto loose = dir.write("sub/anything.txt", rom);
    std::vector<RomInfo> missing;
    const auto set = scan(&missing);
    ASSERT_EQ(set.bytes.count("d650c-085.ic4"), 1u);
    EXPECT_EQ(set.bytes.at("d650c-085.ic4"), rom);
    EXPECT_EQ(set.sources.at("d650c-085.ic4"), loose);
    EXPECT_TRUE(missing.empty());
}

TEST_F(RomScan, RightSizeWrongContentStaysMissing)
{
    dir.write("other.bin", testRomBytes(2));
    std::vector<RomInfo> missing;
    const auto set = scan(&missing);
    EXPECT_TRUE(set.bytes.empty());
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(missing[0].file, "d650c-085.ic4");
}

TEST_F(RomScan, AFileThatLooksLikeTheDumpIsKeptAsItsWrongFile)
{
    const auto wrong = testRomBytes(2);
    const auto wrongDigest = sha1Hex(wrong);
    struct Case
    {
        const char* what;
        std::vector<std::pair<juce::String, juce::MemoryBlock>> files; // written in this order
        juce::String source;                                           // empty: no wrong file
        juce::String sha1;                                             // of the wrong file; empty: not read
        std::uint64_t size;
        bool sameName;
    };
    const Case cases[] = {
        {"the dump's name, its size, other bytes",
         {{"d650c-085.ic4", wrong}},
         "d650c-085.ic4",
         wrongDigest,
         2048,
         true},
        {"its size only", {{"sets/other.bin", wrong}}, "sets/other.bin", wrongDigest, 2048, false},
        {"its name, another size (not read)", {{"D650C-085.IC4", textBytes("short")}}, "D650C-085.IC4", "", 5, true},
        {"its name wins over its size",
         {{"a/size-only.bin", wrong}, {"b/d650c-085.ic4", textBytes("short")}},
         "b/d650c-085.ic4",
         "",
         5,
         true},
        {"inside a zip",
         {{"tr808.zip", makeZip({{"roms/d650c-085.ic4", wrong}})}},
         "tr808.zip/roms/d650c-085.ic4",
         wrongDigest,
         2048,
         true},
        {"the dump found too", {{"d650c-085.ic4", wrong}, {"z/good.bin", rom}}, "", "", 0, false},
        {"another size and name", {{"notes.txt", textBytes("short")}}, "", "", 0, false},
    };
    for (const auto& c : cases)
    {
        dir.folder().deleteRecursively();
        dir.folder().createDirectory();
        for (const auto& [path, bytes] : c.files)
            dir.write(path, bytes);
        const auto set = scan();
        const auto kept = set.wrongFiles.find("d650c-085.ic4");
        if (juce::String(c.source).isEmpty())
        {
            EXPECT_TRUE(set.wrongFiles.empty()) << c.what;
            continue;
        }
        ASSERT_NE(kept, set.wrongFiles.end()) << c.what;
        EXPECT_EQ(kept->second.source, dir.file(c.source)) << c.what;
        EXPECT_EQ(kept->second.sha1, c.sha1) << c.what;
        EXPECT_EQ(kept->second.size, c.size) << c.what;
        EXPECT_EQ(kept->second.sameName, c.sameName) << c.what;
        EXPECT_TRUE(set.bytes.empty()) << c.what;
    }
}

TEST_F(RomScan, MissingFolderOrNothingWanted)
{
    std::vector<RomInfo> missing;
    EXPECT_TRUE(RomSet::scan(dir.file("absent"), wanted, &missing).bytes.empty());
    EXPECT_EQ(missing.size(), 1u);
    dir.write("rom.bin", rom);
    missing.clear();
    EXPECT_TRUE(RomSet::scan(dir.folder(), {}, &missing).bytes.empty());
    EXPECT_TRUE(missing.empty());
}

TEST_F(RomScan, FindsTheRomInsideANestedZipEntry)
{
    const auto zip = dir.write("sets/tr808.zip", makeZip({{"readme.txt", textBytes("hello")}, {"x/y.bin", rom}}));
    const auto set = scan();
    ASSERT_EQ(set.bytes.count("d650c-085.ic4"), 1u);
    EXPECT_EQ(set.bytes.at("d650c-085.ic4"), rom);
    EXPECT_EQ(set.sources.at("d650c-085.ic4"), zip.getChildFile("x/y.bin"));
}

TEST_F(RomScan, StoredEntriesAndUppercaseExtensionsWork)
{
    dir.write("SET.ZIP", makeZip({{"rom", rom, false}}));
    EXPECT_EQ(scan().bytes.count("d650c-085.ic4"), 1u);
}

TEST_F(RomScan, LooseFilesWinOverZipEntries)
{
    dir.write("a.zip", makeZip({{"rom.bin", rom}}));
    const auto loose = dir.write("z/rom.bin", rom);
    EXPECT_EQ(scan().sources.at("d650c-085.ic4"), loose);
}

TEST_F(RomScan, AZipOfExactlyTheRomsSizeIsACandidateNotAnArchive)
{
    auto zip = makeZip({{"rom.bin", rom}});
    ASSERT_LT(zip.getSize(), 2048u) << "the pattern must compress";
    zip = makeZip({{"rom.bin", rom}}, 2048 - static_cast<int>(zip.getSize()));
    ASSERT_EQ(zip.getSize(), 2048u);
    dir.write("exact.zip", zip);

    std::vector<RomInfo> missing;
    EXPECT_TRUE(scan(&missing).bytes.empty());
    EXPECT_EQ(missing.size(), 1u);
}

TEST_F(RomScan, EntryNamesCannotClimbOutOfTheZip)
{
    const auto zip = dir.write("set.zip", makeZip({{"../../../etc/rom.bin", rom}}));
    const auto set = scan();
    ASSERT_EQ(set.sources.count("d650c-085.ic4"), 1u);
    EXPECT_EQ(set.sources.at("d650c-085.ic4"), zip.getChildFile("etc/rom.bin"));
}

TEST_F(RomScan, AnEntryNameFlaggedAsUtf8ThatIsNotIsReadByteByByte)
{
    // The last entry of the directory, flagged as UTF-8, whose name ends in the
    // lead byte of a three-byte sequence: read as UTF-8 it would run past the
    // directory's end.
    auto zip = makeZip({{"rom.binX", rom}});
    auto* bytes = static_cast<unsigned char*>(zip.getData());
    for (size_t i = 0; i + 4 <= zip.getSize(); ++i)
    {
        if (bytes[i] == 'X' && i >= 7 && std::memcmp(bytes + i - 7, "rom.bin", 7) == 0)
            bytes[i] = 0xe0;
        if (std::memcmp(bytes + i, "PK\x01\x02", 4) == 0)
            bytes[i + 9] |= 0x08; // general purpose flags, bit 11: the name is UTF-8
    }
    const auto file = dir.write("set.zip", zip);
    const auto set = scan();
    ASSERT_EQ(set.sources.count("d650c-085.ic4"), 1u);
    EXPECT_EQ(set.sources.at("d650c-085.ic4").getFileName(), juce::String::fromUTF8("rom.bin\xc3\xa0"));
}

TEST_F(RomScan, CorruptAndTruncatedZipsAreSkipped)
{
    auto good = makeZip({{"rom.bin", rom}});
    dir.write("noise.zip", testRomBytes(3)); // 2,048 bytes: a candidate that fails its digest
    juce::MemoryBlock noise(5000, false);
    juce::Random random(7);
    random.fillBitsRandomly(noise.getData(), noise.getSize());
    dir.write("random.zip", noise);
    dir.write("cut.zip", juce::MemoryBlock(good.getData(), good.getSize() / 2));
    auto broken = good;
    static_cast<char*>(broken.getData())[40] ^= 0x55; // inside the compressed data
    dir.write("broken.zip", broken);

    std::vector<RomInfo> missing;
    const auto set = scan(&missing);
    EXPECT_EQ(set.bytes.count("d650c-085.ic4"), 0u);
    EXPECT_EQ(missing.size(), 1u);
}

TEST_F(RomScan, AnEntryIsNeverReadPastItsDeclaredSize)
{
    // The ROM followed by a megabyte, declared as 2,048 bytes: the first 2,048
    // bytes would pass the digest, but the entry is not what it claims to be.
    juce::MemoryBlock inflated(rom);
    inflated.append(juce::MemoryBlock(1 << 20, true).getData(), 1 << 20);
    dir.write("bomb.zip", makeZip({{"deflated.bin", inflated, true, 2048}}));
    dir.write("stored.zip", makeZip({{"stored.bin", inflated, false, 2048}}));

    std::vector<RomInfo> missing;
    EXPECT_TRUE(scan(&missing).bytes.empty());
    EXPECT_EQ(missing.size(), 1u);

    // Declared larger than it is: also refused.
    dir.write("short.zip", makeZip({{"short.bin", juce::MemoryBlock(rom.getData(), 1000), true, 2048}}));
    EXPECT_TRUE(scan().bytes.empty());
}

TEST_F(RomScan, EntriesWhoseStoredSizeNoContentNeedsAreSkippedUnread)
{
    // 65,534 entries on one stream of 400,000 empty deflate blocks ending in other
    // content of the ROM's size, then the ROM itself: inflating every slow entry
    // would take minutes and spend the scan's budget before the ROM is met.
    const auto decoy = testRomBytes(2);
    const auto zip = dir.write("slow.zip", hostile::slowInflateZip(decoy, &rom));
    ASSERT_LT(zip.getSize(), RomSet::maxZipBytes);

    std::vector<RomInfo> missing;
    const auto set = scan(&missing);
    ASSERT_EQ(set.bytes.count("d650c-085.ic4"), 1u);
    EXPECT_EQ(set.bytes.at("d650c-085.ic4"), rom);
    EXPECT_TRUE(missing.empty());
}

TEST_F(RomScan, AZipTooLargeForARomSetIsNeverOpened)
{
    // The ROM stored at the start of the file and the directory at its end, zeros
    // (a hole) between: found in a small file, never looked at in a large one.
    ASSERT_TRUE(hostile::writeFarApartZip(dir.file("small.zip"), 1 << 20, rom));
    EXPECT_EQ(scan().bytes.count("d650c-085.ic4"), 1u);
    dir.file("small.zip").deleteFile();

    ASSERT_TRUE(hostile::writeFarApartZip(dir.file("large.zip"), 255 << 20, rom));
    std::vector<RomInfo> missing;
    EXPECT_TRUE(scan(&missing).bytes.empty());
    EXPECT_EQ(missing.size(), 1u);
}

TEST(ZipReader, ReadsNoDirectoryThatIsNotThere)
{
    TemporaryFolder dir;
    // Zeros without an end record, and an end record whose directory would lie
    // outside the file or past the record itself.
    ASSERT_TRUE(hostile::writeSparseFile(dir.file("zeros.zip"), 32 << 20, {}, {}));
    EXPECT_TRUE(ZipReader(dir.file("zeros.zip")).entries().empty());

    auto zip = makeZip({{"rom.bin", testRomBytes(1)}});
    const auto end = zip.getSize() - 22;
    ASSERT_EQ(ZipReader(dir.write("good.zip", zip)).entries().size(), 1u);
    auto lying = zip;
    static_cast<unsigned char*>(lying.getData())[end + 19] = 0x7f; // directory offset
    EXPECT_TRUE(ZipReader(dir.write("offset.zip", lying)).entries().empty());
    lying = zip;
    static_cast<unsigned char*>(lying.getData())[end + 14] = 0x7f; // directory size
    EXPECT_TRUE(ZipReader(dir.write("size.zip", lying)).entries().empty());
}

TEST(ZipReader, AnEntryWhoseNameHoldsANulIsLeftOut)
{
    // No file can bear a name with a NUL in it, whatever the name's encoding: the
    // entry is left out, flagged as UTF-8 or not, and the entry after it is listed.
    using namespace std::string_view_literals;
    TemporaryFolder dir;
    const auto rom = testRomBytes(1);
    const auto crc = crc32Of(rom.getData(), rom.getSize());
    const auto romSize = static_cast<std::uint32_t>(rom.getSize());
    for (const int flags : {0, 0x800})
    {
        SCOPED_TRACE(flags);
        const zip::EntryFields entries[] = {{"rom\0.bin"sv, 0, crc, romSize, romSize, flags},
                                            {"rom.bin"sv, 0, crc, romSize, romSize, flags}};
        juce::MemoryOutputStream out;
        juce::MemoryOutputStream directory;
        for (const auto& entry : entries)
        {
            zip::directoryRecord(directory, entry, static_cast<std::uint32_t>(out.getPosition()));
            zip::localHeader(out, entry);
            out.write(rom.getData(), rom.getSize());
        }
        const auto directoryStart = static_cast<std::uint32_t>(out.getPosition());
        out << directory.getMemoryBlock();
        zip::endRecord(out, 2, static_cast<std::uint32_t>(directory.getDataSize()), directoryStart);

        const ZipReader zip(dir.write("nul.zip", out.getMemoryBlock()));
        juce::StringArray names;
        for (const auto& entry : zip.entries())
            names.add(entry.name);
        EXPECT_EQ(names.joinIntoString("|"), "rom.bin");
    }
}

TEST(ZipReader, ReadingStopsWhenTheBudgetIsSpent)
{
    TemporaryFolder dir;
    juce::MemoryBlock content(1 << 20, false);
    juce::Random(3).fillBitsRandomly(content.getData(), 1 << 19); // half noise, half zeros
    ZipReader zip(dir.write("big.zip", makeZip({{"big.bin", content}})));
    ASSERT_EQ(zip.entries().size(), 1u);

    auto budget = [](std::int64_t bytes, double seconds) {
        ZipReadBudget b;
        b.inflatedBytesLeft = bytes;
        b.deadline = Deadline::after(seconds);
        return b;
    };
    juce::MemoryBlock out;
    auto plenty = budget(4 << 20, 600.0);
    ASSERT_TRUE(zip.read(zip.entries()[0], out, plenty));
    EXPECT_EQ(out, content);
    EXPECT_EQ(plenty.inflatedBytesLeft, (4 << 20) - (1 << 20));

    // The cap on inflated bytes is checked inside the read, a spent time budget
    // before anything is read.
    auto fewBytes = budget(256 << 10, 600.0);
    EXPECT_FALSE(zip.read(zip.entries()[0], out, fewBytes));
    EXPECT_LE(fewBytes.inflatedBytesLeft, 0);
    EXPECT_GT(fewBytes.inflatedBytesLeft, -(128 << 10)) << "the read went on past the cap";
    auto noTime = budget(4 << 20, -1.0);
    EXPECT_FALSE(zip.read(zip.entries()[0], out, noTime));
    EXPECT_EQ(noTime.inflatedBytesLeft, 4 << 20);
}

TEST_F(RomScan, SymbolicLinkCyclesEndAndLinkedFilesCount)
{
    dir.folder().getChildFile("a/b").createDirectory();
    ASSERT_EQ(symlink(dir.folder().getFullPathName().toRawUTF8(), dir.file("a/b/up").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ(symlink(dir.file("a").getFullPathName().toRawUTF8(), dir.file("a/b/again").getFullPathName().toRawUTF8()),
              0);
    dir.write(".store/real.bin", rom);
    ASSERT_EQ(symlink("../../.store/real.bin", dir.file("a/b/link.bin").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ(
        symlink(dir.file(".store").getFullPathName().toRawUTF8(), dir.file("a/store").getFullPathName().toRawUTF8()),
        0);

    // The file itself, and through the link to it; the folder holding it is
    // entered once, by its own name or the link's, whichever comes first.
    int visited = 0;
    EXPECT_TRUE(FolderWalk::walk(dir.folder(), [&](const juce::File&, std::int64_t) {
        ++visited;
        return true;
    }));
    EXPECT_EQ(visited, 2);

    std::vector<RomInfo> missing;
    const auto set = scan(&missing);
    EXPECT_TRUE(missing.empty());
}

// A link that leads out of the folder is never followed, to a folder or a file,
// however it gets there (a ROM folder holding a link to "/" made the walk read the
// whole machine, through /proc as well); links that stay inside are.
TEST(FolderWalk, NeverLeavesTheFolderThroughALink)
{
    TemporaryFolder elsewhere;
    const auto outsideFile = elsewhere.write("outside.bin", juce::MemoryBlock(10, true));
    const auto elsewhereName = elsewhere.folder().getFullPathName().toStdString();
    const auto outsideFileName = outsideFile.getFullPathName().toStdString();
    const struct
    {
        const char* name;
        std::string target; // relative to the folder holding the link
    } links[] = {
        {"root", "/"},
        {"parent", ".."},
        {"elsewhere", elsewhereName},
        {"outside.bin", outsideFileName},
        {"cwd", "/proc/self/cwd"},
        {"task-cwd", "/proc/self/task/" + std::to_string(getpid()) + "/cwd"},
        {"through-inside", "inside/../../" + juce::File(elsewhereName).getFileName().toStdString()},
        {"inside-folder", "inside"},
        {"inside-file", "inside/kept.bin"},
    };
    for (const auto& link : links)
    {
        SCOPED_TRACE(link.name);
        TemporaryFolder dir;
        dir.write("inside/kept.bin", juce::MemoryBlock(10, true));
        dir.write("inside/deeper/also.bin", juce::MemoryBlock(10, true));
        ASSERT_EQ(symlink(link.target.c_str(), dir.file(link.name).getFullPathName().toRawUTF8()), 0);

        // A folder reached by its name and by a link is entered once, by whichever
        // comes first: the files are told by their names.
        juce::StringArray seen;
        FolderWalk::walk(dir.folder(), [&](const juce::File& file, std::int64_t) {
            seen.add(file.getFileName());
            return true;
        });
        seen.sort(false);
        juce::StringArray expected{"also.bin", "kept.bin"};
        if (juce::String(link.name) == "inside-file")
            expected.add("inside-file");
        expected.sort(false);
        EXPECT_EQ(seen, expected) << seen.joinIntoString(", ");
    }
}

TEST(FolderWalk, OffersOnlyRegularFilesAndStopsAtItsLimits)
{
    TemporaryFolder dir;
    dir.write("plain.bin", juce::MemoryBlock(10, true));
    ASSERT_EQ(mkfifo(dir.file("pipe").getFullPathName().toRawUTF8(), 0600), 0);
    juce::StringArray seen;
    EXPECT_TRUE(FolderWalk::walk(dir.folder(), [&](const juce::File& f, std::int64_t size) {
        seen.add(f.getFileName() + ":" + juce::String(size));
        return true;
    }));
    EXPECT_EQ(seen, juce::StringArray("plain.bin:10"));

    // Depth: a file 20 folders down is out of reach of the default walk.
    juce::String deep;
    for (int i = 0; i < 20; ++i)
        deep += "d" + juce::String(i) + "/";
    dir.write(deep + "deep.bin", juce::MemoryBlock(10, true));
    seen.clear();
    EXPECT_FALSE(FolderWalk::walk(dir.folder(), [&](const juce::File& f, std::int64_t) {
        seen.add(f.getFileName());
        return true;
    }));
    EXPECT_FALSE(seen.contains("deep.bin"));
    WalkLimits deeper;
    deeper.maxDepth = 30;
    seen.clear();
    EXPECT_TRUE(FolderWalk::walk(
        dir.folder(),
        [&](const juce::File& f, std::int64_t) {
            seen.add(f.getFileName());
            return true;
        },
        deeper));
    EXPECT_TRUE(seen.contains("deep.bin"));

    // Entry count.
    for (int i = 0; i < 50; ++i)
        dir.write("many/f" + juce::String(i), juce::MemoryBlock(1, true));
    WalkLimits few;
    few.maxEntries = 20;
    int visited = 0;
    EXPECT_FALSE(FolderWalk::walk(
        dir.folder(),
        [&](const juce::File&, std::int64_t) {
            ++visited;
            return true;
        },
        few));
    EXPECT_LE(visited, 20);

    // Time: a walk whose budget is spent stops at once.
    WalkLimits none;
    none.maxSeconds = 0.0;
    visited = 0;
    EXPECT_FALSE(FolderWalk::walk(
        dir.folder(),
        [&](const juce::File&, std::int64_t) {
            ++visited;
            return true;
        },
        none));
    EXPECT_EQ(visited, 0);
}

} // namespace
} // namespace testkit
