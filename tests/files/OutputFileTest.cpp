// The one writer of whole files: a file or a new name appears whole at the
// commit, through any link to it, and a writer killed at any point leaves the old
// file or the new one, and nothing the next write does not remove; a file
// replaced keeps its permissions and its folder is synced; a pipe, a device or
// standard output is written straight and stays what it is where streams are
// taken; and what cannot be written is refused with the reason.

#include "files/OutputFile.h"

#include "tests/support/FileModes.h"
#include "tests/support/FullDisk.h"
#include "tests/support/PipesAndDevices.h"
#include "tests/support/TracedChild.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testkit {
namespace {

namespace fs = std::filesystem;
using kestrum::files::OutputFile;
using kestrum::files::OutputFileError;
using kestrum::files::Streams;

class OutputFileTest : public ::testing::Test
{
protected:
    OutputFileTest()
    {
        std::string pattern = ::testing::TempDir() + "kestrum_output_XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr)
            folder = pattern;
    }
    ~OutputFileTest() override
    {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    std::string operator/(const std::string& name) const { return folder + "/" + name; }

    static std::string contentOf(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

    static void put(const std::string& path, const std::string& bytes)
    {
        std::ofstream(path, std::ios::binary) << bytes;
    }

    // The names in the folder, sorted (hidden ones too, unless asked).
    std::string names(bool hidden = true) const
    {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(folder))
            if (hidden || entry.path().filename().string()[0] != '.')
                found.push_back(entry.path().filename().string());
        std::sort(found.begin(), found.end());
        std::string joined;
        for (const auto& name : found)
            joined += (joined.empty() ? "" : " ") + name;
        return joined;
    }

    void clear() const
    {
        for (const auto& entry : fs::directory_iterator(folder))
            fs::remove_all(entry.path());
    }

    // Runs `work` in a child process: its exit status (98 when it threw), or 128
    // and the signal that ended it.
    static int inChild(const std::function<void()>& work)
    {
        const pid_t pid = ::fork();
        if (pid == 0)
        {
            try
            {
                work();
            }
            catch (...)
            {
                ::_exit(98);
            }
            ::_exit(0);
        }
        int status = 0;
        if (pid < 0 || ::waitpid(pid, &status, 0) != pid)
            return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    // What `work`, run in a child process, said: the what() of the
    // OutputFileError it threw, else what it returned; or how the child ended
    // when it did not return (a crash ends the child, not the test).
    static std::string saidInChild(const std::function<std::string()>& work)
    {
        int ends[2] = {-1, -1};
        if (::pipe(ends) != 0)
            return "no pipe";
        const int status = inChild([&] {
            ::close(ends[0]);
            std::string said;
            try
            {
                said = work();
            }
            catch (const OutputFileError& error)
            {
                said = error.what();
            }
            if (::write(ends[1], said.data(), said.size()) != static_cast<ssize_t>(said.size()))
                ::_exit(93);
            ::_exit(0);
        });
        ::close(ends[1]);
        std::string said;
        char buffer[4096];
        for (ssize_t got; (got = ::read(ends[0], buffer, sizeof buffer)) > 0;)
            said.append(buffer, static_cast<std::size_t>(got));
        ::close(ends[0]);
        if (status > 128)
            return "the child was ended by signal " + std::to_string(status - 128);
        return status == 0 ? said : "the child ended with status " + std::to_string(status);
    }

    // The name of the hidden file that a write of `target` leaves when it is
    // killed after its first bytes (a write through a named temporary file, as
    // where the file system makes no unnamed ones); empty when none could be made.
    std::string leftoverOf(const std::string& target) const
    {
        std::set<std::string> before;
        for (const auto& entry : fs::directory_iterator(folder))
            before.insert(entry.path().filename().string());
        const int status = inChild([&] {
            if (!refuseUnnamedFiles())
                ::_exit(95);
            OutputFile out(target);
            out.write(written.data(), written.size());
            std::fflush(out.stream());
            ::_exit(0); // as a kill ends it: nothing removes the file
        });
        for (const auto& entry : fs::directory_iterator(folder))
            if (status == 0 && before.count(entry.path().filename().string()) == 0)
                return entry.path().filename().string();
        return {};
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
             put(*this / "real.csv", "old\n");
             fs::create_symlink("real.csv", *this / "out.csv");
         },
         "out.csv", "real.csv", "old\n", "out.csv real.csv"},
        {"a chain of links",
         [&] {
             fs::create_directory(*this / "sub");
             put(*this / "sub/real.csv", "old\n");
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
        for (const auto& entry : fs::directory_iterator(folder))
            fs::remove_all(entry.path());
        c.make();
        const std::string target = *this / c.target;
        const bool linked = fileKind(target) == "link";
        {
            kestrum::files::OutputFile out(target);
            EXPECT_FALSE(out.isDirect());
            out.write(written.data(), written.size());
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
    for (const char* name : {"kept.csv", "never.csv"})
    {
        kestrum::files::OutputFile out(*this / name);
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
        FifoReader reader(*this / "fifo");
        ASSERT_TRUE(reader.opened());
        kestrum::files::OutputFile out(*this / name);
        EXPECT_TRUE(out.isDirect());
        out.write(written.data(), written.size());
        out.commit();
        EXPECT_EQ(reader.finish(), written);
        EXPECT_EQ(fileKind(*this / name), std::string(name) == "fifo" ? "fifo" : "link");
    }
    EXPECT_EQ(fileKind(*this / "fifo"), "fifo");

    // An unnamed pipe, through a link to the process's own descriptor of it.
    int ends[2] = {-1, -1};
    ASSERT_EQ(::pipe(ends), 0);
    fs::create_symlink("/proc/self/fd/" + std::to_string(ends[1]), *this / "to-pipe");
    {
        kestrum::files::OutputFile out(*this / "to-pipe");
        out.write(written.data(), written.size());
        out.commit();
    }
    ::close(ends[1]);
    char received[64] = {};
    EXPECT_EQ(::read(ends[0], received, sizeof received), static_cast<ssize_t>(written.size()));
    EXPECT_EQ(std::string(received), written);
    ::close(ends[0]);
    EXPECT_EQ(fileKind(*this / "to-pipe"), "link");

    // Standard output, as "-".
    ASSERT_EQ(::pipe(ends), 0);
    std::fflush(stdout);
    const int savedOutput = ::dup(STDOUT_FILENO);
    ::dup2(ends[1], STDOUT_FILENO);
    ::close(ends[1]);
    {
        kestrum::files::OutputFile out("-");
        EXPECT_TRUE(out.isDirect());
        out.write(written.data(), written.size());
        out.commit();
    }
    ::dup2(savedOutput, STDOUT_FILENO);
    ::close(savedOutput);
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
        kestrum::files::OutputFile out(*this / "null");
        out.write(written.data(), written.size());
        out.commit();
    }
    try
    {
        kestrum::files::OutputFile out(*this / "full");
        out.write(written.data(), written.size());
        out.commit();
        ADD_FAILURE() << "writing to a full device succeeded";
    }
    catch (const kestrum::files::OutputFileError& error)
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
    fs::create_symlink("loop-b", *this / "loop-a");
    fs::create_symlink("loop-a", *this / "loop-b");
    ASSERT_EQ(::mkfifo((*this / "fifo").c_str(), 0600), 0);
    fs::create_symlink("fifo", *this / "to-fifo");
    // Read-only for everybody: root, who may write any file, is refused too.
    put(*this / "read-only", "kept\n");
    ASSERT_EQ(::chmod((*this / "read-only").c_str(), 0444), 0);
    fs::create_symlink("read-only", *this / "to-read-only");
    const struct
    {
        std::string target;
        Streams streams;
        std::string message;
    } cases[] = {
        {"", Streams::Written, "cannot write an empty file name"},
        {*this / "folder", Streams::Written, "cannot write " + (*this / "folder") + ": it is a folder"},
        {*this / "folder", Streams::Refused, "cannot write " + (*this / "folder") + ": it is a folder"},
        {*this / "missing/out.csv", Streams::Written,
         "cannot write " + (*this / "missing/out.csv") + ": No such file or directory"},
        {*this / "loop-a", Streams::Written,
         "cannot write " + (*this / "loop-a") + ": Too many levels of symbolic links"},
        {*this / "fifo", Streams::Refused, "cannot write " + (*this / "fifo") + ": it is not a regular file"},
        {*this / "to-fifo", Streams::Refused, "cannot write " + (*this / "to-fifo") + ": it is not a regular file"},
        {*this / "read-only", Streams::Written, "cannot write " + (*this / "read-only") + ": it is read-only"},
        {*this / "to-read-only", Streams::Refused, "cannot write " + (*this / "to-read-only") + ": it is read-only"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.target);
        try
        {
            OutputFile out(c.target, c.streams);
            ADD_FAILURE() << c.target << " was opened";
        }
        catch (const OutputFileError& error)
        {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
    EXPECT_EQ(names(), "fifo folder loop-a loop-b read-only to-fifo to-read-only");
    EXPECT_EQ(contentOf(*this / "read-only"), "kept\n");
    EXPECT_EQ(modeOf(*this / "read-only"), 0444u);
    EXPECT_EQ(fileKind(*this / "fifo"), "fifo");
}

// A writer killed at any point of its write (as it enters each of its calls on
// the file system in turn, or at its first write past a limit on the size of
// files, as `ulimit -f` stops it) leaves the old file whole or the new one: the
// name never shows a part-written file. What it may leave beside the file is
// hidden, and the next write of that file removes it. So it is where files are
// written unnamed first and where the file system makes them named (a file
// system without O_TMPFILE, here one that refuses it to the child).
TEST_F(OutputFileTest, AKilledWriteLeavesTheOldFileOrTheNewAndTheNextWriteNoLeftover)
{
    ASSERT_FALSE(folder.empty());
    const std::string before(5000, 'o');
    const std::string after(9000, 'n');
    const std::string target = *this / "out.wav";
    for (const bool named : {false, true})
        for (const bool existing : {false, true})
        {
            SCOPED_TRACE(std::string(named ? "named" : "unnamed") + " temporary files, "
                         + (existing ? "a file there" : "a new name"));
            const auto write = [&] {
                if (named && !refuseUnnamedFiles())
                    ::_exit(95);
                OutputFile out(target);
                out.write(after.data(), after.size());
                out.commit();
            };
            const auto reset = [&] {
                clear();
                if (existing)
                    put(target, before);
            };
            const auto check = [&](const std::string& how) {
                SCOPED_TRACE(how);
                const bool there = fileKind(target) != "missing";
                EXPECT_EQ(there, existing || contentOf(target) == after);
                if (there)
                {
                    const std::string kept = contentOf(target);
                    EXPECT_TRUE(kept == before || kept == after) << kept.size() << " bytes";
                }
                EXPECT_EQ(names(false), there ? "out.wav" : "") << "nothing is shown beside the file";
                OutputFile next(target);
                next.write(written.data(), written.size());
                next.commit();
                EXPECT_EQ(names(), "out.wav") << "the next write leaves no leftover";
            };

            const auto killed = killAtEachPoint(write, reset, check, 4096);
            if (!killed.problem.empty())
                GTEST_SKIP() << killed.problem;
            EXPECT_GE(killed.points, 8) << "the write made fewer file calls than it takes";
            EXPECT_TRUE(killed.finished);
            EXPECT_TRUE(killed.endedBySizeLimit);
        }
}

// Two writes of one file at once, the first through a named temporary file: the
// second one's start, which removes what killed writers left, leaves the first
// one's file alone (it is locked by its live writer), and both writes are whole.
TEST_F(OutputFileTest, ALiveWritersTemporaryFileIsLeftToIt)
{
    ASSERT_FALSE(folder.empty());
    const std::string target = *this / "out.csv";
    int ready[2] = {-1, -1};
    int go[2] = {-1, -1};
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    const pid_t first = ::fork();
    ASSERT_GE(first, 0);
    if (first == 0)
    {
        char byte = 0;
        if (!refuseUnnamedFiles())
            ::_exit(95);
        OutputFile out(target);
        out.write("first\n", 6);
        std::fflush(out.stream());
        if (::write(ready[1], "r", 1) != 1 || ::read(go[0], &byte, 1) != 1)
            ::_exit(94);
        out.commit();
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(go[0]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    const std::string named = names();
    EXPECT_EQ(named.rfind(".out.csv.partial-", 0), 0u) << named;
    {
        OutputFile second(target);
        second.write("second\n", 7);
        second.commit();
    }
    EXPECT_EQ(contentOf(target), "second\n");
    EXPECT_EQ(names(), named + " out.csv") << "the live writer's file stays";
    ASSERT_EQ(::write(go[1], "g", 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(first, &status, 0), first);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(contentOf(target), "first\n");
    EXPECT_EQ(names(), "out.csv");
    ::close(ready[0]);
    ::close(go[1]);
}

// A file replaced keeps its permissions (under a umask that would narrow them),
// its setuid, setgid and sticky bits with them, through a link too, and its
// owner and group where the writer may give them; and the folder is synced after
// the new file takes its name, so that the name lasts through a power cut.
// Whether the file was written unnamed first or named. A writer without the
// privilege to keep them (nobody here) clears the setuid and setgid bits as it
// writes; they are given again.
TEST_F(OutputFileTest, AReplacedFileKeepsItsPermissionsAndTheFolderIsSynced)
{
    ASSERT_FALSE(folder.empty());
    const ScopedUmask narrow(022);
    const bool root = ::geteuid() == 0;
    constexpr uid_t nobody = 65534;
    const struct
    {
        const char* what;
        mode_t mode;
        bool throughLink;
        bool anotherOwner;
        bool byTheOwner = false; // written by nobody, the file's owner
    } cases[] = {
        {"0600", 0600, false, false},
        {"0640", 0640, false, false},
        {"0664", 0664, false, false},
        {"0666", 0666, false, false},
        {"0664 through a link", 0664, true, false},
        {"0664 of nobody's", 0664, false, true},
        {"4755, setuid", 04755, false, false},
        {"2775, setgid", 02775, false, false},
        {"1644, sticky", 01644, false, false},
        {"6755 of nobody's, written by nobody", 06755, false, true, true},
        {"a new name", 0, false, false},
    };
    for (const bool named : {false, true})
        for (const auto& c : cases)
        {
            SCOPED_TRACE(std::string(named ? "named" : "unnamed") + " temporary files, " + c.what);
            if (c.anotherOwner && !root)
                continue; // only root gives a file to another user
            clear();
            // Nobody writes in the folder only where everybody may.
            ASSERT_EQ(::chmod(folder.c_str(), c.byTheOwner ? 0777 : 0700), 0);
            const std::string file = *this / "kept.state";
            const std::string target = c.throughLink ? *this / "link.state" : file;
            if (c.mode != 0)
            {
                put(file, "old\n");
                // The owner first: a change of owner clears the setuid and setgid bits.
                if (c.anotherOwner)
                {
                    ASSERT_EQ(::chown(file.c_str(), nobody, nobody), 0);
                }
                ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
            }
            if (c.throughLink)
                fs::create_symlink("kept.state", target);

            const TracedRun run = runTraced(
                [&] {
                    if (c.byTheOwner && (::setgid(nobody) != 0 || ::setuid(nobody) != 0))
                        ::_exit(96);
                    if (named && !refuseUnnamedFiles())
                        ::_exit(95);
                    OutputFile out(target, Streams::Refused);
                    out.write(written.data(), written.size());
                    out.commit();
                },
                0);
            if (!run.problem.empty() && run.calls.empty())
                GTEST_SKIP() << run.problem;
            ASSERT_TRUE(run.finished) << run.problem;
            EXPECT_EQ(contentOf(file), written);
            EXPECT_EQ(modeOf(file), c.mode != 0 ? c.mode : 0644u);
            EXPECT_EQ(fileKind(target), c.throughLink ? "link" : "regular");
            struct stat status
            {
            };
            ASSERT_EQ(::stat(file.c_str(), &status), 0);
            EXPECT_EQ(status.st_uid, c.anotherOwner ? nobody : ::geteuid());
            EXPECT_EQ(status.st_gid, c.anotherOwner ? nobody : ::getegid());
            EXPECT_TRUE(folderSyncedAfterTheName(run, folder));
            EXPECT_EQ(names(), c.throughLink ? "kept.state link.state" : "kept.state");
        }
}

// A write removes what killed writes of the same file left beside it, and
// nothing else: not a user's file whose name looks alike, nor a file named as a
// leftover that is no longer the writers' alone (another name, another owner
// than the writer and the owner of the file it replaces, whom a writer gives its
// file), nor anything but a regular file.
TEST_F(OutputFileTest, AWriteRemovesTheLeftoversOfItsOwnKindAndNothingElse)
{
    ASSERT_FALSE(folder.empty());
    const bool root = ::geteuid() == 0;
    constexpr uid_t nobody = 65534;
    const std::string target = *this / "out.csv";
    const std::string theirs = *this / "theirs.csv";
    put(target, "old\n");
    put(theirs, "old\n");
    if (root)
    {
        ASSERT_EQ(::chown(theirs.c_str(), nobody, nobody), 0);
    }
    fs::create_directory(*this / "elsewhere");
    const std::string first = leftoverOf(target);
    if (first.empty())
        GTEST_SKIP() << "no killed write's file could be made (named temporary files refused)";
    std::string mistyped = first;
    mistyped.back() = mistyped.back() == 'a' ? 'b' : 'a';
    // A killed write's file of `of`, changed as given.
    const auto changedLeftover = [&](const std::string& of, const std::function<void(const std::string&)>& change) {
        const std::string name = leftoverOf(of);
        change(*this / name);
        return name;
    };
    const auto userFile = [&](const std::string& name) {
        put(*this / name, "the user's\n");
        return name;
    };
    const struct
    {
        const char* what;
        std::string name;
        bool removed;
    } cases[] = {
        {"a killed write's file", first, true},
        {"a user's file of a name alike", userFile(".out.csv.partial-notes"), false},
        {"a user's file of six letters as the random part", userFile(".out.csv.partial-backup"), false},
        {"twelve letters whose check code is not the file's", userFile(mistyped), false},
        {"a killed write's file with another name (a hard link)",
         changedLeftover(target,
                         [&](const std::string& path) { fs::create_hard_link(path, *this / "elsewhere/kept"); }),
         false},
        {"a link named as a killed write's file",
         changedLeftover(target,
                         [](const std::string& path) {
                             fs::remove(path);
                             fs::create_symlink("out.csv", path);
                         }),
         false},
        {"a folder named as a killed write's file",
         changedLeftover(target,
                         [](const std::string& path) {
                             fs::remove(path);
                             fs::create_directory(path);
                         }),
         false},
        {"a killed write's file given to another user",
         root ? changedLeftover(target, [](const std::string& path) { (void)::chown(path.c_str(), nobody, nobody); })
              : std::string(),
         false},
        {"a killed write's file of another user's file, whose owner it has", root ? leftoverOf(theirs) : std::string(),
         true},
    };
    for (const std::string& name : {target, theirs})
    {
        OutputFile out(name);
        out.write(written.data(), written.size());
        out.commit();
    }
    for (const auto& c : cases)
    {
        if (c.name.empty())
            continue; // only root gives a file to another user
        SCOPED_TRACE(c.what);
        EXPECT_EQ(fileKind(*this / c.name) == "missing", c.removed) << c.name;
    }
    EXPECT_EQ(contentOf(*this / ".out.csv.partial-notes"), "the user's\n");
    EXPECT_EQ(contentOf(target), written);
}

// Whatever name can be made can be replaced: names up to the longest the folder
// takes (255 bytes), of characters of one byte and of two, are made and then
// replaced, through unnamed temporary files and through named ones; and a killed
// write's file of such a name is named with whole characters of it, within the
// limit, and removed by the next write.
TEST_F(OutputFileTest, ANameAsLongAsTheFolderTakesIsMadeAndReplaced)
{
    ASSERT_FALSE(folder.empty());
    std::string twoByteLetters;
    for (int k = 0; k < 127; ++k)
        twoByteLetters += "\xc3\xa9"; // é
    twoByteLetters += "a";
    const std::string longNames[] = {std::string(233, 'a'), std::string(240, 'b'), std::string(255, 'c'),
                                     twoByteLetters};
    for (const bool named : {false, true})
        for (const std::string& name : longNames)
        {
            SCOPED_TRACE(std::string(named ? "named" : "unnamed") + " temporary files, a name of "
                         + std::to_string(name.size()) + " bytes");
            clear();
            const std::string target = *this / name;
            const int status = inChild([&] {
                if (named && !refuseUnnamedFiles())
                    ::_exit(95);
                for (const std::string content : {"made\n", "replaced\n"})
                {
                    OutputFile out(target);
                    out.write(content.data(), content.size());
                    out.commit();
                }
            });
            if (status == 95)
                GTEST_SKIP() << "named temporary files cannot be forced";
            EXPECT_EQ(status, 0) << "the name was not made and replaced";
            EXPECT_EQ(contentOf(target), "replaced\n");
            EXPECT_EQ(names(), name);
        }

    clear();
    const std::string target = *this / twoByteLetters;
    put(target, "old\n");
    const std::string leftover = leftoverOf(target);
    ASSERT_FALSE(leftover.empty());
    EXPECT_LE(leftover.size(), 255u);
    const std::size_t head = leftover.find(".partial-") - 1;
    EXPECT_EQ(head % 2, 0u) << "a character of the name is cut in " << leftover;
    EXPECT_EQ(leftover.compare(1, head, twoByteLetters, 0, head), 0) << leftover;
    OutputFile next(target);
    next.write(written.data(), written.size());
    next.commit();
    EXPECT_EQ(names(), twoByteLetters);
}

// An output used as it may not be is refused with the reason, and nothing
// crashes: committed twice, written after its commit, or committed again after
// a commit that failed (on a full disk). The file committed stays as it is.
TEST_F(OutputFileTest, AnOutputUsedAfterItsCommitIsRefused)
{
    ASSERT_FALSE(folder.empty());
    const std::string target = *this / "out.csv";
    const struct
    {
        const char* what;
        std::function<void(OutputFile&)> misuse; // after a first commit, whether it failed or not
        bool fullDisk;
        std::string said;
    } cases[] = {
        {"committed twice", [](OutputFile& out) { out.commit(); }, false,
         "cannot write " + target + ": it is committed already"},
        {"written after its commit", [&](OutputFile& out) { out.write(written.data(), written.size()); }, false,
         "cannot write " + target + ": it is committed already"},
        {"committed again after its commit failed", [](OutputFile& out) { out.commit(); }, true,
         "cannot write " + target + ": it was given up when its commit failed"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        clear();
        const std::string said = saidInChild([&] {
            std::optional<ScopedFullDisk> full;
            if (c.fullDisk)
                full.emplace();
            OutputFile out(target);
            out.write(written.data(), written.size());
            try
            {
                out.commit();
            }
            catch (const OutputFileError& error)
            {
                if (!c.fullDisk)
                    return std::string("the first commit failed: ") + error.what();
            }
            c.misuse(out);
            return std::string("it was taken");
        });
        EXPECT_EQ(said, c.said);
        EXPECT_EQ(names(), c.fullDisk ? "" : "out.csv");
        if (!c.fullDisk)
        {
            EXPECT_EQ(contentOf(target), written);
        }
    }
}

// Where /proc is not there (a container or a chroot without it), through which
// an unnamed file is linked, the bytes go to a named temporary file, and a new
// name and a file there are written as anywhere.
TEST_F(OutputFileTest, WithoutProcTheFileIsWrittenThroughANamedTemporaryFile)
{
    ASSERT_FALSE(folder.empty());
    const std::string target = *this / "out.csv";
    const std::string said = saidInChild([&] {
        // A mount namespace of the child's own, /proc taken out of it.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::umount2("/proc", MNT_DETACH) != 0 || ::access("/proc/self/fd", F_OK) == 0)
            ::_exit(95);
        for (const std::string& content : {std::string("made\n"), written})
        {
            OutputFile out(target);
            out.write(content.data(), content.size());
            out.commit();
        }
        return std::string("written");
    });
    if (said == "the child ended with status 95")
        GTEST_SKIP() << "/proc cannot be taken away here (a mount namespace needs root)";
    EXPECT_EQ(said, "written");
    EXPECT_EQ(contentOf(target), written);
    EXPECT_EQ(names(), "out.csv");
}

// What the file system refuses at the end of a write is said for what it is: a
// folder that cannot be synced after the rename leaves the file in place, and
// commit says so in a warning; a mode that cannot be given to the new file (as
// FAT refuses one) refuses the write, and the old file stays. Whether the file
// was written unnamed first or named.
TEST_F(OutputFileTest, AFolderNotSyncedIsAWarningAndAModeNotKeptARefusal)
{
    ASSERT_FALSE(folder.empty());
    const ScopedUmask narrow(022);
    const std::string target = *this / "kept.state";
    char resolved[PATH_MAX] = {};
    ASSERT_NE(::realpath(folder.c_str(), resolved), nullptr);
    const std::string folderName = resolved;
    const struct
    {
        const char* what;
        // The call made to fail, among the calls of a write that fails none.
        std::function<bool(const FileCall&)> isIt;
        int error;
        std::string said;
        std::string content;
    } cases[] = {
        {"the folder's sync", [&](const FileCall& call) { return call.isSync() && call.descriptor == folderName; }, EIO,
         "warned: " + target
             + " is written, but its folder was not synced (Input/output error), so a power cut may "
               "undo it",
         written},
        {"the mode's change", [](const FileCall& call) { return call.number == SYS_fchmod; }, EPERM,
         "cannot write " + target + ": its permissions 0600 cannot be given to the new file: Operation not permitted",
         "old\n"},
    };
    for (const bool named : {false, true})
        for (const auto& c : cases)
        {
            SCOPED_TRACE(std::string(named ? "named" : "unnamed") + " temporary files, " + c.what + " failed");
            const auto reset = [&] {
                clear();
                put(target, "old\n");
                ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
            };
            // A write in a traced child, and what it said: commit's warning, or
            // the error.
            std::string said;
            const auto traceWrite = [&](const AtFileCall& at) {
                reset();
                int ends[2] = {-1, -1};
                if (::pipe(ends) != 0)
                {
                    TracedRun none;
                    none.problem = "no pipe";
                    return none;
                }
                const TracedRun run = runTraced(
                    [&] {
                        if (named && !refuseUnnamedFiles())
                            ::_exit(95);
                        std::string words;
                        try
                        {
                            OutputFile out(target, Streams::Refused);
                            out.write(written.data(), written.size());
                            words = "warned: " + out.commit();
                        }
                        catch (const OutputFileError& error)
                        {
                            words = error.what();
                        }
                        if (::write(ends[1], words.data(), words.size()) != static_cast<ssize_t>(words.size()))
                            ::_exit(93);
                    },
                    at);
                ::close(ends[1]);
                said.assign(4096, '\0');
                said.resize(static_cast<std::size_t>(std::max<ssize_t>(0, ::read(ends[0], said.data(), said.size()))));
                ::close(ends[0]);
                return run;
            };

            const TracedRun whole = traceWrite(AtFileCall{});
            if (!whole.problem.empty() && whole.calls.empty())
                GTEST_SKIP() << whole.problem;
            const auto at = std::find_if(whole.calls.rbegin(), whole.calls.rend(), c.isIt);
            ASSERT_NE(at, whole.calls.rend()) << "the write never made that call";
            const int call = static_cast<int>(whole.calls.rend() - at);
            const TracedRun failed = traceWrite(AtFileCall{call, AtFileCall::Act::Fail, c.error});
            if (!failed.problem.empty() && failed.calls.empty())
                GTEST_SKIP() << failed.problem;
            EXPECT_TRUE(failed.reached && failed.finished) << failed.problem;
            EXPECT_EQ(said, c.said);
            EXPECT_EQ(contentOf(target), c.content);
            EXPECT_EQ(modeOf(target), 0600u);
            EXPECT_EQ(names(), "kept.state");
        }
}

// A signal the writer handles (SIGTERM here), sent as the write leaves any of
// its calls on the file system, leaves the old file or the new one and nothing
// beside it: a hidden name is removed before the process ends, the one a file
// gets to be renamed over the old one included. Whether the file is written
// unnamed first or named.
TEST_F(OutputFileTest, ASignalAtAnyPointOfAWriteLeavesNothingBesideTheFile)
{
    ASSERT_FALSE(folder.empty());
    const std::string target = *this / "out.wav";
    for (const bool named : {false, true})
    {
        SCOPED_TRACE(named ? "named temporary files" : "unnamed temporary files");
        const auto write = [&] {
            if (named && !refuseUnnamedFiles())
                ::_exit(95);
            OutputFile out(target);
            out.write(written.data(), written.size());
            out.commit();
        };
        int points = 0;
        for (int point = 1;; ++point)
        {
            clear();
            put(target, "old\n");
            const TracedRun run = runTraced(write, AtFileCall{point, AtFileCall::Act::SignalAfter, SIGTERM});
            if (!run.problem.empty() && run.calls.empty())
                GTEST_SKIP() << run.problem;
            if (!run.reached)
                break;
            ++points;
            SCOPED_TRACE("a signal as it leaves file call " + std::to_string(point) + " ("
                         + run.calls[static_cast<std::size_t>(point) - 1].name() + ")");
            EXPECT_EQ(run.endSignal, SIGTERM);
            const std::string kept = contentOf(target);
            EXPECT_TRUE(kept == "old\n" || kept == written) << kept;
            EXPECT_EQ(names(), "out.wav");
        }
        EXPECT_GE(points, 6) << "the write made fewer file calls than it takes";
    }
}

} // namespace
} // namespace testkit
