// The output file of the tools and of the program's snapshot: a file or a new name
// appears whole at the commit, through any link to it; a pipe, a device or
// standard output is written straight and stays what it is; and what cannot be
// written is refused with the reason.

#include "engine/voices/OutputFile.h"

#include "tests/support/PipesAndDevices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace testkit {
namespace {

namespace fs = std::filesystem;

// Gives the tests a temporary folder of their own, removed with the fixture. A constructor cannot
// hold a fatal assertion, so a failed creation leaves the folder name empty and each test asserts
// on that first.
class OutputFileTest : public ::testing::Test
{
protected:
    OutputFileTest()
    {
        // mkdtemp overwrites the six X's in place, so the pattern has to be a writable string;
        // afterwards it holds the real folder name.
        std::string pattern = ::testing::TempDir() + "kestrum_output_XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr)
            folder = pattern;
    }
    ~OutputFileTest() override
    {
        // With an error code remove_all reports failure instead of throwing, which would end the
        // program if it left a destructor.
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    // Returns a plain string so that it can be joined into expected messages. With an empty folder
    // it would point at the root directory, hence the check at the start of the tests.
    std::string operator/(const std::string& name) const { return folder + "/" + name; }

    static std::string contentOf(const std::string& path)
    {
        // A file that cannot be opened reads as an empty string, the same as an empty file; where
        // that matters the tests ask fileKind as well.
        std::ifstream in(path, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

    static void put(const std::string& path, const std::string& bytes)
    {
        // The temporary stream is destroyed at the end of the statement, so the bytes are flushed
        // and the file is closed before the caller goes on.
        std::ofstream(path, std::ios::binary) << bytes;
    }

    // The names in the folder, sorted.
    std::string names() const
    {
        // Directory order is unspecified, so the names are sorted before they are compared.
        // Subfolders are not entered: "sub" counts as one name whatever it holds.
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(folder))
            found.push_back(entry.path().filename().string());
        std::sort(found.begin(), found.end());
        std::string joined;
        for (const auto& name : found)
            joined += (joined.empty() ? "" : " ") + name;
        return joined;
    }

    std::string folder;
    const std::string written = "the new output\n";
};

TEST_F(OutputFileTest, AFileAppearsWholeAtTheCommitThroughEveryLinkToIt)
{
    ASSERT_FALSE(folder.empty());
    const struct
    {
        const char* what;
        std::function<void()> make; // what stands in the folder before
        const char* target;         // the name given to the writer
        const char* file;           // the file that receives the output
        const char* before;         // what that file held, if anything
        const char* names;          // the folder's names afterwards
    } cases[] = {
        {"a new name", [] {}, "out.csv", "out.csv", nullptr, "out.csv"},
        {"a file", [&] { put(*this / "out.csv", "old\n"); }, "out.csv", "out.csv", "old\n", "out.csv"},
        {"a link to a file",
         [&] {
             // A relative link target is resolved from the folder that holds the link, not from
             // the working directory.
             put(*this / "real.csv", "old\n");
             fs::create_symlink("real.csv", *this / "out.csv");
         },
         "out.csv", "real.csv", "old\n", "out.csv real.csv"},
        {"a chain of links",
         [&] {
             fs::create_directory(*this / "sub");
             put(*this / "sub/real.csv", "old\n");
             // Here out.csv leads to sub/middle.csv, whose target "real.csv" means sub/real.csv.
             // Resolving that second step from the top folder would create a stray real.csv there,
             // which the check of the names would show.
             fs::create_symlink("sub/middle.csv", *this / "out.csv");
             fs::create_symlink("real.csv", *this / "sub/middle.csv");
         },
         "out.csv", "sub/real.csv", "old\n", "out.csv sub"},
        {"a link to a name where nothing is yet",
         [&] {
             fs::create_directory(*this / "sub");
             fs::create_symlink("sub/made.csv", *this / "out.csv");
         },
         "out.csv", "sub/made.csv", nullptr, "out.csv sub"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The cases share one folder, so each starts by emptying it.
        for (const auto& entry : fs::directory_iterator(folder))
            fs::remove_all(entry.path());
        c.make();
        const std::string target = *this / c.target;
        // Noted before the writer runs, because the commit could replace the link by a regular
        // file.
        const bool linked = fileKind(target) == "link";
        {
            // The inner scope destroys the writer before the final checks, so they see what is
            // left after both the commit and the clean-up.
            vo808::OutputFile out(target);
            EXPECT_FALSE(out.isDirect());
            out.write(written.data(), written.size());
            // Without the flush the bytes could still sit in the stream's buffer, and the next
            // check would pass even for a writer that works directly on the target.
            std::fflush(out.stream());
            EXPECT_EQ(fileKind(*this / c.file), c.before != nullptr ? "regular" : "missing");
            if (c.before != nullptr)
            {
                EXPECT_EQ(contentOf(*this / c.file), c.before) << "the old file stays whole until the commit";
            }
            out.commit();
        }
        EXPECT_EQ(contentOf(*this / c.file), written);
        EXPECT_EQ(fileKind(target), linked ? "link" : "regular") << "a link stays a link";
        EXPECT_EQ(names(), c.names) << "no temporary file is left";
    }

    // Given up before the commit: nothing appears, and a file there stays.
    put(*this / "kept.csv", "old\n");
    // No commit is made, so the writer's destructor at the end of the loop body has to discard the
    // output.
    for (const char* name : {"kept.csv", "never.csv"})
    {
        vo808::OutputFile out(*this / name);
        out.write(written.data(), written.size());
    }
    EXPECT_EQ(contentOf(*this / "kept.csv"), "old\n");
    EXPECT_EQ(fileKind(*this / "never.csv"), "missing");
}

TEST_F(OutputFileTest, PipesDevicesAndStandardOutputAreWrittenStraightAndStayWhatTheyAre)
{
    ASSERT_FALSE(folder.empty());

    // A named pipe, directly and through a link.
    ASSERT_EQ(::mkfifo((*this / "fifo").c_str(), 0600), 0);
    fs::create_symlink("fifo", *this / "to-fifo");
    for (const char* name : {"fifo", "to-fifo"})
    {
        SCOPED_TRACE(name);
        // Opening a named pipe for writing normally blocks until someone reads it, so the reader
        // is in place before the writer is constructed.
        FifoReader reader(*this / "fifo");
        ASSERT_TRUE(reader.opened());
        vo808::OutputFile out(*this / name);
        EXPECT_TRUE(out.isDirect());
        out.write(written.data(), written.size());
        out.commit();
        // The writer is still in scope here: the bytes must be through after the commit, without
        // help from the destructor.
        EXPECT_EQ(reader.finish(), written);
        EXPECT_EQ(fileKind(*this / name), std::string(name) == "fifo" ? "fifo" : "link");
    }
    EXPECT_EQ(fileKind(*this / "fifo"), "fifo");

    // An unnamed pipe, through a link to the process's own descriptor of it.
    int ends[2] = {-1, -1};
    ASSERT_EQ(::pipe(ends), 0);
    fs::create_symlink("/proc/self/fd/" + std::to_string(ends[1]), *this / "to-pipe");
    {
        vo808::OutputFile out(*this / "to-pipe");
        out.write(written.data(), written.size());
        out.commit();
    }
    ::close(ends[1]);
    // The text is 15 bytes long, so the zeroed 64-byte buffer keeps a terminator behind it and can
    // be read as a string.
    char received[64] = {};
    EXPECT_EQ(::read(ends[0], received, sizeof received), static_cast<ssize_t>(written.size()));
    EXPECT_EQ(std::string(received), written);
    ::close(ends[0]);
    EXPECT_EQ(fileKind(*this / "to-pipe"), "link");

    // Standard output, as "-".
    ASSERT_EQ(::pipe(ends), 0);
    // Anything the test framework has buffered must go out first, or it would land in the pipe
    // ahead of the expected text.
    std::fflush(stdout);
    const int savedOutput = ::dup(STDOUT_FILENO);
    ::dup2(ends[1], STDOUT_FILENO);
    ::close(ends[1]);
    {
        vo808::OutputFile out("-");
        EXPECT_TRUE(out.isDirect());
        out.write(written.data(), written.size());
        out.commit();
    }
    ::dup2(savedOutput, STDOUT_FILENO);
    ::close(savedOutput);
    // Clears the text of the previous pipe; left in place, it would make a short or missing write
    // look complete.
    std::fill(std::begin(received), std::end(received), '\0');
    EXPECT_EQ(::read(ends[0], received, sizeof received), static_cast<ssize_t>(written.size()));
    EXPECT_EQ(std::string(received), written);
    ::close(ends[0]);
    EXPECT_EQ(names(), "fifo to-fifo to-pipe") << "nothing was made for them";

    // Devices of the test's own: one that takes everything, and one that is full,
    // whose failure is reported. Only root may make them.
    if (!makeDevice(*this / "null", 1, 3) || !makeDevice(*this / "full", 1, 7))
        GTEST_SKIP() << "device nodes can only be made by root";
    {
        vo808::OutputFile out(*this / "null");
        out.write(written.data(), written.size());
        out.commit();
    }
    try
    {
        // So short a text may stay in the stream's buffer for a while, so the error may surface as
        // late as the commit. The try block therefore covers all three calls.
        vo808::OutputFile out(*this / "full");
        out.write(written.data(), written.size());
        out.commit();
        ADD_FAILURE() << "writing to a full device succeeded";
    }
    catch (const vo808::OutputFileError& error)
    {
        EXPECT_EQ(std::string(error.what()), "writing " + (*this / "full") + " failed: No space left on device");
        EXPECT_EQ(error.reason, "No space left on device");
    }
    EXPECT_EQ(fileKind(*this / "null"), "character device");
    EXPECT_EQ(fileKind(*this / "full"), "character device");
}

TEST_F(OutputFileTest, WhatCannotBeWrittenIsRefusedWithTheReason)
{
    ASSERT_FALSE(folder.empty());
    fs::create_directory(*this / "folder");
    // A link may be made before its target exists, so two links can point at each other; following
    // them ends in the system's loop error.
    fs::create_symlink("loop-b", *this / "loop-a");
    fs::create_symlink("loop-a", *this / "loop-b");
    const struct
    {
        std::string target;
        std::string message;
    } cases[] = {
        {"", "cannot write an empty file name"},
        {*this / "folder", "cannot write " + (*this / "folder") + ": it is a folder"},
        {*this / "missing/out.csv", "cannot write " + (*this / "missing/out.csv") + ": No such file or directory"},
        {*this / "loop-a", "cannot write " + (*this / "loop-a") + ": Too many levels of symbolic links"},
    };
    for (const auto& c : cases)
    {
        try
        {
            // The constructor itself has to throw; no byte is written in these cases.
            vo808::OutputFile out(c.target);
            ADD_FAILURE() << c.target << " was opened";
        }
        catch (const vo808::OutputFileError& error)
        {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
    // The refusals left nothing behind: no temporary file, and no "missing" folder made on the
    // way.
    EXPECT_EQ(names(), "folder loop-a loop-b");
}

} // namespace
} // namespace testkit
