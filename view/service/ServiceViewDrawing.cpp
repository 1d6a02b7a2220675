// The panel view's operations that the service view supplies: the rear panel, the
// boards drawn for the processor's serial number, and, until it is built, a stand-in
// for the scope caption's menus (none open). The scope column is ScopeColumn.cpp.
#include "view/panel/HardwareView.h"
#include "view/panel/ViewStyle.h"
#include "view/service/BoardDrawing.h"
#include "view/service/RearPanel.h"

namespace vo808
{

void HardwareView::drawRear (juce::Graphics& g)
{
    vo808::drawRear (g, rearPanel());
}

void HardwareView::drawBoards (juce::Graphics& g, const juce::AffineTransform& transform) const
{
    drawBoardPicture (g, transform, processor.serial);
}

void HardwareView::scopeMenu (int) {}

} // namespace vo808
