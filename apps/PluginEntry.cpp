// The plug-in entry point that JUCE's VST3 client and standalone wrapper call to
// create the processor a host sees: the machine host.
#include "host/KarvoProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new karvo::KarvoProcessor();
}
