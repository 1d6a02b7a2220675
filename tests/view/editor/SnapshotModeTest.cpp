// The standalone program's snapshot mode: its options, which processors honour
// them, its 2.5 s on the platform's clock, and what a failed write leaves.
#include "tests/support/MachineEditorTestSupport.h"

#include "tests/support/PipesAndDevices.h"
#include "tests/support/TemporaryHome.h"
#include "machine/VO808ProcessorInsides.h"

#include <csignal>
#include <sys/resource.h>

namespace testkit {
using namespace vo808;
namespace {

using testkit::freshTemporaryFolder;

// Each row is parsed on its own and compared field by field. Without a "--snapshot" that has a
// value after it, the other options stay at their defaults: "--scale 0.5 --run" alone gives scale
// 1.0 and run false.
TEST(SnapshotOptions, FromArgumentLists)
{
    // Relative targets are resolved against this folder, so "pics/shot.png" becomes
    // "/work/here/pics/shot.png", while an absolute path is kept as given.
    const juce::File cwd("/work/here");
    struct Case
    {
        juce::StringArray arguments;
        bool asked;
        const char* target;
        double scale;
        bool run;
        // Counts values that were accepted after being held to the range. A value that cannot be
        // used at all goes into badOption instead, which the later checks of this test cover.
        int problems;
    };
    // A bare "-" stays "-" and means standard output, while "./-" names a file called "-" in the
    // working folder. For scales, "0" is held to 0.5 and "9" to 2.0 with one problem each; the
    // limit itself, "2", raises none.
    const Case cases[] = {
        {{}, false, "", 1.0, false, 0},
        {{"--scale", "0.5", "--run"}, false, "", 1.0, false, 0},
        {{"--run", "--snapshot"}, false, "", 1.0, false, 0}, // "--snapshot" last
        {{"--snapshot", "shot.png"}, true, "/work/here/shot.png", 1.0, false, 0},
        {{"--snapshot", "pics/shot.png"}, true, "/work/here/pics/shot.png", 1.0, false, 0},
        {{"--snapshot", "/tmp/shot.png"}, true, "/tmp/shot.png", 1.0, false, 0},
        {{"--snapshot", "-"}, true, "-", 1.0, false, 0},
        {{"--snapshot", "./-"}, true, "/work/here/-", 1.0, false, 0},
        {{"--snapshot", "a.png", "--scale", "0.5"}, true, "/work/here/a.png", 0.5, false, 0},
        {{"--snapshot", "a.png", "--scale"}, true, "/work/here/a.png", 1.0, false, 0},      // "--scale" last
        {{"--snapshot", "a.png", "--scale", "0"}, true, "/work/here/a.png", 0.5, false, 1}, // held, and said
        {{"--snapshot", "a.png", "--scale", "9"}, true, "/work/here/a.png", 2.0, false, 1},
        {{"--snapshot", "a.png", "--scale", "2"}, true, "/work/here/a.png", 2.0, false, 0},
        {{"--snapshot", "a.png", "--scale", "0.5"}, true, "/work/here/a.png", 0.5, false, 0},
        {{"--run", "--snapshot", "a.png"}, true, "/work/here/a.png", 1.0, true, 0},
        {{"--snapshot", "a.png", "--run"}, true, "/work/here/a.png", 1.0, true, 0},
        {{"--scale", "1.5", "--snapshot", "a.png", "--snapshot", "b.png", "--scale", "0.75"},
         true,
         "/work/here/a.png",
         1.5,
         false,
         0}, // the first of each wins
    };
    for (const auto& c : cases)
    {
        const auto options = parseSnapshotOptions(c.arguments, cwd);
        const auto what = c.arguments.joinIntoString(" ");
        EXPECT_EQ(options.asked, c.asked) << what;
        // Rows that ask for no snapshot carry "" as a filler, so their output is not compared.
        if (c.asked)
        {
            EXPECT_EQ(options.output, juce::String(c.target)) << what;
        }
        // Exact comparison of doubles holds here because the scales in the table (0.5, 1.0, 1.5,
        // 2.0) have exact binary forms.
        EXPECT_EQ(options.scale, c.scale) << what;
        EXPECT_EQ(options.run, c.run) << what;
        EXPECT_EQ(options.problems.size(), c.problems) << what;
    }

    // A value held to the limits says so, in the form of the other problems.
    EXPECT_EQ(parseSnapshotOptions({"--snapshot", "a.png", "--scale", "3"}, cwd).problems,
              juce::StringArray{"kestrum: --scale goes from 0.5 to 2, \"3\" is outside; the scale is 2"});

    // A "--snapshot" with no file after it is a bad option, and so is a "--scale"
    // that is no number; only the first of each counts.
    for (const auto& [arguments, bad] :
         {std::pair{juce::StringArray{"--run", "--snapshot"}, true}, std::pair{juce::StringArray{"--snapshot"}, true},
          std::pair{juce::StringArray{"--snapshot", "a.png", "--snapshot"}, false},
          std::pair{juce::StringArray{"--snapshot", "a.png"}, false},
          std::pair{juce::StringArray{"--snapshot", "a.png", "--scale", "big"}, true},
          std::pair{juce::StringArray{"--snapshot", "a.png", "--scale", "1,5"}, true},
          std::pair{juce::StringArray{"--snapshot", "a.png", "--scale", "nan"}, true},
          std::pair{juce::StringArray{"--snapshot", "a.png", "--scale", "inf"}, true},
          std::pair{juce::StringArray{"--snapshot", "a.png", "--scale", "1", "--scale", "big"}, false}})
        EXPECT_EQ(parseSnapshotOptions(arguments, cwd).badOption.isNotEmpty(), bad) << arguments.joinIntoString(" ");
    EXPECT_EQ(parseSnapshotOptions({"--snapshot", "a.png", "--scale", "abc"}, cwd).badOption,
              "kestrum: --scale takes a number from 0.5 to 2, \"abc\" is none");
}

// The picture is a PNG whatever the file is called: a name that ends in another
// extension (in any case) is a bad option, said with the name to give, where a
// PNG was written under it without a word. A name without an extension, "-",
// and a pipe or a device that is there, whose name says nothing of what it
// takes, are taken.
TEST(SnapshotOptions, AFileNamedForAnotherFormatIsABadOption)
{
    // The folder has to be real because the answer depends on what is there: an existing pipe is
    // taken despite its extension, an existing ordinary file is not.
    const juce::File folder = freshTemporaryFolder("kestrum-snapshot-names");
    ASSERT_EQ(::mkfifo(folder.getChildFile("stream.raw").getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE(folder.getChildFile("old.jpg").replaceWithText("old"));
    // The shared middle of the message. The name suggested after it keeps the folder as typed and
    // swaps the extension, so "pics/shot.JPEG" leads to "pics/shot.png".
    const juce::String toGive = ", but the snapshot is a PNG picture: name it ";
    const struct
    {
        const char* target;
        juce::String badOption; // empty: taken
    } cases[] = {
        {"shot.jpg", "kestrum: --snapshot shot.jpg ends in .jpg" + toGive + "shot.png (or - for standard output)"},
        {"pics/shot.JPEG",
         "kestrum: --snapshot pics/shot.JPEG ends in .JPEG" + toGive + "pics/shot.png (or - for standard output)"},
        {"old.jpg", "kestrum: --snapshot old.jpg ends in .jpg" + toGive + "old.png (or - for standard output)"},
        {"shot.PNG", {}},
        {"shot", {}},
        {"pics.d/shot", {}},
        {".hidden", {}},
        {"stream.raw", {}},
        {"-", {}},
    };
    // In "pics.d/shot" the dot belongs to the folder, and in ".hidden" it opens the name, so
    // neither counts as an extension.
    for (const auto& c : cases)
    {
        // The folder is passed as the working folder so that the bare names "stream.raw" and
        // "old.jpg" reach the entries made above.
        const auto options = parseSnapshotOptions({"--snapshot", c.target}, folder);
        EXPECT_EQ(options.badOption, c.badOption) << c.target;
    }
    folder.deleteRecursively();
}

// Runs the snapshot mode against a fake platform: a test sets the arguments and moves the clock by
// hand, then reads the exit statuses and error lines the program would have given. The folder
// starts empty for each test, so counting its entries shows whether a temporary file was left
// behind.
class Snapshot : public ::testing::Test
{
protected:
    FakePlatform fake;
    // Built from fake, so it has to be declared after it; members are destroyed in reverse order,
    // which also takes this away before fake.
    ScopedViewPlatform scoped{fake.platform()};
    juce::File folder = freshTemporaryFolder("kestrum-snapshot");

    ~Snapshot() override { folder.deleteRecursively(); }

    // "--run" is part of the request in each case, so the callers can tell from the queued keys
    // whether the options were followed. An empty scale leaves "--scale" out, and the editor keeps
    // its default size.
    juce::StringArray askFor(const juce::String& target, const juce::String& scale = {})
    {
        juce::StringArray arguments{"--snapshot", target, "--run"};
        if (scale.isNotEmpty())
            arguments.addArray(juce::StringArray{"--scale", scale});
        return arguments;
    }
};

TEST_F(Snapshot, TheStandaloneMachineWritesItsPictureAfterTwoAndAHalfSecondsAndEnds)
{
    const auto target = folder.getChildFile("shot.png");
    // The arguments have to be in place before the processor and its editor are made: when
    // openEditor returns, the width, the saved scale and the queued keys already follow them.
    fake.arguments = askFor(target.getFullPathName(), "0.5");
    auto processor = makeProcessorAs(juce::AudioProcessor::wrapperType_Standalone);
    auto editor = openEditor(*processor);
    // The panel is 1220 by 772 at scale 1, so 0.5 gives 610 by 386.
    EXPECT_EQ(editor->getWidth(), 610);
    EXPECT_EQ(editor->getHeight(), 386);
    EXPECT_EQ(static_cast<double>(processor->savedProperty("scale")), 0.5);
    const std::vector<vo808::PanelKeyEvent> keys = VO808ProcessorInsides::queuedKeys(*processor);
    ASSERT_EQ(keys.size(), 2u); // START/STOP pressed and released
    EXPECT_EQ(keys[0].code, 17);
    EXPECT_TRUE(keys[0].down);
    EXPECT_EQ(keys[1].code, 17);
    EXPECT_FALSE(keys[1].down);

    // The clock counts milliseconds: 2499 is one short of the 2.5 s, and the single step further
    // down makes it 2500.
    fake.now += 2499;
    pump();
    EXPECT_FALSE(target.exists());
    EXPECT_TRUE(fake.endings.empty());

    fake.now += 1;
    // Waiting for the ending, not for the file, means the write is over when the picture is loaded
    // below.
    EXPECT_TRUE(pumpUntil([this] { return !fake.endings.empty(); }));
    EXPECT_EQ(fake.endings, std::vector<int>{0});
    // This machine has no CPU ROM: "--run" says what it cannot do.
    EXPECT_EQ(fake.errors, juce::StringArray{"kestrum: --run starts nothing in voice mode (no CPU ROM, so no "
                                             "sequencer); the picture shows the machine at rest"});
    const auto picture = juce::ImageFileFormat::loadFrom(target);
    EXPECT_EQ(picture.getWidth(), 1220); // twice the editor's size
    EXPECT_EQ(picture.getHeight(), 772);
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*"), 1); // no temporary file left

    // Four more spans of 2.5 s pass with the editor still open, which would show a timer that had
    // not been stopped.
    fake.now += 10000;
    pump();
    EXPECT_EQ(fake.endings.size(), 1u) << "the picture is taken once";
}

// Both rows also carry valid options, to show that one bad option stops the others from being
// followed.
TEST_F(Snapshot, ASnapshotWithoutItsFileOrScaleEndsTheProgramWithStatus2AndOneLine)
{
    const struct
    {
        juce::StringArray arguments;
        const char* line;
    } cases[] = {
        {{"--scale", "0.5", "--run", "--snapshot"}, "kestrum: --snapshot takes the file to write the picture to"},
        {{"--snapshot", folder.getChildFile("shot.png").getFullPathName(), "--scale", "abc", "--run"},
         "kestrum: --scale takes a number from 0.5 to 2, \"abc\" is none"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.line);
        fake.arguments = c.arguments;
        // The fake outlives the rows, so the records of the previous one have to go before the
        // next program is made.
        fake.endings.clear();
        fake.errors.clear();
        auto processor = makeProcessorAs(juce::AudioProcessor::wrapperType_Standalone);
        auto editor = openEditor(*processor);
        // The clock has not moved yet: the program ends while it opens, without waiting for the
        // 2.5 s.
        EXPECT_EQ(fake.endings, std::vector<int>{2});
        EXPECT_EQ(fake.errors, juce::StringArray{c.line});
        EXPECT_EQ(editor->getWidth(), 1220) << "none of the other options is followed";
        EXPECT_TRUE(VO808ProcessorInsides::queuedKeys(*processor).empty());

        fake.now += 5000;
        pump();
        EXPECT_EQ(fake.endings.size(), 1u);
        EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*"), 0);
    }
}

TEST_F(Snapshot, RunWithTheRomSaysNothingMore)
{
    fake.arguments = askFor(folder.getChildFile("shot.png").getFullPathName());
    const juce::MemoryBlock rom = idleRom();
    // makeProcessorAs takes no ROM, so the wrapper type is set by hand. JUCE keeps this setting
    // until it is changed, hence the return to Undefined right after the processor is made.
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Standalone);
    auto processor = makeProcessor(&rom);
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
    ASSERT_TRUE(processor->hasRom());
    auto editor = openEditor(*processor);
    // The two entries are the press and the release of START/STOP, as in voice mode; what differs
    // with a ROM is that no error line follows.
    EXPECT_EQ(VO808ProcessorInsides::queuedKeys(*processor).size(), 2u);
    EXPECT_TRUE(fake.errors.isEmpty()) << fake.errors.joinIntoString("\n");
}

TEST_F(Snapshot, MachinesMadeAsAPluginOrLaterIgnoreTheOptions)
{
    const auto target = folder.getChildFile("shot.png");
    fake.arguments = askFor(target.getFullPathName(), "0.5");
    // The same arguments and target serve both types. Nothing is cleared between the rounds
    // because neither may leave a file or an ending.
    for (const auto type : {juce::AudioProcessor::wrapperType_VST3, juce::AudioProcessor::wrapperType_Undefined})
    {
        auto processor = makeProcessorAs(type);
        auto editor = openEditor(*processor);
        EXPECT_EQ(editor->getWidth(), 1220) << type;
        EXPECT_TRUE(VO808ProcessorInsides::queuedKeys(*processor).empty()) << type;
        fake.now += 5000;
        pump();
        EXPECT_FALSE(target.exists()) << type;
        EXPECT_TRUE(fake.endings.empty()) << type;
    }
}

TEST_F(Snapshot, AnEditorClosedBeforeItsTimeWritesNothingAndEndsNothing)
{
    const auto target = folder.getChildFile("shot.png");
    fake.arguments = askFor(target.getFullPathName());
    auto processor = makeProcessorAs(juce::AudioProcessor::wrapperType_Standalone);
    auto editor = openEditor(*processor);
    fake.now += 1000;
    pump(50);
    // Closed at 1000 ms, and the clock then goes on to 6000, well past 2500. The processor stays
    // alive, so this shows that closing the editor is enough to call the picture off.
    editor.reset();
    fake.now += 5000;
    pump();
    EXPECT_FALSE(target.exists());
    EXPECT_TRUE(fake.endings.empty());
}

TEST_F(Snapshot, ATargetThatCannotBeWrittenEndsTheProgramWithAFailureAndOneLine)
{
    const auto target = folder.getChildFile("missing/shot.png");
    // 0.2 lies below the range and is held to 0.5, which explains both the width of 610 and the
    // first error line.
    fake.arguments = askFor(target.getFullPathName(), "0.2");
    auto processor = makeProcessorAs(juce::AudioProcessor::wrapperType_Standalone);
    auto editor = openEditor(*processor);
    // An ASSERT, since the lines below index into the list and need the entries to exist.
    ASSERT_EQ(fake.errors.size(), 2); // the "--scale" held to 0.5, the "--run" in voice mode
    EXPECT_TRUE(fake.errors[0].contains("--scale")) << fake.errors[0];
    EXPECT_EQ(editor->getWidth(), 610);

    fake.now += 2500;
    EXPECT_TRUE(pumpUntil([this] { return !fake.endings.empty(); }));
    // Status 1 is a picture that could not be written, against 2 for a bad option and 0 for
    // success.
    EXPECT_EQ(fake.endings, std::vector<int>{1});
    ASSERT_EQ(fake.errors.size(), 3);
    EXPECT_TRUE(fake.errors[2].startsWith("kestrum: the snapshot " + target.getFullPathName() + " was not written: "))
        << fake.errors[2];
    // The writer does not create a folder that is missing.
    EXPECT_FALSE(target.getParentDirectory().exists());
}

// Lowers the largest file this process may write for the lifetime of the object,
// with the signal that would end the process ignored: writes then fail instead.
class ScopedFileSizeLimit
{
public:
    explicit ScopedFileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved);
        // Ignored before the limit is lowered, so there is no moment in which a long write could
        // end the process.
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        // Copied from the saved limits so that the hard limit stays as it was; an ordinary process
        // may then raise its soft limit back to the old value.
        rlimit lowered = saved;
        lowered.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~ScopedFileSizeLimit()
    {
        // The reverse order of the constructor: the limit goes back up while the signal is still
        // ignored.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previousHandler);
    }

private:
    rlimit saved{};
    void (*previousHandler)(int) = nullptr;
};

TEST_F(Snapshot, AFailedWriteLeavesTheExistingTargetAsItWas)
{
    const auto target = folder.getChildFile("shot.png");
    ASSERT_TRUE(target.replaceWithText("the picture of yesterday"));
    // A picture of noise, which no encoder shrinks below the limit.
    juce::Image noise(juce::Image::ARGB, 300, 300, false);
    // A fixed seed gives the same noise in each run. At four bytes a pixel, 300 by 300 is 360000
    // bytes, far above the limit of 16384.
    juce::Random random(808);
    for (int y = 0; y < noise.getHeight(); ++y)
        for (int x = 0; x < noise.getWidth(); ++x)
            noise.setPixelAt(x, y, juce::Colour(static_cast<juce::uint32>(random.nextInt())));

    // Declared outside the block so that the result can be checked after the limit is lifted.
    juce::Result written = juce::Result::ok();
    {
        // The limit holds for the whole process, so the block contains the write and nothing else.
        const ScopedFileSizeLimit limit(16384);
        written = writeSnapshotPng(noise, target.getFullPathName());
    }
    EXPECT_TRUE(written.failed());
    EXPECT_TRUE(written.getErrorMessage().contains("was not written")) << written.getErrorMessage();
    EXPECT_EQ(target.loadFileAsString(), "the picture of yesterday");
    // One entry is the target itself; a second would be a partly written temporary file.
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*"), 1);

    // Without the limit the picture replaces it whole.
    ASSERT_TRUE(writeSnapshotPng(noise, target.getFullPathName()).wasOk());
    EXPECT_EQ(juce::ImageFileFormat::loadFrom(target).getWidth(), 300);
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*"), 1);
}

// A picture asked for on a pipe is written into the pipe, one asked for through a
// link replaces the file the link names, and a device that fails says why: none
// of them is replaced by a file.
TEST_F(Snapshot, APipeALinkOrADeviceIsWrittenAsItIs)
{
    juce::Image picture(juce::Image::ARGB, 40, 30, true);
    const auto path = [this](const char* name) { return folder.getChildFile(name).getFullPathName().toStdString(); };

    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    // The reader has to be there before the write, because opening a pipe for writing normally
    // blocks until someone has it open for reading.
    FifoReader reader(path("fifo"));
    ASSERT_TRUE(reader.opened());
    EXPECT_TRUE(writeSnapshotPng(picture, path("fifo")).wasOk());
    // The bytes that came through the pipe are decoded from memory, which proves that a whole
    // picture arrived.
    const std::string png = reader.finish();
    const auto read = juce::ImageFileFormat::loadFrom(png.data(), png.size());
    EXPECT_EQ(read.getWidth(), 40);
    EXPECT_EQ(fileKind(path("fifo")), "fifo");

    ASSERT_TRUE(folder.getChildFile("real.png").replaceWithText("the picture of yesterday"));
    // The link holds a relative name, which the system resolves from the link's own folder, so it
    // reaches the real.png beside it.
    ASSERT_EQ(::symlink("real.png", path("link.png").c_str()), 0);
    EXPECT_TRUE(writeSnapshotPng(picture, path("link.png")).wasOk());
    EXPECT_EQ(fileKind(path("link.png")), "link");
    // The old text could not be loaded as an image, so a width of 40 shows that the file behind
    // the link was replaced.
    EXPECT_EQ(juce::ImageFileFormat::loadFrom(folder.getChildFile("real.png")).getWidth(), 40);

    // The pipe and link checks above have run by now, so without root the skip leaves out just the
    // device part.
    if (!makeDevice(path("full"), 1, 7))
        GTEST_SKIP() << "device nodes can only be made by root";
    const auto written = writeSnapshotPng(picture, path("full"));
    EXPECT_EQ(written.getErrorMessage(), "the snapshot " + folder.getChildFile("full").getFullPathName()
                                             + " was not written: No space left on device");
    // After the failed write the node is still a device, not a regular file put in its place.
    EXPECT_EQ(fileKind(path("full")), "character device");
}

} // namespace
} // namespace testkit
