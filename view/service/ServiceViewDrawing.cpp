// The panel view's operations that the service view supplies: the rear panel, the
// boards drawn for the processor's serial number, and, until each is built,
// stand-ins for the scope column (a plain fill in its first colour) and for the scope
// caption's menus (none open).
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

void HardwareView::drawScope (juce::Graphics& g) const
{
    g.setColour (juce::Colour (0xff15171a));
    g.fillRect (juce::Rectangle<float> (boardAreaWidth, 0.0f, static_cast<float> (viewWidth) - boardAreaWidth, boardAreaHeight));
}

void HardwareView::scopeMenu (int) {}

} // namespace vo808
