#include "host/Settings.h"

#include "driver/SafeXml.h"
#include "files/OutputFile.h"
#include "host/DriverRegistry.h"
#include "host/WholeFile.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <cerrno>
#include <cstring>

#if !JUCE_WINDOWS
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace karvo {

namespace {

// A settings file holds a handful of short values and the cached release feed.
constexpr size_t maxSettingsBytes = 4u << 20;
// PROPERTIES, VALUE, then a value stored as XML (the standalone window keeps its
// audio set-up so) a few levels deep.
constexpr int maxSettingsDepth = 32;
// How long the lock may stay in one process's hands before a change waiting for
// it is given up. A change takes milliseconds; a lock held longer belongs to a
// process that is stuck or stopped, and every wait for it would hold up the
// caller (the start-up of the window, among others, makes several changes).
constexpr int fileLockWaitMs = 2000;
// Why a change was not written when that wait ran out.
const char* const heldElsewhere = "another process held its lock";
// Settings of names this program does not know (kept for a later version, or for
// another product that shares the file) that a file may hold besides those it
// knows. JUCE's reader stores each setting with a search of those already read,
// so a file of many names costs the square of their count at every opening.
constexpr int maxOtherSettings = 256;

juce::PropertiesFile::Options settingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Karvo";
    options.filenameSuffix = ".settings";
#if JUCE_LINUX || JUCE_BSD
    // JUCE puts a Linux properties file in the home folder plus this folder name;
    // the XDG place for it is the configuration folder.
    options.folderName = ".config/Karvo";
#else
    options.folderName = "Karvo";
#endif
    options.osxLibrarySubFolder = "Application Support";
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.millisecondsBeforeSaving = 3000;
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    // The lock between processes is ScopedSettingsLock, held around the whole
    // read-modify-write; JUCE's own would cover the read and the write apart.
    options.processLock = nullptr;
    return options;
}

juce::File absoluteOrNone(const juce::String& path)
{
    return juce::File::isAbsolutePath(path) ? juce::File(path) : juce::File();
}

juce::String romFolderKey(const MachineInfo& machine)
{
    return "romFolder." + machine.id;
}

// The file a settings file's name stands for: a link followed to the regular
// file it names (or to the name a dangling one holds), as the program's outputs
// follow one. A link to anything else stays the name used: it is no settings
// file, and is set aside as such (the link, never what it names).
juce::File followedLinks(const juce::File& file)
{
    const auto place = kestrum::files::linkedPlace(file.getFullPathName().toStdString());
    return place.empty() ? file : juce::File(juce::String::fromUTF8(place.c_str()));
}

// The settings in the XML form JUCE's properties file writes and reads: a value
// that is itself XML (the program window's audio set-up) as a child element.
juce::String settingsXml(juce::PropertiesFile& settings)
{
    juce::XmlElement document("PROPERTIES");
    const auto& values = settings.getAllProperties();
    for (int i = 0; i < values.size(); ++i)
    {
        auto* element = document.createNewChildElement("VALUE");
        element->setAttribute("name", values.getAllKeys()[i]);
        if (auto inner = juce::parseXML(values.getAllValues()[i]))
            element->addChildElement(inner.release());
        else
            element->setAttribute("val", values.getAllValues()[i]);
    }
    return document.toString();
}

// Makes the folder and those above it. Another process may make one of them
// between JUCE's look and its mkdir, which then fails and stops JUCE before the
// folders below: so it is tried again, and what counts is that the folder is there.
bool makeFolder(const juce::File& folder)
{
    for (int attempt = 0; attempt < 3; ++attempt)
        if (folder.createDirectory().wasOk() || folder.isDirectory())
            return true;
    return false;
}

// Writes the text over the file whole or not at all (replaceWholeFile), making
// its folder first. Empty when it was written, else why not.
juce::String replaceFile(const juce::File& file, const juce::String& text)
{
    const auto folder = file.getParentDirectory();
    if (!makeFolder(folder))
        return "its folder " + folder.getFullPathName() + " cannot be made";
    const auto bytes = text.toUTF8();
    return replaceWholeFile(file, bytes.getAddress(), bytes.sizeInBytes() - 1);
}

// The process's last failed write, for lastSettingsWriteFailure; any thread
// writes settings (the release check's among them).
struct WriteFailures
{
    std::mutex lock;
    SettingsWriteFailure last;
};

WriteFailures& writeFailures()
{
    static WriteFailures failures;
    return failures;
}

void recordWrite(const juce::File& file, const juce::String& why)
{
    auto& failures = writeFailures();
    const std::lock_guard<std::mutex> hold(failures.lock);
    if (why.isEmpty() && failures.last.reason.isEmpty())
        return;
    failures.last.file = why.isEmpty() ? juce::File() : file;
    failures.last.reason = why;
    ++failures.last.generation;
}

// Writes the settings now when they changed, in JUCE's XML form, whole or not at
// all, into the file the settings were opened from (a link followed). A write
// that fails leaves the file as it was and says so in one line on standard
// error, naming the file, the reason and `lost` (what the user loses). A file
// opened for reading only (one that cannot be read) is never written. A file
// `shared` between processes (this system's) is written only under the
// ScopedSettingsLock's file lock: without it another process's change made
// meanwhile would be written over, so a lock that cannot be had is a write that
// fails.
void saveSettings(juce::PropertiesFile& settings, const char* lost, bool shared)
{
    // Taken before the settings' own lock, in the order changeSettings takes them.
    std::optional<ScopedSettingsLock> processesHeldOff;
    if (shared && settings.needsToBeSaved())
        processesHeldOff.emplace();
    const juce::ScopedLock fileLock(settings.getLock());
    const auto file = settings.getFile();
    if (!settings.needsToBeSaved() || file == juce::File())
        return;
    const auto why = processesHeldOff && !processesHeldOff->holdsFileLock() ? processesHeldOff->whyNoFileLock()
                                                                            : replaceFile(file, settingsXml(settings));
    // Written or not, it is not tried again when the file is closed: a second
    // failure would say nothing new.
    settings.setNeedsToBeSaved(false);
    recordWrite(file, why);
    if (why.isEmpty())
        return;
    std::fprintf(stderr, "kestrum: the settings file %s was not written (%s); %s\n", file.getFullPathName().toRawUTF8(),
                 why.toRawUTF8(), lost);
    std::fflush(stderr);
}

// A settings file whose every save goes through saveSettings, so that none is
// written short and a failure is said: the save that follows a change (JUCE's
// timer) and the last one as it is closed. JUCE's own writer takes a write that
// stops short (a disk that fills up) for a whole one and puts the cut file in
// place of the good one.
class CheckedSettingsFile final : public juce::PropertiesFile
{
public:
    CheckedSettingsFile(const juce::File& file, const Options& options, const char* lostText, bool sharedFile)
        : juce::PropertiesFile(file, withoutOwnWriter(options)), lost(lostText), shared(sharedFile)
    {
    }

    ~CheckedSettingsFile() override { saveSettings(*this, lost, shared); }

    void saveNow() { saveSettings(*this, lost, shared); }

private:
    // JUCE's save, the timer's and the closing one's, writes nothing; it is kept
    // for stopping the timer, which it does first.
    static Options withoutOwnWriter(Options options)
    {
        options.doNotSave = true;
        return options;
    }

    void timerCallback() override
    {
        saveSettings(*this, lost, shared);
        save();
    }

    const char* const lost;
    const bool shared;
};

// Saves a settings file that openCheckedSettings opened, at once.
void saveNow(juce::PropertiesFile& settings)
{
    if (auto* checked = dynamic_cast<CheckedSettingsFile*>(&settings))
        checked->saveNow();
}

// The in-process side of ScopedSettingsLock. The file lock is taken by the
// outermost holder only: a second lock on the file from the same process
// would wait for the first.
struct ProcessSide
{
    juce::CriticalSection lock;
    int depth = 0;
    int fileHandle = -1;
    bool waited = false;
    juce::String whyNoFileLock;
    // A wait ran out and the lock has not changed hands since (it was at turn
    // `stalledAtTurn`): later changes try it once without waiting, so a lock held
    // by a stuck process costs one wait in all rather than one per change.
    bool stalled = false;
    std::uint64_t stalledAtTurn = 0;
};

ProcessSide& processSide()
{
    static ProcessSide side;
    return side;
}

#if JUCE_WINDOWS
// No Windows module yet: processes are not held off there.
int lockSettingsFile(ProcessSide& side)
{
    side.whyNoFileLock = "processes are not held off from it on this system";
    return -1;
}

void unlockSettingsFile(int) {}
#else
// Opens a lock file beside the settings file, making it when it is missing.
// Only a regular file is used: a link is never followed (a dangling one would
// make a file wherever it points), and a device or a pipe is never opened. Only
// a file of this user's own, of one name, is used: the count of turns is written
// into it, and another name (a hard link) or another owner would make that
// somebody else's file. Returns -1, with `why` set, when it cannot be had.
int openLockFile(const juce::File& file, juce::String& why)
{
    const auto path = file.getFullPathName();
    struct stat status
    {
    };
    if (::lstat(path.toRawUTF8(), &status) == 0 && !S_ISREG(status.st_mode))
    {
        why = "its lock file " + path + (S_ISLNK(status.st_mode) ? " is a link" : " is not a regular file")
              + ", which is never used";
        return -1;
    }
    const int handle =
        ::open(path.toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0600);
    if (handle < 0)
    {
        why = "its lock file " + path + " cannot be opened: " + juce::String(std::strerror(errno));
        return -1;
    }
    if (::fstat(handle, &status) != 0 || !S_ISREG(status.st_mode))
    {
        ::close(handle);
        why = "its lock file " + path + " is not a regular file, which is never used";
        return -1;
    }
    if (status.st_nlink != 1 || status.st_uid != ::geteuid())
    {
        ::close(handle);
        why = "its lock file " + path + (status.st_nlink != 1 ? " has other names (hard links)" : " is another user's")
              + ", which is never used";
        return -1;
    }
    return handle;
}

// How many times the lock was taken, as its takers count it at the start of the
// lock file: a waiter that sees the count move knows that the lock changes hands,
// and that its holders are not stuck.
std::uint64_t turnsOf(int handle)
{
    std::uint64_t turns = 0;
    return ::pread(handle, &turns, sizeof turns, 0) == static_cast<ssize_t>(sizeof turns) ? turns : 0;
}

void countTurn(int handle)
{
    const std::uint64_t turns = turnsOf(handle) + 1;
    [[maybe_unused]] const auto written = ::pwrite(handle, &turns, sizeof turns, 0);
}

// Takes the settings file's lock for this process. Who waits for it first takes
// a place in the queue, the lock of a second file beside it, which its holder
// keeps until it has the settings file's lock: so the one in the queue is the
// next to have that lock, and a process that has just given it up cannot take it
// again at once, ahead of those waiting, as it would where every waiter looked
// at the lock now and then. The place in the queue is free while the lock is
// held for a change, so every waiter has the same chance at it.
//
// A wait runs out only when the lock does not change hands for two seconds (a
// process stuck, or stopped in a debugger, while it holds it or its place in
// the queue): while other processes take their turns, a change waits for its
// own, and is never refused.
int lockSettingsFile(ProcessSide& side)
{
    side.waited = false;
    side.whyNoFileLock.clear();
    const auto folder = settingsFile().getParentDirectory();
    if (!makeFolder(folder))
    {
        side.whyNoFileLock = "its folder " + folder.getFullPathName() + " cannot be made";
        return -1;
    }
    const auto lockFile = folder.getChildFile(".Karvo.settings.lock");
    const auto queueFile = folder.getChildFile(".Karvo.settings.queue");
    const int handle = openLockFile(lockFile, side.whyNoFileLock);
    if (handle < 0)
        return -1;
    const int queue = openLockFile(queueFile, side.whyNoFileLock);
    if (queue < 0)
    {
        ::close(handle);
        return -1;
    }

    const auto wait = std::chrono::milliseconds(fileLockWaitMs);
    auto turns = turnsOf(handle);
    if (side.stalled && turns != side.stalledAtTurn)
        side.stalled = false;
    auto until = std::chrono::steady_clock::now() + (side.stalled ? std::chrono::milliseconds(0) : wait);
    const auto take = [&](int lockHandle, const juce::File& file) {
        // Tried again every millisecond: a waiter in the queue takes the lock
        // within a millisecond of its release.
        for (;;)
        {
            if (::flock(lockHandle, LOCK_EX | LOCK_NB) == 0)
                return true;
            if (errno != EWOULDBLOCK && errno != EINTR)
            {
                side.whyNoFileLock = "its lock file " + file.getFullPathName()
                                     + " cannot be locked: " + juce::String(std::strerror(errno));
                return false;
            }
            const auto now = std::chrono::steady_clock::now();
            if (const auto seen = turnsOf(handle); seen != turns)
            {
                turns = seen;
                side.stalled = false;
                until = now + wait;
            }
            if (now >= until)
            {
                side.stalled = true;
                side.stalledAtTurn = turns;
                side.whyNoFileLock = heldElsewhere;
                return false;
            }
            side.waited = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    const bool held = take(queue, queueFile) && take(handle, lockFile);
    // Closing the queue's file gives up the place in it.
    ::close(queue);
    if (!held)
    {
        ::close(handle);
        return -1;
    }
    side.stalled = false;
    countTurn(handle);
    return handle;
}

void unlockSettingsFile(int handle)
{
    if (handle >= 0)
    {
        ::flock(handle, LOCK_UN);
        ::close(handle);
    }
}
#endif

// The names of the settings this program reads and writes in a file: in its own
// (every machine's ROM folder and ROM prompt answer, the state file, the release
// check's switch, time, cache and notices), or in the program's window file (the
// keys of JUCE's standalone window).
std::set<juce::String> knownSettingNames(const juce::PropertiesFile::Options& options)
{
    if (options.applicationName != settingsOptions().applicationName)
        return {"audioSetup", "shouldMuteInput", "filterState", "lastStateFile", "windowX", "windowY"};
    std::set<juce::String> names{
        "romFolder",     "stateFile", "updateCheck",           "updateCheckedAt",       "latestJson",
        "latestVersion", "latestUrl", "updateSkipped.kestrum", "updatePoppedUp.kestrum"};
    for (const auto& machine : drivers::all())
    {
        names.insert(romFolderKey(machine));
        names.insert("romPromptAnswered." + machine.id);
    }
    return names;
}

// A setting as JUCE's reader takes it from its element: the text of an element
// inside it (a value stored as XML), else its "val" attribute.
juce::String settingValue(const juce::XmlElement& element)
{
    if (const auto* inner = element.getFirstChildElement())
        return inner->toString(juce::XmlElement::TextFormat().singleLine().withoutHeader());
    return element.getStringAttribute("val");
}

// What a look at a settings file found before JUCE's reader is given it.
struct Judgement
{
    juce::String malformed;  // why its bytes are no settings file (it is set aside)
    juce::String unreadable; // why its bytes cannot be read (it is left alone)
    // For a file set aside that is a settings file with too many settings: those
    // of it that this program knows, name and value, to keep in the fresh file.
    std::vector<std::pair<juce::String, juce::String>> known;
};

Judgement malformedFile(const juce::String& why)
{
    Judgement judgement;
    judgement.malformed = why;
    return judgement;
}

Judgement unreadableFile(const juce::String& why)
{
    Judgement judgement;
    judgement.unreadable = why;
    return judgement;
}

// Judges the file; both reasons are empty when it can be read as a settings file,
// or when there is nothing to judge (no file, no bytes).
Judgement judge(const juce::File& file, const std::set<juce::String>& knownNames)
{
    std::error_code error;
    const auto path = std::filesystem::u8path(file.getFullPathName().toStdString());
    const auto status = std::filesystem::status(path, error);
    if (error || !std::filesystem::exists(status) || std::filesystem::is_directory(status))
        return {};
    if (!std::filesystem::is_regular_file(status))
        return malformedFile("is not a regular file");
    const auto size = std::filesystem::file_size(path, error);
    if (error)
        return {};
    if (size > maxSettingsBytes)
        return malformedFile(describe(XmlCheck::TooLarge));

    // A file that is there but cannot be opened (no read permission, or owned by
    // another user, as a run under sudo leaves it) holds settings that cannot be
    // seen: saving over it would lose them all.
    juce::FileInputStream in(file);
    juce::MemoryBlock bytes;
    if (!in.openedOk())
    {
        if (!file.existsAsFile())
            return {}; // gone since it was looked at
        const auto why = in.getStatus().getErrorMessage();
        return unreadableFile(why.isNotEmpty() ? why : juce::String("it cannot be opened"));
    }
    if (in.readIntoMemoryBlock(bytes, static_cast<ssize_t>(maxSettingsBytes) + 1) > maxSettingsBytes)
        return malformedFile(describe(XmlCheck::TooLarge)); // it grew since it was measured

    XmlLimits limits;
    limits.maxBytes = maxSettingsBytes;
    limits.maxDepth = maxSettingsDepth;
    const auto check = checkXmlText(bytes.getData(), bytes.getSize(), limits);
    if (check == XmlCheck::Empty)
        return {};
    if (check != XmlCheck::Passed)
        return malformedFile(describe(check));
    // Parsed from text, JUCE's reader reads no other file.
    const auto root = juce::parseXML(
        juce::String::fromUTF8(static_cast<const char*>(bytes.getData()), static_cast<int>(bytes.getSize())));
    if (root == nullptr || !root->hasTagName("PROPERTIES"))
        return malformedFile("is not a settings file");

    // Each known name counts once; every other setting, and a known name again,
    // counts toward the bound.
    Judgement judgement;
    int others = 0;
    for (const auto* element : root->getChildWithTagNameIterator("VALUE"))
    {
        const auto name = element->getStringAttribute("name");
        const bool first = std::none_of(judgement.known.begin(), judgement.known.end(),
                                        [&name](const auto& setting) { return setting.first == name; });
        if (knownNames.count(name) != 0 && first)
            judgement.known.emplace_back(name, settingValue(*element));
        else
            ++others;
    }
    if (others <= maxOtherSettings)
        return {};
    judgement.malformed = "holds " + juce::String(others) + " settings this program does not know, more than the "
                          + juce::String(maxOtherSettings) + " it keeps";
    return judgement;
}

// Moves a malformed file aside and says so on standard error, with what is used
// in its place. Returns whether the file is out of the way.
bool setAside(const juce::File& file, const juce::String& reason, const juce::String& instead)
{
    auto aside = file.withFileExtension(file.getFileExtension() + ".unreadable");
    for (int n = 2; aside.exists() || aside.isSymbolicLink(); ++n)
        aside = file.withFileExtension(file.getFileExtension() + ".unreadable-" + juce::String(n));
    const bool moved = std::rename(file.getFullPathName().toRawUTF8(), aside.getFullPathName().toRawUTF8()) == 0;
    if (moved)
        std::fprintf(stderr, "kestrum: the settings file %s %s; it was moved to %s and %s\n",
                     file.getFullPathName().toRawUTF8(), reason.toRawUTF8(), aside.getFullPathName().toRawUTF8(),
                     instead.toRawUTF8());
    else
        std::fprintf(stderr, "kestrum: the settings file %s %s and cannot be moved aside; %s\n",
                     file.getFullPathName().toRawUTF8(), reason.toRawUTF8(), instead.toRawUTF8());
    return moved;
}

// Says once per process and file that a settings file cannot be read: it is
// opened at every change, and one line is enough.
void sayUnreadableOnce(const juce::File& file, const juce::String& reason)
{
    static std::mutex lock;
    static std::set<juce::String> said;
    const std::lock_guard<std::mutex> hold(lock);
    if (!said.insert(file.getFullPathName()).second)
        return;
    std::fprintf(stderr,
                 "kestrum: the settings file %s cannot be read (%s); defaults are used and it is not written over\n",
                 file.getFullPathName().toRawUTF8(), reason.toRawUTF8());
}

} // namespace

ScopedSettingsLock::ScopedSettingsLock()
{
    auto& side = processSide();
    side.lock.enter();
    if (side.depth++ == 0)
    {
        side.fileHandle = lockSettingsFile(side);
        waited = side.waited;
    }
    fileHandle = side.fileHandle;
    why = side.whyNoFileLock;
}

ScopedSettingsLock::~ScopedSettingsLock()
{
    auto& side = processSide();
    if (--side.depth == 0)
    {
        unlockSettingsFile(side.fileHandle);
        side.fileHandle = -1;
    }
    side.lock.exit();
}

juce::File settingsFile()
{
    return settingsOptions().getDefaultFile();
}

SettingsWriteFailure lastSettingsWriteFailure()
{
    auto& failures = writeFailures();
    const std::lock_guard<std::mutex> hold(failures.lock);
    return failures.last;
}

std::unique_ptr<juce::PropertiesFile> openCheckedSettings(const juce::PropertiesFile::Options& options)
{
    // The file is read and written where a link leads, but a malformed one is set
    // aside by the name it was looked for under: a link is moved aside, never the
    // file it names (which may be anybody's), and a fresh file takes its place.
    const auto name = options.getDefaultFile();
    const auto file = followedLinks(name);
    // What is lost when it cannot be written: a change of the machine host's
    // settings, or the program's session (its window's settings and state).
    // This system's file is shared by every process that runs it, and written
    // under their lock; the program's own is its alone.
    const bool shared = options.applicationName == settingsOptions().applicationName;
    const char* const lost = shared ? "the change is not saved" : "this session is not saved";
    const auto opened = [&options, lost, shared](const juce::File& place) {
        return std::make_unique<CheckedSettingsFile>(place, options, lost, shared);
    };
    const auto judgement = judge(file, knownSettingNames(options));
    // A file that cannot be read, or a malformed one that could not be moved
    // aside, is neither read nor written over: the settings are read as empty
    // (but for the known ones of a file with too many) and kept nowhere.
    if (judgement.unreadable.isNotEmpty())
    {
        sayUnreadableOnce(file, judgement.unreadable);
        return opened(juce::File());
    }
    if (judgement.malformed.isEmpty())
        return opened(file);

    const bool keeping = !judgement.known.empty();
    const bool moved = setAside(name, judgement.malformed,
                                keeping ? "the settings this program knows are kept from it" : "defaults are used");
    auto settings = opened(moved || !(name.exists() || name.isSymbolicLink()) ? name : juce::File());
    // The known settings start the fresh file at once: the next opening reads them
    // from there, the original being kept aside.
    for (const auto& [setting, value] : judgement.known)
        settings->setValue(setting, value);
    if (keeping)
        saveNow(*settings);
    return settings;
}

std::unique_ptr<juce::PropertiesFile> openSettings()
{
    const ScopedSettingsLock lock;
    return openCheckedSettings(settingsOptions());
}

juce::PropertiesFile::Options programSettingsOptions(const juce::String& programName)
{
    juce::PropertiesFile::Options options;
    options.applicationName = programName;
    options.filenameSuffix = ".settings";
    options.osxLibrarySubFolder = "Application Support";
    options.folderName = "~/.config";
    return options;
}

void changeSettings(const std::function<void(juce::PropertiesFile&)>& change)
{
    const ScopedSettingsLock lock;
    auto settings = openSettings();
    change(*settings);
    saveNow(*settings);
}

void readSettings(const std::function<void(const juce::PropertiesFile&)>& read)
{
    const ScopedSettingsLock lock;
    const auto settings = openSettings();
    read(*settings);
}

juce::File defaultRomFolder()
{
    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
        .getChildFile("Karvo")
        .getChildFile("ROMs");
}

juce::File globalRomFolder(juce::PropertiesFile& settings)
{
    const auto folder = absoluteOrNone(settings.getValue("romFolder"));
    return folder != juce::File() ? folder : defaultRomFolder();
}

juce::File romFolderFor(const MachineInfo& machine)
{
    const ScopedSettingsLock lock;
    auto settings = openSettings();
    const auto own = absoluteOrNone(settings->getValue(romFolderKey(machine)));
    return own != juce::File() ? own : globalRomFolder(*settings);
}

void setRomFolder(const MachineInfo& machine, const juce::File& folder)
{
    const ScopedSettingsLock lock;
    auto settings = openSettings();
    settings->setValue("romFolder", folder.getFullPathName());
    settings->setValue(romFolderKey(machine), folder.getFullPathName());
    saveNow(*settings);
}

void rememberRomFolder(const MachineInfo& machine, const juce::File& folder)
{
    const ScopedSettingsLock lock;
    auto settings = openSettings();
    if (settings->containsKey(romFolderKey(machine)))
        return;
    settings->setValue(romFolderKey(machine), folder.getFullPathName());
    saveNow(*settings);
}

bool romPromptAnswered(const MachineInfo& machine)
{
    const ScopedSettingsLock lock;
    return openSettings()->getBoolValue("romPromptAnswered." + machine.id, false);
}

void setRomPromptAnswered(const MachineInfo& machine, bool answered)
{
    const ScopedSettingsLock lock;
    auto settings = openSettings();
    settings->setValue("romPromptAnswered." + machine.id, answered);
    saveNow(*settings);
}

} // namespace karvo
