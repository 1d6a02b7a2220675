#pragma once

// Where the engine takes a netlist text from: the embedded text, or a developer's
// replacement file "<file name>.cir" in the folder that VO808_NETLISTS names.

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace vo808 {

// The text to use for the circuit text fileName ("bd", "hats", "models", ...),
// whose embedded text is embeddedText, from the folder of the process's switch
// record (VO808_NETLISTS); while that is unset (or empty) the embedded text is
// returned. Otherwise the
// replacement file is read at most once per process and its text (or the embedded
// text, when there is no usable file) is kept for every later lookup. The result
// stays valid for the life of the program. Safe to call from several threads.
std::string_view netlistSource(std::string_view fileName, std::string_view embeddedText);

// The replacement folder and its text cache behind netlistSource; a folder of
// its own can be given for tests and tools.
class NetlistSource
{
public:
    // A replacement file larger than this is ignored (one line on standard error).
    static constexpr std::size_t maxFileBytes = std::size_t{1} << 20;

    // No folder, or an empty one, means: always the embedded text.
    explicit NetlistSource(std::optional<std::string> folder);

    // As netlistSource, for this folder. A file that does not exist gives the
    // embedded text silently; one that exists but cannot be read, is no regular
    // file or is too large gives it with one line on standard error. A file name
    // that could leave the folder ("/", "..", leading ".") is never opened.
    std::string_view text(std::string_view fileName, std::string_view embeddedText);

private:
    std::optional<std::string> folder;
    std::mutex mutex;
    // Entries are made once and never change; map nodes never move, so the views
    // handed out stay valid for the life of this object.
    std::map<std::string, std::string, std::less<>> cache;
};

} // namespace vo808
