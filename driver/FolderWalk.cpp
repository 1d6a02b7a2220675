/*
 * Lists a folder recursively and hands its regular files to a visitor. The static walk resolves
 * the root, then makes one Walker whose entry count, deadline, set of entered folders and stop
 * flags are shared by the whole recursion. Every entry passes the limits, then the link check,
 * before it is entered or offered.
 */
#include "driver/FolderWalk.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>

namespace karvo {

namespace {

namespace fs = std::filesystem;

juce::File toFile(const fs::path& path)
{
    const auto text = path.u8string();
    return juce::File(
        juce::String::fromUTF8(reinterpret_cast<const char*>(text.c_str()), static_cast<int>(text.size())));
}

fs::path toPath(const juce::File& file)
{
    const auto text = file.getFullPathName().toStdString();
    // The char8_t string makes the path read the bytes as UTF-8 rather than in the platform's
    // narrow encoding.
    return fs::path(std::u8string(text.begin(), text.end()));
}

// Whether the path lies at or below the folder; both are resolved paths.
bool isWithin(const fs::path& path, const fs::path& folder)
{
    // Compares whole path components, so /roms2 is not within /roms although the text begins
    // alike.
    return std::mismatch(folder.begin(), folder.end(), path.begin(), path.end()).first == folder.end();
}

class Walker
{
public:
    Walker(const FolderWalk::Visitor& visitorToUse, const WalkLimits& limitsToUse, fs::path resolvedRoot)
        : visit(visitorToUse), limits(limitsToUse),
          deadline(Deadline::after(limitsToUse.maxSeconds, limitsToUse.clock)), root(std::move(resolvedRoot))
    {
    }

    void folder(const fs::path& dir, int depth)
    {
        std::error_code error;
        const auto resolved = fs::canonical(dir, error);
        // A link back to a parent resolves to a path already in the set, so the insert fails and
        // the recursion ends here.
        if (error || !entered.insert(resolved.native()).second)
            return;

        // Lists the folder by the path it was reached by, not the resolved one, so the visitor
        // sees names below the root as given.
        fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, error);
        for (const fs::directory_iterator end; !error && it != end && !stopped; it.increment(error))
        {
            if (++entries > limits.maxEntries || deadline.passed())
            {
                stopped = true;
                cut = true;
                return;
            }

            std::error_code statusError;
            const auto status = it->status(statusError); // follows links
            if (statusError || !leadsInside(*it))
                continue;

            if (fs::is_directory(status))
            {
                // The root is depth 0: with maxDepth 12, a folder at level 12 is entered, and one
                // at level 13 only marks the walk as cut.
                if (depth < limits.maxDepth)
                    folder(it->path(), depth + 1);
                else
                    cut = true;
            }
            else if (fs::is_regular_file(status))
            {
                std::error_code sizeError;
                const auto size = fs::file_size(it->path(), sizeError);
                if (sizeError)
                    continue;
                // Ends the loops at every level but leaves cut unset: a stop the visitor asked for
                // still counts as a complete walk.
                if (!visit(toFile(it->path()), static_cast<std::int64_t>(size)))
                    stopped = true;
            }
        }
    }

    bool wasCut() const { return cut; }

private:
    // A symbolic link is followed only to a file or folder inside the root: one
    // that leads out of it (to "/", to a home folder, through /proc) would make
    // the walk read whatever the machine holds.
    bool leadsInside(const fs::directory_entry& entry) const
    {
        std::error_code error;
        // When the link test itself fails, the entry goes on to the resolving check instead of
        // being accepted.
        if (!entry.is_symlink(error) && !error)
            return true;
        const auto target = fs::canonical(entry.path(), error);
        return !error && isWithin(target, root);
    }

    const FolderWalk::Visitor& visit;
    const WalkLimits& limits;
    const Deadline deadline;
    const fs::path root;
    std::set<std::string> entered;
    int entries = 0;
    bool stopped = false;
    bool cut = false;
};

} // namespace

bool FolderWalk::walk(const juce::File& root, const Visitor& visit, const WalkLimits& limits)
{
    if (!root.isDirectory())
        return true;
    std::error_code error;
    auto resolved = fs::canonical(toPath(root), error);
    if (error)
        return true;
    Walker walker(visit, limits, std::move(resolved));
    walker.folder(toPath(root), 0);
    return !walker.wasCut();
}

bool FolderWalk::isRegularFile(const juce::File& file)
{
    std::error_code error;
    return fs::is_regular_file(toPath(file), error);
}

} // namespace karvo
