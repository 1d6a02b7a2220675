#pragma once

// The daily release check. A background thread fetches the maker's small JSON
// release feed and keeps its text, unchanged, in the settings file ("latestJson").
// Everything the user sees is worked out on the message thread from that cached
// text: the pending release, whether the what's-new notice opens by itself, and
// whether today's check is due.

#include <juce_events/juce_events.h>

#include <memory>
#include <vector>

namespace karvo::updates {

// The running version and the product id used in the feed and the settings keys.
extern const juce::String currentVersion; // "0.1.1"
extern const juce::String productId;      // "kestrum"

// Settings keys of the checks.
extern const juce::String skippedKey;  // "updateSkipped.kestrum": the version the user chose to skip
extern const juce::String poppedUpKey; // "updatePoppedUp.kestrum": "<version> <ms since 1970>" of the last showing

constexpr int requestTimeoutMs = 5000;
constexpr int greatestBody = 65536;
constexpr int readPiece = 8192;
constexpr int stopWaitMs = 3000;
constexpr juce::int64 checkPeriodMs = 86400000; // 24 hours
constexpr juce::int64 popUpQuietMs = 604799999; // the notice reopens by itself after more than this (7 days)
constexpr int greatestJsonNesting = 64;

// One version's release notes; no note is empty.
struct Change
{
    juce::String version;
    juce::StringArray notes;
};

// What to announce: the latest release, where to download it (an https address
// on the maker's site) and the notes newer than the running version, newest
// first. An empty version means nothing is pending.
struct Release
{
    juce::String version;
    juce::String url;
    std::vector<Change> changes;
};

// The feed on the maker's site: siteRoot() + "/latest.json"; empty when the
// build has no site.
juce::String defaultFeedAddress();

// A process-wide replacement of the feed's address; an empty text removes it.
// The test programs point it at a closed loopback port before any test runs, so
// that no test can reach the site.
void setFeedAddressOverride(const juce::String& address);

// The address a checker fetches when none is given: the override when one is
// set, else the default.
juce::String feedAddressInUse();

// The background check: each start of the thread fetches the feed once and, when
// the answer is a JSON object, stores it as "latestJson" and broadcasts a change
// (delivered on the message thread). The request follows no redirects and gives
// up after 5 s without progress; destroying the checker cancels a request in
// progress, so the thread ends by itself within moments.
class Checker : public juce::Thread, public juce::ChangeBroadcaster
{
public:
    explicit Checker(juce::String feedAddress = feedAddressInUse());
    ~Checker() override;

    // The process-wide checker, made on first use (its thread not started) and
    // kept while anyone holds it; the next call after the last holder let go
    // makes a new one. It fetches from feedAddressInUse.
    static std::shared_ptr<Checker> shared();

    void run() override;

    const juce::String feedAddress;

private:
    juce::CriticalSection lock;
    juce::WebInputStream* pending = nullptr; // the request in progress; under `lock`

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Checker)
};

// The daily rule: when the build has a site, checks are allowed ("updateCheck"),
// the checker's thread is not running, and a day has passed since
// "updateCheckedAt" (or the clock went back before it), stores `now` there first
// and then starts the thread, so a failed check is not retried until the next
// day. True when a check started.
bool startDailyCheck(Checker& checker, juce::int64 now);
bool startDailyCheck(Checker& checker);

// What to announce now, from the cached feed; empty while checks are off and in
// a build without a site.
Release pendingRelease();

// The release a feed text announces to the running version (the rules of
// pendingRelease without the settings).
Release releaseFromFeed(const juce::String& feedText);

// Whether the what's-new notice should open by itself for the release: not for
// no release or the skipped version; else when the last showing was of another
// version, more than 7 days before `now`, or after `now` (the clock went back).
bool shouldPopUp(const Release& release, juce::int64 now);
bool shouldPopUp(const Release& release);

// Whether version a is later than version b: dot-separated numbers compared
// from the left, a missing or non-numeric part reading as 0 ("1" equals "1.0.0",
// "0.2.0-beta" reads as 0.2.0).
bool isNewer(const juce::String& a, const juce::String& b);

// Whether the brackets of a JSON text (outside its strings) nest no deeper than
// `limit`. JUCE's JSON reader recurses once per level without a bound, so
// outside text is measured with this first.
bool jsonNestingWithin(const juce::String& text, int limit);

// Milliseconds since 1970 by the wall clock.
juce::int64 wallClockNow();

} // namespace karvo::updates
