#pragma once

// The netlist texts compiled into the engine. The source that defines
// embeddedNetlistTexts() is generated at build time from resources/netlists.

#include <span>
#include <string_view>

namespace vo808 {

struct EmbeddedText
{
    std::string_view name; // file name without ".cir"
    std::string_view text; // the file's bytes
};

// Every embedded text, "models" first, then the netlists in registry order.
// The texts live in static storage for the life of the program.
std::span<const EmbeddedText> embeddedNetlistTexts();

} // namespace vo808
