#pragma once

// The element-card step of the netlist reader: appends the records of one card
// (and, for B and X cards, the models and extra records they make) to a netlist.

#include "engine/circuit/Netlist.h"

namespace vo808::circuit {

// fields: the card's fields, field 0 the element name as written; letter: the
// upper-cased first character; name: field 0 lower-cased; line: the logical line
// after parameter substitution, for messages.
void readElementCard(const std::vector<std::string>& fields, char letter, const std::string& name,
                     const std::string& line, Netlist& netlist);

} // namespace vo808::circuit
