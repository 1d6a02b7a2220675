// Changes of the settings file from several threads at once: the release
// checker's thread stores the feed while the message thread stores the user's
// choices, and neither may lose the other's change.

#include "tests/support/HostTestSupport.h"

#include "host/Settings.h"

#include <gtest/gtest.h>

#include <thread>

namespace testkit {
using namespace karvo;
namespace {

TEST(ChangeSettings, TwoThreadsWritingDifferentKeysKeepEveryKey)
{
    TemporaryHome home;
    // Within the 256 settings of names it does not know that a file may hold.
    constexpr int perThread = 120;
    auto writer = [](const juce::String& prefix) {
        for (int i = 0; i < perThread; ++i)
            changeSettings([&](juce::PropertiesFile& settings) { settings.setValue(prefix + juce::String(i), i); });
    };
    std::thread a(writer, juce::String("a."));
    std::thread b(writer, juce::String("b."));
    a.join();
    b.join();

    readSettings([&](const juce::PropertiesFile& settings) {
        for (const juce::String prefix : {"a.", "b."})
            for (int i = 0; i < perThread; ++i)
                EXPECT_EQ(settings.getIntValue(prefix + juce::String(i), -1), i) << prefix << i;
    });
}

} // namespace
} // namespace testkit
