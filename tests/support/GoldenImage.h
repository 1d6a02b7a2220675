#pragma once

// The golden-image check of the views' snapshot tests. A picture painted by a
// test is compared with a PNG kept in the tree (tests/golden/<name>.png), made
// on this platform and looked at by a person before it was accepted.
//
// On a mismatch the test fails and writes, under <build>/tests/golden-output/,
// <name>.actual.png (what was painted) and <name>.diff.png (the actual picture
// faded, with every pixel beyond the tolerance in red); a missing golden fails
// the same way and leaves the actual picture for inspection.
//
// To accept new pictures, run the tests with KESTRUM_UPDATE_GOLDEN=1 in the
// environment: each check then writes its picture over the golden and passes.
// Look at every picture written before committing it.

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

namespace testkit {

// Pixels match when no channel (alpha included, unpremultiplied) differs by more
// than `tolerance` out of 255.
::testing::AssertionResult matchesGolden(const juce::Image& actual, const juce::String& name, int tolerance = 2);

// Where goldens and failure pictures live.
juce::File goldenFile(const juce::String& name);
juce::File goldenOutputFolder();

} // namespace testkit
