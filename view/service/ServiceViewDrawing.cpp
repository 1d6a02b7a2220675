// The panel view's operations that the service view supplies: the rear panel and the
// boards drawn for the processor's serial number. The scope column is ScopeColumn.cpp,
// its menus ProbeMenus.cpp.
#include "view/panel/HardwareView.h"
#include "view/panel/ViewStyle.h"
#include "view/service/BoardDrawing.h"
#include "view/service/RearPanel.h"

namespace vo808 {

void HardwareView::drawRear(juce::Graphics& g)
{
    vo808::drawRear(g, rearPanel());
}

void HardwareView::drawBoards(juce::Graphics& g, const juce::AffineTransform& transform) const
{
    drawBoardPicture(g, transform, processor.serial);
}

} // namespace vo808
