#pragma once

// A temporary home folder for tests that run the host, the plug-in or the
// standalone program: their settings file and default ROM folder live under
// ~/.config, and a test must never touch the user's own.

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace karvo::test
{

// A fresh empty folder under the system's temporary folder. mkdtemp creates it
// under a name no other process holds: test programs run side by side, and a
// name that is merely free at the time of asking can be taken by the time it is
// created.
inline juce::File freshTemporaryFolder(const juce::String& prefix)
{
    const auto pattern = juce::File::getSpecialLocation(juce::File::tempDirectory)
                             .getChildFile(prefix + "-XXXXXX")
                             .getFullPathName()
                             .toStdString();
    std::vector<char> path(pattern.begin(), pattern.end());
    path.push_back('\0');
    if (::mkdtemp(path.data()) == nullptr)
        throw std::runtime_error("cannot create a temporary folder from " + pattern);
    return juce::File(juce::String(path.data()));
}

// Points HOME (and so ~/.config) at a fresh empty folder for the lifetime of the
// object, and deletes it afterwards.
class TemporaryHome
{
public:
    TemporaryHome()
    {
        if (const char* current = std::getenv("HOME"))
        {
            hadHome = true;
            previousHome = current;
        }
        home = freshTemporaryFolder("kestrum-home");
        setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
    }

    ~TemporaryHome()
    {
        if (hadHome)
            setenv("HOME", previousHome.toRawUTF8(), 1);
        else
            unsetenv("HOME");
        home.deleteRecursively();
    }

    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;

    juce::File folder() const { return home; }
    juce::File settingsFile() const { return home.getChildFile(".config/Karvo/Karvo.settings"); }

private:
    juce::File home;
    juce::String previousHome;
    bool hadHome = false;
};

} // namespace karvo::test
