#pragma once

// Looking things up in the embedded panel document, and elements made for a test.

#include "view/panel/PanelModel.h"

#include <gtest/gtest.h>

#include <cmath>

namespace testkit {

// A rectangle's edges within `within` of the expected ones.
inline void expectNear(juce::Rectangle<float> actual, juce::Rectangle<float> expected, float within = 1.0e-3f)
{
    EXPECT_NEAR(actual.getX(), expected.getX(), within) << actual.toString() << " / " << expected.toString();
    EXPECT_NEAR(actual.getY(), expected.getY(), within) << actual.toString() << " / " << expected.toString();
    EXPECT_NEAR(actual.getRight(), expected.getRight(), within) << actual.toString() << " / " << expected.toString();
    EXPECT_NEAR(actual.getBottom(), expected.getBottom(), within) << actual.toString() << " / " << expected.toString();
}

// The element of that id (its JSON object); fails the test when there is none.
inline const vo808::PanelElement& panelElement(const juce::String& id)
{
    for (const auto& e : vo808::panelElements())
        if (e.id == id)
            return e;
    ADD_FAILURE() << "no element " << id;
    static const vo808::PanelElement none;
    return none;
}

inline double number(const juce::var& v)
{
    EXPECT_TRUE(v.isInt() || v.isInt64() || v.isDouble()) << juce::JSON::toString(v, true);
    return static_cast<double>(v);
}

inline juce::Point<double> pair(const juce::var& v)
{
    EXPECT_TRUE(v.isArray() && v.size() == 2) << juce::JSON::toString(v, true);
    return {number(v[0]), number(v[1])};
}

// One element made from its JSON text.
inline vo808::PanelElement element(const juce::String& json)
{
    const auto elements = vo808::buildPanelElements(vo808::parsePanelDocument("{\"elements\": [" + json + "]}"));
    EXPECT_EQ(elements.size(), 1u) << json;
    return elements.empty() ? vo808::PanelElement{} : elements.front();
}

// The angle (degrees from 12 o'clock, clockwise) of a point seen from a centre.
inline float angleOf(juce::Point<float> p, juce::Point<float> centre)
{
    return juce::radiansToDegrees(std::atan2(p.x - centre.x, centre.y - p.y));
}

} // namespace testkit
