// The built standalone program's snapshot mode on a virtual display: the picture
// of its editor written into the working folder, and the program's end, with and
// without a target it can write; and its command line answered before any window.
#include "tests/apps/DeliverableSupport.h"
#include "tests/support/GoldenImage.h"
#include "tests/support/KarvoStateBytes.h"
#include "tests/support/ToolRun.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <chrono>

namespace testkit {
namespace {

// Runs the program in `folder` with the arguments after `limits`, a shell command
// run before it (such as a ulimit); ended by force after two minutes.
ToolRun runSnapshot(const QuietHome& home, const juce::File& folder, const juce::String& limits,
                    const std::vector<std::string>& arguments)
{
    readyJackMetadata();
    const VirtualDisplay display(home.folder());
    if (display.name().isEmpty())
    {
        ToolRun failed;
        failed.err = display.problem().toStdString();
        return failed;
    }
    std::vector<std::string> shell = {"-c", (limits + " cd \"$1\" && shift && exec \"$@\"").toStdString(), "sh",
                                      folder.getFullPathName().toStdString(), KESTRUM_STANDALONE};
    shell.insert(shell.end(), arguments.begin(), arguments.end());
    return finishProgramWithin(
        startProgram("/bin/sh", shell, home.folder().getChildFile("snapshot-").getFullPathName().toStdString()),
        std::chrono::minutes(2));
}

TEST(StandaloneSnapshot, WritesItsPictureIntoTheWorkingFolderAndEnds)
{
    QuietHome home;
    const auto work = home.folder().getChildFile("work");
    ASSERT_TRUE(work.createDirectory());
    const auto run = runSnapshot(home, work, {}, {"--snapshot", "shot.png", "--scale", "0.5", "--run"});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    // Voice mode: there is no sequencer for START/STOP to run, and the program says so.
    EXPECT_EQ(programLines(run), juce::StringArray{"kestrum: --run starts nothing in voice mode (no CPU ROM, so no "
                                                   "sequencer); the picture shows the machine at rest"})
        << run.err;
    // JACK is looked for at every start; a missing server is no news.
    EXPECT_FALSE(juce::String(run.err).containsIgnoreCase("jack")) << run.err;

    const auto picture = juce::ImageFileFormat::loadFrom(work.getChildFile("shot.png"));
    ASSERT_TRUE(picture.isValid());
    EXPECT_EQ(picture.getWidth(), 1220);
    EXPECT_EQ(picture.getHeight(), 772);
    EXPECT_TRUE(testkit::matchesGolden(picture, "standalone_snapshot_scale_half"));
}

TEST(StandaloneSnapshot, WritesItsPictureToStandardOutputForADash)
{
    QuietHome home;
    const auto work = home.folder().getChildFile("work");
    ASSERT_TRUE(work.createDirectory());
    const auto run = runSnapshot(home, work, {}, {"--snapshot", "-", "--scale", "0.5"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto picture = juce::ImageFileFormat::loadFrom(run.out.data(), run.out.size());
    EXPECT_EQ(picture.getWidth(), 1220);
    EXPECT_EQ(picture.getHeight(), 772);
    EXPECT_EQ(work.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 0) << "no file named -";
}

TEST(StandaloneSnapshot, ATargetThatCannotBeWrittenEndsWithAFailureAndOneLine)
{
    QuietHome home;
    const auto work = home.folder().getChildFile("work");
    ASSERT_TRUE(work.createDirectory());
    ASSERT_TRUE(work.getChildFile("blocked").replaceWithText("a file where the folder should be"));
    const auto run = runSnapshot(home, work, {}, {"--snapshot", "blocked/shot.png", "--scale", "0.5"});
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    const auto lines = programLines(run);
    ASSERT_EQ(lines.size(), 1) << run.err;
    EXPECT_TRUE(lines[0].contains(work.getChildFile("blocked/shot.png").getFullPathName())) << lines[0];
}

TEST(StandaloneSnapshot, ASnapshotWithoutItsFileIsABadOption)
{
    QuietHome home;
    const auto work = home.folder().getChildFile("work");
    ASSERT_TRUE(work.createDirectory());
    const auto run = runSnapshot(home, work, {}, {"--scale", "0.5", "--snapshot"});
    EXPECT_EQ(run.exitCode, 2) << run.out << run.err;
    EXPECT_EQ(programLines(run), juce::StringArray{"kestrum: --snapshot takes the file to write the picture to"})
        << run.err;
    EXPECT_EQ(work.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 0);
}

TEST(StandaloneSnapshot, AFailedWriteLeavesTheExistingTargetAsItWas)
{
    QuietHome home;
    const auto work = home.folder().getChildFile("work");
    ASSERT_TRUE(work.createDirectory());
    const auto target = work.getChildFile("shot.png");
    ASSERT_TRUE(target.replaceWithText("the picture of yesterday"));
    // Files may not grow beyond 32 KB (the signal that would end the program is
    // ignored, so writing fails instead): the picture cannot be written.
    const auto run =
        runSnapshot(home, work, "ulimit -f 64; trap '' XFSZ;", {"--snapshot", "shot.png", "--scale", "0.5"});
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_EQ(programLines(run).size(), 1) << run.err;
    // Nor could JACK's shared database be made under the limit: the program only
    // joined it, and left it whole for every later JACK client.
    EXPECT_EQ(run.err.find("BDB"), std::string::npos) << run.err;
    EXPECT_EQ(target.loadFileAsString(), "the picture of yesterday");
    EXPECT_EQ(work.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 1) << "a temporary file was left";
}

// A session state kept for a machine that cannot run here leaves no machine's
// editor to take the picture: the program still ends at once, with status 1 and
// one line that says why, and writes nothing.
TEST(StandaloneSnapshot, EndsWithAReasonWhenTheSessionsMachineCannotRun)
{
    const struct
    {
        const char* what;
        juce::MemoryBlock state;
        const char* reason;
    } cases[] = {
        {"a machine this build lacks", karvoStateBytes("tr909", juce::MemoryBlock("pattern", 7)),
         "of a machine this build doesn't have (\"tr909\")"},
        {"a refused state", refusedStates()[0].bytes, "format version 2"},
    };
    for (const auto& [what, state, reason] : cases)
    {
        SCOPED_TRACE(what);
        QuietHome home;
        const auto work = home.folder().getChildFile("work");
        ASSERT_TRUE(work.createDirectory());
        {
            auto settings = openWrapperSettings(home);
            settings->setValue("filterState", state.toBase64Encoding());
            ASSERT_TRUE(settings->saveIfNeeded());
        }
        const auto run = runSnapshot(home, work, {}, {"--snapshot", "shot.png", "--scale", "0.5"});
        EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
        juce::StringArray snapshotLines;
        for (const auto& line : programLines(run))
            if (line.contains("snapshot"))
                snapshotLines.add(line);
        ASSERT_EQ(snapshotLines.size(), 1) << run.err;
        EXPECT_TRUE(snapshotLines[0].startsWith(
            "kestrum: the snapshot " + work.getChildFile("shot.png").getFullPathName() + " was not written: "))
            << snapshotLines[0];
        EXPECT_TRUE(snapshotLines[0].contains(reason)) << snapshotLines[0];
        EXPECT_EQ(work.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 0);
    }
}

TEST(StandaloneOptions, HelpAnswersAndAnUnknownOptionIsRefusedBeforeAWindowCouldOpen)
{
    // Without a display: the answers come before the program looks for one (which
    // would end it with status 3).
    QuietHome home;
    const auto scratch = home.folder().getChildFile("options-").getFullPathName().toStdString();
    const auto run = [&scratch](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"-u", "DISPLAY", KESTRUM_STANDALONE});
        return runProgram("/usr/bin/env", arguments, scratch);
    };

    const auto help = run({"--help"});
    EXPECT_EQ(help.exitCode, 0) << help.err;
    EXPECT_TRUE(help.err.empty()) << help.err;
    for (const char* word : {"--snapshot FILE", "--scale S", "--run", "VO808_WORKERS", "Exit status"})
        EXPECT_NE(help.out.find(word), std::string::npos) << word << " is missing from:\n" << help.out;

    // Without --snapshot, --scale says that it sizes no window, before anything else.
    const auto scale = run({"--scale", "0.5"});
    EXPECT_EQ(scale.exitCode, 3) << scale.err;
    EXPECT_EQ(scale.err.substr(0, scale.err.find('\n')),
              "kestrum: --scale sizes the --snapshot picture only; the window opens at the size it was left at "
              "(drag its corner to change it)");

    // A scale that is no number is refused as every other bad value is.
    const auto noScale = run({"--snapshot", "x.png", "--scale", "abc"});
    EXPECT_EQ(noScale.exitCode, 2) << noScale.err;
    EXPECT_EQ(noScale.err, "kestrum: --scale takes a number from 0.5 to 2, \"abc\" is none\n");

    const auto typo = run({"--snapshott", "build/examples/typo.png"});
    EXPECT_EQ(typo.exitCode, 2) << typo.err;
    EXPECT_EQ(typo.err, "kestrum: unknown option --snapshott (--help shows the options)\n");
    EXPECT_TRUE(typo.out.empty()) << typo.out;
}

} // namespace
} // namespace testkit
