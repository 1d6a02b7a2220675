/*
 * Checks where a netlist's text comes from: a file called after the netlist in a replacement
 * folder, or else the built-in text the caller passes in. A source settles each name at its first
 * lookup and keeps the answer, so the tests write their files before that lookup and change them
 * afterwards to show that nothing moves. Many checks compare data pointers, which tells the same
 * stored text from an equal copy. The process-wide lookup takes its folder only once, so its tests
 * run in child processes.
 */
#include "engine/voices/NetlistRegistry.h"
#include "engine/voices/NetlistSource.h"

#include "engine/circuit/EngineSwitches.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using vo808::NetlistSource;

namespace {

// mkdtemp creates the folder and writes its unique name over the Xs in place, which is why the
// pattern is a writable string and is itself the result.
fs::path makeTemporaryFolder()
{
    std::string pattern = (fs::temp_directory_path() / "kestrum-netlists-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    return pattern;
}

// Binary mode keeps the bytes as given, which the size limit test counts on. The stream closes on
// return, so the file is complete before any lookup.
void writeFile(const fs::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// The replacement folder sits one level below the temporary root, so a test can put a file outside
// it that is still removed with the root.
class ReplacementFolder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = makeTemporaryFolder();
        folder = root / "netlists";
        fs::create_directory(folder);
    }
    void TearDown() override { fs::remove_all(root); }

    fs::path root;
    fs::path folder;
};

// Views a string literal, which lives as long as the program, so its address can be compared to
// see that the fallback was handed back uncopied.
constexpr std::string_view builtIn = "* built-in\n";

} // namespace

TEST(NetlistSource, WithoutFolderEveryLookupIsTheEmbeddedText)
{
    NetlistSource unset(std::nullopt);
    // An empty folder name counts as no folder. The braces matter: with parentheses this line
    // would declare a function.
    NetlistSource empty{std::string()};
    EXPECT_EQ(unset.text("bd", builtIn).data(), builtIn.data());
    EXPECT_EQ(empty.text("bd", builtIn).data(), builtIn.data());
}

TEST_F(ReplacementFolder, OnlyTheFilesPresentAreReplaced)
{
    writeFile(folder / "bd.cir", "* my bass drum\n");
    // Present but not used: the lookup for the hi-hats below asks for hats, and no hats.cir
    // exists.
    writeFile(folder / "oh.cir", "* named after the key, not the file name\n");
    writeFile(folder / "models.cir", "* my models\n");
    writeFile(folder / "empty.cir", "");
    NetlistSource source(folder.string());

    EXPECT_EQ(source.text("bd", builtIn), "* my bass drum\n");
    EXPECT_EQ(source.text("sd", builtIn), builtIn);
    EXPECT_EQ(source.text("hats", builtIn), builtIn);
    EXPECT_EQ(source.text("models", builtIn), "* my models\n");
    // An empty file is still a replacement: it yields an empty text, not the built-in one.
    EXPECT_EQ(source.text("empty", builtIn), "");
    // The hi-hats are looked up under their file name.
    EXPECT_EQ(vo808::netlistRegistry()[14].fileName, "hats");
}

TEST_F(ReplacementFolder, EachFileIsReadOnceAndKept)
{
    writeFile(folder / "bd.cir", "* first\n");
    NetlistSource source(folder.string());
    const std::string_view first = source.text("bd", builtIn);
    // This first lookup finds no file, and that answer is kept too: sd.cir, written below, comes
    // too late.
    EXPECT_EQ(source.text("sd", builtIn), builtIn);

    // Edits and new files after the first lookup are not seen, and the text handed
    // out stays where it was.
    writeFile(folder / "bd.cir", "* edited\n");
    writeFile(folder / "sd.cir", "* arrived late\n");
    const std::string_view again = source.text("bd", builtIn);
    EXPECT_EQ(again, "* first\n");
    EXPECT_EQ(again.data(), first.data());
    EXPECT_EQ(source.text("sd", builtIn), builtIn);
}

// Too large, a folder and a named pipe: each falls back to the built-in text and says so in one
// line that names the file.
TEST_F(ReplacementFolder, UnusableFilesFallBackWithOneLine)
{
    // The limit is inclusive: a file of exactly maxFileBytes is accepted, and one byte more is
    // refused.
    const std::string atLimit(NetlistSource::maxFileBytes, '*');
    writeFile(folder / "big.cir", atLimit);
    writeFile(folder / "huge.cir", atLimit + "*");
    fs::create_directory(folder / "dir.cir");
    // A pipe without a writer would block an ordinary open for reading, so a lookup that simply
    // opened it would hang this test.
    ASSERT_EQ(::mkfifo((folder / "fifo.cir").c_str(), 0600), 0);
    NetlistSource source(folder.string());

    EXPECT_EQ(source.text("big", builtIn).size(), NetlistSource::maxFileBytes);

    for (const char* name : {"huge", "dir", "fifo"})
    {
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(source.text(name, builtIn), builtIn) << name;
        // Captured for each name separately, so the single newline counted belongs to this lookup
        // alone.
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_NE(said.find(name), std::string::npos) << said;
    }
}

TEST_F(ReplacementFolder, TextsTheFolderDoesNotHoldAreBuiltInWithoutAWord)
{
    // A folder with one changed netlist is the usual case: the other texts are
    // simply not there, which is nothing to report.
    writeFile(folder / "bd.cir", "* my bass drum\n");
    NetlistSource source(folder.string());
    ::testing::internal::CaptureStderr();
    for (const vo808::NetlistEntry& entry : vo808::netlistRegistry())
    {
        if (entry.fileName != "bd")
        {
            EXPECT_EQ(source.text(entry.fileName, builtIn), builtIn) << entry.fileName;
        }
    }
    EXPECT_EQ(source.text("models", builtIn), builtIn);
    EXPECT_EQ(source.text("bd", builtIn), "* my bass drum\n");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(ReplacementFolder, NamesNeverLeaveTheFolder)
{
    // The file really exists, so a built-in text for it below shows that the name was refused and
    // not merely that nothing was found.
    writeFile(root / "outside.cir", "* outside\n");
    writeFile(folder / ".hidden.cir", "* hidden\n");
    NetlistSource source(folder.string());
    ::testing::internal::CaptureStderr();
    // Three ways to a name that must not be used: up through the parent, a leading dot, and an
    // absolute path, which would replace the folder if joined to it by the path operator.
    EXPECT_EQ(source.text("../outside", builtIn), builtIn);
    EXPECT_EQ(source.text(".hidden", builtIn), builtIn);
    EXPECT_EQ(source.text(folder.parent_path().string() + "/outside", builtIn), builtIn);
    ::testing::internal::GetCapturedStderr();
}

TEST_F(ReplacementFolder, ConcurrentLookupsShareOneText)
{
    writeFile(folder / "bd.cir", "* shared\n");
    NetlistSource source(folder.string());
    const char* names[] = {"bd", "sd", "lt", "models"};
    std::vector<std::vector<const char*>> seen(4);
    std::vector<std::thread> threads;
    // The outer vector already has its four lists, so each thread appends only to its own and
    // needs no lock.
    for (std::size_t t = 0; t < seen.size(); ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 200; ++round)
                for (const char* name : names)
                    seen[t].push_back(source.text(name, builtIn).data());
        });
    for (std::thread& thread : threads)
        thread.join();
    // Each thread made 200 rounds of 4 names, so 800 pointers must agree place by place: no thread
    // was handed a second copy of a text.
    for (std::size_t t = 1; t < seen.size(); ++t)
        EXPECT_EQ(seen[t], seen[0]);
    EXPECT_EQ(source.text("bd", builtIn), "* shared\n");
}

TEST(NetlistSourceDeathTest, SwitchFolderIsTakenAtTheFirstLookup)
{
    // The folder is taken from the switch record (VO808_NETLISTS) at the first
    // lookup of the process, so the check runs in a fresh child process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The folder is made and removed inside the child, and the last lookup comes after the switch
    // has changed but before the removal.
    EXPECT_EXIT(
        {
            const fs::path folder = makeTemporaryFolder();
            writeFile(folder / "bd.cir", "* from the folder\n");
            vo808::engineSwitches.netlistFolder = folder.string();
            bool ok = vo808::netlistSource("bd", builtIn) == "* from the folder\n";
            ok = ok && vo808::netlistSource("sd", builtIn) == builtIn;
            // Changing the switch later changes nothing.
            vo808::engineSwitches.netlistFolder = "/nonexistent";
            ok = ok && vo808::netlistSource("bd", builtIn) == "* from the folder\n";
            fs::remove_all(folder);
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(NetlistSourceDeathTest, UnsetFolderGivesEmbeddedTexts)
{
    // A fresh process again, as an earlier lookup would already have fixed the folder. The child
    // clears the switch first, since the environment may have set it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            vo808::engineSwitches.netlistFolder.reset();
            bool ok = true;
            for (const vo808::NetlistEntry& entry : vo808::netlistRegistry())
                ok = ok && vo808::netlistSource(entry.fileName, entry.text).data() == entry.text.data();
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
