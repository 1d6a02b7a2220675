#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "apps/SingleInstance.h"
#include "driver/Sha1.h"
#include "host/editor/TextFunctions.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace kestrum {

namespace {

using Clock = std::chrono::steady_clock;

// How long a later start keeps trying while the claim is held but nobody takes
// calls on its socket: the holder has only just claimed it, or is ending.
constexpr std::chrono::milliseconds claimRetry{2000};

// Between two tries of a later start.
constexpr std::chrono::milliseconds retryPause{20};

// The answer the running program gives once its window is in front.
constexpr char cameForward = 'f';

// The claim this process holds: the claim folder, the lock file (locked) and the
// listening socket in it; all -1 while it holds none.
struct Claim
{
    int folder = -1;
    int lock = -1;
    int listener = -1;
    std::string lockName;
    std::string socketName;
};
Claim held;

juce::String reasonOf(int error)
{
    return juce::String(std::strerror(error));
}

// A path with its links followed; empty when it does not resolve.
juce::String resolved(const juce::File& file)
{
    juce::String path;
    if (char* real = ::realpath(file.getFullPathName().toRawUTF8(), nullptr))
    {
        path = juce::String::fromUTF8(real);
        std::free(real);
    }
    return path;
}

// The settings file's path as it lies on disk, which names the claim. Links are
// followed, so that two names of one file make one claim: the folder's always
// (the file itself may not be there yet, or be made while the program runs), and
// the file's own when it is a link (a settings file kept with dotfiles).
juce::String settingsPathOf(const juce::File& settingsFile)
{
    auto path = settingsFile.isSymbolicLink() ? resolved(settingsFile) : juce::String();
    if (path.isEmpty())
    {
        const auto folder = resolved(settingsFile.getParentDirectory());
        path = folder.isNotEmpty() ? folder + "/" + settingsFile.getFileName() : settingsFile.getFullPathName();
    }
    return path;
}

// Why an open folder is no place for the claim: another user could make or
// change what lies in it. Empty when it is this user's alone.
juce::String unfitness(int folder, const juce::String& path)
{
    struct stat status
    {
    };
    if (::fstat(folder, &status) != 0)
    {
        const int error = errno;
        return path + " cannot be examined: " + reasonOf(error);
    }
    if (status.st_uid != ::geteuid())
        return path + " is another user's";
    if ((status.st_mode & 077) != 0)
        return path + " is open to other users (mode " + juce::String::formatted("%04o", status.st_mode & 07777) + ")";
    return {};
}

// $XDG_RUNTIME_DIR, opened, when it is a folder of this user's alone (mode
// 0700, as the session manager makes it); else -1.
int openRuntimeFolder(juce::String& path)
{
    const char* value = std::getenv("XDG_RUNTIME_DIR");
    if (value == nullptr || value[0] != '/' || std::strlen(value) >= PATH_MAX)
        return -1;
    path = juce::String::fromUTF8(value);
    const int folder = ::open(value, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0 && unfitness(folder, path).isNotEmpty())
    {
        ::close(folder);
        return -1;
    }
    return folder;
}

// The folder of the claim, opened; or why there is none.
struct ClaimFolder
{
    int handle = -1;
    juce::String path;
    juce::String why;
};

// The folder `name` in `parent`, made when it is not there; used only when it is
// a folder of this user's alone, reached without following a link.
ClaimFolder openClaimFolder(int parent, const juce::String& parentPath, const char* name)
{
    ClaimFolder folder;
    folder.path = parentPath + "/" + name;
    if (::mkdirat(parent, name, 0700) != 0 && errno != EEXIST)
    {
        const int error = errno;
        folder.why = folder.path + " cannot be made: " + reasonOf(error);
        return folder;
    }
    folder.handle = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder.handle < 0)
    {
        const int error = errno;
        struct stat status
        {
        };
        const bool seen = ::fstatat(parent, name, &status, AT_SYMLINK_NOFOLLOW) == 0;
        folder.why = seen && S_ISLNK(status.st_mode)    ? folder.path + " is a link, which is never followed"
                     : seen && !S_ISDIR(status.st_mode) ? folder.path + " is not a folder"
                                                        : folder.path + " cannot be opened: " + reasonOf(error);
        return folder;
    }
    folder.why = unfitness(folder.handle, folder.path);
    if (folder.why.isNotEmpty())
    {
        ::close(folder.handle);
        folder.handle = -1;
    }
    return folder;
}

// kestrum/ in $XDG_RUNTIME_DIR when that is this user's alone, else
// .kestrum-claims beside the settings file (at `settingsPath`).
ClaimFolder claimFolderFor(const juce::String& settingsPath)
{
    juce::String runtimePath;
    if (const int runtime = openRuntimeFolder(runtimePath); runtime >= 0)
    {
        auto folder = openClaimFolder(runtime, runtimePath, "kestrum");
        ::close(runtime);
        return folder;
    }
    const auto parentPath = settingsPath.upToLastOccurrenceOf("/", false, false);
    const int parent = ::open(parentPath.isEmpty() ? "/" : parentPath.toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0)
    {
        const int error = errno;
        ClaimFolder folder;
        folder.path = parentPath + "/.kestrum-claims";
        folder.why = "the folder " + parentPath + " cannot be opened: " + reasonOf(error);
        return folder;
    }
    auto folder = openClaimFolder(parent, parentPath, ".kestrum-claims");
    ::close(parent);
    return folder;
}

// The address of the file `name` in an open folder, through the folder's
// descriptor: short whatever the folder's path, and never another folder than
// the one examined.
bool addressOf(int folder, const std::string& name, sockaddr_un& address, socklen_t& length)
{
    const auto path = "/proc/self/fd/" + std::to_string(folder) + "/" + name;
    if (path.size() >= sizeof(address.sun_path))
        return false;
    address = {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    return true;
}

// The lock file, opened (and made when it is not there); -1 with the reason when
// it is a link or anything but a file of this user's.
int openLockFile(const ClaimFolder& folder, const std::string& name, juce::String& why)
{
    const auto path = folder.path + "/" + juce::String(name);
    const int lock =
        ::openat(folder.handle, name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0600);
    if (lock < 0)
    {
        const int error = errno;
        why = "the lock file " + path
              + (error == ELOOP ? juce::String(" is a link, which is never followed")
                                : " cannot be opened: " + reasonOf(error));
        return -1;
    }
    struct stat status
    {
    };
    if (::fstat(lock, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid())
    {
        ::close(lock);
        why = "the lock file " + path + " is not a file of this user's";
        return -1;
    }
    return lock;
}

// Whether the locked file still has its name: a holder removes it as it lets the
// claim go, and a file locked after that is no claim (the next start makes a new one).
bool stillNamed(int folder, const std::string& name, int lock)
{
    struct stat named
    {
    }, locked{};
    return ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(lock, &locked) == 0
           && named.st_dev == locked.st_dev && named.st_ino == locked.st_ino;
}

// The process id its holder wrote into the lock file; 0 when none can be read.
pid_t holderIn(int lock)
{
    char text[16] = {};
    const auto count = ::pread(lock, text, sizeof text - 1, 0);
    if (count <= 0)
        return 0;
    long pid = 0;
    for (ssize_t i = 0; i < count && text[i] >= '0' && text[i] <= '9'; ++i)
        if ((pid = pid * 10 + (text[i] - '0')) > INT_MAX)
            return 0;
    return static_cast<pid_t>(pid);
}

// The process at the other end of a connected socket.
bool peerOf(int connection, ucred& peer)
{
    socklen_t size = sizeof(peer);
    return ::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof(peer);
}

enum class Call
{
    Answered,  // it came forward
    NoAnswer,  // it took the call but gave no answer in time
    Busy,      // its queue of calls is full: it has taken none for a while
    Gone,      // nobody takes calls on the socket (just claimed, or ending): try again
    OtherUser, // the socket is another user's
    Failed     // no socket could be made
};

// Waits until `until` for the answer on a connected socket.
Call awaitAnswer(int connection, Clock::time_point until)
{
    for (;;)
    {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
        pollfd readable{connection, POLLIN, 0};
        const int ready = ::poll(&readable, 1, static_cast<int>(std::clamp<long long>(left, 0, INT_MAX)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return Call::NoAnswer;
        char answer = 0;
        return ::read(connection, &answer, 1) == 1 && answer == cameForward ? Call::Answered : Call::Gone;
    }
}

// Calls the holder of the claim and waits for its answer until `until`. The
// connection is made without waiting: a holder that takes no calls leaves them
// queued, and once its queue is full a waiting connect would wait for ever.
Call callHolder(const sockaddr_un& address, socklen_t length, Clock::time_point until, pid_t& holder)
{
    const int connection = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (connection < 0)
        return Call::Failed;
    int connected = 0;
    while ((connected = ::connect(connection, reinterpret_cast<const sockaddr*>(&address), length)) != 0
           && errno == EINTR)
    {
    }
    Call result = Call::Gone;
    ucred peer{};
    if (connected != 0)
    {
        result = errno == EAGAIN ? Call::Busy : Call::Gone;
    }
    else if (peerOf(connection, peer))
    {
        holder = peer.pid;
        result = peer.uid != ::geteuid() ? Call::OtherUser : awaitAnswer(connection, until);
    }
    ::close(connection);
    return result;
}

juce::String settingsText(const juce::File& settingsFile)
{
    return "the settings " + karvo::displayPath(settingsFile);
}

// A start that could not claim the settings file runs all the same, and says why.
InstanceCheck unclaimed(const juce::String& why, const juce::File& settingsFile)
{
    return {InstanceCheck::Outcome::First,
            "kestrum: " + why + ", so nothing stops a second kestrum from running with " + settingsText(settingsFile)};
}

InstanceCheck notAnswering(pid_t holder, const juce::File& settingsFile)
{
    if (holder > 0)
        return {InstanceCheck::Outcome::NotAnswering,
                "kestrum: another kestrum (process " + juce::String(holder) + ") runs with "
                    + settingsText(settingsFile)
                    + " but does not answer, so this one does not start: end that one first"};
    return {InstanceCheck::Outcome::NotAnswering,
            "kestrum: another kestrum holds " + settingsText(settingsFile)
                + " but does not answer, so this one does not start: end that one first"};
}

// With the lock taken: notes this process in the lock file, removes a socket
// that a killed holder left, and listens on a socket of its own.
InstanceCheck takeClaim(Claim claim, const sockaddr_un& address, socklen_t length, const ClaimFolder& folder,
                        const juce::File& settingsFile)
{
    // Written over at once, at a fixed width: a later start reading it meanwhile
    // reads one process id or the other.
    const auto pid = juce::String(::getpid()).paddedRight(' ', 12).toStdString();
    [[maybe_unused]] const auto written = ::pwrite(claim.lock, pid.data(), pid.size(), 0);
    [[maybe_unused]] const auto cut = ::ftruncate(claim.lock, static_cast<off_t>(pid.size()));
    ::unlinkat(claim.folder, claim.socketName.c_str(), 0);
    claim.listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (claim.listener < 0 || ::bind(claim.listener, reinterpret_cast<const sockaddr*>(&address), length) != 0
        || ::listen(claim.listener, 8) != 0)
    {
        const int error = errno;
        const auto why =
            "the socket " + folder.path + "/" + juce::String(claim.socketName) + " cannot be made: " + reasonOf(error);
        if (claim.listener >= 0)
            ::close(claim.listener);
        ::unlinkat(claim.folder, claim.lockName.c_str(), 0);
        ::close(claim.lock);
        ::close(claim.folder);
        return unclaimed(why, settingsFile);
    }
    held = claim;
    return {};
}

// Takes the calls waiting on the listening socket: each, from a process of this
// user, asks the window to come forward and is answered once it has.
void takeCalls(const std::function<void()>& comeForward)
{
    for (;;)
    {
        const int connection = ::accept4(held.listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (connection < 0)
        {
            if (errno == EINTR)
                continue;
            return;
        }
        ucred peer{};
        if (peerOf(connection, peer) && peer.uid == ::geteuid())
        {
            if (comeForward)
                comeForward();
            [[maybe_unused]] const auto sent = ::send(connection, &cameForward, 1, MSG_NOSIGNAL);
        }
        ::close(connection);
    }
}

} // namespace

InstanceCheck claimSettingsFile(const juce::File& settingsFile, std::chrono::milliseconds wait)
{
    const auto start = Clock::now();
    const auto until = start + wait;
    const auto retryUntil = start + std::min(wait, claimRetry);

    // The claim folder may lie beside the settings file, whose folder the program
    // makes in any case.
    [[maybe_unused]] const auto made = settingsFile.getParentDirectory().createDirectory();
    const auto settingsPath = settingsPathOf(settingsFile);
    const auto folder = claimFolderFor(settingsPath);
    if (folder.handle < 0)
        return unclaimed(folder.why, settingsFile);

    Claim claim;
    claim.folder = folder.handle;
    const auto utf8 = settingsPath.toUTF8();
    const auto hash = karvo::sha1Hex(utf8.getAddress(), utf8.sizeInBytes() - 1).toStdString();
    claim.lockName = hash + ".lock";
    claim.socketName = hash + ".socket";
    sockaddr_un address{};
    socklen_t length = 0;
    if (!addressOf(folder.handle, claim.socketName, address, length))
    {
        ::close(folder.handle);
        return unclaimed("the socket in " + folder.path + " cannot be named", settingsFile);
    }

    for (;;)
    {
        juce::String why;
        claim.lock = openLockFile(folder, claim.lockName, why);
        if (claim.lock < 0)
        {
            ::close(folder.handle);
            return unclaimed(why, settingsFile);
        }
        int locked = 0;
        while ((locked = ::flock(claim.lock, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR)
        {
        }
        if (locked == 0)
        {
            if (stillNamed(folder.handle, claim.lockName, claim.lock))
                return takeClaim(claim, address, length, folder, settingsFile);
            ::close(claim.lock);
            continue;
        }
        if (const int error = errno; error != EWOULDBLOCK)
        {
            why = "the lock file " + folder.path + "/" + juce::String(claim.lockName)
                  + " cannot be locked: " + reasonOf(error);
            ::close(claim.lock);
            ::close(folder.handle);
            return unclaimed(why, settingsFile);
        }

        pid_t holder = 0;
        const auto call = callHolder(address, length, until, holder);
        const int callError = errno;
        if (holder <= 0)
            holder = holderIn(claim.lock);
        ::close(claim.lock);
        const auto now = Clock::now();
        if ((call == Call::Busy && now < until) || (call == Call::Gone && now < retryUntil))
        {
            std::this_thread::sleep_for(std::min<Clock::duration>(retryPause, until - now));
            continue;
        }
        ::close(folder.handle);
        switch (call)
        {
            case Call::Answered:
                return {InstanceCheck::Outcome::BroughtOn, "kestrum: already running (process " + juce::String(holder)
                                                               + ") with " + settingsText(settingsFile)
                                                               + ": its window is brought to the front"};
            case Call::OtherUser:
                return unclaimed("the socket " + folder.path + "/" + juce::String(claim.socketName)
                                     + " is another user's",
                                 settingsFile);
            case Call::Failed: return unclaimed("no socket can be made: " + reasonOf(callError), settingsFile);
            case Call::NoAnswer:
            case Call::Busy:
            case Call::Gone: break;
        }
        return notAnswering(holder, settingsFile);
    }
}

void watchForLaterStarts(std::function<void()> comeForward)
{
    if (held.listener < 0)
        return;
    juce::LinuxEventLoop::registerFdCallback(held.listener,
                                             [comeForward = std::move(comeForward)](int) { takeCalls(comeForward); });
}

void stopWatchingForLaterStarts()
{
    if (held.listener < 0)
        return;
    juce::LinuxEventLoop::unregisterFdCallback(held.listener);
    // The socket goes first, so that a later start meanwhile finds nobody to call
    // and tries again; the lock file is removed while still locked, so that the
    // next start takes a new one.
    ::unlinkat(held.folder, held.socketName.c_str(), 0);
    ::close(held.listener);
    ::unlinkat(held.folder, held.lockName.c_str(), 0);
    ::close(held.lock);
    ::close(held.folder);
    held = {};
}

void bringToFront(juce::Component& window)
{
    auto* peer = window.getPeer();
    if (peer == nullptr)
        return;
    peer->setMinimised(false);
    // Shown, given the focus and activated through the window manager
    // (_NET_ACTIVE_WINDOW as a pager sends it).
    window.toFront(true);
    // Raised as well: a display without a window manager acts on no activation
    // request, and a window manager takes this one as a request of its own.
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (display == nullptr)
        return;
    juce::XWindowSystemUtilities::ScopedXLock lock;
    juce::X11Symbols::getInstance()->xMapRaised(display, reinterpret_cast<::Window>(peer->getNativeHandle()));
    juce::X11Symbols::getInstance()->xSync(display, False);
}

} // namespace kestrum
