/*
 * Checks which links and folders are handed to the desktop's opener and what the opener then
 * receives. The acceptance tests call openUrl and openFolder and read the launches from a
 * recorder, which is cleared before each comparison so that it holds just the launches in
 * question. The spawn tests create a RealSpawn, which puts the real process start in place of the
 * recorder and a probe that writes down its arguments in place of xdg-open. Both are put back when
 * the object goes, so the tests don't depend on their order.
 */
#include "host/editor/Launcher.h"
#include "host/editor/SiteRoot.h"

#include "tests/host/editor/HostEditorTestSupport.h"
#include "tests/support/LaunchRecorder.h"
#include "tests/support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace karvo {
namespace {

using testkit::clearRecordedLaunches;
using testkit::Launch;
using testkit::recordedLaunches;

using testkit::site;
const juce::String siteHost = site.fromFirstOccurrenceOf("://", false, false).upToFirstOccurrenceOf("/", false, false);

// A temporary folder, deleted afterwards.
struct Folder
{
    Folder() : folder(testkit::freshTemporaryFolder("kestrum-launch")) {}
    ~Folder() { folder.deleteRecursively(); }
    juce::File folder;
};

TEST(Launcher, OpensOnlyHttpsLinksOnTheSite)
{
    const Folder scratch;
    // A file that would appear if a shell ever ran the touch commands in the addresses below; the
    // end of the test checks that it doesn't exist.
    const auto marker = scratch.folder.getChildFile("touched").getFullPathName();
    const struct
    {
        juce::String url;
        bool accepted;
    } cases[] = {
        {site + "/kestrum/guide", true},
        {"HTTPS://" + siteHost + "/kestrum/guide", true},
        {"hTTpS://" + siteHost.toUpperCase() + "/kestrum/guide", true},
        {site + "/kestrum/download?from=about&version=0.1.1#notes", true},
        {site + "/a-b_c.d~e/%41:1+2", true},
        {site, true},
        {"http://" + siteHost + "/kestrum/guide", false},
        {"https://other.test/kestrum/guide", false},
        {"https://" + siteHost + ".other.test/", false},
        {"https://other.test." + siteHost + "/", false},
        {"https://ann@" + siteHost + "/kestrum/guide", false},
        {"https://" + siteHost + "@other.test/", false},
        {"https://" + siteHost + ":8443/", false},
        {site + "/$(touch " + marker + ")", false},
        {site + "/`touch " + marker + "`", false},
        {site + "/a;touch " + marker, false},
        {site + "/\"quoted\"", false},
        {site + "/it's", false},
        {site + "/a b", false},
        {site + "/a\nb", false},
        {site + "/a\\b", false},
        {site + "/caf" + juce::String::fromUTF8("\xc3\xa9"), false},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"https:///kestrum/guide", false},
        {"", false},
    };
    for (const auto& c : cases)
    {
        clearRecordedLaunches();
        EXPECT_EQ(openUrl(c.url), c.accepted) << c.url;
        // An accepted address reaches the opener exactly as given, upper-case scheme and host
        // included; a refused one launches nothing.
        const auto expected =
            c.accepted ? std::vector<Launch>{{"xdg-open", c.url.toStdString()}} : std::vector<Launch>{};
        EXPECT_EQ(recordedLaunches(), expected) << c.url;
    }
    EXPECT_FALSE(juce::File(marker).exists());
}

TEST(Launcher, OpensOnlyExistingFoldersGivenByAbsolutePaths)
{
    const Folder scratch;
    const auto plain = scratch.folder.getChildFile("ROMs");
    const auto odd = scratch.folder.getChildFile("it's a \"$(touch x)\" folder");
    // This folder exists, so its refusal comes from the tab in its name and not from a missing
    // folder.
    const auto control = scratch.folder.getChildFile("tab\there");
    const auto file = scratch.folder.getChildFile("a file");
    ASSERT_TRUE(plain.createDirectory());
    ASSERT_TRUE(odd.createDirectory());
    ASSERT_TRUE(control.createDirectory());
    ASSERT_TRUE(file.create());

    const struct
    {
        juce::File folder;
        bool accepted;
    } cases[] = {
        {plain, true},    {odd, true}, // any name: it reaches the opener as one argument
        {control, false}, {scratch.folder.getChildFile("missing"), false},
        {file, false},
    };
    for (const auto& c : cases)
    {
        clearRecordedLaunches();
        EXPECT_EQ(openFolder(c.folder), c.accepted) << c.folder.getFullPathName();
        const auto expected = c.accepted ? std::vector<Launch>{{"xdg-open", c.folder.getFullPathName().toStdString()}}
                                         : std::vector<Launch>{};
        EXPECT_EQ(recordedLaunches(), expected) << c.folder.getFullPathName();
    }

    // The check on the bare text is called directly here, because a juce::File stands for an
    // absolute path and couldn't carry the relative ones.
    EXPECT_TRUE(launcher::isAcceptedFolder(plain.getFullPathName()));
    EXPECT_FALSE(launcher::isAcceptedFolder("ROMs"));
    EXPECT_FALSE(launcher::isAcceptedFolder("./" + plain.getFileName()));
    EXPECT_FALSE(launcher::isAcceptedFolder(plain.getFullPathName() + "\n"));
    EXPECT_FALSE(launcher::isAcceptedFolder(""));
}

// The real spawn step with the argument probe in place of xdg-open, for the
// lifetime of the object.
class RealSpawn
{
public:
    // Members are initialised in the order they are declared, which matters here: the scratch
    // folder comes before the output path inside it, and that before the variable that tells the
    // probe where to write. The setters return what they replace, kept for the destructor.
    RealSpawn()
        : previousSpawn(launcher::setSpawn({})), previousProgram(launcher::setProgram(KESTRUM_ARGUMENT_PROBE)),
          output(scratch.folder.getChildFile("arguments")),
          probeOutput("KESTRUM_ARGUMENT_PROBE_OUTPUT", output.getFullPathName())
    {
    }

    ~RealSpawn()
    {
        launcher::setSpawn(previousSpawn);
        launcher::setProgram(previousProgram);
    }

    // The arguments the probe got, once it has written them down; the probe runs
    // detached, so this waits for its file (giving up after a minute).
    std::vector<std::string> arguments()
    {
        // 12000 waits of 5 ms make the minute.
        for (int wait = 0; !output.existsAsFile() && wait < 12000; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        juce::MemoryBlock bytes;
        if (!output.loadFileAsData(bytes))
            return {"(the probe wrote nothing)"};
        // Removed so that a second call in the same test waits for its own launch's file instead
        // of reading this one again.
        output.deleteFile();

        std::vector<std::string> fields;
        // Built with an explicit size, as the bytes contain NULs that would otherwise end the
        // string early.
        const std::string text(static_cast<const char*>(bytes.getData()), bytes.getSize());
        size_t start = 0;
        for (size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1)
            fields.push_back(text.substr(start, end - start));
        if (fields.empty() || fields.front() != std::to_string(fields.size() - 1))
            return {"(malformed probe output)"};
        fields.erase(fields.begin());
        return fields;
    }

    const Folder scratch;

private:
    launcher::Spawn previousSpawn;
    std::string previousProgram;
    juce::File output;
    testkit::ScopedEnvironmentVariable probeOutput;
};

TEST(Launcher, AnAcceptedTargetReachesTheOpenerAsOneArgumentByteForByte)
{
    RealSpawn real;
    const auto url = site + "/kestrum/download?from=about&version=0.1.1#notes";
    ASSERT_TRUE(openUrl(url));
    EXPECT_EQ(real.arguments(), std::vector<std::string>{url.toStdString()});

    const auto folder = real.scratch.folder.getChildFile("it's a \"$(touch x)\" folder");
    ASSERT_TRUE(folder.createDirectory());
    ASSERT_TRUE(openFolder(folder));
    EXPECT_EQ(real.arguments(), std::vector<std::string>{folder.getFullPathName().toStdString()});
}

TEST(Launcher, SpawnPassesShellTextAsOneArgumentWithoutRunningIt)
{
    RealSpawn real;
    const auto marker = real.scratch.folder.getChildFile("touched").getFullPathName().toStdString();
    // Substitutions, a command separator, both kinds of quote and a newline in one string. It goes
    // straight to spawnDetached because openUrl would refuse it before the spawn.
    const std::string text = "https://x/$(touch " + marker + ") `touch " + marker + "`; touch " + marker + " \"'\n";
    ASSERT_TRUE(launcher::spawnDetached(KESTRUM_ARGUMENT_PROBE, text));
    EXPECT_EQ(real.arguments(), std::vector<std::string>{text});
    EXPECT_FALSE(juce::File(marker).exists());
}

TEST(Launcher, SpawnFailsWhenTheProgramCannotStart)
{
    const Folder scratch;
    const auto notAProgram = scratch.folder.getChildFile("not-a-program");
    ASSERT_TRUE(notAProgram.replaceWithText("\x01\x02 neither a binary nor a script"));
    // Made executable so that its content, not its permissions, is what stops it from starting.
    ASSERT_TRUE(notAProgram.setExecutePermission(true));

    EXPECT_FALSE(launcher::spawnDetached("/nonexistent/xdg-open", "x"));
    EXPECT_FALSE(launcher::spawnDetached("kestrum-no-such-program", "x"));
    EXPECT_FALSE(launcher::spawnDetached(scratch.folder.getFullPathName().toStdString(), "x")); // a folder
    EXPECT_FALSE(launcher::spawnDetached(notAProgram.getFullPathName().toStdString(), "x"));    // exec refuses it
}

TEST(Launcher, TheBuildsSiteIsAnHttpsAddressWithoutTrailingSlashOrNone)
{
    const juce::String built = updates::builtSiteRoot;
    // A build may have no site, and then there is no form to check.
    if (built.isNotEmpty())
    {
        EXPECT_TRUE(built.startsWith("https://")) << built;
        // The callers add paths that begin with a slash, as in site + "/kestrum/guide", so one at
        // the end of the root would be doubled.
        EXPECT_FALSE(built.endsWithChar('/')) << built;
    }
    EXPECT_TRUE(site.startsWith("https://"));
    EXPECT_FALSE(site.endsWithChar('/'));
    EXPECT_TRUE(siteHost.isNotEmpty());
}

TEST(Launcher, ABuildWithoutASiteOpensNoLinkButStillOpensFolders)
{
    const Folder scratch;
    // Takes the site away until the test ends. The constant site keeps its text, so the loop below
    // asks for addresses that are accepted while the site is in place.
    const testkit::ScopedSite none{{}};
    clearRecordedLaunches();
    for (const auto& url : {site, site + "/kestrum/guide", juce::String("https://"), juce::String()})
        EXPECT_FALSE(openUrl(url)) << url;
    EXPECT_TRUE(recordedLaunches().empty());
    // Folders don't depend on the site; the recorder was empty up to here, so the single launch
    // counted next is this one.
    EXPECT_TRUE(openFolder(scratch.folder));
    EXPECT_EQ(recordedLaunches().size(), 1u);
}

} // namespace
} // namespace karvo
