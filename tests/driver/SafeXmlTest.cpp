// The narrower shape a reader may ask of outside XML (elements only, printable
// ASCII, counted elements and attributes), and that the general check, without
// it, still takes what JUCE's reader reads safely.

#include "driver/SafeXml.h"

#include <gtest/gtest.h>

#include <cstring>

namespace karvo {
namespace {

TEST(SafeXml, elementsOnlyTakesTheTextAValueTreeWriterWritesAndNothingWider)
{
    XmlLimits narrow;
    narrow.maxDepth = 2;
    narrow.printableAsciiOnly = true;
    narrow.elementsOnly = true;
    narrow.maxElements = 3;
    narrow.maxAttributes = 2;

    const struct
    {
        const char* text;
        XmlCheck narrow;  // under the narrow limits
        XmlCheck general; // under the default limits
    } cases[] = {
        {"<a b=\"1\" c='&amp;&#x64;&#100;'><d/></a>", XmlCheck::passed, XmlCheck::passed},
        {"<?xml version=\"1.0\"?>\n<a>\n  <b/>\n</a>\n", XmlCheck::passed, XmlCheck::passed},
        {"<a b=\"caf\xc3\xa9\"/>", XmlCheck::notAscii, XmlCheck::passed},
        {"<a>x</a>", XmlCheck::notElementsOnly, XmlCheck::passed},
        {"<a><!-- x --></a>", XmlCheck::notElementsOnly, XmlCheck::passed},
        {"<a><![CDATA[x]]></a>", XmlCheck::notElementsOnly, XmlCheck::passed},
        {"<a><?pi x?></a>", XmlCheck::notElementsOnly, XmlCheck::passed},
        {"<a/><b/>", XmlCheck::notElementsOnly, XmlCheck::passed},
        {"<a b:c=\"1\"/>", XmlCheck::malformed, XmlCheck::passed},
        {"<a></b>", XmlCheck::malformed, XmlCheck::passed},
        {"<a b=\"1\" b=\"2\"/>", XmlCheck::malformed, XmlCheck::passed},
        {"<a b=1/>", XmlCheck::malformed, XmlCheck::passed},
        {"<a b=\"1\"c=\"2\"/>", XmlCheck::malformed, XmlCheck::passed},
        {"<a b=\"&AMP;\"/>", XmlCheck::badReference, XmlCheck::passed},
        {"<a b=\"&#X64;\"/>", XmlCheck::badReference, XmlCheck::passed},
        {"<a b=\"&#x0000064;\"/>", XmlCheck::badReference, XmlCheck::passed},
        {"<a b=\"&#00000100;\"/>", XmlCheck::badReference, XmlCheck::badReference},
        {"<a><b><c/></b></a>", XmlCheck::tooDeep, XmlCheck::passed},
        {"<a><b/><b/><b/></a>", XmlCheck::tooManyElements, XmlCheck::passed},
        {"<a b=\"1\" c=\"2\" d=\"3\"/>", XmlCheck::tooManyAttributes, XmlCheck::passed},
        {"<!DOCTYPE a><a/>", XmlCheck::doctype, XmlCheck::doctype},
    };
    for (const auto& c : cases)
    {
        const size_t size = std::strlen(c.text);
        EXPECT_EQ(checkXmlText(c.text, size, narrow), c.narrow) << c.text << ": " << describe(c.narrow);
        EXPECT_EQ(checkXmlText(c.text, size, {}), c.general) << c.text;
    }
}

} // namespace
} // namespace karvo
