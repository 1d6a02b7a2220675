#pragma once

// The whole of a file as bytes, for the command-line tools, up to a bound.

#include <cstddef>
#include <fstream>
#include <stdexcept>
#include <string>
#include <sys/stat.h>

namespace vo808::tools {

// The most bytes a tool reads from any one file: a netlist, a models text, an
// input's points, a list of hits. A larger file is refused, and so is a device or
// a pipe that goes on past it (/dev/zero), once that many bytes have come: the
// tool's memory stays bounded whatever it is given. 64 MiB holds a netlist of a
// million nodes, or three million points of an input.
constexpr std::size_t maximumFileBytes = std::size_t{64} << 20;

// The message for a file past the bound, naming the bound.
inline std::string tooLarge(const std::string& path)
{
    return path + " is larger than 64 MiB, the most the tools read from a file";
}

// Throws std::runtime_error "cannot read <path>" when the file cannot be opened.
inline std::ifstream openFile(const std::string& path)
{
    std::ifstream stream(path, std::ios::binary);
    if (!stream)
        throw std::runtime_error("cannot read " + path);
    return stream;
}

// Throws as openFile does, and tooLarge's message for a file of more than
// maximumFileBytes: a regular file by its size, before it is read; anything else
// once that many bytes have been read from it.
inline std::string readFile(const std::string& path)
{
    std::ifstream stream = openFile(path);
    struct stat status
    {
    };
    if (::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)
        && static_cast<unsigned long long>(status.st_size) > maximumFileBytes)
        throw std::runtime_error(tooLarge(path));

    std::string text;
    char buffer[1 << 16];
    while (stream.read(buffer, sizeof buffer) || stream.gcount() > 0)
    {
        const auto got = static_cast<std::size_t>(stream.gcount());
        if (text.size() + got > maximumFileBytes)
            throw std::runtime_error(tooLarge(path));
        text.append(buffer, got);
    }
    if (stream.bad())
        throw std::runtime_error("cannot read " + path);
    return text;
}

} // namespace vo808::tools
