#pragma once

// The value of the parameter behind a panel element or a trimmer, as the views read it.

#include "machine/VO808Processor.h"

namespace vo808
{

// The parameter's normalised value (0..1, as the host sees it), 0 when the processor
// has no such parameter. A name ending in "_switch" is cut before its last "_" first
// ("lc_switch" reads "lc"). Looked up on every call, never cached.
float paramValue (const VO808Processor& processor, const juce::String& name);

} // namespace vo808
