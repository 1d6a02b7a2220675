#include "view/panel/ParamValue.h"

namespace vo808
{

float paramValue (const VO808Processor& processor, const juce::String& name)
{
    const auto id = name.endsWith ("_switch") ? name.upToLastOccurrenceOf ("_", false, false) : name;
    if (const auto* parameter = processor.parameters.getParameter (id))
        return parameter->getValue();
    return 0.0f;
}

} // namespace vo808
