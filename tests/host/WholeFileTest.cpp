// The host's saves of the user's files (a state file here; the settings file in
// SettingsTest.cpp): a save killed at any point leaves the file as it was or
// saved whole, and nothing shown beside it that the next save leaves; a file
// saved over keeps its permissions, a read-only one is refused with the reason,
// and the folder is synced after the new file takes its name.

#include "tests/support/HostTestSupport.h"

#include "host/WholeFile.h"
#include "tests/support/FileModes.h"
#include "tests/support/TracedChild.h"

#include <gtest/gtest.h>

#include <string>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace testkit {
namespace {

// The names in the folder, sorted, joined by blanks; hidden ones only when asked.
std::string namesInFolder(const juce::File& folder, bool hidden)
{
    auto found = folder.findChildFiles(
        juce::File::findFilesAndDirectories | (hidden ? 0 : juce::File::ignoreHiddenFiles), false);
    juce::StringArray names;
    for (const auto& file : found)
        names.add(file.getFileName());
    names.sort(false);
    return names.joinIntoString(" ").toStdString();
}

// A state save killed as it enters each of its file calls in turn, and one ended
// by a limit on the size of files (`ulimit -f`): the state file is the old one or
// the new one, whole; nothing is shown beside it (what a killed save may leave is
// hidden); and the next save leaves the state file alone in its folder.
TEST(WholeFile, AStateSaveKilledPartWayLeavesNothingThatOutlivesTheNextSave)
{
    TemporaryFolder scratch;
    const auto file = scratch.file("a.state");
    juce::MemoryBlock before(5000), after(7000);
    before.fillWith('o');
    after.fillWith('n');
    const auto save = [&] { (void)karvo::replaceWholeFile(file, after.getData(), after.getSize()); };
    for (const bool existing : {false, true})
    {
        SCOPED_TRACE(existing ? "over a state file" : "a new state file");
        const auto reset = [&] {
            for (const auto& entry : scratch.folder().findChildFiles(juce::File::findFilesAndDirectories, false))
                entry.deleteRecursively();
            if (existing)
            {
                ASSERT_TRUE(file.replaceWithData(before.getData(), before.getSize()));
            }
        };
        const auto check = [&](const std::string& how) {
            SCOPED_TRACE(how);
            juce::MemoryBlock kept;
            if (file.existsAsFile())
            {
                ASSERT_TRUE(file.loadFileAsData(kept));
                EXPECT_TRUE(kept == after || (existing && kept == before)) << kept.getSize() << " bytes";
            }
            else
                EXPECT_FALSE(existing) << "the state file is gone";
            EXPECT_EQ(namesInFolder(scratch.folder(), false), file.existsAsFile() ? "a.state" : "")
                << "nothing is shown beside the state file";
            const juce::MemoryBlock next = text("the next save");
            EXPECT_EQ(karvo::replaceWholeFile(file, next.getData(), next.getSize()).toStdString(), "");
            EXPECT_EQ(namesInFolder(scratch.folder(), true), "a.state") << "the next save leaves nothing beside it";
        };

        const auto killed = killAtEachPoint(save, reset, check, 4096);
        if (!killed.problem.empty())
            GTEST_SKIP() << killed.problem;
        EXPECT_GE(killed.points, 5);
        EXPECT_TRUE(killed.finished);
        EXPECT_TRUE(killed.endedBySizeLimit);
    }
}

// A state saved over a file keeps the file's permissions (under a umask that
// would narrow them); a read-only file is refused with the reason and left as it
// was; and the folder is synced after the new file takes its name.
TEST(WholeFile, AStateSavedOverAFileKeepsItsPermissionsOrIsRefusedWithTheReason)
{
    TemporaryFolder scratch;
    const ScopedUmask narrow(022);
    const auto file = scratch.file("a.state");
    const auto path = file.getFullPathName().toStdString();
    const juce::MemoryBlock old = text("the state saved before");
    const juce::MemoryBlock state = text("the state saved now");
    const struct
    {
        mode_t mode;
        const char* refusal;
    } cases[] = {
        {0600, ""},
        {0640, ""},
        {0644, ""},
        {0660, ""},
        {0664, ""},
        {0666, ""},
        {0444, "it is read-only"},
        {0400, "it is read-only"},
        {0440, "it is read-only"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE("mode 0" + std::to_string(c.mode >> 6) + std::to_string((c.mode >> 3) & 7)
                     + std::to_string(c.mode & 7));
        for (const auto& entry : scratch.folder().findChildFiles(juce::File::findFilesAndDirectories, false))
            entry.deleteRecursively();
        ASSERT_TRUE(file.replaceWithData(old.getData(), old.getSize()));
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        // The reason comes back through a pipe: a file written in the child would
        // add its own calls to the ones looked at.
        int reason[2] = {-1, -1};
        ASSERT_EQ(::pipe(reason), 0);
        const auto run = runTraced(
            [&] {
                const auto why = karvo::replaceWholeFile(file, state.getData(), state.getSize()).toStdString();
                if (::write(reason[1], why.data(), why.size()) != static_cast<ssize_t>(why.size()))
                    ::_exit(93);
            },
            0);
        ::close(reason[1]);
        char received[256] = {};
        const ssize_t got = ::read(reason[0], received, sizeof received - 1);
        ::close(reason[0]);
        if (!run.problem.empty() && run.calls.empty())
            GTEST_SKIP() << run.problem;
        ASSERT_TRUE(run.finished) << run.problem;
        const std::string why(received, got > 0 ? static_cast<size_t>(got) : 0);

        juce::MemoryBlock kept;
        ASSERT_TRUE(file.loadFileAsData(kept));
        EXPECT_EQ(why, c.refusal);
        EXPECT_EQ(kept, *c.refusal != '\0' ? old : state);
        EXPECT_EQ(modeOf(path), c.mode);
        if (*c.refusal == '\0')
        {
            EXPECT_TRUE(folderSyncedAfterTheName(run, file.getParentDirectory().getFullPathName().toStdString()));
        }
        EXPECT_EQ(namesInFolder(file.getParentDirectory(), true), "a.state");
    }
}

} // namespace
} // namespace testkit
