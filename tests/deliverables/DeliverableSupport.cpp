#include "DeliverableSupport.h"

namespace kestrum_test
{

juce::File vst3Bundle()
{
    // The module sits at kestrum.vst3/Contents/x86_64-linux/kestrum.so; hosts are
    // given the bundle folder.
    return juce::File(KESTRUM_VST3_MODULE).getParentDirectory().getParentDirectory().getParentDirectory();
}

} // namespace kestrum_test
