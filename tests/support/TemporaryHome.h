#pragma once

// A temporary home folder for tests that run the host, the plug-in or the
// standalone program: their settings file and default ROM folder live under
// ~/.config, and a test must never touch the user's own.

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace testkit {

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

// Sets an environment variable for the lifetime of the object, then puts back
// what was there before (or removes it when it was not set).
class ScopedEnvironmentVariable
{
public:
    ScopedEnvironmentVariable(const char* nameToSet, const juce::String& value) : name(nameToSet)
    {
        if (const char* current = std::getenv(name))
        {
            wasSet = true;
            previous = current;
        }
        setenv(name, value.toRawUTF8(), 1);
    }

    ~ScopedEnvironmentVariable()
    {
        if (wasSet)
            setenv(name, previous.toRawUTF8(), 1);
        else
            unsetenv(name);
    }

    ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
    ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

private:
    const char* name;
    juce::String previous;
    bool wasSet = false;
};

// Points HOME (and so ~/.config) at a fresh empty folder for the lifetime of the
// object, and deletes it afterwards.
class TemporaryHome
{
public:
    TemporaryHome() : home(freshTemporaryFolder("kestrum-home")), setHome("HOME", home.getFullPathName()) {}

    ~TemporaryHome() { home.deleteRecursively(); }

    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;

    juce::File folder() const { return home; }
    juce::File settingsFile() const { return home.getChildFile(".config/Karvo/Karvo.settings"); }

private:
    juce::File home;
    ScopedEnvironmentVariable setHome;
};

} // namespace testkit
