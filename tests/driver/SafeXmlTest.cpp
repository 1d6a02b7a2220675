// The narrower shape a reader may ask of outside XML (elements only, printable
// ASCII, counted elements and attributes), and that the general check, without
// it, still takes what JUCE's reader reads safely.

#include "driver/SafeXml.h"

#include <gtest/gtest.h>

#include <cstring>

namespace karvo {
namespace {

// Each text runs through the checker twice, so a row shows both what the narrow shape refuses and
// that the default limits still take it. The last row and the eight-digit decimal reference are
// refused under both.
TEST(SafeXml, ElementsOnlyTakesTheTextAValueTreeWriterWritesAndNothingWider)
{
    // The limits are small enough for a one-line text to cross each by one. Depth 2 takes a root
    // with children but refuses a grandchild.
    XmlLimits narrow;
    narrow.maxDepth = 2;
    narrow.printableAsciiOnly = true;
    narrow.elementsOnly = true;
    // The root counts as an element: a root with two children would reach 3, and the row with
    // three children makes 4 and is refused.
    narrow.maxElements = 3;
    // The first row sits exactly on this limit with b and c; the row with b, c and d is one over.
    narrow.maxAttributes = 2;

    const struct
    {
        const char* text;
        XmlCheck narrow;  // under the narrow limits
        // A differing pair pins a rule to the narrow limits alone; an equal pair shows a rule that
        // holds in both.
        XmlCheck general; // under the default limits
    } cases[] = {
        {"<a b=\"1\" c='&amp;&#x64;&#100;'><d/></a>", XmlCheck::Passed, XmlCheck::Passed},
        {"<?xml version=\"1.0\"?>\n<a>\n  <b/>\n</a>\n", XmlCheck::Passed, XmlCheck::Passed},
        {"<a b=\"caf\xc3\xa9\"/>", XmlCheck::NotAscii, XmlCheck::Passed},
        {"<a>x</a>", XmlCheck::NotElementsOnly, XmlCheck::Passed},
        {"<a><!-- x --></a>", XmlCheck::NotElementsOnly, XmlCheck::Passed},
        {"<a><![CDATA[x]]></a>", XmlCheck::NotElementsOnly, XmlCheck::Passed},
        {"<a><?pi x?></a>", XmlCheck::NotElementsOnly, XmlCheck::Passed},
        {"<a/><b/>", XmlCheck::NotElementsOnly, XmlCheck::Passed},
        {"<a b:c=\"1\"/>", XmlCheck::Malformed, XmlCheck::Passed},
        {"<a></b>", XmlCheck::Malformed, XmlCheck::Passed},
        {"<a b=\"1\" b=\"2\"/>", XmlCheck::Malformed, XmlCheck::Passed},
        {"<a b=1/>", XmlCheck::Malformed, XmlCheck::Passed},
        {"<a b=\"1\"c=\"2\"/>", XmlCheck::Malformed, XmlCheck::Passed},
        {"<a b=\"&AMP;\"/>", XmlCheck::BadReference, XmlCheck::Passed},
        {"<a b=\"&#X64;\"/>", XmlCheck::BadReference, XmlCheck::Passed},
        {"<a b=\"&#x0000064;\"/>", XmlCheck::BadReference, XmlCheck::Passed},
        {"<a b=\"&#00000100;\"/>", XmlCheck::BadReference, XmlCheck::BadReference},
        {"<a><b><c/></b></a>", XmlCheck::TooDeep, XmlCheck::Passed},
        {"<a><b/><b/><b/></a>", XmlCheck::TooManyElements, XmlCheck::Passed},
        {"<a b=\"1\" c=\"2\" d=\"3\"/>", XmlCheck::TooManyAttributes, XmlCheck::Passed},
        {"<!DOCTYPE a><a/>", XmlCheck::Doctype, XmlCheck::Doctype},
    };
    for (const auto& c : cases)
    {
        // The length is passed apart from the text, so strlen fits here because no row holds a
        // NUL.
        const size_t size = std::strlen(c.text);
        EXPECT_EQ(checkXmlText(c.text, size, narrow), c.narrow) << c.text << ": " << describe(c.narrow);
        EXPECT_EQ(checkXmlText(c.text, size, {}), c.general) << c.text;
    }
}

} // namespace
} // namespace karvo
