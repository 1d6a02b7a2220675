#pragma once

// Shared pieces of the end-to-end checks of the built deliverables: a temporary
// home folder, so that the program's and the plug-in's settings never touch the
// user's, and the paths of the built artefacts.

#include "TemporaryHome.h"

#include <juce_core/juce_core.h>

namespace kestrum_test
{

using karvo::test::TemporaryHome;

// The kestrum.vst3 bundle folder that holds the built module.
juce::File vst3Bundle();

} // namespace kestrum_test
