#pragma once

// The maker's web site: the release feed, the about box's links and the
// fallback download address live under it. Chosen when the program is built
// (the CMake option KESTRUM_SITE_ROOT): an https URL without a trailing "/", or
// nothing. A build without a site shows no links to it and makes no release
// check.

#include <juce_core/juce_core.h>

namespace karvo::updates {

// The site the build was made with; empty when it was made without one.
extern const char* const builtSiteRoot;

// The site in use: the build's, unless setSiteRoot replaced it. Empty when there
// is none.
juce::String siteRoot();

// Whether there is a site to link to and to check for releases.
bool hasSite();

// Replaces the site in use for the rest of the process and returns the one in
// place before; the test programs run the editor both with a site and without.
juce::String setSiteRoot(const juce::String& site);

} // namespace karvo::updates
