#pragma once

// Opens web links in the user's browser and folders in the file manager. The
// opener, xdg-open, is started without a shell: the link or folder is its one
// argument, passed as it stands, so no character of it is ever interpreted.
// Only two kinds of target are accepted; anything else starts nothing.

#include <juce_core/juce_core.h>

#include <functional>
#include <string>

namespace karvo {

// Opens an https link on the maker's site. False, with nothing started, when the
// link is not accepted (see launcher::isAcceptedUrl) or the opener cannot start.
bool openUrl(const juce::String& url);

// Opens an existing folder in the file manager (the folder itself is shown). False,
// with nothing started, when the folder is not accepted (see
// launcher::isAcceptedFolder) or the opener cannot start.
bool openFolder(const juce::File& folder);

namespace launcher {

// An https link (the scheme in any letter case) whose host is the host of the
// maker's site (updates::siteRoot) and that is made only of ASCII letters,
// digits and - . _ ~ / ? # & = % : +. So no user name, no other host, no
// quotes, spaces, line breaks or shell characters; and no link at all in a build
// without a site.
bool isAcceptedUrl(const juce::String& url);

// An absolute path without control characters that names an existing folder.
bool isAcceptedFolder(const juce::String& path);

// Starts `program` (looked up in PATH when it names no folder) with the one
// argument, as a process of its own that outlives the caller: the program runs
// in a new session, with the caller's environment and without its other open
// files, and is never waited for; the short-lived process between the two is
// reaped before this returns. True when the program started.
bool spawnDetached(const std::string& program, const std::string& argument);

// The step that starts the opener; the tests put a recorder in its place.
using Spawn = std::function<bool(const std::string& program, const std::string& argument)>;

// Replaces the spawn step (an empty function restores spawnDetached) and returns
// the one in place before.
Spawn setSpawn(Spawn spawn);

// Replaces the opener ("xdg-open") and returns the one in place before.
std::string setProgram(std::string program);

} // namespace launcher

} // namespace karvo
