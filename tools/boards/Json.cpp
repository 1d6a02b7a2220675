/*
 * Turns JSON text into a tree of JsonValue objects by recursive descent, in one forward pass.
 * parseJson builds a Parser, whose document() reads a single value and refuses leftovers;
 * parseValue picks its branch from the next character and calls itself for array items and object
 * members. The helpers share one cursor, at, which only moves forward, so fail can report the
 * place reached. A fault throws, so the caller gets no partial tree. Lookups by name answer a
 * missing member with a shared null value instead of throwing.
 */
#include "tools/boards/Json.h"

#include <charconv>
#include <stdexcept>

namespace vo808::tools {

namespace {

// Lookups return this by reference, so it must outlive them. Being null itself, it lets lookups be
// chained: v["a"]["b"] gives null when "a" is missing.
const JsonValue nullValue{};

// Holds a view and a position, not a copy, so the text must stay alive until document returns. The
// position is not reset: one Parser reads one document.
class Parser
{
public:
    explicit Parser(std::string_view text) : text(text) {}

    JsonValue document()
    {
        JsonValue value = parseValue(0);
        skipSpace();
        // For "1 2" the value ends at byte 1, the space is skipped, and the 2 at byte 2 is
        // refused.
        if (at < text.size())
            fail("text after the document");
        return value;
    }

private:
    std::string_view text;
    std::size_t at = 0;

    [[noreturn]] void fail(const std::string& what) const
    {
        throw std::runtime_error("JSON: " + what + " at byte " + std::to_string(at));
    }

    void skipSpace()
    {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r'))
            ++at;
    }

    // Skips white space even when the character does not match, so callers can test for ',' and
    // then for a closing bracket from the same place.
    bool take(char c)
    {
        skipSpace();
        if (at < text.size() && text[at] == c)
        {
            ++at;
            return true;
        }
        return false;
    }

    void expect(char c)
    {
        if (!take(c))
            fail(std::string("expected '") + c + "'");
    }

    bool takeWord(std::string_view word)
    {
        // substr cuts the count at the end of the text, so a word broken off there compares
        // unequal instead of being read past the end.
        if (text.substr(at, word.size()) != word)
            return false;
        at += word.size();
        return true;
    }

    JsonValue parseValue(int depth)
    {
        // The document's own value has depth 0 and each array or object adds one, so a value
        // inside 64 brackets is still read and one inside 65 is refused.
        if (depth > maxJsonDepth)
            fail("nesting too deep");
        skipSpace();
        if (at >= text.size())
            fail("unexpected end");
        JsonValue value;
        const char c = text[at];
        if (c == '{')
        {
            ++at;
            value.type = JsonValue::Type::Object;
            // The empty object is settled before the loop because the loop demands a name. That
            // also refuses a comma before the closing brace.
            if (take('}'))
                return value;
            do
            {
                skipSpace();
                std::string name = parseString();
                expect(':');
                // A repeated name replaces the earlier value: {"a":1,"a":2} leaves 2.
                value.members.insert_or_assign(std::move(name), parseValue(depth + 1));
            } while (take(','));
            expect('}');
        }
        else if (c == '[')
        {
            ++at;
            value.type = JsonValue::Type::Array;
            if (take(']'))
                return value;
            do
                value.items.push_back(parseValue(depth + 1));
            while (take(','));
            expect(']');
        }
        else if (c == '"')
        {
            value.type = JsonValue::Type::String;
            value.text = parseString();
        }
        else if (takeWord("true"))
        {
            value.type = JsonValue::Type::Boolean;
            value.boolean = true;
        }
        else if (takeWord("false"))
        {
            value.type = JsonValue::Type::Boolean;
        }
        else if (takeWord("null"))
        {
        }
        else
        {
            // Anything unrecognised lands here too, so a stray character is reported as "not a
            // number".
            value.type = JsonValue::Type::Number;
            value.number = parseNumber();
        }
        return value;
    }

    double parseNumber()
    {
        const char* first = text.data() + at;
        const char* last = text.data() + text.size();
        if (first != last && *first == '+')
            fail("not a number");
        double number = 0.0;
        // Stops at the first character that cannot continue the number: in "12,3" it reads 12 and
        // leaves the comma to the caller. A value out of a double's range sets error and is
        // refused.
        const auto [end, error] = std::from_chars(first, last, number);
        if (error != std::errc{} || end == first)
            fail("not a number");
        at += static_cast<std::size_t>(end - first);
        return number;
    }

    unsigned hexDigits()
    {
        // Checked once for all four digits, so the loop can index without testing the end.
        if (at + 4 > text.size())
            fail("short \\u escape");
        unsigned code = 0;
        for (int i = 0; i < 4; ++i)
        {
            const char h = text[at++];
            code <<= 4;
            if (h >= '0' && h <= '9')
                code |= static_cast<unsigned>(h - '0');
            else if (h >= 'a' && h <= 'f')
                code |= static_cast<unsigned>(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F')
                code |= static_cast<unsigned>(h - 'A' + 10);
            else
                fail("bad \\u escape");
        }
        return code;
    }

    // Writes one code point as one to four bytes, the lead byte giving the length and each later
    // byte holding six bits. 0xe9 becomes c3 a9.
    static void appendUtf8(std::string& out, unsigned code)
    {
        if (code < 0x80)
            out += static_cast<char>(code);
        else if (code < 0x800)
        {
            out += static_cast<char>(0xc0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3f));
        }
        else if (code < 0x10000)
        {
            out += static_cast<char>(0xe0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (code & 0x3f));
        }
        else
        {
            out += static_cast<char>(0xf0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3f));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (code & 0x3f));
        }
    }

    std::string parseString()
    {
        // White space is not skipped here; callers must already stand on the quote.
        if (at >= text.size() || text[at] != '"')
            fail("expected a string");
        ++at;
        std::string out;
        while (true)
        {
            if (at >= text.size())
                fail("unterminated string");
            const char c = text[at++];
            if (c == '"')
                return out;
            // Without the cast, bytes of 0x80 and above would be negative where char is signed,
            // and UTF-8 text would be refused as control characters.
            if (static_cast<unsigned char>(c) < 0x20)
                fail("control character in a string");
            if (c != '\\')
            {
                out += c;
                continue;
            }
            if (at >= text.size())
                fail("unterminated string");
            const char e = text[at++];
            switch (e)
            {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u':
                {
                    unsigned code = hexDigits();
                    if (code >= 0xd800 && code < 0xdc00 && text.substr(at, 2) == "\\u")
                    {
                        at += 2;
                        const unsigned low = hexDigits();
                        if (low < 0xdc00 || low >= 0xe000)
                            fail("bad surrogate pair");
                        // Each half carries ten bits: d83d and de00 give 0x10000 + (0x3d << 10) +
                        // 0x200 = 0x1f600.
                        code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
                    }
                    appendUtf8(out, code);
                    break;
                }
                default: fail("bad escape");
            }
        }
    }
};

} // namespace

const JsonValue& JsonValue::operator[](std::string_view name) const
{
    if (type != Type::Object)
        return nullValue;
    const auto found = members.find(name);
    return found == members.end() ? nullValue : found->second;
}

JsonValue parseJson(std::string_view text)
{
    return Parser(text).document();
}

} // namespace vo808::tools
