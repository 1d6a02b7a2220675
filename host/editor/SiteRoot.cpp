#include "host/editor/SiteRoot.h"

#ifndef KESTRUM_SITE_ROOT
#error "KESTRUM_SITE_ROOT is set by the build"
#endif

namespace karvo::updates {

const char* const siteRoot = KESTRUM_SITE_ROOT;

} // namespace karvo::updates
