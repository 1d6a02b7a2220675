#include "files/OutputFile.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <mutex>

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/random.h>
#include <unistd.h>

namespace kestrum::files {

namespace {

// The signals whose default action ends the process, for which a named temporary
// file is removed first.
constexpr int endingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int endingSignalCount = sizeof endingSignals / sizeof endingSignals[0];

// Named temporary files to remove when a signal ends the process; the handler
// uses nothing but async-signal-safe calls on this fixed table. The handler is
// installed only while a named file exists, and only for a signal the process
// left to its default action: a program's own handler (the standalone program
// saves its state on SIGTERM) stays, and a plug-in that is unloaded leaves no
// handler of its code behind.
struct PartialFiles
{
    static constexpr int capacity = 32;
    char paths[capacity][PATH_MAX] = {};
    volatile std::sig_atomic_t used[capacity] = {};
    std::mutex lock; // held to register and unregister, never by the handler
    int count = 0;
    bool installed[endingSignalCount] = {};
};

PartialFiles& partialFiles()
{
    static PartialFiles files;
    return files;
}

extern "C" void removePartialFilesAndEnd(int signal)
{
    PartialFiles& files = partialFiles();
    for (int k = 0; k < PartialFiles::capacity; ++k)
        if (files.used[k])
            ::unlink(files.paths[k]);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// The table slot holding path, or -1 when the table is full (the file is then
// left behind by a signal, as with SIGKILL, for the next write to remove).
int registerPartialFile(const std::string& path)
{
    PartialFiles& files = partialFiles();
    if (path.size() >= PATH_MAX)
        return -1;
    const std::lock_guard<std::mutex> hold(files.lock);
    for (int k = 0; k < PartialFiles::capacity; ++k)
        if (!files.used[k])
        {
            std::memcpy(files.paths[k], path.c_str(), path.size() + 1);
            files.used[k] = 1;
            if (files.count++ == 0)
                for (int s = 0; s < endingSignalCount; ++s)
                {
                    struct sigaction current
                    {
                    };
                    if (::sigaction(endingSignals[s], nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) != 0
                        || current.sa_handler != SIG_DFL)
                        continue;
                    struct sigaction ours
                    {
                    };
                    ours.sa_handler = removePartialFilesAndEnd;
                    sigemptyset(&ours.sa_mask);
                    files.installed[s] = ::sigaction(endingSignals[s], &ours, nullptr) == 0;
                }
            return k;
        }
    return -1;
}

void unregisterPartialFile(int slot)
{
    if (slot < 0)
        return;
    PartialFiles& files = partialFiles();
    const std::lock_guard<std::mutex> hold(files.lock);
    files.used[slot] = 0;
    if (--files.count > 0)
        return;
    // Back to the default action, unless somebody installed a handler since.
    for (int s = 0; s < endingSignalCount; ++s)
    {
        struct sigaction current
        {
        };
        if (files.installed[s] && ::sigaction(endingSignals[s], nullptr, &current) == 0
            && (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == removePartialFilesAndEnd)
            std::signal(endingSignals[s], SIG_DFL);
        files.installed[s] = false;
    }
}

std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A temporary file's name beside the file `place` it becomes: hidden, ending
// otherwise than the file, so that none is taken for one of its kind (a settings
// file, a state), and recognisable as a temporary of that file and of no other:
// ".<name>.partial-", six random letters and digits, and six more of a check code
// worked out from the file's whole name and the random ones, so that no name a
// user would give a file reads as one. A name that would pass the folder's limit
// on names is cut short, between two characters, so that whatever name can be
// made can be replaced.
constexpr char partialMarker[] = ".partial-";
constexpr std::size_t randomLength = 6;
constexpr std::size_t checkLength = 6;
constexpr std::size_t temporaryNameExtra = 1 + (sizeof partialMarker - 1) + randomLength + checkLength;
constexpr char nameLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t nameLetterCount = sizeof nameLetters - 1;

// The longest name the folder takes, in bytes (at most NAME_MAX: a file system
// that counts its limit in characters reports it as bytes times six).
std::size_t nameLimitOf(const std::string& folder)
{
    const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    return limit > 0 && limit < NAME_MAX ? static_cast<std::size_t>(limit) : std::size_t{NAME_MAX};
}

// The part of the name that a temporary's name holds: all of it, or as much as
// leaves room for the rest, never cut inside a character of UTF-8.
std::string temporaryHead(const std::string& name, std::size_t nameLimit)
{
    const std::size_t room = nameLimit > temporaryNameExtra ? nameLimit - temporaryNameExtra : 0;
    if (name.size() <= room)
        return name;
    std::size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0u) == 0x80u)
        --cut;
    return name.substr(0, cut);
}

// The check code of a temporary of the file `name` with the random letters
// `random`: FNV-1a over both, finished as splitmix64 finishes, in six letters.
std::string checkCode(const std::string& name, const std::string& random)
{
    std::uint64_t hash = 14695981039346656037ull;
    const auto mix = [&hash](unsigned char byte) {
        hash ^= byte;
        hash *= 1099511628211ull;
    };
    for (const char c : name)
        mix(static_cast<unsigned char>(c));
    mix('/'); // no name holds it: the name and the random letters stay apart
    for (const char c : random)
        mix(static_cast<unsigned char>(c));
    hash = (hash ^ (hash >> 30)) * 0xbf58476d1ce4e5b9ull;
    hash = (hash ^ (hash >> 27)) * 0x94d049bb133111ebull;
    hash ^= hash >> 31;
    std::string code;
    for (std::size_t k = 0; k < checkLength; ++k)
    {
        code += nameLetters[hash % nameLetterCount];
        hash /= nameLetterCount;
    }
    return code;
}

// The beginning of the names of the temporary files of `name` in a folder whose
// names are at most nameLimit bytes long.
std::string temporaryPrefix(const std::string& name, std::size_t nameLimit)
{
    return "." + temporaryHead(name, nameLimit) + partialMarker;
}

// Six random letters and digits for a temporary file's name.
std::string randomLetters()
{
    unsigned char bytes[randomLength] = {};
    if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes))
    {
        // No entropy yet (early in a boot): the clock and the process will do, as
        // a name that is taken is only tried again.
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        unsigned long mixed = static_cast<unsigned long>(now.tv_nsec) ^ (static_cast<unsigned long>(::getpid()) << 20);
        for (unsigned char& byte : bytes)
        {
            byte = static_cast<unsigned char>(mixed);
            mixed = mixed * 6364136223846793005ul + 1442695040888963407ul;
        }
    }
    std::string letters;
    for (const unsigned char byte : bytes)
        letters += nameLetters[byte % nameLetterCount];
    return letters;
}

// A fresh name for a temporary file of `place`, with its folder.
std::string temporaryPath(const std::string& place)
{
    const std::string folder = folderOf(place);
    const std::string name = nameOf(place);
    const std::string random = randomLetters();
    return folder + "/" + temporaryPrefix(name, nameLimitOf(folder)) + random + checkCode(name, random);
}

// Whether `entry` is the name of a temporary file of `name`, as temporaryPath
// makes them in a folder whose names are at most nameLimit bytes long.
bool isTemporaryName(const char* entry, const std::string& name, std::size_t nameLimit)
{
    const std::string prefix = temporaryPrefix(name, nameLimit);
    const std::size_t length = std::strlen(entry);
    if (length != prefix.size() + randomLength + checkLength || std::strncmp(entry, prefix.c_str(), prefix.size()) != 0)
        return false;
    const char* const tail = entry + prefix.size();
    for (std::size_t k = 0; k < randomLength + checkLength; ++k)
        if (std::strchr(nameLetters, tail[k]) == nullptr)
            return false;
    return checkCode(name, std::string(tail, randomLength)) == std::string(tail + randomLength, checkLength);
}

// Removes the temporary files that earlier writes of `place` left beside it (a
// writer killed before its rename). A writer holds a lock on its temporary file
// for as long as it lives, so a file that can be locked has no writer left;
// one that cannot is a live writer's, and stays. Only what such a writer makes
// is removed: a file of that name that is not regular, has other names (hard
// links) or belongs to somebody else than this writer and the owner of the
// file it replaces (`existing`, when there is one), whose owner a writer gives
// its temporary, stays.
void removeStaleTemporaries(const std::string& place, const struct stat* existing)
{
    const std::string name = nameOf(place);
    const std::string folderName = folderOf(place);
    DIR* folder = ::opendir(folderName.c_str());
    if (folder == nullptr)
        return;
    const std::size_t nameLimit = nameLimitOf(folderName);
    const int folderHandle = ::dirfd(folder);
    const uid_t self = ::geteuid();
    while (const dirent* entry = ::readdir(folder))
    {
        if (!isTemporaryName(entry->d_name, name, nameLimit))
            continue;
        // Opened to be locked: for reading, or for writing where only that is
        // allowed (a file of mode 0200); never made, cut or followed.
        int handle = ::openat(folderHandle, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (handle < 0 && errno == EACCES)
            handle = ::openat(folderHandle, entry->d_name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (handle < 0)
            continue;
        struct stat opened
        {
        };
        struct stat named
        {
        };
        const bool ours = ::fstat(handle, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_nlink == 1
                          && (opened.st_uid == self || (existing != nullptr && opened.st_uid == existing->st_uid));
        // Still the file that was locked, under that name.
        if (ours && ::flock(handle, LOCK_EX | LOCK_NB) == 0
            && ::fstatat(folderHandle, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == opened.st_dev
            && named.st_ino == opened.st_ino)
            ::unlinkat(folderHandle, entry->d_name, 0);
        ::close(handle);
    }
    ::closedir(folder);
}

// Where a name that names nothing yet would be made: a dangling symbolic link is
// followed to the name it holds (relative to the link's folder), through at most
// 40 links as the system follows them. Empty, with errno set, when there are more.
std::string followDanglingLinks(std::string name)
{
    for (int hop = 0; hop <= 40; ++hop)
    {
        struct stat status
        {
        };
        if (::lstat(name.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
            return name;
        char target[PATH_MAX];
        const ssize_t length = ::readlink(name.c_str(), target, sizeof target - 1);
        if (length < 0)
            return {};
        target[length] = '\0';
        name = target[0] == '/' ? std::string(target) : folderOf(name) + "/" + target;
    }
    errno = ELOOP;
    return {};
}

// Why an existing regular file may not be replaced, or empty: one without a
// write permission for anybody is read-only (root too would otherwise replace
// it), and one this process may not write is somebody else's to change.
std::string whyNotReplaced(const std::string& place, const struct stat& status)
{
    if ((status.st_mode & 0222) == 0)
        return "it is read-only";
    if (::faccessat(AT_FDCWD, place.c_str(), W_OK, AT_EACCESS) != 0 && (errno == EACCES || errno == EPERM))
        return std::strerror(errno);
    return {};
}

} // namespace

std::string linkedPlace(const std::string& target)
{
    struct stat status
    {
    };
    if (::stat(target.c_str(), &status) == 0)
    {
        // A device, a pipe or a folder is never written over.
        if (!S_ISREG(status.st_mode))
        {
            errno = EINVAL;
            return {};
        }
        char resolved[PATH_MAX];
        return ::realpath(target.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
    }
    return errno == ENOENT ? followDanglingLinks(target) : std::string();
}

OutputFile::OutputFile(std::string target, Streams streams) : path(std::move(target))
{
    if (path.empty())
        throw OutputFileError("cannot write an empty file name", "it is an empty file name");
    const auto cannot = [this](const std::string& reason) {
        discard();
        return OutputFileError("cannot write " + path + ": " + reason, reason);
    };

    // What the name stands for, links followed (also the system's own, such as
    // /proc/self/fd/1 and /dev/stdout).
    struct stat status
    {
    };
    struct stat standard
    {
    };
    const bool standardKnown = ::fstat(STDOUT_FILENO, &standard) == 0;
    if (path == "-" && streams == Streams::Written)
    {
        descriptor = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
        if (descriptor < 0)
            throw cannot(std::strerror(errno));
        direct = true;
        standardOutput = true;
    }
    else if (::stat(path.c_str(), &status) == 0)
    {
        standardOutput = standardKnown && status.st_dev == standard.st_dev && status.st_ino == standard.st_ino;
        if (S_ISDIR(status.st_mode))
            throw cannot("it is a folder");
        if (S_ISREG(status.st_mode))
        {
            place = linkedPlace(path);
            if (place.empty())
                throw cannot(std::strerror(errno));
            if (const auto why = whyNotReplaced(place, status); !why.empty())
                throw cannot(why);
            openAtomic(&status);
        }
        else if (streams == Streams::Refused)
            throw cannot("it is not a regular file");
        else
            openDirect(path);
    }
    else if (errno == ENOENT)
    {
        place = linkedPlace(path);
        if (place.empty())
            throw cannot(std::strerror(errno));
        openAtomic(nullptr);
    }
    else
        throw cannot(std::strerror(errno));

    if (descriptor < 0)
        throw cannot(std::strerror(errno));
    file = ::fdopen(descriptor, "wb");
    if (file == nullptr)
        throw cannot(std::strerror(errno));
}

OutputFile::~OutputFile()
{
    discard();
}

void OutputFile::write(const void* bytes, std::size_t size)
{
    if (std::fwrite(bytes, 1, size, file) != size && writeError == 0)
        writeError = errno != 0 ? errno : EIO;
}

void OutputFile::openDirect(const std::string& name)
{
    // A pipe waits here for its reader; a device is never made or truncated.
    descriptor = ::open(name.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    direct = descriptor >= 0;
}

void OutputFile::openAtomic(const struct stat* existing)
{
    removeStaleTemporaries(place, existing);
    // An unnamed file has no name for anybody to see or leave behind; it is
    // locked before it gets one (see removeStaleTemporaries).
    descriptor = ::open(folderOf(place).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (descriptor >= 0)
        ::flock(descriptor, LOCK_EX);
    else if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)
        openNamedTemporary();
    if (descriptor >= 0 && existing != nullptr)
        keepPermissions(*existing);
}

void OutputFile::openNamedTemporary()
{
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        const std::string name = temporaryPath(place);
        // Made with the mode a new file gets (the umask applies).
        const int handle = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (handle < 0)
        {
            if (errno == EEXIST)
                continue;
            return;
        }
        // Until it is locked another write may take it for a leftover and remove
        // it: then it is given up for a fresh one.
        struct stat status
        {
        };
        if (::flock(handle, LOCK_EX | LOCK_NB) == 0 && ::fstat(handle, &status) == 0 && status.st_nlink > 0)
        {
            descriptor = handle;
            temporary = name;
            partialSlot = registerPartialFile(temporary);
            return;
        }
        ::close(handle);
    }
    errno = EEXIST;
}

void OutputFile::keepPermissions(const struct stat& existing)
{
    // The owner and group where this process may give them (root may, and a user
    // the group of a file of theirs that is in another of their groups); the
    // permissions always.
    struct stat made
    {
    };
    if (::fstat(descriptor, &made) == 0 && (made.st_uid != existing.st_uid || made.st_gid != existing.st_gid)
        && ::fchown(descriptor, existing.st_uid, existing.st_gid) != 0 && made.st_gid != existing.st_gid)
    {
        [[maybe_unused]] const int groupOnly = ::fchown(descriptor, static_cast<uid_t>(-1), existing.st_gid);
    }
    ::fchmod(descriptor, existing.st_mode & 0777);
}

void OutputFile::commit()
{
    if (std::fflush(file) != 0 && writeError == 0)
        writeError = errno != 0 ? errno : EIO;
    if (writeError == 0 && std::ferror(file))
        writeError = EIO;
    if (writeError != 0)
        fail("writing " + path + " failed", writeError);
    if (!direct)
    {
        // The bytes reach the disk before the name does.
        if (::fsync(descriptor) != 0)
            fail("writing " + path + " failed", errno);
        if (temporary.empty())
            linkUnnamed();
        else if (::rename(temporary.c_str(), place.c_str()) != 0)
            fail("cannot write " + path, errno);
        temporary.clear();
        syncFolder();
    }
    const int closed = std::fclose(file);
    const int error = errno;
    file = nullptr;
    descriptor = -1;
    unregisterPartialFile(partialSlot);
    partialSlot = -1;
    if (closed != 0)
    {
        const std::string reason = std::strerror(error);
        throw OutputFileError("writing " + path + " failed: " + reason, reason);
    }
}

void OutputFile::linkUnnamed()
{
    const std::string self = "/proc/self/fd/" + std::to_string(descriptor);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, place.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return;
    if (errno != EEXIST)
        fail("cannot write " + path, errno);
    // A file of that name exists: link under a fresh name beside it, then rename
    // over it, so that the old file stays whole until the new one is. The file is
    // locked (openAtomic), so no other write takes the name for a leftover.
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        const std::string name = temporaryPath(place);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) != 0)
        {
            if (errno == EEXIST)
                continue;
            fail("cannot write " + path, errno);
        }
        if (::rename(name.c_str(), place.c_str()) != 0)
        {
            const int error = errno;
            ::unlink(name.c_str());
            fail("cannot write " + path, error);
        }
        return;
    }
    fail("cannot write " + path, EEXIST);
}

void OutputFile::syncFolder()
{
    const int folder = ::open(folderOf(place).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        fail("writing " + path + " failed", errno);
    // A file system that cannot sync a folder says EINVAL: its names are as safe
    // as it makes them.
    const int synced = ::fsync(folder);
    const int error = errno;
    ::close(folder);
    if (synced != 0 && error != EINVAL)
        fail("writing " + path + " failed", error);
}

void OutputFile::fail(const std::string& what, int error)
{
    const std::string reason = std::strerror(error);
    discard();
    throw OutputFileError(what + ": " + reason, reason);
}

void OutputFile::discard()
{
    if (file != nullptr)
        std::fclose(file);
    else if (descriptor >= 0)
        ::close(descriptor);
    file = nullptr;
    descriptor = -1;
    if (!temporary.empty())
        ::unlink(temporary.c_str());
    temporary.clear();
    unregisterPartialFile(partialSlot);
    partialSlot = -1;
}

std::string writeWholeFile(const std::string& target, const void* bytes, std::size_t size)
{
    try
    {
        OutputFile out(target, Streams::Refused);
        out.write(bytes, size);
        out.commit();
    }
    catch (const OutputFileError& error)
    {
        return error.reason;
    }
    return {};
}

} // namespace kestrum::files
