#pragma once

// The element-card step of the netlist reader: appends the records of one card
// (and, for B and X cards, the models and extra records they make) to a netlist.

#include "engine/circuit/Netlist.h"

#include <span>
#include <string_view>

namespace vo808::circuit {

// One parameter a card may give a model: its key (lower case) and the member it sets.
struct ModelParameter
{
    std::string_view key;
    double Model::*member;
};

enum class UnknownParameter
{
    Ignore, // a key the table lacks is accepted and ignored
    Reject, // a key the table lacks fails with "unknown parameter <key>: <line>"
};

// Reads fields[first...] as key=value pairs into model through table (keys compared
// lower-cased; a later pair wins). A field without "=" fails with badField + line.
void readModelParameters(const std::vector<std::string>& fields, std::size_t first, const std::string& line,
                         std::span<const ModelParameter> table, const char* badField, UnknownParameter unknown,
                         Model& model);

// fields: the card's fields, field 0 the element name as written; letter: the
// upper-cased first character; name: field 0 lower-cased; line: the logical line
// after parameter substitution, for messages.
void readElementCard(const std::vector<std::string>& fields, char letter, const std::string& name,
                     const std::string& line, Netlist& netlist);

} // namespace vo808::circuit
