#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "apps/SingleInstance.h"
#include "driver/Sha1.h"
#include "host/editor/TextFunctions.h"

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace kestrum {

namespace {

// How long a later start waits for the running program to answer: it answers
// from its message loop, which a slow start (a sanitizer build, a busy machine)
// may not have reached yet.
constexpr int answerWaitMs = 20000;

// How long a later start keeps trying while the name is held but nobody takes
// calls on it: the holder has only just claimed it, or is ending.
constexpr int claimRetryMs = 2000;

// The answer the running program gives once its window is in front.
constexpr char cameForward = 'f';

// The listening socket of the claim; -1 while this process holds none.
int listener = -1;

struct SocketName
{
    sockaddr_un address{};
    socklen_t length = 0;
};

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

// The claim's name: "kestrum-" and the SHA-1 of the settings file's path as it
// lies on disk, in Linux's abstract namespace (a nul byte first). Links are
// followed, so that two names of one file make one claim: the folder's always
// (the file itself may not be there yet, or be made while the program runs),
// and the file's own when it is a link (a settings file kept with dotfiles).
SocketName socketNameFor(const juce::File& settingsFile)
{
    auto path = settingsFile.isSymbolicLink() ? resolved(settingsFile) : juce::String();
    if (path.isEmpty())
    {
        const auto folder = resolved(settingsFile.getParentDirectory());
        path = folder.isNotEmpty() ? folder + "/" + settingsFile.getFileName() : settingsFile.getFullPathName();
    }
    const auto utf8 = path.toUTF8();
    const auto name = "kestrum-" + karvo::sha1Hex(utf8.getAddress(), utf8.sizeInBytes() - 1);
    SocketName socket;
    socket.address.sun_family = AF_UNIX;
    std::memcpy(socket.address.sun_path + 1, name.toRawUTF8(), static_cast<size_t>(name.length()));
    socket.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + static_cast<size_t>(name.length()));
    return socket;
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
    Gone,      // nobody takes calls on the name (just claimed, or ending): try again
    OtherUser, // the name is another user's
    Failed     // no socket could be made
};

// Calls the holder of the name and waits for its answer.
Call callHolder(const SocketName& name, pid_t& holder)
{
    const int connection = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connection < 0)
        return Call::Failed;
    Call result = Call::Gone;
    ucred peer{};
    if (::connect(connection, reinterpret_cast<const sockaddr*>(&name.address), name.length) == 0
        && peerOf(connection, peer))
    {
        holder = peer.pid;
        if (peer.uid != ::getuid())
        {
            result = Call::OtherUser;
        }
        else
        {
            pollfd readable{connection, POLLIN, 0};
            int ready = 0;
            while ((ready = ::poll(&readable, 1, answerWaitMs)) < 0 && errno == EINTR)
            {
            }
            char answer = 0;
            if (ready == 0)
                result = Call::NoAnswer;
            else
                result = ::read(connection, &answer, 1) == 1 && answer == cameForward ? Call::Answered : Call::Gone;
        }
    }
    ::close(connection);
    return result;
}

juce::String settingsText(const juce::File& settingsFile)
{
    return "the settings " + karvo::displayPath(settingsFile);
}

// Takes the calls waiting on the listening socket: each, from a process of this
// user, asks the window to come forward and is answered once it has.
void takeCalls(const std::function<void()>& comeForward)
{
    for (;;)
    {
        const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (connection < 0)
        {
            if (errno == EINTR)
                continue;
            return;
        }
        ucred peer{};
        if (peerOf(connection, peer) && peer.uid == ::getuid())
        {
            if (comeForward)
                comeForward();
            [[maybe_unused]] const auto sent = ::send(connection, &cameForward, 1, MSG_NOSIGNAL);
        }
        ::close(connection);
    }
}

} // namespace

InstanceCheck claimSettingsFile(const juce::File& settingsFile)
{
    const auto name = socketNameFor(settingsFile);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(claimRetryMs);
    for (;;)
    {
        const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (socket < 0)
            return {};
        if (::bind(socket, reinterpret_cast<const sockaddr*>(&name.address), name.length) == 0)
        {
            if (::listen(socket, 8) == 0)
                listener = socket;
            else
                ::close(socket);
            return {};
        }
        const bool held = errno == EADDRINUSE;
        ::close(socket);
        if (!held)
            return {};

        pid_t holder = 0;
        switch (callHolder(name, holder))
        {
            case Call::Answered:
                return {InstanceCheck::Outcome::BroughtOn, "kestrum: already running (process " + juce::String(holder)
                                                               + ") with " + settingsText(settingsFile)
                                                               + ": its window is brought to the front"};
            case Call::NoAnswer:
                return {InstanceCheck::Outcome::NotAnswering,
                        "kestrum: another kestrum (process " + juce::String(holder) + ") runs with "
                            + settingsText(settingsFile)
                            + " but does not answer, so this one does not start: end that one first"};
            case Call::OtherUser:
            case Call::Failed: return {};
            case Call::Gone: break;
        }
        if (std::chrono::steady_clock::now() >= until)
            return {InstanceCheck::Outcome::NotAnswering,
                    "kestrum: another kestrum holds " + settingsText(settingsFile)
                        + " but does not answer, so this one does not start: end that one first"};
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void watchForLaterStarts(std::function<void()> comeForward)
{
    if (listener < 0)
        return;
    juce::LinuxEventLoop::registerFdCallback(listener,
                                             [comeForward = std::move(comeForward)](int) { takeCalls(comeForward); });
}

void stopWatchingForLaterStarts()
{
    if (listener < 0)
        return;
    juce::LinuxEventLoop::unregisterFdCallback(listener);
    ::close(listener);
    listener = -1;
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
