/*
 * Turns assembly text into a byte image and a label table in two passes over the statements. The
 * first pass strips comments, peels labels, resolves each mnemonic and moves a location counter by
 * the statement's size, so that all label addresses are known when it ends. The second encodes
 * each statement at its recorded address, evaluating operands against the finished table and
 * refusing to write a byte twice. The helpers report errors by throwing through fail with the
 * source line, so a bad program yields no partial result.
 */
#include "tests/support/Assembler.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "machine/ucom43/Instructions.h"

namespace testkit {

namespace {

using vo808::ucom43::Instruction;
using vo808::ucom43::Operand;

// What a statement's word names: an instruction of the CPU's table or one of
// the assembler's own directives.
enum class Directive
{
    None,
    Org,
    Data
};

// At most one of the two fields is set. With both at their defaults the word was not recognised,
// which namesSomething tests.
struct Word
{
    const Instruction* instruction = nullptr;
    Directive directive = Directive::None;

    // Meant for recognised words, since anything that is neither an instruction nor ORG comes out
    // as "DB".
    std::string name() const
    {
        if (instruction != nullptr)
            return instruction->name;
        return directive == Directive::Org ? "ORG" : "DB";
    }
};

// One source statement carried from the first pass to the second. The operands stay as text
// because they may name labels defined further down; the line is kept for errors found while
// encoding, and the address for placing the bytes and checking JCP.
struct Statement
{
    int line = 0;
    Word word;
    std::vector<std::string> operands;
    int address = 0;
};

[[noreturn]] void fail(int line, const std::string& message)
{
    throw std::runtime_error("line " + std::to_string(line) + ": " + message);
}

std::string trim(std::string_view text)
{
    size_t begin = 0;
    size_t end = text.size();
    // The cast matters: isspace is undefined for negative char values. A carriage return counts as
    // space, so CRLF sources work.
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    return std::string(text.substr(begin, end - begin));
}

bool isIdentifierStart(char c)
{
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '.';
}

bool isIdentifierChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.';
}

// Returns a word that names nothing when the word is neither an instruction
// nor a directive.
Word findWord(const std::string& word)
{
    std::string upper = word;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (upper == "ORG")
        return {nullptr, Directive::Org};
    if (upper == "DB")
        return {nullptr, Directive::Data};
    // Rows are taken by reference, so the returned pointer refers to the table itself and outlives
    // the loop.
    for (const Instruction& row : vo808::ucom43::instructions)
        if (upper == row.name)
            return {&row, Directive::None};
    return {};
}

bool namesSomething(const Word& w)
{
    return w.instruction != nullptr || w.directive != Directive::None;
}

// Parses a number without the C library's locale-dependent conversions.
int parseNumber(const std::string& text, int line)
{
    int base = 10;
    size_t i = 0;
    // The length test leaves a bare "0x" or "0b" to the decimal branch, where its letter is
    // refused as a digit.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    {
        base = 16;
        i = 2;
    }
    else if (text.size() > 2 && text[0] == '0' && (text[1] == 'b' || text[1] == 'B'))
    {
        base = 2;
        i = 2;
    }
    if (i == text.size())
        fail(line, "bad number '" + text + "'");
    long value = 0;
    for (; i < text.size(); ++i)
    {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        // Hex letters get values of 10 and up, so this one test also rejects "1F" without its
        // prefix and "0b12".
        if (digit < 0 || digit >= base)
            fail(line, "bad number '" + text + "'");
        value = value * base + digit;
        // Checking after every digit keeps value small enough that the next multiplication cannot
        // overflow, however long the text is. For example, 0x1F goes 1, then 1 * 16 + 15 = 31.
        if (value > 0xFFFF)
            fail(line, "number out of range '" + text + "'");
    }
    return static_cast<int>(value);
}

// Adds up terms from left to right, alternating between expecting a term and expecting an
// operator. With base at 16, "base+4-1" gives 16 + 4 - 1 = 19. A leading sign is refused because a
// term must come first, and the result may be negative, so callers check the range.
int evaluate(const std::string& expression, const std::map<std::string, int>& labels, int line)
{
    if (expression.empty())
        fail(line, "missing operand");
    int total = 0;
    int sign = 1;
    size_t i = 0;
    bool expectTerm = true;
    while (i < expression.size())
    {
        const char c = expression[i];
        if (std::isspace(static_cast<unsigned char>(c)))
        {
            ++i;
        }
        else if (!expectTerm && (c == '+' || c == '-'))
        {
            sign = c == '+' ? 1 : -1;
            expectTerm = true;
            ++i;
        }
        else if (expectTerm)
        {
            size_t end = i;
            // Numbers and labels are scanned alike, which takes "0x1F" whole; the first character
            // then decides which it is.
            while (end < expression.size() && isIdentifierChar(expression[end]))
                ++end;
            if (end == i)
                fail(line, "bad operand '" + expression + "'");
            const std::string term = expression.substr(i, end - i);
            int value = 0;
            if (isIdentifierStart(term[0]))
            {
                const auto found = labels.find(term);
                if (found == labels.end())
                    fail(line, "unknown label '" + term + "'");
                value = found->second;
            }
            else
            {
                value = parseNumber(term, line);
            }
            total += sign * value;
            expectTerm = false;
            i = end;
        }
        else
        {
            fail(line, "bad operand '" + expression + "'");
        }
    }
    // Reached with a term still due after a trailing operator, as in "a+", or when the text is
    // only spaces.
    if (expectTerm)
        fail(line, "bad operand '" + expression + "'");
    return total;
}

// Both bounds are inclusive. The value is handed back so that the check can sit inside the
// encoding expression.
int checkedRange(int value, int low, int high, const char* what, int line)
{
    if (value < low || value > high)
        fail(line, std::string(what) + " " + std::to_string(value) + " out of range " + std::to_string(low) + ".."
                       + std::to_string(high));
    return value;
}

// Must agree with the number of bytes encode returns, since the first pass lays out addresses from
// it. ORG has neither a size nor an instruction row, so it must not be passed here.
int sizeOf(const Statement& s)
{
    if (s.word.directive == Directive::Data)
        return static_cast<int>(s.operands.size());
    return s.word.instruction->bytes;
}

void expectOperands(const Statement& s, size_t least, size_t most)
{
    if (s.operands.size() < least || s.operands.size() > most)
        fail(s.line, s.word.name() + " takes " + std::to_string(least)
                         + (least == most ? "" : " to " + std::to_string(most)) + " operand(s)");
}

std::vector<uint8_t> encodeData(const Statement& s, const std::map<std::string, int>& labels)
{
    std::vector<uint8_t> out;
    for (const std::string& operand : s.operands)
        out.push_back(static_cast<uint8_t>(checkedRange(evaluate(operand, labels, s.line), 0, 255, "byte", s.line)));
    return out;
}

std::vector<uint8_t> encode(const Statement& s, const std::map<std::string, int>& labels)
{
    if (s.word.directive == Directive::Data)
        return encodeData(s, labels);
    const Instruction& in = *s.word.instruction;
    const int line = s.line;
    // Indexes without a check, so each case calls expectOperands before using it.
    auto operand = [&](size_t i) { return evaluate(s.operands[i], labels, line); };
    switch (in.operand)
    {
        case Operand::None: expectOperands(s, 0, 0); return {in.match};
        case Operand::Byte:
            expectOperands(s, 1, 1);
            return {in.match, static_cast<uint8_t>(checkedRange(operand(0), 0, 255, "immediate", line))};
        case Operand::Nibble:
            expectOperands(s, 1, 1);
            return {static_cast<uint8_t>(in.match | checkedRange(operand(0), 0, 15, "immediate", line))};
        case Operand::Bit:
            expectOperands(s, 1, 1);
            return {static_cast<uint8_t>(in.match | checkedRange(operand(0), 0, 3, "bit", line))};
        case Operand::DphXor:
        {
            expectOperands(s, 0, 1);
            const int h = s.operands.empty() ? 0 : checkedRange(operand(0), 0, 3, "DPH modifier", line);
            return {static_cast<uint8_t>(in.match | h)};
        }
        case Operand::Far:
        {
            expectOperands(s, 1, 1);
            const int target = checkedRange(operand(0), 0, 0x7FF, "address", line);
            // The top three address bits go into the opcode byte and the low eight follow: 0x234
            // adds 2 to the first byte and gives 0x34 as the second.
            return {static_cast<uint8_t>(in.match | (target >> 8)), static_cast<uint8_t>(target & 0xFF)};
        }
        case Operand::ZeroPage:
        {
            expectOperands(s, 1, 1);
            const int target = checkedRange(operand(0), 0, 0x3C, "address", line);
            // Only the quotient is stored, so 0x3C becomes 15 and a target between multiples could
            // not be expressed.
            if (target % 4 != 0)
                fail(line, "CZP target must be a multiple of 4");
            return {static_cast<uint8_t>(in.match | (target / 4))};
        }
        case Operand::Page:
        {
            expectOperands(s, 1, 1);
            const int target = checkedRange(operand(0), 0, 0x7FF, "address", line);
            // The jump is relative to the advanced pc, whose increment wraps in its 256-byte page.
            const int next = (s.address & 0xFF00) | ((s.address + 1) & 0xFF);
            // Clearing the low six bits leaves the page's base. A JCP at 0x3F has next = 0x40 and
            // reaches 0x40 to 0x7F, while one at 0xFF wraps to 0x00 and reaches 0x00 to 0x3F.
            if ((target & ~63) != (next & ~63))
                fail(line, "JCP target out of the 64-byte page of the next instruction");
            return {static_cast<uint8_t>(in.match | (target & 63))};
        }
    }
    return {};
}

} // namespace

// Throws for an unknown name, so a misspelt label in a test cannot pass for an address.
int Assembly::at(const std::string& label) const
{
    const auto found = labels.find(label);
    if (found == labels.end())
        throw std::runtime_error("unknown label '" + label + "'");
    return found->second;
}

Assembly assemble(std::string_view source)
{
    Assembly result;
    std::vector<Statement> statements;

    // Pass 1: labels and addresses. Every instruction's size follows from its
    // mnemonic alone, so forward references need no second look.
    int address = 0;
    int lineNumber = 0;
    size_t position = 0;
    while (position <= source.size())
    {
        // find returns npos on the last line, which min turns into the source's length; position
        // then moves one past it and ends the loop.
        const size_t end = std::min(source.find('\n', position), source.size());
        std::string_view raw = source.substr(position, end - position);
        position = end + 1;
        ++lineNumber;
        if (const size_t comment = raw.find(';'); comment != std::string_view::npos)
            raw = raw.substr(0, comment);
        std::string text = trim(raw);

        // Peels labels one at a time, so "a: b: LI 1" gives both the same address. The colon must
        // touch the name, otherwise the word is taken for a mnemonic.
        for (;;)
        {
            size_t i = 0;
            while (i < text.size() && isIdentifierChar(text[i]))
                ++i;
            if (i == 0 || i >= text.size() || text[i] != ':' || !isIdentifierStart(text[0]))
                break;
            const std::string label = text.substr(0, i);
            // findWord ignores case, so "org:" is refused as well as "ORG:".
            if (namesSomething(findWord(label)))
                fail(lineNumber, "label '" + label + "' is a mnemonic");
            // The label takes the counter's value before the statement is handled, so one in front
            // of ORG keeps the old address.
            if (!result.labels.emplace(label, address).second)
                fail(lineNumber, "label '" + label + "' defined twice");
            text = trim(std::string_view(text).substr(i + 1));
        }
        if (text.empty())
            continue;

        size_t wordEnd = 0;
        while (wordEnd < text.size() && !std::isspace(static_cast<unsigned char>(text[wordEnd])))
            ++wordEnd;
        Statement statement;
        statement.line = lineNumber;
        statement.word = findWord(text.substr(0, wordEnd));
        if (!namesSomething(statement.word))
            fail(lineNumber, "unknown mnemonic '" + text.substr(0, wordEnd) + "'");
        const std::string rest = trim(std::string_view(text).substr(wordEnd));
        if (!rest.empty())
        {
            size_t start = 0;
            for (;;)
            {
                // An empty piece is kept as an operand, so "DB 1," has two and the second fails as
                // missing when evaluated.
                const size_t comma = rest.find(',', start);
                statement.operands.push_back(trim(std::string_view(rest).substr(
                    start, comma == std::string::npos ? std::string::npos : comma - start)));
                if (comma == std::string::npos)
                    break;
                start = comma + 1;
            }
        }
        if (statement.word.directive == Directive::Org)
        {
            expectOperands(statement, 1, 1);
            // Evaluated during the first pass, so ORG can use only labels defined before it or on
            // its own line.
            address = checkedRange(evaluate(statement.operands[0], result.labels, lineNumber), 0, 0x7FF, "origin",
                                   lineNumber);
            continue;
        }
        statement.address = address;
        address += sizeOf(statement);
        // The counter may equal 0x800, one past the last address, when a statement ends exactly at
        // 0x7FF.
        if (address > 0x800)
            fail(lineNumber, "program beyond 2048 bytes");
        statements.push_back(std::move(statement));
    }

    // Pass 2: encode.
    std::vector<bool> written;
    for (const Statement& s : statements)
    {
        const std::vector<uint8_t> bytes = encode(s, result.labels);
        const size_t last = static_cast<size_t>(s.address) + bytes.size();
        if (result.bytes.size() < last)
        {
            result.bytes.resize(last, 0);
            written.resize(last, false);
        }
        for (size_t i = 0; i < bytes.size(); ++i)
        {
            const size_t a = static_cast<size_t>(s.address) + i;
            // ORG can move backwards, so statements need not be in address order. After "DB 1, 2"
            // at 0, "ORG 1" and "DB 3" fail at address 1.
            if (written[a])
                fail(s.line, "overlaps code already placed at address " + std::to_string(a));
            written[a] = true;
            result.bytes[a] = bytes[i];
        }
    }
    return result;
}

} // namespace testkit
