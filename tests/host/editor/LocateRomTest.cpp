// Locating a missing ROM from the ROM prompt: every outcome of a picked folder or
// file with its exact note or notice, what is stored and copied, and the private
// scratch folder a picked file is checked in. The ROMs are random bytes of the
// tests' own, recognised by their SHA-1; the home folder is a temporary one.

#include "driver/Sha1.h"
#include "host/Settings.h"
#include "host/editor/RomPrompt.h"
#include "host/editor/ScratchFolder.h"
#include "machine/VO808Driver.h"

#include "tests/support/JuceTestEnvironment.h"
#include "tests/host/editor/RomPromptTestSupport.h"
#include "tests/support/HostTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace karvo {
namespace {

constexpr const char* romName = "d650c-085.ic4";
// The default ROM folder as the notes and notices show it, with the home folder shortened to ~.
const juce::String romFolderText = "~/.config/Karvo/ROMs";

// The names of the files and folders directly inside the folder, without going deeper. They are
// sorted with letter case counting, so comparisons don't depend on the order in which the file
// system lists them.
juce::StringArray namesIn(const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& entry : juce::RangedDirectoryIterator(folder, false, "*", juce::File::findFilesAndDirectories))
        names.add(entry.getFile().getFileName());
    names.sort(false);
    return names;
}

// A folder's modification time changes when an entry is made or removed in it, so it gives away
// even a scratch folder that has already been deleted again.
std::filesystem::file_time_type modified(const juce::File& folder)
{
    return std::filesystem::last_write_time(folder.getFullPathName().toStdString());
}

// Sets the file's length without writing its content, so a file of hundreds of megabytes costs
// next to no time, or disk space where the file system supports holes. The check is an EXPECT
// because ASSERT macros need a function that returns void.
juce::File sparseFile(const juce::File& file, std::uintmax_t bytes)
{
    EXPECT_TRUE(file.create().wasOk());
    std::filesystem::resize_file(file.getFullPathName().toStdString(), bytes);
    return file;
}

// Runs picks through the ROM prompt's body and compares everything they leave behind. A test calls
// startFresh, prepares files, hands a pick to useChosenFile and checks the outcome; tests with a
// table either start afresh for each case or share one host where no case may change anything.
// Files made elsewhere in the home folder survive startFresh, so downloads can be prepared once
// before a loop.
class LocateRom : public testkit::RomPromptFixture
{
protected:
    // The TR-808's record with its CPU ROM made of random bytes, run by a fresh
    // host whose settings and ROM folder start empty.
    void startFresh()
    {
        // The body goes before the processor it works on, and both go before the settings and ROM
        // folder are deleted, so that nothing of the previous case is still in use.
        body.reset();
        processor.reset();
        home.settingsFile().deleteFile();
        defaultRomFolder().deleteRecursively();
        messages.clear();
        // Cleared before start, so the first machine is built normally even if the case before
        // made the factory fail.
        factoryFails = false;
        start({testkit::randomRomInfo(rom, romName)});
    }

    // What one pick ended in: the note shown, the notices handed on, and the
    // temporary folder afterwards.
    void expectOutcome(const juce::String& note, const juce::StringArray& notices)
    {
        // Notes stay in the prompt and notices are handed on; the messages pile up over several
        // picks, so a test that shares one host must clear them itself if an earlier pick may have
        // added some.
        EXPECT_EQ(body->note, note);
        EXPECT_EQ(messages, notices);
        EXPECT_TRUE(scratchLeft().isEmpty()) << scratchLeft().joinIntoString(", ");
    }

    juce::File zipOf(const juce::File& file, std::vector<testkit::ZipEntrySpec> entries)
    {
        return write(file, testkit::makeZip(entries));
    }

    // The notes quote its size, 2048 bytes. Wrong content is either of another size, which the
    // size check catches, or of the same size and different bytes, which takes the checksum.
    const juce::MemoryBlock rom = testkit::randomBytes(2048, 7);
};

TEST_F(LocateRom, CancelledOrGoneEndsSilently)
{
    startFresh();
    // An empty File is a chooser closed without a choice; the next pick names a file that no
    // longer exists. Neither may leave a word, so one check after both is enough.
    body->useChosenFile({});
    body->useChosenFile(home.folder().getChildFile("vanished.bin"));
    expectOutcome({}, {});
    EXPECT_EQ(testkit::stored("romFolder"), "<absent>");
    EXPECT_FALSE(processor->missingRoms.empty());
}

TEST_F(LocateRom, FolderWithoutTheRomLeavesTheRomFolderUnchanged)
{
    startFresh();
    // One of the cases picks the ROM folder itself, so it has to exist; a path that is gone would
    // end silently instead of with the note.
    defaultRomFolder().createDirectory();
    // Files the scan looks at, none of the dump's size or name: a file that looks
    // like the dump is named instead (below).
    const auto elsewhere = homeFolder("elsewhere");
    write(elsewhere.getChildFile("readme.txt"), testkit::randomBytes(100, 1));
    write(elsewhere.getChildFile("other.bin"), testkit::randomBytes(4096, 2));
    zipOf(elsewhere.getChildFile("other.zip"), {{"rom.bin", testkit::randomBytes(1000, 3)}});

    // A folder whose links lead back into itself: the walk ends, and the ROM is
    // not there.
    const auto loop = homeFolder("loop");
    std::filesystem::create_directory_symlink(loop.getFullPathName().toStdString(),
                                              loop.getChildFile("self").getFullPathName().toStdString());
    homeFolder("loop/a");
    // A relative link is resolved from the folder it lies in, so ".." inside loop/a leads back to
    // loop.
    std::filesystem::create_directory_symlink("..", loop.getChildFile("a/up").getFullPathName().toStdString());

    const struct
    {
        juce::File folder;
        juce::String shown;
    } cases[] = {{elsewhere, "~/elsewhere"}, {defaultRomFolder(), romFolderText}, {loop, "~/loop"}};
    for (const auto& each : cases)
    {
        SCOPED_TRACE(each.shown);
        messages.clear();
        body->useChosenFile(each.folder);
        expectOutcome(juce::String(romName) + " isn't in " + each.shown + ". Your ROM folder is unchanged.", {});
        // Adopting a folder stores it under both keys, the general one and the machine's own, so
        // both must still be absent.
        EXPECT_EQ(testkit::stored("romFolder"), "<absent>");
        EXPECT_EQ(testkit::stored("romFolder.vo808"), "<absent>");
        EXPECT_EQ(body->locator.romFolder, defaultRomFolder());
    }
}

TEST_F(LocateRom, FolderWithOnlyAFileThatLooksLikeTheRomNamesItAndIsNotAdopted)
{
    startFresh();
    // The same size as the dump, so that the checksum alone tells them apart.
    const auto other = testkit::randomBytes(2048, 21);
    const auto checksum =
        ": its checksum doesn't match (its SHA1 is " + sha1Hex(other) + "; the dump's is " + sha1Hex(rom) + ").";
    // The note's wording follows the name: a file called like the dump "isn't the dump", one with
    // another name "isn't d650c-085.ic4". A file inside a zip is shown as if the zip were a
    // folder, and a wrong size is reported with both sizes instead of the checksums.
    const struct
    {
        const char* file; // under ~/found, the folder picked
        juce::MemoryBlock content;
        bool zipped;
        juce::String note;
    } cases[] = {
        {"tr808/roms/d650c-085.ic4", other, false, "~/found/tr808/roms/d650c-085.ic4 isn't the dump" + checksum},
        {"other.bin", other, false, "~/found/other.bin isn't d650c-085.ic4" + checksum},
        {"set.zip", testkit::randomBytes(4096, 22), true,
         "~/found/set.zip/d650c-085.ic4 isn't the dump: its size doesn't match (4096 bytes, not 2048)."},
    };
    for (const auto& each : cases)
    {
        SCOPED_TRACE(each.file);
        const auto found = homeFolder("found");
        // Removes the file of the case before, which the scan would otherwise find as well.
        found.deleteRecursively();
        if (each.zipped)
            zipOf(found.getChildFile(each.file), {{romName, each.content}});
        else
            write(found.getChildFile(each.file), each.content);
        body->useChosenFile(found);
        expectOutcome(each.note + " Your ROM folder is unchanged.", {});
        EXPECT_EQ(testkit::stored("romFolder.vo808"), "<absent>");
        EXPECT_EQ(body->locator.romFolder, defaultRomFolder());
        EXPECT_FALSE(processor->missingRoms.empty());
    }
}

TEST_F(LocateRom, FolderHoldingTheRomIsAdoptedAndTheBlankTemplateLeavesTheOldOne)
{
    // The artwork template as the driver carries it. A copy of it in the old ROM folder goes when
    // another folder is adopted, but one with any edit stays.
    const auto blank = juce::String::fromUTF8(drivers::vo808().artwork.blankTemplate);
    const struct
    {
        const char* where;
        const char* oldTemplate; // what the old ROM folder holds as vo808.svg; null: nothing
        bool templateStays;
    } cases[] = {{"loose", "blank", false}, {"subfolder", "edited", true}, {"zip", nullptr, false}};
    for (const auto& each : cases)
    {
        SCOPED_TRACE(each.where);
        startFresh();
        const auto oldTemplate = defaultRomFolder().getChildFile("vo808.svg");
        if (each.oldTemplate != nullptr)
        {
            defaultRomFolder().createDirectory();
            // One added comment is enough to make the file the user's own.
            const auto text = juce::String(each.oldTemplate) == "blank" ? blank : blank + "<!-- mine -->\n";
            // Written with plain "\n" line ends, because juce's default of "\r\n" would change the
            // text and the copy would no longer equal the template.
            ASSERT_TRUE(oldTemplate.replaceWithText(text, false, false, "\n"));
        }

        // Named after the case because startFresh doesn't delete it: with one shared folder the
        // ROM of an earlier case would still be there to be found.
        const auto found = homeFolder(juce::String("found-") + each.where);
        const juce::String where(each.where);
        // The loose and nested files are called cpu.bin and not by the dump's name, so finding
        // them shows that the ROM is recognised by its content.
        if (where == "loose")
            write(found.getChildFile("cpu.bin"), rom);
        else if (where == "subfolder")
            write(found.getChildFile("tr808/roms/cpu.bin"), rom);
        else
            zipOf(found.getChildFile("tr808.zip"), {{"readme.txt", testkit::randomBytes(50, 4)}, {romName, rom}});

        body->useChosenFile(found);
        const auto shown = "~/found-" + where;
        expectOutcome({}, {"Your ROM folder is " + shown + "."});
        EXPECT_EQ(testkit::stored("romFolder"), found.getFullPathName());
        EXPECT_EQ(testkit::stored("romFolder.vo808"), found.getFullPathName());
        EXPECT_EQ(body->locator.romFolder, found);
        EXPECT_TRUE(processor->missingRoms.empty());
        EXPECT_TRUE(log->lastHadRom);
        // The rebuilt machine was given these very bytes, not merely a folder in which they could
        // be found.
        EXPECT_EQ(log->lastRom, rom);
        EXPECT_EQ(oldTemplate.existsAsFile(), each.templateStays);
    }
}

TEST_F(LocateRom, AdoptedFolderThatDoesNotLoadStaysAdopted)
{
    startFresh();
    const auto found = homeFolder("found");
    write(found.getChildFile("cpu.bin"), rom);
    // Set after startFresh, so that a machine is already running and just the rebuild fails.
    factoryFails = true;
    const auto* running = processor->machine.get();
    body->useChosenFile(found);
    expectOutcome("Found in ~/found, but it didn't load. Try Rescan from the bar.", {});
    // The folder stays stored although the rebuild failed, so a later Rescan looks in the right
    // place.
    EXPECT_EQ(testkit::stored("romFolder.vo808"), found.getFullPathName());
    EXPECT_EQ(processor->machine.get(), running);
}

TEST_F(LocateRom, FileThatIsNotTheRomGetsTheChecksumOrSizeNoteAndNothingIsWritten)
{
    startFresh();
    const auto downloads = homeFolder("downloads");
    const juce::String checksum = " isn't d650c-085.ic4: its checksum doesn't match.";
    const juce::String noEntry = " holds no file of 2048 bytes, the size of d650c-085.ic4.";
    // All of these files are written before the first pick, and one host serves every case, since
    // none of them may change it. A zip is judged by the sizes of its entries, not their names:
    // named.zip holds the right name with 4096 bytes and still gets the "holds no file" note, as
    // does junk.zip, which is no zip at all. At 300 MiB (300 x 1048576 = 314572800 bytes) even a
    // .ZIP gets the plain size note, without being opened in the scratch folder.
    const struct
    {
        juce::File file;
        juce::String why;              // what the note says after the file's name
        bool untouchedTemporaryFolder; // answered from its size alone: the scratch folder is never made
    } cases[] = {
        {write(downloads.getChildFile("other.bin"), testkit::randomBytes(2048, 8)), checksum, false},
        // Under the dump's own name (letter case aside): the dump it isn't.
        {write(downloads.getChildFile(romName), testkit::randomBytes(2048, 19)),
         " isn't the dump: its checksum doesn't match.", false},
        {write(downloads.getChildFile("D650C-085.IC4"), testkit::randomBytes(10, 20)),
         " isn't the dump: its size doesn't match (10 bytes, not 2048).", true},
        {write(downloads.getChildFile("notes.txt"), testkit::randomBytes(10, 9)),
         " isn't d650c-085.ic4: its size doesn't match (10 bytes, not 2048).", true},
        {write(downloads.getChildFile("dump70k.bin"), testkit::randomBytes(70 * 1024, 9)),
         " isn't d650c-085.ic4: its size doesn't match (71680 bytes, not 2048).", true},
        // A zip with a file of the dump's size that is not the dump.
        {zipOf(downloads.getChildFile("other.zip"), {{"rom.bin", testkit::randomBytes(2048, 10)}}), checksum, false},
        // Zips with nothing of the dump's size: no checksum to speak of.
        {zipOf(downloads.getChildFile("empty808.zip"), {{"readme.txt", testkit::randomBytes(100, 16)}}), noEntry,
         false},
        {zipOf(downloads.getChildFile("named.zip"), {{romName, testkit::randomBytes(4096, 17)}}), noEntry, false},
        {write(downloads.getChildFile("junk.zip"), testkit::randomBytes(5000, 18)), noEntry, false},
        {sparseFile(downloads.getChildFile("disc.img"), 300u << 20),
         " isn't d650c-085.ic4: its size doesn't match (314572800 bytes, not 2048).", true},
        {sparseFile(downloads.getChildFile("BIG.ZIP"), 300u << 20),
         " isn't d650c-085.ic4: its size doesn't match (314572800 bytes, not 2048).", true},
    };
    for (const auto& each : cases)
    {
        SCOPED_TRACE(each.file.getFileName());
        // Taken just before the pick, as earlier cases may have made and removed a scratch folder
        // here.
        const auto before = modified(scratchRoot);
        body->useChosenFile(each.file);
        expectOutcome(each.file.getFileName() + each.why, {});
        if (each.untouchedTemporaryFolder)
        {
            EXPECT_EQ(modified(scratchRoot), before) << "something was made in the temporary folder";
        }
        // The ROM folder is made by a copy, so its absence shows that nothing was copied.
        EXPECT_FALSE(defaultRomFolder().exists());
        EXPECT_FALSE(processor->missingRoms.empty());
    }
}

TEST_F(LocateRom, ScratchFolderThatCannotBeMadeGivesTheChecksumNote)
{
    startFresh();
    // The right dump on purpose: without a scratch folder it cannot be checked, and a pick that
    // cannot be checked is answered like one that doesn't match, with nothing copied.
    const auto dump = write(homeFolder("downloads").getChildFile("dump.bin"), rom);
    const testkit::ScopedEnvironmentVariable noTemporaryFolder{"TMPDIR",
                                                               scratchRoot.getChildFile("gone").getFullPathName()};
    body->useChosenFile(dump);
    expectOutcome("dump.bin isn't d650c-085.ic4: its checksum doesn't match.", {});
    EXPECT_FALSE(defaultRomFolder().exists());
}

TEST_F(LocateRom, TheRomOrAZipHoldingItIsCopiedUnderItsOwnName)
{
    const auto downloads = homeFolder("downloads");
    const auto dump = write(downloads.getChildFile("My Dump.bin"), rom);
    // The extension in capitals must still be taken for a zip.
    const auto set =
        zipOf(downloads.getChildFile("tr808.ZIP"), {{"manual.txt", testkit::randomBytes(300, 11)}, {"ic4.bin", rom}});
    for (const auto& picked : {dump, set})
    {
        SCOPED_TRACE(picked.getFileName());
        startFresh();
        // The copy has to make the folder itself.
        ASSERT_FALSE(defaultRomFolder().exists());
        body->useChosenFile(picked);
        expectOutcome({}, {"CPU ROM copied into your ROM folder, " + romFolderText + "."});
        // The copy keeps the picked name and isn't renamed to the dump's; a zip is copied whole,
        // not unpacked.
        EXPECT_EQ(namesIn(defaultRomFolder()), juce::StringArray(picked.getFileName()));
        EXPECT_TRUE(defaultRomFolder().getChildFile(picked.getFileName()).hasIdenticalContentTo(picked));
        EXPECT_TRUE(picked.existsAsFile());
        EXPECT_TRUE(processor->missingRoms.empty());
        EXPECT_EQ(log->lastRom, rom);
        EXPECT_EQ(testkit::stored("romPromptAnswered.vo808"), "<absent>") << "nothing is missing any more";
    }
}

TEST_F(LocateRom, NameClashesKeepWhatIsThere)
{
    const auto downloads = homeFolder("downloads");
    const auto set = zipOf(downloads.getChildFile("tr808.zip"), {{"ic4.bin", rom}});
    // Holds an entry of the same name and size as the picked zip, with different bytes.
    const auto otherZip = testkit::makeZip({{"ic4.bin", testkit::randomBytes(2048, 12)}});
    // Whatever already has the name stays, a folder included, and the copy gets "(2)" before its
    // extension. If the same bytes are already there, no second copy is made.
    const struct
    {
        const char* name;
        std::function<void(const juce::File& folder)> prepare;
        juce::StringArray after;
    } cases[] = {
        {"other content",
         [&](const juce::File& f) { write(f.getChildFile("tr808.zip"), otherZip); },
         {"tr808(2).zip", "tr808.zip"}},
        {"a folder",
         [](const juce::File& f) { f.getChildFile("tr808.zip").createDirectory(); },
         {"tr808(2).zip", "tr808.zip"}},
        {"the same content", [&](const juce::File& f) { set.copyFileTo(f.getChildFile("tr808.zip")); }, {"tr808.zip"}},
    };
    for (const auto& each : cases)
    {
        SCOPED_TRACE(each.name);
        startFresh();
        defaultRomFolder().createDirectory();
        each.prepare(defaultRomFolder());
        body->useChosenFile(set);
        expectOutcome({}, {"CPU ROM copied into your ROM folder, " + romFolderText + "."});
        // In the sorted list "tr808(2).zip" comes before "tr808.zip", as "(" sorts before ".".
        EXPECT_EQ(namesIn(defaultRomFolder()).joinIntoString("|"), each.after.joinIntoString("|"));
        if (juce::String(each.name) == "other content")
        {
            juce::MemoryBlock kept;
            defaultRomFolder().getChildFile("tr808.zip").loadFileAsData(kept);
            EXPECT_EQ(kept, otherZip);
            EXPECT_TRUE(defaultRomFolder().getChildFile("tr808(2).zip").hasIdenticalContentTo(set));
        }
        EXPECT_TRUE(processor->missingRoms.empty());
    }
}

TEST_F(LocateRom, FileAlreadyInTheRomFolderIsNotCopied)
{
    startFresh();
    // Put there after the machine started, so the machine still misses it.
    const auto inPlace = write(defaultRomFolder().getChildFile("cpu.bin"), rom);
    // The notice is the same as after a copy; the listing of the folder shows that no second file
    // was made. The reload still happens, as the machine has its ROM afterwards.
    body->useChosenFile(inPlace);
    expectOutcome({}, {"CPU ROM copied into your ROM folder, " + romFolderText + "."});
    EXPECT_EQ(namesIn(defaultRomFolder()), juce::StringArray("cpu.bin"));
    EXPECT_TRUE(processor->missingRoms.empty());
}

TEST_F(LocateRom, CopyThatFailsOrDoesNotLoad)
{
    const auto dump = write(homeFolder("downloads").getChildFile("dump.bin"), rom);

    // The ROM folder cannot be made: a file stands where its parent should be.
    startFresh();
    // A plain file, so no folder can be made beneath it.
    write(home.folder().getChildFile("blocked"), testkit::randomBytes(4, 13));
    setRomFolder(*processor->machineInfo, home.folder().getChildFile("blocked/roms"));
    // startFresh has already made a body for the default folder; a new one is needed to work with
    // the folder just set.
    makeBody();
    body->useChosenFile(dump);
    expectOutcome("Couldn't copy dump.bin into ~/blocked/roms.", {});
    EXPECT_FALSE(processor->missingRoms.empty());

    // Copied, but the machine cannot be built: the copy stays.
    startFresh();
    // The fresh start has deleted the settings, so the blocked folder is forgotten and the copy
    // goes to the default one.
    factoryFails = true;
    const auto* running = processor->machine.get();
    body->useChosenFile(dump);
    expectOutcome("Copied into " + romFolderText + ", but it didn't load. Try Rescan from the bar.", {});
    EXPECT_EQ(namesIn(defaultRomFolder()), juce::StringArray("dump.bin"));
    EXPECT_EQ(processor->machine.get(), running);
}

// The ROM is found and kept, but the machine rebuilt with it refuses the running
// one's state: the running machine stays, and the note gives the machine's reason.
TEST_F(LocateRom, AReloadWhoseMachineRefusesTheStateSaysWhy)
{
    const auto dump = write(homeFolder("downloads").getChildFile("dump.bin"), rom);
    const auto found = homeFolder("found");
    write(found.getChildFile("cpu.bin"), rom);
    // The end shared by both notes; the machine's own reason stands in the middle, between "but"
    // and ", so".
    const juce::String kept = ", but the Roland TR-808's part of the state is damaged, so the Roland TR-808 is not "
                              "rebuilt with it and the current one is kept.";

    const struct
    {
        juce::File picked;
        juce::String note;
    } cases[] = {
        {found, "Found in ~/found" + kept},
        {dump, "Copied into " + romFolderText + kept},
    };
    for (const auto& c : cases)
    {
        startFresh();
        // Set once the first machine runs, so that it meets the rebuilt machine when that is given
        // the running one's state.
        log->refusal = "the Roland TR-808's part of the state is damaged";
        const auto* running = processor->machine.get();
        body->useChosenFile(c.picked);
        expectOutcome(c.note, {});
        EXPECT_EQ(processor->machine.get(), running);
        // The machine that was kept was built without the ROM, so the ROM still counts as missing
        // although it now lies in the folder.
        EXPECT_EQ(processor->missingRoms.size(), 1u);
        // Taken back before the next case starts its host, whose first machine must not refuse
        // anything.
        log->refusal = {};
    }
}

TEST_F(LocateRom, TwoMissingRomsAreNamedInOrderAndAPartialReloadSaysSo)
{
    // Sized differently from the first ROM, so that the notes have two sizes to list and a file's
    // size can match one of them and not the other.
    const auto second = testkit::randomBytes(1024, 14);
    auto secondInfo = testkit::randomRomInfo(second, "second.rom");
    secondInfo.role = "Wave ROM";
    start({testkit::randomRomInfo(rom, "first.rom"), secondInfo});
    ASSERT_EQ(processor->missingRoms.size(), 2u);

    body->useChosenFile(homeFolder("empty"));
    EXPECT_EQ(body->note, "first.rom, second.rom isn't in ~/empty. Your ROM folder is unchanged.");
    // A file that looks like one, nothing of the other: each is said.
    const auto lookalike = testkit::randomBytes(1024, 16);
    write(homeFolder("mixed").getChildFile("second.rom"), lookalike);
    body->useChosenFile(homeFolder("mixed"));
    EXPECT_EQ(body->note, "~/mixed/second.rom isn't the dump: its checksum doesn't match (its SHA1 is "
                              + sha1Hex(lookalike) + "; the dump's is " + secondInfo.sha1
                              + "). first.rom isn't in ~/mixed. Your ROM folder is unchanged.");
    // 1024 bytes is the second ROM's size, so the checksum decides, and the note names both ROMs.
    // The 4096 bytes picked next match neither size, so that note lists both, in the order of the
    // ROMs.
    const auto wrong = write(homeFolder("downloads").getChildFile("x.bin"), testkit::randomBytes(1024, 15));
    body->useChosenFile(wrong);
    EXPECT_EQ(body->note, "x.bin isn't first.rom, second.rom: its checksum doesn't match.");
    body->useChosenFile(write(homeFolder("downloads").getChildFile("y.bin"), testkit::randomBytes(4096, 15)));
    EXPECT_EQ(body->note, "y.bin isn't first.rom, second.rom: its size doesn't match (4096 bytes, not 2048 or 1024).");
    body->useChosenFile(zipOf(homeFolder("downloads").getChildFile("z.zip"), {{"a.txt", testkit::randomBytes(9, 1)}}));
    EXPECT_EQ(body->note, "z.zip holds no file of 2048 or 1024 bytes, the sizes of first.rom, second.rom.");
    // None of the picks so far was a success, so the list checked below holds the last pick's
    // notice alone.
    EXPECT_TRUE(messages.isEmpty());

    // The second ROM alone: the machine reloads with the first still missing, and
    // the prompt counts as answered so that the reload does not bring it back.
    body->useChosenFile(write(home.folder().getChildFile("downloads/wave.bin"), second));
    EXPECT_EQ(messages, juce::StringArray("CPU ROM copied into your ROM folder, " + romFolderText
                                          + ". Roland TR-808 has reloaded."));
    EXPECT_EQ(processor->missingRoms.size(), 1u);
    // Compare the copy that leaves nothing missing, after which this key stays absent.
    EXPECT_EQ(testkit::stored("romPromptAnswered.vo808"), "1");
    EXPECT_TRUE(scratchLeft().isEmpty());
}

TEST(ScratchFolder, IsPrivateFreshAndGoesWithItsContents)
{
    const auto root = testkit::freshTemporaryFolder("kestrum-tmp");
    // With a temporary folder of its own the test can list everything in it and find nothing but
    // what it made.
    const testkit::ScopedEnvironmentVariable temporary{"TMPDIR", root.getFullPathName()};
    const auto outside = root.getChildFile("outside.txt");
    ASSERT_TRUE(outside.replaceWithText("keep"));
    juce::File first;
    {
        const ScratchFolder scratch("karvo-rom");
        // The same prefix a second time while the first folder exists: the two must still get
        // different names.
        const ScratchFolder other("karvo-rom");
        ASSERT_TRUE(scratch.made());
        // Kept outside the block, so that its absence can be checked once the scratch folder
        // object is gone.
        first = scratch.folder();
        EXPECT_NE(other.folder(), first);
        EXPECT_EQ(first.getParentDirectory(), root);
        EXPECT_TRUE(first.getFileName().startsWith("karvo-rom"));
        struct stat info
        {
        };
        ASSERT_EQ(::stat(first.getFullPathName().toRawUTF8(), &info), 0);
        // The mask keeps the permission bits together with the set-id and sticky bits, so the
        // owner has full access and nobody else has any.
        EXPECT_EQ(info.st_mode & 07777, 0700u);

        // Contents, a subfolder and a link out of it: all go, the link's target stays.
        ASSERT_TRUE(first.getChildFile("sub/file.bin").create().wasOk());
        // In juce the file it is called on is the target and the argument is the link to make: the
        // link lies inside the scratch folder and points out of it.
        ASSERT_TRUE(outside.createSymbolicLink(first.getChildFile("link"), true));
    }
    EXPECT_FALSE(first.exists());
    // Both scratch folders are gone, and deleting the link has not followed it to the file
    // outside.
    EXPECT_EQ(namesIn(root), juce::StringArray("outside.txt"));
    EXPECT_EQ(outside.loadFileAsString(), "keep");

    {
        const testkit::ScopedEnvironmentVariable missing{"TMPDIR", root.getChildFile("gone").getFullPathName()};
        const ScratchFolder scratch("karvo-rom");
        EXPECT_FALSE(scratch.made());
        // A failed attempt gives the empty File, so a caller has to ask made() before using the
        // folder.
        EXPECT_EQ(scratch.folder(), juce::File());
    }
    root.deleteRecursively();
}

} // namespace
} // namespace karvo
