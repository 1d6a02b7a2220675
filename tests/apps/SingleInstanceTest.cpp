// The standalone program's claim on its settings file (apps/SingleInstance.h),
// made here by this test program and by processes forked from it, as the
// program makes it before its window opens. Nothing another user's process
// makes where a start looks can stop it or hold it up; and later starts end
// within their own wait whatever the program that holds the claim does: it
// takes no call while more starts come than it can queue, then it is killed,
// and of the starts that come at one moment after that exactly one takes the
// claim that it left.
#include "apps/SingleInstance.h"
#include "driver/Sha1.h"
#include "tests/support/Patience.h"
#include "tests/support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testkit {
namespace {

using Outcome = kestrum::InstanceCheck::Outcome;

// A process forked from the test that writes one report, a line, to a pipe and
// then either ends or stays until it is killed.
struct Child
{
    pid_t pid = -1;
    int report = -1; // the pipe's reading end
};

Child forkChild(const std::function<std::string()>& work, bool stays)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        ::close(ends[0]);
        const auto line = work() + "\n";
        [[maybe_unused]] const auto written = ::write(ends[1], line.data(), line.size());
        ::close(ends[1]);
        while (stays)
            ::pause();
        ::_exit(0);
    }
    ::close(ends[1]);
    if (pid < 0)
    {
        ::close(ends[0]);
        return {};
    }
    return {pid, ends[0]};
}

using Clock = std::chrono::steady_clock;

Clock::time_point patienceFromNow()
{
    return Clock::now() + std::chrono::milliseconds(patienceMs);
}

// The child's report, once it has written it, or "(no report)" when it wrote
// none by `until` (it hangs) or ended without one.
std::string reportOf(const Child& child, Clock::time_point until)
{
    std::string text;
    while (child.report >= 0 && text.find('\n') == std::string::npos)
    {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
        pollfd readable{child.report, POLLIN, 0};
        const int ready = ::poll(&readable, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
        if (ready < 0 && errno == EINTR)
            continue;
        char bytes[256];
        const auto count = ready > 0 ? ::read(child.report, bytes, sizeof bytes) : 0;
        if (count <= 0)
            break;
        text.append(bytes, static_cast<size_t>(count));
    }
    return text.find('\n') == std::string::npos ? "(no report)" : text.substr(0, text.find('\n'));
}

void endChild(Child& child)
{
    if (child.pid > 0)
    {
        ::kill(child.pid, SIGKILL);
        while (::waitpid(child.pid, nullptr, 0) < 0 && errno == EINTR)
        {
        }
    }
    if (child.report >= 0)
        ::close(child.report);
    child = {};
}

// Ends the children however the test ends.
struct Children
{
    std::vector<Child> all;
    ~Children()
    {
        for (auto& child : all)
            endChild(child);
    }
};

// A start of the program in a forked process: it claims the settings file,
// waiting at most `wait`, and reports the outcome's number and the message. One
// that took the claim keeps it until it is killed, taking no call meanwhile, as a
// program whose message loop is stuck.
Child startInChild(const juce::File& settings, std::chrono::milliseconds wait)
{
    return forkChild(
        [&settings, wait] {
            const auto check = kestrum::claimSettingsFile(settings, wait);
            return std::to_string(static_cast<int>(check.outcome)) + " " + check.message.toStdString();
        },
        true);
}

std::string reportFor(Outcome outcome, const juce::String& message)
{
    return std::to_string(static_cast<int>(outcome)) + " " + message.toStdString();
}

// A folder removed with all it holds, sockets included (which JUCE's
// deleteRecursively passes over), however the test ends.
struct RemovedAtEnd
{
    std::filesystem::path folder;
    ~RemovedAtEnd()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

// A folder's path with its links followed.
std::string realPathOf(const juce::File& folder)
{
    char* real = ::realpath(folder.getFullPathName().toRawUTF8(), nullptr);
    std::string path = real != nullptr ? real : "";
    std::free(real);
    return path;
}

// The SHA-1 of the settings file's path, its folder's links followed, that names
// the claim's files (and the abstract socket name "kestrum-<SHA-1>" that another
// user's process may bind).
std::string claimHash(const juce::File& settings)
{
    const auto path = realPathOf(settings.getParentDirectory()) + "/" + settings.getFileName().toStdString();
    return karvo::sha1Hex(path.data(), path.size()).toStdString();
}

} // namespace

// A first program whose message loop is stuck takes no call: later starts keep
// coming, more than its queue of calls holds, and each ends within its own wait,
// saying that the first does not answer. Killed, it leaves its socket and lock
// file behind; of four starts at one moment then, exactly one takes the claim and
// the others find it taken.
TEST(SingleInstance, LaterStartsEndWithinTheirWaitWhateverTheFirstDoes)
{
    const TemporaryHome home;
    const auto runtime = home.folder().getChildFile("runtime");
    ASSERT_TRUE(runtime.createDirectory());
    const RemovedAtEnd runtimeGoes{runtime.getFullPathName().toStdString()};
    ASSERT_EQ(::chmod(runtime.getFullPathName().toRawUTF8(), 0700), 0);
    const ScopedEnvironmentVariable session("XDG_RUNTIME_DIR", runtime.getFullPathName());
    const auto settings = home.folder().getChildFile(".config/kestrum.settings");
    constexpr std::chrono::milliseconds wait{300};
    Children children;

    children.all.push_back(startInChild(settings, wait));
    const auto first = children.all.back();
    ASSERT_GT(first.pid, 0);
    ASSERT_EQ(reportOf(first, patienceFromNow()), reportFor(Outcome::First, {}));

    const auto notAnswering =
        reportFor(Outcome::NotAnswering, "kestrum: another kestrum (process " + juce::String(first.pid)
                                             + ") runs with the settings ~/.config/kestrum.settings but does not "
                                               "answer, so this one does not start: end that one first");
    std::vector<Child> later;
    for (int start = 0; start < 12; ++start)
        later.push_back(startInChild(settings, wait));
    children.all.insert(children.all.end(), later.begin(), later.end());
    const auto laterUntil = patienceFromNow();
    for (size_t start = 0; start < later.size(); ++start)
        EXPECT_EQ(reportOf(later[start], laterUntil), notAnswering) << "later start " << start + 1;

    endChild(children.all.front());
    std::vector<Child> together;
    for (int start = 0; start < 4; ++start)
        together.push_back(startInChild(settings, wait));
    children.all.insert(children.all.end(), together.begin(), together.end());
    int claimed = 0, refused = 0;
    const auto togetherUntil = patienceFromNow();
    for (const auto& child : together)
    {
        const auto report = reportOf(child, togetherUntil);
        claimed += report == reportFor(Outcome::First, {}) ? 1 : 0;
        refused += report.rfind(reportFor(Outcome::NotAnswering, "kestrum: another kestrum "), 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(claimed, 1);
    EXPECT_EQ(refused, 3);
}

// Another user's process makes what a user can where a start of this user's
// might look for the claim: the abstract socket name "kestrum-" and the SHA-1 of
// the settings file's path, bound without listening; or, in a folder where
// everyone may make files (the settings file kept in one), a folder of its own or
// a link to one in the claim folder's place, with a lock file held and a socket
// bound in it. The start goes on as the first all the same, at once; it says why
// when it cannot hold the claim.
TEST(SingleInstance, WhatAnotherUserMakesNeitherStopsNorHoldsUpAStart)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "running a process as another user (nobody, 65534) needs root";
    enum class Plant
    {
        AbstractName,
        FolderOfItsOwn,
        LinkToAFolderOfItsOwn
    };
    const struct
    {
        const char* what;
        Plant plant;
        const char* cause; // after the claim folder's path, in the start's note; none when it holds the claim
    } cases[] = {
        {"the abstract name, bound", Plant::AbstractName, nullptr},
        {"a folder of its own in the claim folder's place", Plant::FolderOfItsOwn, " is another user's"},
        {"a link to a folder of its own there", Plant::LinkToAFolderOfItsOwn, " is a link, which is never followed"},
    };
    constexpr uid_t nobody = 65534;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const TemporaryHome home;
        const ScopedEnvironmentVariable noSession("XDG_RUNTIME_DIR", "");
        // Shared as /tmp is: everyone may make files there, and remove only their own.
        std::string pattern = "/tmp/kestrum-shared-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        const RemovedAtEnd sharedGoes{pattern};
        const juce::File shared(pattern);
        ASSERT_EQ(::chmod(pattern.c_str(), 01777), 0);
        const auto settings = shared.getChildFile("kestrum.settings");
        const auto hash = claimHash(settings);
        // Where the start looks, its links followed.
        const auto claimFolder = realPathOf(shared) + "/.kestrum-claims";
        const auto theirs = shared.getChildFile("theirs").getFullPathName().toStdString();

        Children children;
        children.all.push_back(forkChild(
            [&] {
                if (::setgroups(0, nullptr) != 0 || ::setresgid(nobody, nobody, nobody) != 0
                    || ::setresuid(nobody, nobody, nobody) != 0)
                    return std::string("cannot become nobody: ") + std::strerror(errno);
                const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
                sockaddr_un address{};
                address.sun_family = AF_UNIX;
                socklen_t length = offsetof(sockaddr_un, sun_path);
                if (c.plant == Plant::AbstractName)
                {
                    const auto name = "kestrum-" + hash;
                    std::memcpy(address.sun_path + 1, name.data(), name.size());
                    length += static_cast<socklen_t>(1 + name.size());
                }
                else
                {
                    const auto folder = c.plant == Plant::FolderOfItsOwn ? claimFolder : theirs;
                    ::umask(0);
                    if (::mkdir(folder.c_str(), 0777) != 0 || ::chdir(folder.c_str()) != 0)
                        return "cannot make " + folder + ": " + std::strerror(errno);
                    if (c.plant == Plant::LinkToAFolderOfItsOwn && ::symlink(folder.c_str(), claimFolder.c_str()) != 0)
                        return "cannot make " + claimFolder + ": " + std::strerror(errno);
                    const int lock = ::open((hash + ".lock").c_str(), O_RDWR | O_CREAT, 0666);
                    if (lock < 0 || ::flock(lock, LOCK_EX) != 0)
                        return "cannot hold a lock file in " + folder + ": " + std::strerror(errno);
                    const auto name = hash + ".socket";
                    std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
                    length += static_cast<socklen_t>(name.size() + 1);
                }
                if (socket < 0 || ::bind(socket, reinterpret_cast<const sockaddr*>(&address), length) != 0)
                    return std::string("cannot bind its socket: ") + std::strerror(errno);
                return std::string("ready");
            },
            true));
        ASSERT_EQ(reportOf(children.all.front(), patienceFromNow()), "ready");

        const auto check = kestrum::claimSettingsFile(settings);
        kestrum::stopWatchingForLaterStarts();
        EXPECT_EQ(check.outcome, Outcome::First) << check.message;
        EXPECT_EQ(check.message, c.cause == nullptr
                                     ? juce::String()
                                     : "kestrum: " + juce::String(claimFolder) + c.cause
                                           + ", so nothing stops a second kestrum from running with the settings "
                                           + settings.getFullPathName());
    }
}

} // namespace testkit
