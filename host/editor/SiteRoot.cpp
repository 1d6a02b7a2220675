/*
 * Keeps the site address compiled into the build and the one in use, which can be replaced while
 * running, under a mutex.
 */
#include "host/editor/SiteRoot.h"

#include <mutex>

#ifndef KESTRUM_SITE_ROOT
#error "KESTRUM_SITE_ROOT is set by the build"
#endif

namespace karvo::updates {

const char* const builtSiteRoot = KESTRUM_SITE_ROOT;

namespace {

struct SiteInUse
{
    std::mutex lock;
    juce::String site{builtSiteRoot};
};

SiteInUse& siteInUse()
{
    // Built on the first call, so even another file's static initialiser can ask for the site.
    static SiteInUse instance;
    return instance;
}

} // namespace

juce::String siteRoot()
{
    auto& inUse = siteInUse();
    const std::lock_guard<std::mutex> hold(inUse.lock);
    return inUse.site;
}

bool hasSite()
{
    return siteRoot().isNotEmpty();
}

juce::String setSiteRoot(const juce::String& site)
{
    auto& inUse = siteInUse();
    const std::lock_guard<std::mutex> hold(inUse.lock);
    auto before = inUse.site;
    inUse.site = site;
    return before;
}

} // namespace karvo::updates
