#pragma once

// The TR-808's panel view: one component of a fixed logical size of 1220 x 772
// pixels (the panel area 1220 x 732 and the 40-pixel status bar below it), which
// the machine's editor scales as a whole. It holds everything the view's painting,
// timer, status bar, hit testing and input work on; its 33 ms timer follows the
// machine and runs the SERVICE view's oscilloscope.
//
// The REAR panel, the boards and the scope column are drawn by the service view's
// functions declared here (drawRear, drawBoards, drawScope, scopeMenu).

#include "host/Artwork.h"
#include "machine/PanelExchange.h"
#include "machine/VO808Processor.h"
#include "view/panel/HeldKeys.h"
#include "view/panel/PanelArtwork.h"
#include "view/panel/ScopeReadout.h"
#include "view/panel/ViewTypes.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <vector>

namespace vo808
{

class HardwareView : public juce::Component, public juce::Timer
{
public:
    // The view's logical size and the height of the panel area above the status bar.
    static constexpr int viewWidth = 1220;
    static constexpr int viewHeight = 772;
    static constexpr int panelHeight = 732;
    static constexpr int timerIntervalMs = 33;

    explicit HardwareView (VO808Processor& processor);
    // Releases every panel key the view still holds and switches both probes off.
    ~HardwareView() override;

    void paint (juce::Graphics& g) override;
    // The heartbeat: the machine's snapshot, the SERVICE view's board serial and
    // scope, then a repaint.
    void timerCallback() override;

    // Appends a status-bar button of that width after the last one (the first at
    // x 10, the next 8 pixels on), on the bar's button row, 26 high. Its index.
    int addBarButton (float width, const juce::String& hint);

    // The service view's drawing. The REAR panel in rear-panel millimetres (the
    // caller sets the transform; it reads no view state); the boards with the part
    // values of the processor's serial number, panel millimetres mapped by
    // `transform`; the scope column in view pixels; and the pop-up menu of a scope
    // caption field (0 probe, 2 time base, 3 volts per division, others trigger).
    static void drawRear (juce::Graphics& g);
    void drawBoards (juce::Graphics& g, const juce::AffineTransform& transform) const;
    void drawScope (juce::Graphics& g) const;
    void scopeMenu (int type);

    VO808Processor& processor;
    ArtworkPlaces places;                                // the processor's artwork places by id
    juce::Image frontImage;                              // the printed front panel, cached
    float frontImageScale = 0.0f;                        // pixel scale frontImage was rendered at
    PanelSnapshot snapshot;                              // what lamps, levels and status show
    Hit hover;                                           // what is under the pointer
    Hit downHit;                                         // what the mouse took at mouse-down
    float dragStartValue = 0.0f;                         // parameter value or choice index at mouse-down
    juce::Point<float> downPoint;                        // pointer at mouse-down, view pixels
    HeldKeys heldKeys;                                   // panel keys held by mouse or computer keys
    float barWidth = 1220.0f;                            // status bar geometry
    float barTop = 732.0f;
    float barHeight = 40.0f;
    float buttonTop = 739.0f;
    std::vector<BarButton> barButtons;
    int syncButton = -1;
    int rearButton = -1;
    int serviceButton = -1;
    bool showHelp = false;
    bool showRear = false;
    juce::Image rearImage;                               // the REAR view, cached
    float rearImageScale = 0.0f;
    bool showService = false;
    float zoom = 1.0f;                                   // SERVICE zoom, 1 to 8
    juce::Point<float> pan;                              // SERVICE pan, pixels
    juce::Image boardImage;                              // the SERVICE boards at zoom 1, cached
    juce::Image zoomedImage;                             // the boards at the current zoom and pan, cached
    float boardImageScale = 0.0f;
    float zoomedImageZoom = 0.0f;
    float zoomedImageScale = 0.0f;
    juce::Point<float> zoomedImagePan;
    std::uint32_t lastViewChangeMs = 0;                  // clock of the last zoom or pan change
    bool panning = false;                                // a SERVICE pan drag is under way
    juce::Point<float> panStart;                         // pan when the drag began
    int boardImageSerial = 0;                            // serial number boardImage shows
    ScopeSettings scope;                                 // the SERVICE view's oscilloscope

private:
    // A panel key went up or down: the machine hears it as a key event.
    void panelKeyChanged (int element, bool isDown);

    JUCE_DECLARE_NON_COPYABLE (HardwareView)
};

} // namespace vo808
