#pragma once

// A small JSON reader for the board generator: the generator links only the
// engine, not JUCE, and reads one document of the project's own (panel.json).
// Numbers are read with std::from_chars, so the C locale holds whatever
// LC_NUMERIC says; nesting deeper than maxDepth is refused instead of recursing
// without bound.

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vo808::tools {

class JsonValue
{
public:
    enum class Type
    {
        Null,
        Boolean,
        Number,
        String,
        Array,
        Object
    };

    Type type = Type::Null;
    bool boolean = false;
    double number = 0.0;
    std::string text;
    std::vector<JsonValue> items;
    std::map<std::string, JsonValue, std::less<>> members;

    bool isNumber() const { return type == Type::Number; }
    bool isString() const { return type == Type::String; }
    bool isArray() const { return type == Type::Array; }
    bool isObject() const { return type == Type::Object; }

    // The member of that name, or a null value when this is no object or has none.
    const JsonValue& operator[](std::string_view name) const;
};

inline constexpr int maxJsonDepth = 64;

// Parses a whole document; throws std::runtime_error naming the byte offset of
// the first fault.
JsonValue parseJson(std::string_view text);

} // namespace vo808::tools
