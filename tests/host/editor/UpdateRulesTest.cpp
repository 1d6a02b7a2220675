// The release rules worked out from the cached feed, with the clock given: what
// is pending, when the notice opens by itself and when the day's check is due.

#include "host/Settings.h"
#include "host/editor/SiteRoot.h"
#include "host/editor/UpdateChecker.h"

#include "tests/host/editor/HostEditorTestSupport.h"
#include "tests/support/JuceTestEnvironment.h"
#include "tests/host/editor/LoopbackServer.h"
#include "tests/support/TemporaryHome.h"

#include <gtest/gtest.h>

namespace karvo::updates {
namespace {

using testkit::TemporaryHome;

using testkit::site;

using testkit::store;
using testkit::stored;

// A feed whose entry lists its changes in this order: 0.1.1 (one note), 0.2.0
// (one note and an empty one), 0.1.5 (no notes), 0.3.0 (one note).
juce::String exampleFeed(const juce::String& urlMember)
{
    return R"({"version": "0.2.0", )" + urlMember + R"( "changes": [
        {"version": "0.1.1", "notes": ["The first beta"]},
        {"version": "0.2.0", "notes": ["Faster start", ""]},
        {"version": "0.1.5", "notes": []},
        {"version": "0.3.0", "notes": ["Not out yet"]}]})";
}

TEST(ReleaseFromFeed, KeepsTheChangesBetweenTheRunningAndTheLatestVersionNewestFirst)
{
    const auto release = releaseFromFeed(exampleFeed(R"("url": ")" + site + R"(/kestrum/0.2.0",)"));
    EXPECT_EQ(release.version, "0.2.0");
    EXPECT_EQ(release.url, site + "/kestrum/0.2.0");
    ASSERT_EQ(release.changes.size(), 2u);
    EXPECT_EQ(release.changes[0].version, "0.2.0");
    EXPECT_EQ(release.changes[0].notes, juce::StringArray("Faster start"));
    EXPECT_EQ(release.changes[1].version, "0.1.5");
    EXPECT_TRUE(release.changes[1].notes.isEmpty());
}

TEST(ReleaseFromFeed, OffersTheSiteInPlaceOfAnAddressTheLauncherWouldRefuse)
{
    const juce::String urls[] = {
        R"("url": "http://karvo.example/kestrum",)",         // plain http
        "",                                                  // none
        R"("url": "https://elsewhere.example/kestrum",)",    // another host
        R"("url": ")" + site + R"(/kestrum\"$(reboot)\"",)", // a refused character
        R"("url": 7,)",                                      // not a text
    };
    for (const auto& url : urls)
        EXPECT_EQ(releaseFromFeed(exampleFeed(url)).url, site) << url;
}

TEST(ReleaseFromFeed, ReadsTheProductsOwnEntryOnlyWhenItIsAnObject)
{
    const struct
    {
        const char* feed;
        const char* version;
    } cases[] = {
        {R"({"version": "0.9.0", "plugins": {"kestrum": {"version": "0.2.0"}}})", "0.2.0"},
        {R"({"version": "0.9.0", "plugins": {"kestrum": "0.2.0"}})", "0.9.0"},
        {R"({"version": "0.9.0", "plugins": {"other": {"version": "0.2.0"}}})", "0.9.0"},
        {R"({"version": "0.9.0", "plugins": [{"version": "0.2.0"}]})", "0.9.0"},
        {R"({"version": "0.1.1"})", ""}, // the running version: nothing pending
        {R"({"version": "0.1.0"})", ""}, // older
        {R"({"url": "x"})", ""},         // no version
        {R"(["0.2.0"])", ""},            // not an object
        {"not json", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(releaseFromFeed(c.feed).version, c.version) << c.feed;
}

TEST(IsNewer, ComparesDotSeparatedNumbersFromTheLeft)
{
    const struct
    {
        const char* a;
        const char* b;
        bool newer;
    } cases[] = {
        {"0.1.10", "0.1.9", true},
        {"0.1.9", "0.1.10", false},
        {"1", "1.0.0", false},
        {"1.0.0", "1", false},
        {" 0.2 ", "0.2", false},
        {"", "0", false},
        {"0.2.1", "0.2", true},
        {"0.2.0-beta", "0.2.0", false},
        {"0.2.1-beta", "0.2.0", true},
        {"0.2", "0.2", false},
        {"1..2", "1.0.1", true},
        {"-1", "0", false},
        {"99999999999999999999999", "1", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isNewer(c.a, c.b), c.newer) << c.a << " over " << c.b;
}

TEST(JsonNesting, CountsBracketsOutsideStringsOnly)
{
    const auto nested = [](int depth) {
        return juce::String::repeatedString("[", depth) + juce::String::repeatedString("]", depth);
    };
    const struct
    {
        juce::String text;
        bool within;
    } cases[] = {
        {nested(64), true},
        {nested(65), false},
        {"{\"a\": " + nested(63) + "}", true},
        {"{\"a\": " + nested(64) + "}", false},
        {"[\"" + juce::String::repeatedString("[", 100) + "\"]", true},     // brackets inside a string
        {"['" + juce::String::repeatedString("{", 100) + "']", true},       // the reader's single quotes too
        {"[\"\\\"" + juce::String::repeatedString("[", 100) + "\"]", true}, // an escaped quote does not end it
        {"[\"\\\\\"" + juce::String::repeatedString("[", 100) + "]",
         false}, // an escaped backslash does not escape the quote
        {juce::String::repeatedString("[]", 1000), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(jsonNestingWithin(c.text, 64), c.within) << c.text.substring(0, 80);
}

TEST(ShouldPopUp, OncePerVersionWithinAWeekUnlessTheClockWentBack)
{
    TemporaryHome home;
    const juce::int64 shownAt = 1'700'000'000'000;
    const Release release020{"0.2.0", site, {}};
    const Release release021{"0.2.1", site, {}};

    store(poppedUpKey, "0.2.0 " + juce::String(shownAt));
    EXPECT_FALSE(shouldPopUp(release020, shownAt));
    EXPECT_FALSE(shouldPopUp(release020, shownAt + 604'799'999));
    EXPECT_TRUE(shouldPopUp(release020, shownAt + 604'800'000));
    EXPECT_TRUE(shouldPopUp(release021, shownAt + 1));
    EXPECT_TRUE(shouldPopUp(release020, shownAt - 1));    // the clock was set back
    EXPECT_FALSE(shouldPopUp({}, shownAt + 604'800'000)); // nothing pending

    for (const juce::String record : {"", "0.2.0", "0.2.0 ", "0.2.0 soon", "garbage"})
    {
        store(poppedUpKey, record);
        EXPECT_TRUE(shouldPopUp(release020, shownAt)) << "record '" << record << "'";
    }
}

TEST(ShouldPopUp, ASkippedVersionIsSuppressedButStaysPending)
{
    TemporaryHome home;
    store("latestJson", R"({"version": "0.2.0"})");
    store(skippedKey, "0.2.0");
    EXPECT_FALSE(shouldPopUp(pendingRelease(), wallClockNow()));
    EXPECT_EQ(pendingRelease().version, "0.2.0"); // the bar still offers it

    store("latestJson", R"({"version": "0.2.1"})");
    EXPECT_TRUE(shouldPopUp(pendingRelease(), wallClockNow()));
}

TEST(PendingRelease, NothingWhileChecksAreOffThoughTheCacheStays)
{
    TemporaryHome home;
    store("latestJson", R"({"version": "0.2.0"})");
    store("updateCheck", "0");
    EXPECT_TRUE(pendingRelease().version.isEmpty());
    store("updateCheck", "1");
    EXPECT_EQ(pendingRelease().version, "0.2.0");
}

TEST(DailyCheck, StartsADayAfterTheLastOneAndStoresTheTimeFirst)
{
    TemporaryHome home;
    const juce::int64 last = 1'700'000'000'000;
    const struct
    {
        juce::String stored;
        juce::int64 now;
        bool starts;
    } cases[] = {
        {juce::String(last), last + 86'399'999, false},
        {juce::String(last), last + 86'400'000, true},
        {juce::String(last), last - 1, true}, // a stored time in the future: the clock went back
        {"<absent>", last, true},
        {"yesterday", last, true}, // not a number reads as 0
    };
    for (const auto& c : cases)
    {
        changeSettings([&](juce::PropertiesFile& settings) {
            if (c.stored == "<absent>")
                settings.removeValue("updateCheckedAt");
            else
                settings.setValue("updateCheckedAt", c.stored);
        });
        Checker checker; // the test programs' closed port: the check fails at once
        EXPECT_EQ(startDailyCheck(checker, c.now), c.starts) << c.stored << " at " << c.now;
        EXPECT_EQ(stored("updateCheckedAt"), c.starts ? juce::String(c.now) : c.stored) << c.stored;
        EXPECT_TRUE(checker.waitForThreadToExit(testkit::patienceMs));
        EXPECT_EQ(stored("latestJson"), "<absent>") << "a failed check stores nothing";
    }
}

// A build without a web site asks no one: no check starts and nothing is stored,
// whatever the day's rule says, and nothing is announced, not even what a build
// with a site cached before.
TEST(DailyCheck, ABuildWithoutASiteMakesNoCheckAndAnnouncesNothing)
{
    TemporaryHome home;
    store("latestJson", R"({"version": "0.2.0"})");
    ASSERT_EQ(pendingRelease().version, "0.2.0");
    const testkit::ScopedSite none{{}};
    EXPECT_EQ(defaultFeedAddress(), "");
    const auto server = testkit::LoopbackServer::stalling();
    Checker checker(server->address());
    EXPECT_FALSE(startDailyCheck(checker, 1'700'000'000'000));
    EXPECT_FALSE(checker.isThreadRunning());
    EXPECT_TRUE(server->requests().empty());
    EXPECT_EQ(stored("updateCheckedAt"), "<absent>");
    EXPECT_TRUE(pendingRelease().version.isEmpty());
    EXPECT_FALSE(shouldPopUp(pendingRelease(), 1'700'000'000'000));
}

TEST(DailyCheck, NothingWhileChecksAreOffOrWhileTheCheckRuns)
{
    TemporaryHome home;
    store("updateCheck", "0");
    {
        Checker checker;
        EXPECT_FALSE(startDailyCheck(checker, 1'700'000'000'000));
        EXPECT_EQ(stored("updateCheckedAt"), "<absent>");
        EXPECT_FALSE(checker.isThreadRunning());
    }

    store("updateCheck", "1");
    const auto server = testkit::LoopbackServer::stalling();
    Checker checker(server->address());
    EXPECT_TRUE(startDailyCheck(checker, 1'700'000'000'000));
    ASSERT_TRUE(server->waitForRequest(testkit::patienceMs));
    // A day later, but the first check still runs: no second one.
    EXPECT_FALSE(startDailyCheck(checker, 1'700'000'000'000 + 86'400'000));
    EXPECT_EQ(stored("updateCheckedAt"), "1700000000000");
}

TEST(SharedChecker, OneWhileHeldAndItFetchesFromTheTestProgramsClosedPort)
{
    auto first = Checker::shared();
    auto second = Checker::shared();
    EXPECT_EQ(first, second);
    EXPECT_TRUE(first->feedAddress.startsWith("http://127.0.0.1:")) << first->feedAddress;
    EXPECT_EQ(first->feedAddress, feedAddressInUse());
    EXPECT_EQ(Checker().feedAddress, feedAddressInUse());

    const std::weak_ptr<Checker> watch = first;
    first.reset();
    second.reset();
    EXPECT_TRUE(watch.expired());
    EXPECT_NE(Checker::shared(), nullptr);
    EXPECT_EQ(defaultFeedAddress(), site + "/latest.json");
}

} // namespace
} // namespace karvo::updates
