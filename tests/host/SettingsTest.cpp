#include "tests/support/HostTestSupport.h"

#include "host/Settings.h"
#include "tests/support/HostileFiles.h"
#include "tests/support/PipesAndDevices.h"
#include "tests/support/TracedChild.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testkit {
using namespace karvo;
namespace {

MachineInfo machineNamed(const juce::String& id)
{
    MachineInfo info;
    info.id = id;
    return info;
}

juce::String stored(const juce::String& key)
{
    return openSettings()->getValue(key, "<absent>");
}

TEST(Settings, LiveInTheConfigurationFolderOfTheHome)
{
    TemporaryHome home;
    const auto tr808 = machineNamed("vo808");
    EXPECT_EQ(defaultRomFolder(), home.folder().getChildFile(".config/Karvo/ROMs"));
    EXPECT_EQ(romFolderFor(tr808), defaultRomFolder());
    EXPECT_FALSE(home.settingsFile().exists()) << "reading settings writes nothing";
    EXPECT_FALSE(defaultRomFolder().exists()) << "the default ROM folder is not created by reading it";

    const auto chosen = home.folder().getChildFile("my roms");
    setRomFolder(tr808, chosen);
    ASSERT_TRUE(home.settingsFile().existsAsFile());
    EXPECT_EQ(stored("romFolder"), chosen.getFullPathName());
    EXPECT_EQ(stored("romFolder.vo808"), chosen.getFullPathName());
    EXPECT_EQ(romFolderFor(tr808), chosen);
    // Another machine without a folder of its own starts from the global choice.
    EXPECT_EQ(romFolderFor(machineNamed("other")), chosen);
}

TEST(Settings, RelativeOrEmptyFoldersFallThrough)
{
    TemporaryHome home;
    const auto tr808 = machineNamed("vo808");
    {
        auto settings = openSettings();
        settings->setValue("romFolder.vo808", "ROMs");
        settings->setValue("romFolder", "");
    }
    EXPECT_EQ(romFolderFor(tr808), defaultRomFolder());

    const auto global = home.folder().getChildFile("global");
    openSettings()->setValue("romFolder", global.getFullPathName());
    EXPECT_EQ(romFolderFor(tr808), global);
}

TEST(Settings, RememberingNeverOverwritesAMachinesOwnFolder)
{
    TemporaryHome home;
    const auto tr808 = machineNamed("vo808");
    const auto first = home.folder().getChildFile("first");
    const auto second = home.folder().getChildFile("second");

    rememberRomFolder(tr808, first);
    EXPECT_EQ(stored("romFolder.vo808"), first.getFullPathName());
    EXPECT_EQ(stored("romFolder"), "<absent>");

    rememberRomFolder(tr808, second);
    EXPECT_EQ(stored("romFolder.vo808"), first.getFullPathName());

    setRomFolder(tr808, second);
    rememberRomFolder(tr808, first);
    EXPECT_EQ(stored("romFolder.vo808"), second.getFullPathName());

    // The key is compared exactly: another spelling of the id is another machine.
    rememberRomFolder(machineNamed("VO808"), first);
    EXPECT_EQ(stored("romFolder.VO808"), first.getFullPathName());
    EXPECT_EQ(stored("romFolder.vo808"), second.getFullPathName());
}

TEST(Settings, RomPromptAnswerIsStoredAsOneOrZero)
{
    TemporaryHome home;
    const auto tr808 = machineNamed("vo808");
    EXPECT_FALSE(romPromptAnswered(tr808));
    setRomPromptAnswered(tr808, false);
    EXPECT_EQ(stored("romPromptAnswered.vo808"), "0");
    setRomPromptAnswered(tr808, true);
    EXPECT_EQ(stored("romPromptAnswered.vo808"), "1");
    EXPECT_TRUE(romPromptAnswered(tr808));
}

TEST(Settings, ConcurrentChangesAreAllKept)
{
    TemporaryHome home;
    constexpr int perThread = 40;
    auto writer = [&](const juce::String& prefix) {
        for (int i = 0; i < perThread; ++i)
        {
            const auto machine = machineNamed(prefix + juce::String(i));
            if (i % 2 == 0)
                rememberRomFolder(machine, home.folder().getChildFile(prefix + juce::String(i)));
            else
                setRomPromptAnswered(machine, true);
        }
    };
    std::thread a(writer, juce::String("a"));
    std::thread b(writer, juce::String("b"));
    a.join();
    b.join();

    auto settings = openSettings();
    for (const juce::String prefix : {"a", "b"})
        for (int i = 0; i < perThread; ++i)
        {
            const auto key = (i % 2 == 0 ? "romFolder." : "romPromptAnswered.") + prefix + juce::String(i);
            EXPECT_TRUE(settings->containsKey(key)) << key;
        }
}

TEST(Settings, UnreadableFilesAreSetAsideAndDefaultsUsed)
{
    auto writeText = [](const juce::String& text) {
        return [text](const juce::File& file) { ASSERT_TRUE(file.replaceWithText(text)); };
    };
    auto symlinkTo = [](const char* target) {
        return
            [target](const juce::File& file) { ASSERT_EQ(::symlink(target, file.getFullPathName().toRawUTF8()), 0); };
    };
    struct Case
    {
        const char* what;
        std::function<void(const juce::File&)> make;
    };
    juce::MemoryOutputStream compressedBinary;
    compressedBinary.writeInt(('C' << 24) | ('P' << 16) | ('R' << 8) | 'P'); // JUCE's binary form, gzip-compressed
    compressedBinary.writeRepeatedByte(0, 64);
    const auto binary = compressedBinary.getMemoryBlock();
    const Case cases[] = {
        {"50,000 levels deep", writeText(hostile::deeplyNestedSettings(50000))},
        {"a doctype naming a device", writeText(hostile::doctypeSettings("/dev/zero"))},
        {"a doctype naming a readable file", writeText(hostile::doctypeSettings("/etc/passwd"))},
        {"a parameter entity", writeText(hostile::parameterEntitySettings("/dev/zero"))},
        {"binary",
         [&](const juce::File& file) { ASSERT_TRUE(file.replaceWithData(binary.getData(), binary.getSize())); }},
        {"another document", writeText("<?xml version=\"1.0\"?><HTML><VALUE name=\"romFolder\" val=\"/x\"/></HTML>")},
        {"cut short", writeText("<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"romFolder\" val=\"/x\"")},
        {"a pipe", [](const juce::File& file) { ASSERT_EQ(::mkfifo(file.getFullPathName().toRawUTF8(), 0600), 0); }},
        {"a link to a device", symlinkTo("/dev/zero")},
    };
    const auto tr808 = machineNamed("vo808");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        TemporaryHome home;
        const auto file = home.settingsFile();
        ASSERT_TRUE(file.getParentDirectory().createDirectory());
        c.make(file);

        ::testing::internal::CaptureStderr();
        EXPECT_EQ(romFolderFor(tr808), defaultRomFolder());
        const auto message = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
        EXPECT_NE(message.find(file.getFullPathName().toStdString()), std::string::npos) << message;

        const auto aside = file.getSiblingFile("Karvo.settings.unreadable");
        EXPECT_TRUE(aside.exists() || aside.isSymbolicLink()) << "the user's file is kept";
        EXPECT_FALSE(file.exists() || file.isSymbolicLink());

        // The next change starts a fresh file; the one set aside stays.
        const auto chosen = home.folder().getChildFile("roms");
        setRomFolder(tr808, chosen);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(romFolderFor(tr808), chosen);
        EXPECT_TRUE(::testing::internal::GetCapturedStderr().empty());
        EXPECT_TRUE(aside.exists() || aside.isSymbolicLink());
    }

    // A second unreadable file does not replace the first one set aside.
    TemporaryHome home;
    home.settingsFile().getParentDirectory().createDirectory();
    for (int round = 0; round < 2; ++round)
    {
        home.settingsFile().replaceWithText(hostile::deeplyNestedSettings(100));
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(romPromptAnswered(tr808));
        ::testing::internal::GetCapturedStderr();
    }
    EXPECT_TRUE(home.settingsFile().getSiblingFile("Karvo.settings.unreadable").existsAsFile());
    EXPECT_TRUE(home.settingsFile().getSiblingFile("Karvo.settings.unreadable-2").existsAsFile());
}

// A settings file of the right form that holds too many settings this program
// does not know: JUCE's reader would take a time that grows with the square of
// their count at every opening (minutes for 120,000). The file is set aside as
// damaged, whole; what this program knows of it starts the fresh file.
TEST(Settings, AFileWithTooManyUnknownSettingsIsSetAsideKeepingWhatIsKnown)
{
    const auto settingsText = [](int unknown, int romFolderCopies) {
        std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n";
        for (int i = 0; i < romFolderCopies; ++i)
            text += "  <VALUE name=\"romFolder.vo808\" val=\"/home/me/roms\"/>\n";
        text += "  <VALUE name=\"updateCheck\" val=\"0\"/>\n";
        char line[64];
        for (int i = 0; i < unknown; ++i)
            text.append(line,
                        static_cast<size_t>(std::snprintf(line, sizeof line, "<VALUE name=\"%x\" val=\"v\"/>\n", i)));
        return juce::String(text + "</PROPERTIES>\n");
    };
    const struct
    {
        const char* what;
        int unknown;
        int romFolderCopies;
        bool setAside;
    } cases[] = {
        {"256 others", 256, 1, false},
        {"257 others", 257, 1, true},
        {"120,000 others", 120000, 1, true},
        {"a known name 258 times", 0, 258, true},
    };
    const auto tr808 = machineNamed("vo808");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        TemporaryHome home;
        const auto file = home.settingsFile();
        ASSERT_TRUE(file.getParentDirectory().createDirectory());
        const auto text = settingsText(c.unknown, c.romFolderCopies);
        ASSERT_TRUE(file.replaceWithText(text, false, false, "\n"));

        ::testing::internal::CaptureStderr();
        EXPECT_EQ(romFolderFor(tr808).getFullPathName(), "/home/me/roms");
        EXPECT_EQ(stored("updateCheck"), "0");
        const auto message = ::testing::internal::GetCapturedStderr();
        const auto aside = file.getSiblingFile("Karvo.settings.unreadable");
        if (!c.setAside)
        {
            EXPECT_TRUE(message.empty()) << message;
            EXPECT_FALSE(aside.exists());
            EXPECT_EQ(stored("ff"), "v");
            continue;
        }
        ASSERT_TRUE(aside.existsAsFile());
        EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
        EXPECT_NE(message.find("this program does not know, more than the 256 it keeps; it was moved to "
                               + aside.getFullPathName().toStdString()
                               + " and the settings this program knows are kept from it"),
                  std::string::npos)
            << message;
        EXPECT_EQ(aside.loadFileAsString(), text) << "the original is kept whole";
        EXPECT_EQ(stored("0"), "<absent>");

        // The fresh file holds the known settings and takes changes.
        setRomPromptAnswered(tr808, true);
        const auto fresh = juce::parseXML(file);
        ASSERT_NE(fresh, nullptr);
        EXPECT_EQ(fresh->getNumChildElements(), 3);
        EXPECT_EQ(romFolderFor(tr808).getFullPathName(), "/home/me/roms");
        EXPECT_TRUE(romPromptAnswered(tr808));
    }

    // The program's own file keeps what JUCE's standalone window stores in it, a
    // value written as XML among them.
    TemporaryHome home;
    const auto options = programSettingsOptions("kestrum");
    const auto file = options.getDefaultFile();
    ASSERT_TRUE(file.getParentDirectory().createDirectory());
    juce::String text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                        "  <VALUE name=\"audioSetup\">\n    <DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName="
                        "\"hw:1\"/>\n  </VALUE>\n  <VALUE name=\"filterState\" val=\"AAAA\"/>\n";
    for (int i = 0; i < 300; ++i)
        text << "  <VALUE name=\"x" << i << "\" val=\"\"/>\n";
    ASSERT_TRUE(file.replaceWithText(text + "</PROPERTIES>\n", false, false, "\n"));
    ::testing::internal::CaptureStderr();
    const auto settings = openCheckedSettings(options);
    ::testing::internal::GetCapturedStderr();
    const auto setup = settings->getXmlValue("audioSetup");
    ASSERT_NE(setup, nullptr);
    EXPECT_EQ(setup->getStringAttribute("audioOutputDeviceName"), "hw:1");
    EXPECT_EQ(settings->getValue("filterState"), "AAAA");
    EXPECT_FALSE(settings->containsKey("x0"));
    EXPECT_TRUE(file.getSiblingFile("kestrum.settings.unreadable").existsAsFile());
}

// A lock held by a process that does not let go (stuck, or stopped in a
// debugger) is waited for once; later changes try it without waiting until it is
// had again, so a start-up that makes several changes is held up once only.
TEST(Settings, ALockHeldElsewhereIsWaitedForOnceUntilItIsHadAgain)
{
    TemporaryHome home;
    const auto folder = settingsFile().getParentDirectory();
    ASSERT_TRUE(folder.createDirectory());
    // Another open file description: flock holds it off like another process.
    const int other = ::open(folder.getChildFile(".Karvo.settings.lock").getFullPathName().toRawUTF8(),
                             O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(other, 0);
    const auto take = [](bool expectHeld, bool expectWaited) {
        const ScopedSettingsLock lock;
        EXPECT_EQ(lock.holdsFileLock(), expectHeld);
        EXPECT_EQ(lock.waitedForFileLock(), expectWaited);
    };
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    take(false, true);
    take(false, false);
    take(false, false);
    ASSERT_EQ(::flock(other, LOCK_UN), 0);
    take(true, false);
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    take(false, true);
    ::close(other);
}

// A change made while another process holds the lock past the wait is not
// written, whichever function makes it: the file stays as that process may be
// about to write it, and each change is reported as not saved, as a write that
// fails is, in one line naming the file. Once the lock is had again a change
// is written and the failure is over.
TEST(Settings, AChangeIsNeverWrittenWithoutTheLockAndIsReportedAsNotSaved)
{
    TemporaryHome home;
    const auto file = home.settingsFile();
    ASSERT_TRUE(file.getParentDirectory().createDirectory());
    const juce::String content =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"romFolder\" "
        "val=\"/home/me/roms\"/>\n</PROPERTIES>\n";
    ASSERT_TRUE(file.replaceWithText(content, false, false, "\n"));
    const int other = ::open(file.getSiblingFile(".Karvo.settings.lock").getFullPathName().toRawUTF8(),
                             O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX), 0);

    const auto tr808 = machineNamed("vo808");
    const std::pair<const char*, std::function<void()>> changes[] = {
        {"changeSettings", [] { changeSettings([](juce::PropertiesFile& s) { s.setValue("updateCheck", "1"); }); }},
        {"setRomPromptAnswered", [&tr808] { setRomPromptAnswered(tr808, true); }},
        {"setRomFolder", [&tr808] { setRomFolder(tr808, juce::File("/elsewhere")); }},
        {"rememberRomFolder", [&tr808] { rememberRomFolder(tr808, juce::File("/elsewhere")); }},
    };
    for (const auto& [how, change] : changes)
    {
        SCOPED_TRACE(how);
        ::testing::internal::CaptureStderr();
        change();
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "kestrum: the settings file " + file.getFullPathName()
                      + " was not written (another process held its lock); the change is not saved\n");
        EXPECT_EQ(file.loadFileAsString(), content);
        const auto failure = lastSettingsWriteFailure();
        EXPECT_EQ(failure.file, file);
        EXPECT_EQ(failure.reason, "another process held its lock");
    }

    ASSERT_EQ(::flock(other, LOCK_UN), 0);
    ::close(other);
    setRomPromptAnswered(tr808, true);
    EXPECT_TRUE(romPromptAnswered(tr808));
    EXPECT_EQ(lastSettingsWriteFailure().reason, "");
}

// Runs the settings writer (HOW, keys "k0" .. "k<count-1>") with its standard
// error going to `errors`, as the user nobody when asked (the tests run as root
// here, and root reads every file whatever its mode). Returns its exit status.
// Runs the writer, as nobody when asked, and with files limited to `maxFileBytes`
// when that is not negative (the signal that would end it is ignored, so a write
// beyond the limit fails as a write to a full disk does).
int runWriter(const char* how, int count, const juce::File& errors, bool asNobody, long maxFileBytes = -1)
{
    std::string program = KESTRUM_SETTINGS_WRITER;
    std::string mode = how;
    std::string prefix = "k";
    std::string number = std::to_string(count);
    const std::string errorPath = errors.getFullPathName().toStdString();
    char* argv[] = {program.data(), mode.data(), prefix.data(), number.data(), nullptr};
    constexpr uid_t nobody = 65534;
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        const int errorFile = ::open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (errorFile < 0 || ::dup2(errorFile, 2) < 0)
            ::_exit(90);
        if (asNobody && (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0))
            ::_exit(91);
        if (maxFileBytes >= 0)
        {
            const rlimit limit{static_cast<rlim_t>(maxFileBytes), static_cast<rlim_t>(maxFileBytes)};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0 || std::signal(SIGXFSZ, SIG_IGN) == SIG_ERR)
                ::_exit(93);
        }
        ::execve(program.c_str(), argv, environ);
        ::_exit(92);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// A settings file that cannot be read (mode 000, or another user's with mode
// 0600, as a run under sudo leaves it) is never written over, neither the host's
// nor the standalone program's own: the writer runs on defaults, its changes
// are kept nowhere, and it says so once. As root the writer runs as nobody, in
// a home that nobody owns, so the file is as unreadable to it as to a user.
TEST(Settings, AFileThatCannotBeReadIsLeftAsItWasAndSaidOnce)
{
    const bool root = ::geteuid() == 0;
    constexpr uid_t nobody = 65534;
    const struct
    {
        const char* how;
        const char* path;
        bool anotherUsers;
    } cases[] = {
        {"change", ".config/Karvo/Karvo.settings", false},
        {"change", ".config/Karvo/Karvo.settings", true},
        {"program", ".config/kestrum.settings", false},
        {"program", ".config/kestrum.settings", true},
    };
    const juce::String content =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"romFolder\" "
        "val=\"/home/me/roms\"/>\n</PROPERTIES>\n";
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.path) + (c.anotherUsers ? ", another user's" : ", mode 000"));
        if (c.anotherUsers && !root)
            continue; // only root can make a file of another user's
        TemporaryHome home;
        const auto file = home.folder().getChildFile(c.path);
        ASSERT_TRUE(file.getParentDirectory().createDirectory());
        ASSERT_TRUE(file.replaceWithText(content, false, false, "\n"));
        const std::string path = file.getFullPathName().toStdString();
        if (root)
        {
            for (auto folder = file.getParentDirectory(); folder != home.folder().getParentDirectory();
                 folder = folder.getParentDirectory())
                ASSERT_EQ(::chown(folder.getFullPathName().toRawUTF8(), nobody, nobody), 0);
            if (!c.anotherUsers)
            {
                ASSERT_EQ(::chown(path.c_str(), nobody, nobody), 0);
            }
        }
        const mode_t mode = c.anotherUsers ? 0600 : 0;
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);

        const auto errors = home.folder().getSiblingFile(home.folder().getFileName() + ".errors");
        EXPECT_EQ(runWriter(c.how, 3, errors, root), 0);
        const auto said = errors.loadFileAsString().toStdString();
        errors.deleteFile();
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_NE(said.find(path + " cannot be read"), std::string::npos) << said;

        struct stat info
        {
        };
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, mode);
        ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
        EXPECT_EQ(file.loadFileAsString(), content);
    }
}

// Both settings files kept in a dotfiles folder and linked from where they are
// looked for: a change is written through the link into the file it names, and
// the link stays, also when the file is not there yet (a dangling link).
TEST(Settings, ALinkedSettingsFileIsWrittenThroughItsLink)
{
    const char* const paths[] = {".config/Karvo/Karvo.settings", ".config/kestrum.settings"};
    const juce::String content =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"romFolder\" "
        "val=\"/home/me/roms\"/>\n</PROPERTIES>\n";
    for (const bool dangling : {false, true})
        for (const char* path : paths)
        {
            SCOPED_TRACE(std::string(path) + (dangling ? ", a dangling link" : ", a link"));
            TemporaryHome home;
            const auto place = home.folder().getChildFile(path);
            const auto kept = home.folder().getChildFile("dotfiles").getChildFile(place.getFileName());
            ASSERT_TRUE(kept.getParentDirectory().createDirectory());
            ASSERT_TRUE(place.getParentDirectory().createDirectory());
            if (!dangling)
            {
                ASSERT_TRUE(kept.replaceWithText(content, false, false, "\n"));
            }
            // Relative, as a dotfiles manager makes them.
            const auto target = kept.getRelativePathFrom(place.getParentDirectory());
            ASSERT_EQ(::symlink(target.toRawUTF8(), place.getFullPathName().toRawUTF8()), 0);

            const auto errors = home.folder().getSiblingFile(home.folder().getFileName() + ".errors");
            EXPECT_EQ(runWriter(juce::String(path).contains("Karvo") ? "change" : "program", 2, errors, false), 0);
            EXPECT_EQ(errors.loadFileAsString(), "");
            errors.deleteFile();

            EXPECT_TRUE(place.isSymbolicLink());
            EXPECT_EQ(place.getLinkedTarget(), kept);
            const auto written = kept.loadFileAsString();
            EXPECT_TRUE(written.contains("name=\"k0\"") && written.contains("name=\"k1\"")) << written;
            EXPECT_EQ(written.contains("/home/me/roms"), !dangling) << written;
        }
}

// A settings file that cannot be written (a full disk; here, a limit on the size
// of files below the file's size, so that the write stops short first, as on a
// disk that fills up during it) stays as it was, and the writer says so in one
// line that names the file, the reason and what is not saved: a change of the
// host's settings, and the session kept in the program's own.
TEST(Settings, ASettingsFileThatCannotBeWrittenStaysAsItWasAndIsSaidSo)
{
    const struct
    {
        const char* how;
        const char* path;
        const char* lost;
    } cases[] = {
        {"change", ".config/Karvo/Karvo.settings", "the change is not saved"},
        {"program", ".config/kestrum.settings", "this session is not saved"},
    };
    const juce::String content =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"romFolder\" "
        "val=\"/home/me/roms\"/>\n  <VALUE name=\"latestJson\" val=\""
        + juce::String::repeatedString("0", 4000) + "\"/>\n</PROPERTIES>\n";
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.path);
        TemporaryHome home;
        const auto file = home.folder().getChildFile(c.path);
        ASSERT_TRUE(file.getParentDirectory().createDirectory());
        ASSERT_TRUE(file.replaceWithText(content, false, false, "\n"));

        const auto errors = home.folder().getSiblingFile(home.folder().getFileName() + ".errors");
        EXPECT_EQ(runWriter(c.how, 1, errors, false, 2048), 0);
        const auto said = errors.loadFileAsString();
        errors.deleteFile();
        EXPECT_EQ(said, "kestrum: the settings file " + file.getFullPathName() + " was not written (File too large); "
                            + c.lost + "\n");
        EXPECT_EQ(file.loadFileAsString(), content);
        EXPECT_EQ(file.getParentDirectory().getNumberOfChildFiles(juce::File::findFiles | juce::File::ignoreHiddenFiles,
                                                                  "*.settings*"),
                  1)
            << "no temporary file is left";
    }
}

// Two programs (a host and the standalone program, say) changing different keys
// of the one settings file at the same time: each change is made under a lock
// that the other process respects, from a fresh read, so neither is lost. One
// writes through the ROM prompt's function, the other through changeSettings
// (the release checker's and the editor's path), so both paths hold the lock.
TEST(Settings, TwoProcessesChangingDifferentKeysBothKeepTheirChanges)
{
    TemporaryHome home;
    // Within the 256 settings of names it does not know that a file may hold.
    constexpr int perProcess = 120;
    std::vector<pid_t> writers;
    for (const auto& [how, prefix] : {std::pair<const char*, const char*>{"romPrompt", "a"}, {"change", "update."}})
    {
        std::string program = KESTRUM_SETTINGS_WRITER;
        std::string mode = how;
        std::string name = prefix;
        std::string count = std::to_string(perProcess);
        char* argv[] = {program.data(), mode.data(), name.data(), count.data(), nullptr};
        pid_t pid = 0;
        ASSERT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
        writers.push_back(pid);
    }
    for (const auto pid : writers)
    {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    int keptPrompts = 0;
    int keptChanges = 0;
    readSettings([&](const juce::PropertiesFile& settings) {
        for (int i = 0; i < perProcess; ++i)
        {
            keptPrompts += settings.getBoolValue("romPromptAnswered.a" + juce::String(i)) ? 1 : 0;
            keptChanges += settings.getIntValue("update." + juce::String(i), -1) == i ? 1 : 0;
        }
    });
    EXPECT_EQ(keptPrompts, perProcess);
    EXPECT_EQ(keptChanges, perProcess);
}

// Sixteen processes changing their own key sixty times at once, as several
// hosts and programs starting together might: a change is either in the file
// or reported as not saved by the process that made it, and while the lock
// changes hands none is refused: every process waits its turns, however often
// the others take theirs. Each process's last value is the one the file holds.
TEST(Settings, ManyProcessesChangingAtOnceLoseNoChangeAndEachTakesItsTurns)
{
    TemporaryHome home;
    constexpr int processes = 16;
    constexpr int changes = 60;
    struct Writer
    {
        pid_t pid = 0;
        juce::File output;
    };
    std::vector<Writer> writers;
    for (int p = 0; p < processes; ++p)
    {
        Writer writer;
        writer.output = home.folder().getSiblingFile(home.folder().getFileName() + ".out" + juce::String(p));
        std::string program = KESTRUM_SETTINGS_WRITER;
        std::string mode = "repeat";
        std::string key = "p" + std::to_string(p);
        std::string count = std::to_string(changes);
        char* argv[] = {program.data(), mode.data(), key.data(), count.data(), nullptr};
        posix_spawn_file_actions_t actions;
        ASSERT_EQ(::posix_spawn_file_actions_init(&actions), 0);
        ASSERT_EQ(::posix_spawn_file_actions_addopen(&actions, 1, writer.output.getFullPathName().toRawUTF8(),
                                                     O_WRONLY | O_CREAT | O_TRUNC, 0644),
                  0);
        ASSERT_EQ(::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0), 0);
        const int spawned = ::posix_spawn(&writer.pid, program.c_str(), &actions, nullptr, argv, environ);
        ::posix_spawn_file_actions_destroy(&actions);
        ASSERT_EQ(spawned, 0);
        writers.push_back(writer);
    }
    for (const auto& writer : writers)
    {
        int status = 0;
        ASSERT_EQ(::waitpid(writer.pid, &status, 0), writer.pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    readSettings([&](const juce::PropertiesFile& settings) {
        for (int p = 0; p < processes; ++p)
        {
            // The last value saved, and how many changes were not.
            const auto said = juce::StringArray::fromTokens(
                writers[static_cast<size_t>(p)].output.loadFileAsString().trim(), " ", "");
            writers[static_cast<size_t>(p)].output.deleteFile();
            ASSERT_EQ(said.size(), 2) << "process " << p;
            EXPECT_EQ(settings.getValue("p" + juce::String(p), "-1").toStdString(), said[0].toStdString())
                << "process " << p;
            EXPECT_EQ(said[1].toStdString(), "0") << "changes of process " << p << " not saved";
        }
    });
}

// The names of the entries of a folder, hidden ones too, sorted, joined by blanks.
juce::String entriesOf(const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& entry : folder.findChildFiles(juce::File::findFilesAndDirectories, false))
        names.add(entry.getFileName());
    names.sort(false);
    return names.joinIntoString(" ");
}

// A settings change killed as it enters each of its file calls in turn, or ended
// by a limit on the size of files (`ulimit -f`): the settings file is the one
// before the change or the one after, whole; no other file beside it is taken
// for a settings file; and after the next change the folder holds the settings
// file and the lock's files only.
TEST(Settings, AKilledChangeLeavesNoFileTakenForSettingsNorAnyAfterTheNextChange)
{
    TemporaryHome home;
    const auto file = home.settingsFile();
    const auto folder = file.getParentDirectory();
    const juce::String before = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"romFolder\" "
                                "val=\"/home/me/roms\"/>\n  <VALUE name=\"latestJson\" val=\""
                                + juce::String::repeatedString("0", 4000) + "\"/>\n</PROPERTIES>\n";
    const auto change = [] {
        changeSettings([](juce::PropertiesFile& settings) { settings.setValue("updateCheck", "0"); });
    };
    const auto reset = [&] {
        ASSERT_TRUE(folder.deleteRecursively() && folder.createDirectory());
        ASSERT_TRUE(file.replaceWithText(before, false, false, "\n"));
    };
    const auto check = [&](const std::string& how) {
        SCOPED_TRACE(how);
        const auto kept = file.loadFileAsString();
        const bool changed = kept.contains("name=\"updateCheck\" val=\"0\"") && kept.contains("/home/me/roms")
                             && kept.contains(juce::String::repeatedString("0", 4000));
        EXPECT_TRUE(kept == before || changed) << kept.length() << " characters";
        EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFiles, "*.settings"), 1)
            << "a file beside it is taken for a settings file: " << entriesOf(folder);
        setRomPromptAnswered(machineNamed("vo808"), true);
        EXPECT_EQ(lastSettingsWriteFailure().reason.toStdString(), "");
        for (const auto& name : juce::StringArray::fromTokens(entriesOf(folder), " ", ""))
            EXPECT_TRUE(name == "Karvo.settings" || name == ".Karvo.settings.lock" || name == ".Karvo.settings.queue")
                << name << " is left after the next change";
    };

    const auto killed = killAtEachPoint(change, reset, check, 2048);
    if (!killed.problem.empty())
        GTEST_SKIP() << killed.problem;
    EXPECT_GE(killed.points, 5);
    EXPECT_TRUE(killed.finished);
    EXPECT_TRUE(killed.endedBySizeLimit);
}

// The lock's files (the lock, and the queue of those waiting for it) are never
// links nor anything but regular files of the user's own, of one name: opening
// a dangling link would make a file wherever it points, a link to a file (soft
// or hard) or another user's file would have its start written over with the
// count of turns, and a device may act when opened. Such a lock cannot be had:
// the change is not saved, as when the lock is held elsewhere, and says why;
// nothing is made or changed where a link points.
TEST(Settings, ALockFileThatIsALinkOrNoFileIsNeverOpened)
{
    enum class Kind
    {
        DanglingLink,
        LinkToFile,
        HardLink,
        AnotherUsers,
        Pipe,
        Folder
    };
    const struct
    {
        const char* what;
        const char* name;
        Kind kind;
        const char* why;
    } cases[] = {
        {"the lock as a dangling link", ".Karvo.settings.lock", Kind::DanglingLink, "is a link, which is never used"},
        {"the lock as a link to a file", ".Karvo.settings.lock", Kind::LinkToFile, "is a link, which is never used"},
        {"the lock as a pipe", ".Karvo.settings.lock", Kind::Pipe, "is not a regular file, which is never used"},
        {"the lock as a folder", ".Karvo.settings.lock", Kind::Folder, "is not a regular file, which is never used"},
        {"the queue as a dangling link", ".Karvo.settings.queue", Kind::DanglingLink, "is a link, which is never used"},
        {"the lock as a hard link to a file", ".Karvo.settings.lock", Kind::HardLink,
         "has other names (hard links), which is never used"},
        {"the queue as a hard link to a file", ".Karvo.settings.queue", Kind::HardLink,
         "has other names (hard links), which is never used"},
        {"the lock as another user's file", ".Karvo.settings.lock", Kind::AnotherUsers,
         "is another user's, which is never used"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        if (c.kind == Kind::AnotherUsers && ::geteuid() != 0)
            continue; // only root gives a file to another user
        TemporaryHome home;
        const auto file = home.settingsFile();
        const auto lock = file.getSiblingFile(c.name);
        const auto elsewhere = home.folder().getChildFile("elsewhere/made.lock");
        ASSERT_TRUE(file.getParentDirectory().createDirectory() && elsewhere.getParentDirectory().createDirectory());
        const auto lockPath = lock.getFullPathName().toStdString();
        switch (c.kind)
        {
            case Kind::LinkToFile: ASSERT_TRUE(elsewhere.replaceWithText("somebody's")); [[fallthrough]];
            case Kind::DanglingLink:
                ASSERT_EQ(::symlink(elsewhere.getFullPathName().toRawUTF8(), lockPath.c_str()), 0);
                break;
            case Kind::HardLink:
                ASSERT_TRUE(elsewhere.replaceWithText("somebody's"));
                ASSERT_EQ(::link(elsewhere.getFullPathName().toRawUTF8(), lockPath.c_str()), 0);
                break;
            case Kind::AnotherUsers:
                ASSERT_TRUE(lock.replaceWithText("somebody's"));
                ASSERT_EQ(::chown(lockPath.c_str(), 65534, 65534), 0);
                break;
            case Kind::Pipe: ASSERT_EQ(::mkfifo(lockPath.c_str(), 0600), 0); break;
            case Kind::Folder: ASSERT_TRUE(lock.createDirectory()); break;
        }

        ::testing::internal::CaptureStderr();
        changeSettings([](juce::PropertiesFile& settings) { settings.setValue("updateCheck", "0"); });
        const auto said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(said, ("kestrum: the settings file " + file.getFullPathName() + " was not written (its lock file "
                         + lock.getFullPathName() + " " + c.why + "); the change is not saved\n")
                            .toStdString());
        EXPECT_FALSE(file.exists()) << "the change is never written without the lock";
        EXPECT_EQ(lastSettingsWriteFailure().file.getFullPathName().toStdString(),
                  file.getFullPathName().toStdString());
        if (c.kind == Kind::LinkToFile || c.kind == Kind::HardLink)
        {
            EXPECT_EQ(elsewhere.loadFileAsString().toStdString(), "somebody's");
        }
        else if (c.kind == Kind::AnotherUsers)
        {
            EXPECT_EQ(lock.loadFileAsString().toStdString(), "somebody's");
        }
        else
        {
            EXPECT_FALSE(elsewhere.exists()) << "a file was made where the link points";
        }
        EXPECT_EQ(testkit::fileKind(lockPath), c.kind == Kind::Pipe                                       ? "fifo"
                                               : c.kind == Kind::Folder                                   ? "other"
                                               : c.kind == Kind::HardLink || c.kind == Kind::AnotherUsers ? "regular"
                                                                                                          : "link");
    }
    // Once the lock can be had, changes are saved again.
    TemporaryHome home;
    setRomPromptAnswered(machineNamed("vo808"), true);
    EXPECT_EQ(lastSettingsWriteFailure().reason.toStdString(), "");
    EXPECT_TRUE(romPromptAnswered(machineNamed("vo808")));
}

} // namespace
} // namespace testkit
