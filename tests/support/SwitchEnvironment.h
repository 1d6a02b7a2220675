#pragma once

// An environment of a test's own for the switch readers: the variables of the map
// are set, with their texts, and no others.

#include "engine/circuit/EngineSwitches.h"

#include <map>
#include <string>

namespace testkit {

inline vo808::circuit::EnvironmentLookup environmentOf(const std::map<std::string, std::string>& variables)
{
    return [&variables](const char* name) -> const char* {
        const auto found = variables.find(name);
        return found == variables.end() ? nullptr : found->second.c_str();
    };
}

} // namespace testkit
