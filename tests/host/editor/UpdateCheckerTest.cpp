// The release checker against a server of the test's own on 127.0.0.1.

#include "host/Settings.h"
#include "host/editor/UpdateChecker.h"

#include "tests/host/editor/HostEditorTestSupport.h"
#include "tests/support/JuceTestEnvironment.h"
#include "tests/host/editor/LoopbackServer.h"
#include "tests/support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <chrono>

namespace karvo::updates {
namespace {

using testkit::LoopbackServer;
using testkit::TemporaryHome;

using testkit::stored;

// Counts the change callbacks that arrive. The count is a plain int because JUCE makes these
// callbacks on the message thread, not on the checker's own.
struct MessageCounter : juce::ChangeListener
{
    void changeListenerCallback(juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};

// Runs one check of the feed at the address and delivers its change messages;
// returns how many arrived.
int checkOnce(const juce::String& address)
{
    Checker checker(address);
    MessageCounter messages;
    checker.addChangeListener(&messages);
    // The listener is registered before the thread starts, so a check that ends at once cannot
    // announce its result unheard.
    checker.startThread();
    // The thread must have ended before the queue is emptied, or a message posted late would be
    // missed and the count would be too low. EXPECT is used because a fatal assertion cannot stand
    // in a function that returns a value.
    EXPECT_TRUE(checker.waitForThreadToExit(testkit::patienceMs));
    testkit::deliverPostedMessages();
    // The listener is destroyed before the checker, being declared after it, so it is taken off
    // while both still exist.
    checker.removeChangeListener(&messages);
    return messages.count;
}

// Gives balanced brackets: a depth of 3 makes "[[[]]]". The text is valid JSON, so only its depth
// can be the reason to refuse it.
std::string deepArray(int depth)
{
    return std::string(static_cast<size_t>(depth), '[') + std::string(static_cast<size_t>(depth), ']');
}

// Collects what JUCE writes to its log (a thread killed by force is reported there).
struct LogCapture : juce::Logger
{
    // The current logger is global to the process, and the destructor sets it to null rather than
    // to the one before. Captures therefore must not be nested.
    LogCapture() { juce::Logger::setCurrentLogger(this); }
    ~LogCapture() override { juce::Logger::setCurrentLogger(nullptr); }
    void logMessage(const juce::String& message) override
    {
        // JUCE may log from any thread, so writing and reading both take the lock; all() returns a
        // copy made while it is held.
        const juce::ScopedLock hold(lock);
        text << message << "\n";
    }
    juce::String all()
    {
        const juce::ScopedLock hold(lock);
        return text;
    }
    juce::CriticalSection lock;
    juce::String text;
};

TEST(Checker, StoresAFeedAndDropsTheObsoleteKeys)
{
    TemporaryHome home;
    changeSettings([](juce::PropertiesFile& settings) {
        settings.setValue("latestVersion", "0.1.9");
        settings.setValue("latestUrl", "https://karvo.example/old");
    });
    const std::string feed = R"({"version": "0.2.0", "changes": []})";
    LoopbackServer server(LoopbackServer::answer(200, feed));

    EXPECT_EQ(checkOnce(server.address()), 1);
    // The feed is kept as the very text received, not parsed and written out again.
    EXPECT_EQ(stored("latestJson"), juce::String(feed));
    EXPECT_EQ(stored("latestVersion"), "<absent>");
    EXPECT_EQ(stored("latestUrl"), "<absent>");
    EXPECT_EQ(pendingRelease().version, "0.2.0");

    const auto requests = server.requests();
    // Fatal, because the lines below index the first request.
    ASSERT_EQ(requests.size(), 1u);
    const auto lines = juce::StringArray::fromLines(juce::String(requests[0]));
    EXPECT_EQ(lines[0], "GET /latest.json HTTP/1.1");
    // Counting the headers catches a default User-Agent sent beside the expected one, which a
    // search for the right line alone would miss.
    int agents = 0;
    for (const auto& line : lines)
        if (line.startsWithIgnoreCase("User-Agent:"))
        {
            ++agents;
            EXPECT_EQ(line, "User-Agent: Karvo");
        }
    EXPECT_EQ(agents, 1) << requests[0];
}

TEST(Checker, StoresNothingThatIsNotAFeedAndKeepsThePreviousOne)
{
    const std::string feed = R"({"version": "0.2.0"})";
    // A well-formed feed with a newer version and 71,680 bytes of padding, so that only its size
    // can be the reason to refuse it.
    const std::string large = R"({"version": "0.2.0", "pad": ")" + std::string(70 * 1024, 'x') + R"("})";
    // The 404 and the redirect carry the valid feed as their body. Storing it would show that the
    // status had been ignored.
    const struct
    {
        const char* what;
        std::string answer;
    } cases[] = {
        {"404", LoopbackServer::answer(404, feed)},
        {"not JSON", LoopbackServer::answer(200, "<html>maintenance</html>")},
        {"a JSON array", LoopbackServer::answer(200, R"([{"version": "0.2.0"}])")},
        {"a 70 KiB object", LoopbackServer::answer(200, large)},
        {"a redirect to plain http", LoopbackServer::answer(302, feed, "Location: http://127.0.0.1:9/latest.json\r\n")},
        {"40,000 nested arrays", LoopbackServer::answer(200, deepArray(40000))},
        {"40,000 nested objects", LoopbackServer::answer(200,
                                                         [] {
                                                             std::string text;
                                                             // Two rounds of this would give {"a":{"a":1}} once
                                                             // the closing braces are added.
                                                             for (int i = 0; i < 40000; ++i)
                                                                 text += R"({"a":)";
                                                             return text + "1" + std::string(40000, '}');
                                                         }())},
    };
    for (const auto& c : cases)
    {
        // A fresh home for each case, so that one case's settings cannot hide the failure of
        // another.
        TemporaryHome home;
        const juce::String previous = R"({"version": "0.1.5"})";
        changeSettings([&](juce::PropertiesFile& settings) { settings.setValue("latestJson", previous); });
        LoopbackServer server(c.answer);

        EXPECT_EQ(checkOnce(server.address()), 0) << c.what;
        EXPECT_EQ(stored("latestJson"), previous) << c.what;
        EXPECT_EQ(server.requests().size(), 1u) << c.what << ": a redirect is not followed";
    }
}

TEST(Checker, ADeeplyNestedCachedFeedGivesNothingPending)
{
    TemporaryHome home;
    // Written straight into the settings, past the checker, so here the code that reads the cache
    // has to cope with the depth by itself.
    changeSettings(
        [](juce::PropertiesFile& settings) { settings.setValue("latestJson", juce::String(deepArray(40000))); });
    EXPECT_TRUE(pendingRelease().version.isEmpty());
    EXPECT_FALSE(shouldPopUp(pendingRelease(), wallClockNow()));
}

TEST(Checker, AServerThatNeverAnswersTimesOut)
{
    TemporaryHome home;
    const auto server = LoopbackServer::stalling();
    Checker checker(server->address());
    // Taken before the thread starts, so the measured time covers the whole wait.
    const auto started = std::chrono::steady_clock::now();
    checker.startThread();
    ASSERT_TRUE(server->waitForRequest(testkit::patienceMs));
    // This passes only if the patience is longer than the request's time-out.
    ASSERT_TRUE(checker.waitForThreadToExit(testkit::patienceMs));
    const auto took = std::chrono::steady_clock::now() - started;
    // The lower bound leaves half a second of slack, yet still tells a time-out from a connection
    // that failed at once.
    EXPECT_GE(took, std::chrono::milliseconds(4500)) << "the request waits for its time-out of 5 s";
    EXPECT_EQ(stored("latestJson"), "<absent>");
}

TEST(Checker, DestroyingItCancelsAStalledRequestAndItsThreadEndsByItself)
{
    TemporaryHome home;
    const auto server = LoopbackServer::stalling();
    LogCapture log;
    // Held by pointer so that the test can choose the moment of destruction, while the server and
    // the log capture still exist.
    auto checker = std::make_unique<Checker>(server->address());
    checker->startThread();
    // Makes sure that a request is in flight; otherwise the destructor might only meet a thread
    // that had not connected yet.
    ASSERT_TRUE(server->waitForRequest(testkit::patienceMs));

    // Waiting out the request's 5 s time-out would take longer than the 3 s the
    // destructor gives the thread, which would then be killed, and say so.
    checker.reset();
    EXPECT_FALSE(log.all().containsIgnoreCase("killing")) << log.all();
    EXPECT_EQ(stored("latestJson"), "<absent>");
}

} // namespace
} // namespace karvo::updates
