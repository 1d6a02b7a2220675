#pragma once

// The whole of a file as bytes, for the command-line tools.

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace vo808::tools {

// Throws std::runtime_error "cannot read <path>" when the file cannot be opened.
inline std::ifstream openFile(const std::string& path)
{
    std::ifstream stream(path, std::ios::binary);
    if (!stream)
        throw std::runtime_error("cannot read " + path);
    return stream;
}

// Throws as openFile does.
inline std::string readFile(const std::string& path)
{
    std::ifstream stream = openFile(path);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

} // namespace vo808::tools
