#include "host/editor/Launcher.h"

#include "host/editor/SiteRoot.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace karvo {

namespace {

struct Seam
{
    std::mutex lock;
    std::string program{"xdg-open"};
    launcher::Spawn spawn;
};

Seam& seam()
{
    static Seam instance;
    return instance;
}

bool launch(const std::string& argument)
{
    std::string program;
    launcher::Spawn spawn;
    {
        const std::lock_guard<std::mutex> hold(seam().lock);
        program = seam().program;
        spawn = seam().spawn;
    }
    return spawn ? spawn(program, argument) : launcher::spawnDetached(program, argument);
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
    {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

constexpr std::string_view httpsPrefix = "https://";

// The host (with its port, if any) of an https URL; empty for anything else.
std::string_view authorityOf(std::string_view url)
{
    if (url.size() < httpsPrefix.size() || !equalsIgnoringCase(url.substr(0, httpsPrefix.size()), httpsPrefix))
        return {};
    const auto rest = url.substr(httpsPrefix.size());
    return rest.substr(0, rest.find_first_of("/?#"));
}

bool isUrlCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
           || std::string_view("-._~/?#&=%:+").find(c) != std::string_view::npos;
}

bool isExecutableFile(const std::string& path)
{
    struct stat info
    {
    };
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The program's file: itself when it names a folder, else the first executable
// file of that name in an absolute folder of PATH. Empty when there is none.
std::string findProgram(const std::string& program)
{
    if (program.empty())
        return {};
    if (program.find('/') != std::string::npos)
        return isExecutableFile(program) ? program : std::string();

    const char* path = std::getenv("PATH");
    std::string_view folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true)
    {
        const auto end = folders.find(':');
        const auto folder = folders.substr(0, end);
        // Relative entries would pick the program from wherever the host runs.
        if (!folder.empty() && folder.front() == '/')
        {
            auto candidate = std::string(folder) + "/" + program;
            if (isExecutableFile(candidate))
                return candidate;
        }
        if (end == std::string_view::npos)
            return {};
        folders.remove_prefix(end + 1);
    }
}

void reportError(int fd)
{
    const int error = errno;
    [[maybe_unused]] const auto written = ::write(fd, &error, sizeof error);
}

} // namespace

bool launcher::isAcceptedUrl(const juce::String& url)
{
    const auto text = url.toStdString();
    for (const char c : text)
        if (!isUrlCharacter(c))
            return false;
    const auto root = updates::siteRoot().toStdString(); // authorityOf views into it
    const auto site = authorityOf(root);
    const auto host = authorityOf(text);
    return !site.empty() && equalsIgnoringCase(host, site);
}

bool launcher::isAcceptedFolder(const juce::String& path)
{
    if (!path.startsWithChar('/'))
        return false;
    for (auto p = path.getCharPointer(); !p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (c < 0x20 || (c >= 0x7f && c < 0xa0))
            return false;
    }
    return juce::File(path).isDirectory();
}

bool launcher::spawnDetached(const std::string& program, const std::string& argument)
{
    const auto file = findProgram(program);
    if (file.empty())
        return false;

    // Everything the children use is made before forking: between fork and exec
    // only async-signal-safe calls are allowed, as other threads may hold locks.
    std::string name = program;
    std::string value = argument;
    char* argv[] = {name.data(), value.data(), nullptr};

    // The grandchild reports a failed exec through this pipe; a successful exec
    // closes it without a word.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return false;

    const pid_t child = ::fork();
    if (child < 0)
    {
        ::close(report[0]);
        ::close(report[1]);
        return false;
    }
    if (child == 0)
    {
        // The child only starts the grandchild and exits, so the program is never
        // a child of the caller and nobody has to wait for it.
        const pid_t grandchild = ::fork();
        if (grandchild < 0)
        {
            reportError(report[1]);
            ::_exit(1);
        }
        if (grandchild == 0)
        {
            ::setsid();
            sigset_t none;
            ::sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            ::signal(SIGPIPE, SIG_DFL);
            ::signal(SIGCHLD, SIG_DFL);
            ::close_range(3, ~0u, CLOSE_RANGE_CLOEXEC);
            ::execve(file.c_str(), argv, environ);
            reportError(report[1]);
            ::_exit(127);
        }
        ::_exit(0);
    }

    ::close(report[1]);
    int error = 0;
    ssize_t got;
    do
        got = ::read(report[0], &error, sizeof error);
    while (got < 0 && errno == EINTR);
    ::close(report[0]);

    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR)
    {
    }
    return got == 0;
}

launcher::Spawn launcher::setSpawn(Spawn spawn)
{
    const std::lock_guard<std::mutex> hold(seam().lock);
    std::swap(seam().spawn, spawn);
    return spawn;
}

std::string launcher::setProgram(std::string program)
{
    const std::lock_guard<std::mutex> hold(seam().lock);
    std::swap(seam().program, program);
    return program;
}

bool openUrl(const juce::String& url)
{
    return launcher::isAcceptedUrl(url) && launch(url.toStdString());
}

bool openFolder(const juce::File& folder)
{
    const auto path = folder.getFullPathName();
    return launcher::isAcceptedFolder(path) && launch(path.toStdString());
}

} // namespace karvo
