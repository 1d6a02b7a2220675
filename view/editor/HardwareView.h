#pragma once

// The TR-808's panel view: one component of a fixed logical size of 1220 x 772
// pixels (the panel area 1220 x 732 and the 40-pixel status bar below it), which
// the machine's editor scales as a whole. It holds everything the view's painting,
// timer, status bar, hit testing and input work on, private behind operations named
// for what the user does or the view must change; its 33 ms timer follows the machine
// and runs the SERVICE view's oscilloscope. The pointer handlers act on it through its
// PointerTarget (PointerInput.h).
//
// The REAR panel, the boards, the scope column and its menus are the service view's
// functions; the view's members of those names hand them its state (serviceInput).

#include "driver/Artwork.h"
#include "machine/PanelExchange.h"
#include "machine/VO808Processor.h"
#include "view/editor/PointerInput.h"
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

class HardwareView : public juce::Component, public juce::Timer, private PointerTarget
{
public:
    // The view's logical size.
    static constexpr int viewWidth = 1220;
    static constexpr int viewHeight = 772;

    explicit HardwareView(VO808Processor& processor);
    // Releases every panel key the view still holds and switches both probes off.
    ~HardwareView() override;

    void paint(juce::Graphics& g) override;
    // The heartbeat: the machine's snapshot, the SERVICE view's board serial and
    // scope, then a repaint.
    void timerCallback() override;

    // ---- What the view shows ---------------------------------------------------------

    using juce::Component::hitTest;
    // View pixels to panel millimetres: 2.4 px per mm, or through the SERVICE
    // board transform while the SERVICE view is shown.
    juce::Point<float> toPanel(juce::Point<float> position) const override;

    // The help overlay, the REAR view and the SERVICE view: shown or not. Each switch
    // repaints. Leaving the SERVICE view switches both scope probes off and ends a
    // trimmer set-up (its clap stops); zoom and pan are kept for the next visit.
    // Entering or leaving it forgets what the pointer was over.
    bool helpShown() const noexcept override { return shown.help; }
    bool rearShown() const noexcept override { return shown.rear; }
    bool serviceShown() const noexcept override { return shown.service; }
    void showHelp(bool on) override;
    void showRear(bool on) override;
    void showService(bool on) override;

    // SERVICE zoom by a factor about the pointer, held to 1 .. 8, keeping the panel
    // point under the pointer in place, the pan then held to its limits. A zoom that
    // does not change does nothing at all (no repaint).
    void zoomAt(float factor, juce::Point<float> pointer) override;

    // The panel keys the view holds for the mouse and the computer keys.
    HeldKeys& panelKeys() override { return heldKeys; }

    // ---- The service view (ServiceViewPaint.cpp) -------------------------------------

    // The scope caption fields' menus (which: 0 probe, 2 time base, 3 volts per
    // division, any other the trigger). openScopeMenu shows the menu built by
    // buildScopeMenu over the field's area (scopeMenuOptions) and returns at once; the
    // callback (scopeMenuCallback) holds a weak reference to the view and hands the
    // chosen id to applyScopeChoice, or drops it once the view is gone. Id 0, a
    // dismissed menu, changes nothing.
    void openScopeMenu(int which) override;
    // A click on a TRIMMERS row's SET UP button (the service view's applySetUp), then
    // a repaint.
    void applySetUp(int row) override;
    // Sets trimmer `trimmer` (held to 0..5) to v held to 0..1, notifying the host,
    // and repaints.
    void setTrimmer(int trimmer, float v) override;

    // ---- Mouse and keyboard (ViewInput.cpp) -----------------------------------------

    // Every pointer event is classified by hitTest (a drag or a release by what the
    // press took) and handed to the handler of that kind (PointerInput.h), which acts
    // on the processor's parameters, key queue, power and cable flags, serial number
    // and probes, and on this view through its PointerTarget operations; computer keys
    // play the panel keys through the held-key table.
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

private:
    // Tests and benchmarks reach what follows, up to the PointerTarget operations,
    // through HardwareViewInsides: the view's parts as its painting, hit testing and
    // input use them, and the state they leave.
    friend class HardwareViewInsides;

    // The height of the panel area above the status bar, and the heartbeat's period.
    static constexpr int panelHeight = 732;
    static constexpr int timerIntervalMs = 33;
    // The status bar: across the view under the panel area, its buttons' row 7 px
    // below its top.
    static constexpr float barWidth = 1220.0f;
    static constexpr float barTop = 732.0f;
    static constexpr float barHeight = 40.0f;
    static constexpr float buttonTop = 739.0f;
    // The bar buttons the view adds, by index (addBarButton appends after them).
    static constexpr int syncButton = 0;
    static constexpr int rearButton = 1;
    static constexpr int serviceButton = 2;

    // The view's cached pictures.
    enum class Picture
    {
        Front,       // the printed front panel
        Rear,        // the REAR view
        Boards,      // the SERVICE boards at zoom 1
        ZoomedBoards // the boards at the zoom and pan last still
    };
    // A picture rendered once and then only blitted until what it shows changes.
    struct CachedPicture
    {
        juce::Image image;
        float scale = 0.0f;     // the pixel scale it was rendered at
        int renders = 0;        // how often it was rendered
        int serial = 0;         // Boards: the serial number whose part values it shows
        float zoom = 0.0f;      // ZoomedBoards: the zoom it shows (0 when none, or stale)
        juce::Point<float> pan; // ZoomedBoards: the pan it shows
    };

    // ---- The status bar (StatusBar.cpp) -------------------------------------------

    // Appends a status-bar button of that width after the last one (the first at
    // x 10, the next 8 pixels on), on the bar's button row, 26 high. Its index.
    int addBarButton(float width, const juce::String& hint);
    const std::vector<BarButton>& barButtons() const noexcept { return buttons; }
    // What the bar writes and where; the bubble only while a bar button is hovered,
    // no mouse gesture is under way and the help is not shown.
    StatusTexts statusTexts() const;
    BarLayout barLayout() const;
    std::optional<HintBubble> hintBubble() const;

    // ---- What the view shows ---------------------------------------------------------

    // What lies under a point of the view (view pixels): the one classification that
    // painting, hints and input share. Changes nothing.
    Hit hitTest(juce::Point<float> position) const;

    // The SERVICE boards' zoom (1 to 8) and pan (pixels), whether a pan drag is under
    // way, and the clock of the last zoom or pan change.
    float boardZoom() const noexcept { return boards.zoom; }
    juce::Point<float> boardPan() const noexcept { return boards.pan; }
    bool isPanning() const noexcept { return boards.panning; }
    std::uint32_t lastBoardChangeMs() const noexcept { return boards.changedMs; }
    // The boards at that zoom and pan, as given (zoomAt and a pan drag hold them to
    // their limits; the whole boards are zoom 1, pan 0).
    void showBoardsAt(float zoom, juce::Point<float> pan);

    // What the pointer is over and what the mouse took at mouse-down ({} when no
    // gesture is under way), as the view draws them.
    Hit hovered() const noexcept { return hover; }
    Hit pressed() const noexcept { return pointerGesture.pressed; }
    // The pointer shown over `over`, a press holding `held`, as the pointer's own
    // events would leave them; repaints.
    void showPointer(Hit over, Hit held = {});

    // The machine's state the lamps, levels and status line show: the processor's
    // snapshot as of the last tick, or as showSnapshot gave it (repaints).
    const PanelSnapshot& snapshot() const noexcept { return machineState; }
    void showSnapshot(const PanelSnapshot& state);

    // The SERVICE view's oscilloscope: its settings, trace and readings.
    ScopeSettings& scope() noexcept { return oscilloscope; }
    // The processor's artwork places by id, as the front picture draws them.
    const ArtworkPlaces& artworkPlaces() const noexcept { return places; }

    // A cached picture as last rendered; dropPicture forgets one, so that the next
    // paint that shows it renders it anew.
    const CachedPicture& picture(Picture which) const;
    void dropPicture(Picture which);

    // ---- The front panel's painting and its live controls (FrontPaint.cpp) --------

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
    // Whether the host has voice j's output bus (bus j + 1) on: it exists and its
    // layout has a channel.
    bool voiceBusOn(int voice) const;

    // ---- The service view (ServiceViewPaint.cpp) -------------------------------------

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

    // The scope caption fields' menus (see openScopeMenu).
    juce::PopupMenu buildScopeMenu(int which);
    void applyScopeChoice(int which, int id);
    juce::PopupMenu::Options scopeMenuOptions(int which);
    std::function<void(int)> scopeMenuCallback(int which);

    // ---- PointerTarget: the rest of what the pointer handlers ask of the view --------
    VO808Processor& machine() override { return processor; }
    const Gesture& gesture() const override { return pointerGesture; }
    void keepStartValue(float value) override { pointerGesture.startValue = value; }
    void beginPan() override;
    void panBy(juce::Point<float> travel) override;
    void showWholeBoards() override { showBoardsAt(1.0f, {}); }

    // A panel key went up or down: the machine hears it as a key event.
    void panelKeyChanged(int element, bool isDown);

    // The pictures: each draws its whole view, then the status bar and, when shown,
    // the help (RearViewPaint.cpp, ServiceViewPaint.cpp, FrontPaint.cpp).
    void paintFront(juce::Graphics& g);
    void paintRear(juce::Graphics& g);
    void paintService(juce::Graphics& g);
    // The SERVICE board area at a picture scale (the caller clips to it).
    void paintBoardArea(juce::Graphics& g, float pictureScale);
    // The status bar: its buttons, the status and voice lines, and the hint bubble
    // of the bar button under the pointer.
    void drawBar(juce::Graphics& g);
    // The help overlay over the whole panel.
    void drawHelp(juce::Graphics& g) const;
    // The zoom and pan just changed: stamps the clock and repaints.
    void boardsMoved();

    // Which of the view's pictures is shown.
    struct Shown
    {
        bool help = false;
        bool rear = false;
        bool service = false;
    };
    // The SERVICE boards' zoom and pan, and a pan drag under way.
    struct BoardView
    {
        float zoom = 1.0f;
        juce::Point<float> pan;
        std::uint32_t changedMs = 0; // clock of the last zoom or pan change
        bool panning = false;
        juce::Point<float> panStart; // the pan when the drag began
    };

    VO808Processor& processor;
    ArtworkPlaces places;       // the processor's artwork places by id
    PanelSnapshot machineState; // what lamps, levels and status show
    Hit hover;                  // what is under the pointer
    Gesture pointerGesture;     // the gesture under way
    HeldKeys heldKeys;          // panel keys held by mouse or computer keys
    std::vector<BarButton> buttons;
    Shown shown;
    BoardView boards;
    ScopeSettings oscilloscope; // the SERVICE view's oscilloscope
    CachedPicture frontPicture;
    CachedPicture rearPicture;
    CachedPicture boardPicture;
    CachedPicture zoomedPicture;

    JUCE_DECLARE_NON_COPYABLE(HardwareView)
};

// What lies under a point of the SERVICE boards (panel mm) of a board model: a board
// trimmer within 3.6 mm of the centre of its pads, else a panel control as the boards
// carry it (step keys 62 mm lower, knobs with a 1 mm margin), else the board area.
Hit boardHit(const BoardModel& model, const std::vector<HitRegion>& regions, juce::Point<float> mm);

} // namespace vo808
