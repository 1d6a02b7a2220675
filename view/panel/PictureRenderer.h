#pragma once

// The software renderer the view draws its large pictures with (the printed panel,
// the rear panel, the boards). JUCE's renderer scans every filled path over the
// whole height of the clip: on a picture a thousand pixels tall, each lead, shadow
// and legend would cost a scan table of some 400 kB, allocated, cleared and freed.
// This renderer first narrows the clip to the pixels the path can touch, so that
// the table covers only them (the pixels drawn are the same), and leaves out a
// path whose table it could not hold, such as an outline of the user's artwork
// with thousands of edges on one row.

#include "driver/BoundedRenderer.h"

namespace vo808 {

using PictureRenderer = karvo::BoundedRenderer;

} // namespace vo808
