// The host and the views never open links or folders through JUCE: on Linux,
// JUCE 7 runs a shell with the link or the path inside double quotes, where text
// such as "$(...)" runs as a command. They call openUrl and openFolder instead.
// These tests read the sources and fail on any such call.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace karvo {
namespace {

// Compares plain ASCII ranges, so the locale has no say and a byte of a multi-byte UTF-8 character
// counts as a word boundary.
bool isIdentifierCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The code of a C++ source with its comments and its string and character
// literals blanked (every character but line breaks turned into a space).
std::string codeOnly(const std::string& text)
{
    // The copy keeps the length and line breaks of the source, so a position found in it gives the
    // right line number. The scan below reads only `text`, so what is already blanked can't change
    // how the rest is read.
    std::string code = text;
    const auto blank = [&](size_t from, size_t to) {
        for (size_t i = from; i < to && i < code.size(); ++i)
            if (code[i] != '\n')
                code[i] = ' ';
    };
    size_t i = 0;
    while (i < text.size())
    {
        const char c = text[i];
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        if (c == '/' && next == '/')
        {
            // The scan resumes on the line break itself. A comment on the last line has none and
            // runs to the end of the text.
            const auto end = text.find('\n', i);
            blank(i, end == std::string::npos ? text.size() : end);
            i = end == std::string::npos ? text.size() : end;
        }
        else if (c == '/' && next == '*')
        {
            const auto end = text.find("*/", i + 2);
            const auto stop = end == std::string::npos ? text.size() : end + 2;
            blank(i, stop);
            i = stop;
        }
        else if (c == 'R' && next == '"'
                 && (i == 0 || !isIdentifierCharacter(text[i - 1]) || text[i - 1] == '8' || text[i - 1] == 'u'
                     || text[i - 1] == 'U' || text[i - 1] == 'L'))
        {
            // The delimiter is what stands between the quote and the bracket, and only a closing
            // bracket, that delimiter and a quote end the literal. For R"x(...)x" the delimiter is
            // 1 long, so `stop` is `close` + 1 + 2, and quotes inside the literal end nothing.
            const auto open = text.find('(', i + 2);
            if (open == std::string::npos)
                return code;
            const auto close = text.find(")" + text.substr(i + 2, open - i - 2) + "\"", open);
            const auto stop = close == std::string::npos ? text.size() : close + (open - i - 2) + 2;
            blank(i + 1, stop);
            i = stop;
        }
        else if (c == '"'
                 || (c == '\''
                     && !(i > 0 && std::isxdigit(static_cast<unsigned char>(text[i - 1]))
                          && std::isxdigit(static_cast<unsigned char>(next)))))
        {
            // A quote between two hexadecimal digits separates the digits of a number.
            size_t end = i + 1;
            // A backslash takes the next character with it, so an escaped quote doesn't end the
            // literal. Stopping at a line break keeps an unmatched quote from swallowing the lines
            // below. `end` may pass the end of the text by one, which `blank` and the outer loop
            // both allow for.
            while (end < text.size() && text[end] != c && text[end] != '\n')
                end += text[end] == '\\' ? 2 : 1;
            blank(i + 1, end);
            i = end + 1;
        }
        else
            ++i;
    }
    return code;
}

// Positions of the identifier in the code, as a whole word.
std::vector<size_t> findIdentifier(const std::string& code, const std::string& name)
{
    std::vector<size_t> found;
    // A match inside a longer word is passed over: "revealToUserLater" is no hit for
    // "revealToUser".
    for (auto at = code.find(name); at != std::string::npos; at = code.find(name, at + 1))
    {
        const bool startsWord = at == 0 || !isIdentifierCharacter(code[at - 1]);
        const bool endsWord = at + name.size() >= code.size() || !isIdentifierCharacter(code[at + name.size()]);
        if (startsWord && endsWord)
            found.push_back(at);
    }
    return found;
}

// Crosses line breaks too, so a bracket on the next line is still found. Returns the size of the
// code when only spaces are left, so callers check the bound before they read. The cast is needed
// because std::isspace is undefined for negative values.
size_t skipSpaces(const std::string& code, size_t at)
{
    while (at < code.size() && std::isspace(static_cast<unsigned char>(code[at])))
        ++at;
    return at;
}

// The text of the bracketed group that opens at `at` ("(...)" or "{...}").
std::string groupAt(const std::string& code, size_t at)
{
    // No bracket here, as after the name in "HyperlinkButton guide;", gives an empty text, in
    // which `checkGroup` finds nothing.
    if (at >= code.size() || (code[at] != '(' && code[at] != '{'))
        return {};
    // One depth serves both kinds of bracket. In (a, URL (b)) it goes 1, 2, 1, 0, so the inner
    // pair doesn't end the group. This relies on `codeOnly` having blanked brackets inside
    // literals.
    int depth = 0;
    for (size_t i = at; i < code.size(); ++i)
    {
        if (code[i] == '(' || code[i] == '{')
            ++depth;
        else if ((code[i] == ')' || code[i] == '}') && --depth == 0)
            return code.substr(at, i - at + 1);
    }
    // A group that never closes runs to the end of the code.
    return code.substr(at);
}

int lineOf(const std::string& code, size_t at)
{
    return 1 + static_cast<int>(std::count(code.begin(), code.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
}

// Every place where the source opens a link or a folder through JUCE, as
// "line N: what".
std::vector<std::string> shellOpeners(const std::string& source)
{
    const auto code = codeOnly(source);
    std::vector<std::string> found;
    // The bare word is enough, whatever object it is called on and whether or not a bracket
    // follows.
    for (const char* call : {"launchInDefaultBrowser", "startAsProcess", "revealToUser", "setURL"})
        for (const auto at : findIdentifier(code, call))
            found.push_back("line " + std::to_string(lineOf(code, at)) + ": " + call);

    // A HyperlinkButton made with a URL, where it is declared or made, or where a
    // button declared with a name is initialised later (a constructor's list).
    std::vector<std::string> names;
    const auto checkGroup = [&](size_t at) {
        const auto group = groupAt(code, at);
        if (!findIdentifier(group, "URL").empty())
            found.push_back("line " + std::to_string(lineOf(code, at)) + ": a HyperlinkButton given a URL");
    };
    for (const auto at : findIdentifier(code, "HyperlinkButton"))
    {
        auto next = skipSpaces(code, at + std::string("HyperlinkButton").size());
        // Steps over the end of a template argument, so that make_unique<juce::HyperlinkButton>
        // (...) reaches its arguments.
        if (next < code.size() && code[next] == '>')
            next = skipSpaces(code, next + 1);
        // A word here is the name of a declared button. It is kept for the second pass, and its
        // own group, if it has one, is checked now.
        if (next < code.size() && isIdentifierCharacter(code[next]))
        {
            const auto start = next;
            while (next < code.size() && isIdentifierCharacter(code[next]))
                ++next;
            names.push_back(code.substr(start, next - start));
            next = skipSpaces(code, next);
        }
        checkGroup(next);
    }
    // Runs once all names are known, so an initialiser is found even above the declaration. Names
    // are matched as text without regard to scope.
    for (const auto& name : names)
    {
        for (const auto at : findIdentifier(code, name))
        {
            const auto next = skipSpaces(code, at + name.size());
            if (next < code.size() && code[next] == '(')
                checkGroup(next);
        }
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

TEST(SourceRules, TheCheckFindsEveryWayOfOpeningThroughJuce)
{
    const char* const caught[] = {
        "void f (const juce::URL& u) { u.launchInDefaultBrowser(); }",
        "folder.startAsProcess();",
        "file.revealToUser ();",
        "juce::HyperlinkButton guide { \"User guide\", juce::URL (root + \"/guide\") };",
        "juce::HyperlinkButton guide (\"User guide\", juce::URL (root));",
        "auto link = std::make_unique<juce::HyperlinkButton> (\"Forum\", juce::URL (forum));",
        "links.add (new juce::HyperlinkButton (\"Forum\", juce::URL (forum)));",
        "guide.setURL (juce::URL (root));",
        "class About { juce::HyperlinkButton guide; };\nAbout::About() : guide (\"User guide\",\n juce::URL (root)) {}",
    };
    for (const auto* source : caught)
        EXPECT_FALSE(shellOpeners(source).empty()) << source;

    // Near misses: the names in comments, literals and longer words, a digit separator that must
    // not open a literal, buttons without a URL, and a URL that goes to no button.
    const char* const clean[] = {
        "// launchInDefaultBrowser would run a shell; openUrl does not.",
        "/* revealToUser, startAsProcess */ int x = 0;",
        "const char* text = \"launchInDefaultBrowser\"; char c = '\"'; auto t = \"startAsProcess\";",
        "auto raw = R\"x(file.revealToUser(); \"quoted\")x\"; int n = 0x1'000;",
        "juce::HyperlinkButton guide { \"User guide\", {} };",
        "juce::HyperlinkButton guide;\nAbout::About() : guide (\"User guide\") { guide.onClick = [] { openUrl (u); }; "
        "}",
        "void revealToUserLater(); juce::URL url (root); openUrl (url.toString (true));",
    };
    for (const auto* source : clean)
    {
        const auto found = shellOpeners(source);
        EXPECT_TRUE(found.empty()) << source << "\n  found: " << (found.empty() ? "" : found.front());
    }
}

TEST(SourceRules, TheHostAndTheViewsOpenNothingThroughJuce)
{
    namespace fs = std::filesystem;
    const fs::path root = KESTRUM_SOURCE_DIR;
    int read = 0;
    for (const char* area : {"host", "view"})
    {
        // The directory iterator throws on a folder that doesn't exist, so such a folder is
        // skipped here.
        if (!fs::is_directory(root / area))
            continue;
        for (const auto& entry : fs::recursive_directory_iterator(root / area))
        {
            const auto extension = entry.path().extension();
            if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp" && extension != ".hpp"))
                continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            ++read;
            // ADD_FAILURE doesn't end the test, so one run lists the places in all files.
            for (const auto& place : shellOpeners(text.str()))
                ADD_FAILURE() << fs::relative(entry.path(), root).string() << " " << place
                              << " (use openUrl or openFolder from host/editor/Launcher.h)";
        }
    }
    // Without this count the test would pass when the root is wrong and nothing was read.
    EXPECT_GT(read, 0) << "no sources found under " << root;
}

} // namespace
} // namespace karvo
