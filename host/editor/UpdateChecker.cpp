#include "host/editor/UpdateChecker.h"

#include "host/Settings.h"
#include "host/editor/Launcher.h"
#include "host/editor/SiteRoot.h"

#include <algorithm>
#include <limits>
#include <mutex>

#ifndef KESTRUM_VERSION
#error "KESTRUM_VERSION is set by the build"
#endif

namespace karvo::updates {

const juce::String currentVersion{KESTRUM_VERSION};
const juce::String productId{"kestrum"};
const juce::String skippedKey{"updateSkipped." + productId};
const juce::String poppedUpKey{"updatePoppedUp." + productId};

namespace {

struct FeedOverride
{
    std::mutex lock;
    juce::String address;
};

FeedOverride& feedOverride()
{
    static FeedOverride instance;
    return instance;
}

// A value of the feed that is a JSON object (JUCE's var calls arrays objects too).
bool isJsonObject(const juce::var& value)
{
    return value.getDynamicObject() != nullptr && !value.isArray();
}

// The feed text as a JSON object, or nothing: text nested too deeply for the
// reader, text that is not JSON and JSON that is not an object all give nothing.
juce::var parseFeed(const juce::String& text)
{
    if (!jsonNestingWithin(text, greatestJsonNesting))
        return {};
    juce::var parsed;
    if (juce::JSON::parse(text, parsed).failed() || !isJsonObject(parsed))
        return {};
    return parsed;
}

// The number that the decimal digits at p give (0 when there are none),
// saturating instead of overflowing.
juce::int64 leadingDigits(juce::String::CharPointerType p)
{
    constexpr auto greatest = std::numeric_limits<juce::int64>::max() / 10 - 10;
    juce::int64 value = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        value = std::min(greatest, value * 10 + static_cast<juce::int64>(*p - '0'));
    return value;
}

// A text's integer as the C library's atoi reads it: white space, an optional
// sign, then the leading digits.
juce::int64 leadingInteger(juce::String::CharPointerType p)
{
    while (!p.isEmpty() && juce::CharacterFunctions::isWhitespace(*p))
        ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    const auto value = leadingDigits(p);
    return negative ? -value : value;
}

juce::StringArray versionTokens(const juce::String& version)
{
    const auto text = version.trim();
    juce::StringArray tokens;
    if (text.isEmpty())
        return tokens;
    int start = 0;
    for (int dot = text.indexOfChar('.'); dot >= 0; dot = text.indexOfChar(start, '.'))
    {
        tokens.add(text.substring(start, dot));
        start = dot + 1;
    }
    tokens.add(text.substring(start));
    return tokens;
}

} // namespace

juce::int64 wallClockNow()
{
    return juce::Time::currentTimeMillis();
}

juce::String defaultFeedAddress()
{
    const auto site = siteRoot();
    return site.isEmpty() ? juce::String() : site + "/latest.json";
}

void setFeedAddressOverride(const juce::String& address)
{
    const std::lock_guard<std::mutex> hold(feedOverride().lock);
    feedOverride().address = address;
}

juce::String feedAddressInUse()
{
    {
        const std::lock_guard<std::mutex> hold(feedOverride().lock);
        if (feedOverride().address.isNotEmpty())
            return feedOverride().address;
    }
    return defaultFeedAddress();
}

Checker::Checker(juce::String address) : juce::Thread("Karvo update check"), feedAddress(std::move(address)) {}

Checker::~Checker()
{
    signalThreadShouldExit();
    {
        // A cancelled request closes its connection, so a connect or read that
        // the thread is blocked in returns at once and the thread ends by itself.
        const juce::ScopedLock hold(lock);
        if (pending != nullptr)
            pending->cancel();
    }
    stopThread(stopWaitMs);
}

std::shared_ptr<Checker> Checker::shared()
{
    static juce::SpinLock sharedLock;
    static std::weak_ptr<Checker> current;

    const auto address = feedAddressInUse();
    const juce::SpinLock::ScopedLockType hold(sharedLock);
    if (auto live = current.lock())
        return live;
    auto made = std::make_shared<Checker>(address);
    current = made;
    return made;
}

void Checker::run()
{
    juce::WebInputStream stream(juce::URL(feedAddress), false);
    stream.withExtraHeaders("User-Agent: Karvo\r\n")
        .withConnectionTimeout(requestTimeoutMs)
        .withNumRedirectsToFollow(0); // a moved feed is no feed: it cannot be sent to plain http
    {
        const juce::ScopedLock hold(lock);
        if (threadShouldExit())
            return;
        pending = &stream;
    }

    juce::MemoryBlock body;
    if (stream.connect(nullptr) && stream.getStatusCode() == 200)
    {
        juce::int64 limit = greatestBody;
        const auto total = stream.getTotalLength();
        if (total >= 0)
            limit = std::min(limit, std::max<juce::int64>(total - stream.getPosition(), 0));
        char piece[readPiece];
        while (static_cast<juce::int64>(body.getSize()) < limit && !threadShouldExit())
        {
            const auto wanted =
                static_cast<int>(std::min<juce::int64>(readPiece, limit - static_cast<juce::int64>(body.getSize())));
            const int got = stream.read(piece, wanted);
            if (got <= 0)
                break;
            body.append(piece, static_cast<size_t>(got));
        }
    }

    {
        const juce::ScopedLock hold(lock);
        pending = nullptr;
    }
    if (threadShouldExit())
        return;

    const auto text = juce::String::createStringFromData(body.getData(), static_cast<int>(body.getSize()));
    if (parseFeed(text).isVoid())
        return;
    changeSettings([&text](juce::PropertiesFile& settings) {
        settings.setValue("latestJson", text);
        settings.removeValue("latestVersion");
        settings.removeValue("latestUrl");
    });
    sendChangeMessage();
}

bool startDailyCheck(Checker& checker, juce::int64 now)
{
    // Without a site there is nothing to ask: no check, and nothing is stored.
    if (!hasSite())
        return false;
    bool due = false;
    changeSettings([&](juce::PropertiesFile& settings) {
        if (!settings.getBoolValue("updateCheck", true) || checker.isThreadRunning())
            return;
        const auto last = leadingInteger(settings.getValue("updateCheckedAt").getCharPointer());
        due = now < last || now - last >= checkPeriodMs;
        if (due)
            settings.setValue("updateCheckedAt", juce::String(now));
    });
    if (due)
        checker.startThread();
    return due;
}

bool startDailyCheck(Checker& checker)
{
    return startDailyCheck(checker, wallClockNow());
}

Release pendingRelease()
{
    // A build without a site makes no check, so it has no release to announce
    // (nor a page to download one from), whatever an earlier build cached.
    if (!hasSite())
        return {};
    bool allowed = true;
    juce::String feed;
    readSettings([&](const juce::PropertiesFile& settings) {
        allowed = settings.getBoolValue("updateCheck", true);
        feed = settings.getValue("latestJson");
    });
    return allowed ? releaseFromFeed(feed) : Release{};
}

Release releaseFromFeed(const juce::String& feedText)
{
    const auto json = parseFeed(feedText);
    const auto& plugins = json["plugins"];
    const auto& ownEntry = plugins[juce::Identifier(productId)];
    const auto& entry = isJsonObject(ownEntry) ? ownEntry : json;

    const auto latest = entry["version"].toString();
    auto url = entry["url"].toString();

    std::vector<Change> changes;
    if (const auto* list = entry["changes"].getArray())
    {
        for (const auto& element : *list)
        {
            if (!isJsonObject(element))
                continue; // no version
            Change change{element["version"].toString(), {}};
            if (change.version.isEmpty() || isNewer(change.version, latest) || !isNewer(change.version, currentVersion))
                continue;
            if (const auto* notes = element["notes"].getArray())
                for (const auto& note : *notes)
                    if (const auto text = note.toString(); text.isNotEmpty())
                        change.notes.add(text);
            changes.push_back(std::move(change));
        }
    }
    std::stable_sort(changes.begin(), changes.end(),
                     [](const Change& x, const Change& y) { return isNewer(x.version, y.version); });

    if (!isNewer(latest, currentVersion))
        return {};
    // Only an https page on the maker's site is offered; the launcher would refuse
    // anything else, so the site itself takes its place.
    if (!launcher::isAcceptedUrl(url))
        url = siteRoot();
    return {latest, url, std::move(changes)};
}

bool shouldPopUp(const Release& release, juce::int64 now)
{
    juce::String skipped, record;
    readSettings([&](const juce::PropertiesFile& settings) {
        skipped = settings.getValue(skippedKey);
        record = settings.getValue(poppedUpKey);
    });
    if (release.version.isEmpty() || release.version == skipped)
        return false;

    const int space = record.indexOfChar(' ');
    const auto shownVersion = space >= 0 ? record.substring(0, space) : record;
    const juce::int64 shownAt = space >= 0 ? leadingDigits(record.getCharPointer() + space + 1) : 0;
    return now < shownAt || now - shownAt > popUpQuietMs || shownVersion != release.version;
}

bool shouldPopUp(const Release& release)
{
    return shouldPopUp(release, wallClockNow());
}

bool isNewer(const juce::String& a, const juce::String& b)
{
    const auto left = versionTokens(a);
    const auto right = versionTokens(b);
    for (int i = 0; i < std::max(left.size(), right.size()); ++i)
    {
        const auto x = leadingInteger(left[i].getCharPointer());
        const auto y = leadingInteger(right[i].getCharPointer());
        if (x != y)
            return x > y;
    }
    return false;
}

bool jsonNestingWithin(const juce::String& text, int limit)
{
    int depth = 0;
    auto p = text.getCharPointer();
    while (!p.isEmpty())
    {
        const auto c = p.getAndAdvance();
        if (c == '"' || c == '\'')
        {
            // A string (the reader takes either quote): brackets inside it do not
            // nest. A backslash escapes the character after it.
            while (!p.isEmpty())
            {
                const auto inner = p.getAndAdvance();
                if (inner == c)
                    break;
                if (inner == '\\' && !p.isEmpty())
                    ++p;
            }
        }
        else if (c == '[' || c == '{')
        {
            if (++depth > limit)
                return false;
        }
        else if ((c == ']' || c == '}') && depth > 0)
            --depth;
    }
    return true;
}

} // namespace karvo::updates
