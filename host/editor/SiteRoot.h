#pragma once

// The maker's web site: the release feed, the about box's links and the
// fallback download address live under it. An https URL without a trailing
// "/", chosen when the program is built (the CMake option KESTRUM_SITE_ROOT).

namespace karvo::updates {

extern const char* const siteRoot;

} // namespace karvo::updates
