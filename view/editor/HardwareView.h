#pragma once

// The TR-808's panel view: one component of a fixed logical size of 1220 x 772
// pixels (the panel area 1220 x 732 and the 40-pixel status bar below it), which
// the machine's editor scales as a whole. It holds everything the view's painting,
// timer, status bar, hit testing and input work on; its 33 ms timer follows the
// machine and runs the SERVICE view's oscilloscope.
//
// The REAR panel, the boards, the scope column and its menus are the service view's
// functions; the view's members of those names hand them its state (serviceInput).

#include "driver/Artwork.h"
#include "machine/PanelExchange.h"
#include "machine/VO808Processor.h"
#include "view/editor/StatusBar.h"
#include "view/panel/HeldKeys.h"
#include "view/panel/PanelArtwork.h"
#include "view/panel/ScopeReadout.h"
#include "view/panel/ViewGeometry.h"
#include "view/panel/ViewTypes.h"
#include "view/service/ServiceInput.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace vo808 {

struct BoardModel;

class HardwareView : public juce::Component, public juce::Timer
{
public:
    // The view's logical size and the height of the panel area above the status bar.
    static constexpr int viewWidth = 1220;
    static constexpr int viewHeight = 772;
    static constexpr int panelHeight = 732;
    static constexpr int timerIntervalMs = 33;

    explicit HardwareView(VO808Processor& processor);
    // Releases every panel key the view still holds and switches both probes off.
    ~HardwareView() override;

    void paint(juce::Graphics& g) override;
    // The heartbeat: the machine's snapshot, the SERVICE view's board serial and
    // scope, then a repaint.
    void timerCallback() override;

    // Appends a status-bar button of that width after the last one (the first at
    // x 10, the next 8 pixels on), on the bar's button row, 26 high. Its index.
    int addBarButton(float width, const juce::String& hint);

    // The status bar: its buttons, the status and voice lines, and the hint bubble
    // of the bar button under the pointer. Also sets the SERVICE button's hint.
    void drawBar(juce::Graphics& g);
    // The help overlay over the whole panel.
    void drawHelp(juce::Graphics& g) const;
    // What drawBar writes and where; the bubble only while a bar button is hovered,
    // no mouse gesture is under way and the help is not shown.
    StatusTexts statusTexts() const;
    BarLayout barLayout() const;
    std::optional<HintBubble> hintBubble() const;

    // What lies under a point of the view (view pixels): the one classification that
    // painting, hints and input share. Changes nothing.
    Hit hitTest(juce::Point<float> position) const;
    using juce::Component::hitTest;
    // View pixels to panel millimetres: 2.4 px per mm, or through the SERVICE
    // board transform while the SERVICE view is shown.
    juce::Point<float> toPanel(juce::Point<float> position) const;
    // SERVICE zoom by a factor about the pointer, held to 1 .. 8, keeping the panel
    // point under the pointer in place, the pan then held to its limits. A zoom that
    // does not change does nothing at all (no repaint).
    void zoomAt(float factor, juce::Point<float> pointer);
    // Shows or leaves the SERVICE view. Leaving switches both scope probes off and ends
    // a trimmer set-up (its clap stops); zoom and pan are kept for the next visit.
    void setServiceMode(bool on);

    // The service view's drawing. The REAR panel in rear-panel millimetres (the
    // caller sets the transform; it reads no view state); the boards with the part
    // values of the processor's serial number, panel millimetres mapped by
    // `transform`; and the scope column in view pixels.
    static void drawRear(juce::Graphics& g);
    void drawBoards(juce::Graphics& g, const juce::AffineTransform& transform) const;
    void drawScope(juce::Graphics& g);
    // What the service view's functions work on: the processor, the scope and the
    // pointer's hover and press, as the view holds them now.
    ServiceInput serviceInput();

    // The scope caption fields' menus (which: 0 probe, 2 time base, 3 volts per
    // division, any other the trigger). scopeMenu shows the menu built by
    // buildScopeMenu over the field's area (scopeMenuOptions) and returns at once; the
    // callback (scopeMenuCallback) holds a weak reference to the view and hands the
    // chosen id to applyScopeChoice, or drops it once the view is gone. Id 0, a
    // dismissed menu, changes nothing.
    void scopeMenu(int which);
    juce::PopupMenu buildScopeMenu(int which);
    void applyScopeChoice(int which, int id);
    juce::PopupMenu::Options scopeMenuOptions(int which);
    std::function<void(int)> scopeMenuCallback(int which);

    // Mouse and keyboard: every pointer event is classified by hitTest (a drag or a
    // release by downHit, what the press took) and handed to the handler of that kind
    // (PointerInput.h), which acts on the processor's parameters, key queue, power and
    // cable flags, serial number and probes; computer keys play the panel keys
    // through heldKeys.
    void mouseMove(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;
    void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void mouseMagnify(const juce::MouseEvent& e, float scaleFactor) override;
    // True when the key was used.
    bool keyPressed(const juce::KeyPress& key) override;
    // Releases the panel keys whose computer keys are up; true when one was.
    bool keyStateChanged(bool isKeyDown) override;
    // Keys held by the keyboard or the mouse come up; latched keys stay down.
    void focusLost(FocusChangeType cause) override;
    // Sets trimmer `trimmer` (held to 0..5) to v held to 0..1, notifying the host,
    // and repaints.
    void setTrimmer(int trimmer, float v);

    // ---- The front panel's painting and its live controls (FrontPaint.cpp) --------

    // The front panel: the cached printed picture, the live controls and lamps over it,
    // the status bar and the bubble of the control under the pointer.
    void paintFront(juce::Graphics& g);
    // Every live control (knobs, dial, switches, keys, POWER) at its current value and
    // then every lamp at its level, in panel millimetres mapped by `transform`. With
    // `stepsLowered` (the SERVICE boards) the step keys and step lamps are drawn
    // stepKeyBoardDrop mm lower, after the other controls and lamps.
    void drawLiveControls(juce::Graphics& g, const juce::AffineTransform& transform, bool stepsLowered);
    // The lamp level of an LED element from the view's snapshot (see the free ledLevel).
    float ledLevel(const PanelElement& e) const;
    // The bubble over the panel control being pressed, else hovered: its parameter's
    // name and value text below the control, inside the panel. None for keys, for
    // POWER (no parameter) and when no control is under the pointer.
    std::optional<HintBubble> controlBubble() const;
    int frontRenders = 0; // times frontImage was rendered

    VO808Processor& processor;
    ArtworkPlaces places;         // the processor's artwork places by id
    juce::Image frontImage;       // the printed front panel, cached
    float frontImageScale = 0.0f; // pixel scale frontImage was rendered at
    PanelSnapshot snapshot;       // what lamps, levels and status show
    Hit hover;                    // what is under the pointer
    Hit downHit;                  // what the mouse took at mouse-down
    float dragStartValue = 0.0f;  // parameter value or choice index at mouse-down
    juce::Point<float> downPoint; // pointer at mouse-down, view pixels
    HeldKeys heldKeys;            // panel keys held by mouse or computer keys
    float barWidth = 1220.0f;     // status bar geometry
    float barTop = 732.0f;
    float barHeight = 40.0f;
    float buttonTop = 739.0f;
    std::vector<BarButton> barButtons;
    int syncButton = -1;
    int rearButton = -1;
    int serviceButton = -1;
    bool showHelp = false;
    bool showRear = false;
    juce::Image rearImage; // the REAR view, cached
    float rearImageScale = 0.0f;
    bool showService = false;
    float zoom = 1.0f;       // SERVICE zoom, 1 to 8
    juce::Point<float> pan;  // SERVICE pan, pixels
    juce::Image boardImage;  // the SERVICE boards at zoom 1, cached
    juce::Image zoomedImage; // the boards at the current zoom and pan, cached
    float boardImageScale = 0.0f;
    float zoomedImageZoom = 0.0f;
    float zoomedImageScale = 0.0f;
    juce::Point<float> zoomedImagePan;
    std::uint32_t lastViewChangeMs = 0; // clock of the last zoom or pan change
    bool panning = false;               // a SERVICE pan drag is under way
    juce::Point<float> panStart;        // pan when the drag began
    int boardImageSerial = 0;           // serial number boardImage shows
    ScopeSettings scope;                // the SERVICE view's oscilloscope

    // ---- The REAR and SERVICE pictures (RearViewPaint.cpp, ServiceViewPaint.cpp) ----
    // Each draws its whole picture, then the status bar and, when shown, the help.
    void paintRear(juce::Graphics& g);
    void paintService(juce::Graphics& g);
    // The SERVICE board area at a picture scale (the caller clips to it).
    void paintBoardArea(juce::Graphics& g, float pictureScale);
    // Whether the host has voice j's output bus (bus j + 1) on: it exists and its
    // layout has a channel.
    bool voiceBusOn(int voice) const;
    // How often each cached picture has been rendered: once per pixel scale (and for
    // the boards per serial number, for the zoomed boards per still zoom and pan).
    int rearRenders = 0;
    int boardRenders = 0;
    int zoomedRenders = 0;

private:
    // A panel key went up or down: the machine hears it as a key event.
    void panelKeyChanged(int element, bool isDown);

    JUCE_DECLARE_NON_COPYABLE(HardwareView)
};

// What lies under a point of the SERVICE boards (panel mm) of a board model: a board
// trimmer within 3.6 mm of the centre of its pads, else a panel control as the boards
// carry it (step keys 62 mm lower, knobs with a 1 mm margin), else the board area.
Hit boardHit(const BoardModel& model, const std::vector<HitRegion>& regions, juce::Point<float> mm);

// A click on a TRIMMERS row's SET UP button (the service view's applySetUp), then a
// repaint.
void applySetUp(HardwareView& view, int row);

} // namespace vo808
