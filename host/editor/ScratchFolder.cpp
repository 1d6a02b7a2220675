#include "host/editor/ScratchFolder.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace karvo {

ScratchFolder::ScratchFolder(const juce::String& prefix)
{
    const auto temporary = juce::File::getSpecialLocation(juce::File::tempDirectory);
    if (!temporary.isDirectory())
        return;
    const auto pattern = temporary.getChildFile(prefix + "-XXXXXX").getFullPathName().toStdString();
    std::vector<char> path(pattern.begin(), pattern.end());
    path.push_back('\0');
    // mkdtemp creates the folder with mode 0700 under a fresh name, atomically.
    if (::mkdtemp(path.data()) != nullptr)
        dir = juce::File(juce::String::fromUTF8(path.data()));
}

ScratchFolder::~ScratchFolder()
{
    // Links inside are removed, never followed.
    if (made())
        dir.deleteRecursively(false);
}

} // namespace karvo
