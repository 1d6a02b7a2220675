#pragma once

// The way in to a panel view's insides for tests and benchmarks: the parts its
// painting, hit testing and input are made of (the status bar, the live controls,
// the service view's drawing and menus, the cached pictures), and the state they
// leave (the pointer, the boards' zoom and pan, the snapshot shown). Only tests
// and benchmarks include this header; the editor and the pointer handlers go
// through HardwareView's public operations and its PointerTarget.

#include "view/editor/HardwareView.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace vo808 {

class HardwareViewInsides
{
public:
    // The height of the panel area above the status bar, and the bar buttons the
    // view adds, by index.
    static constexpr int panelHeight = HardwareView::panelHeight;
    static constexpr int syncButton = HardwareView::syncButton;
    static constexpr int rearButton = HardwareView::rearButton;
    static constexpr int serviceButton = HardwareView::serviceButton;
    using Picture = HardwareView::Picture;
    using CachedPicture = HardwareView::CachedPicture;

    // --- The status bar ---
    static int addBarButton(HardwareView& view, float width, const juce::String& hint)
    {
        return view.addBarButton(width, hint);
    }
    static const std::vector<BarButton>& barButtons(const HardwareView& view) noexcept { return view.barButtons(); }
    static StatusTexts statusTexts(const HardwareView& view) { return view.statusTexts(); }
    static BarLayout barLayout(const HardwareView& view) { return view.barLayout(); }
    static std::optional<HintBubble> hintBubble(const HardwareView& view) { return view.hintBubble(); }

    // --- What the view shows ---
    static Hit hitTest(const HardwareView& view, juce::Point<float> position) { return view.hitTest(position); }
    static float boardZoom(const HardwareView& view) noexcept { return view.boardZoom(); }
    static juce::Point<float> boardPan(const HardwareView& view) noexcept { return view.boardPan(); }
    static bool isPanning(const HardwareView& view) noexcept { return view.isPanning(); }
    static std::uint32_t lastBoardChangeMs(const HardwareView& view) noexcept { return view.lastBoardChangeMs(); }
    static void showBoardsAt(HardwareView& view, float zoom, juce::Point<float> pan) { view.showBoardsAt(zoom, pan); }
    static Hit hovered(const HardwareView& view) noexcept { return view.hovered(); }
    static Hit pressed(const HardwareView& view) noexcept { return view.pressed(); }
    static void showPointer(HardwareView& view, Hit over, Hit held = {}) { view.showPointer(over, held); }
    static const PanelSnapshot& snapshot(const HardwareView& view) noexcept { return view.snapshot(); }
    static void showSnapshot(HardwareView& view, const PanelSnapshot& state) { view.showSnapshot(state); }
    static ScopeSettings& scope(HardwareView& view) noexcept { return view.scope(); }
    static const ArtworkPlaces& artworkPlaces(const HardwareView& view) noexcept { return view.artworkPlaces(); }
    static const CachedPicture& picture(const HardwareView& view, Picture which) { return view.picture(which); }
    static void dropPicture(HardwareView& view, Picture which) { view.dropPicture(which); }

    // --- The front panel's live controls ---
    static void drawLiveControls(HardwareView& view, juce::Graphics& g, const juce::AffineTransform& transform,
                                 bool stepsLowered)
    {
        view.drawLiveControls(g, transform, stepsLowered);
    }
    static float ledLevel(const HardwareView& view, const PanelElement& e) { return view.ledLevel(e); }
    static std::optional<HintBubble> controlBubble(const HardwareView& view) { return view.controlBubble(); }
    static bool voiceBusOn(const HardwareView& view, int voice) { return view.voiceBusOn(voice); }

    // --- The service view ---
    static void drawRear(juce::Graphics& g) { HardwareView::drawRear(g); }
    static void drawBoards(const HardwareView& view, juce::Graphics& g, const juce::AffineTransform& transform)
    {
        view.drawBoards(g, transform);
    }
    static void drawScope(HardwareView& view, juce::Graphics& g) { view.drawScope(g); }
    static juce::PopupMenu buildScopeMenu(HardwareView& view, int which) { return view.buildScopeMenu(which); }
    static void applyScopeChoice(HardwareView& view, int which, int id) { view.applyScopeChoice(which, id); }
    static juce::PopupMenu::Options scopeMenuOptions(HardwareView& view, int which)
    {
        return view.scopeMenuOptions(which);
    }
    static std::function<void(int)> scopeMenuCallback(HardwareView& view, int which)
    {
        return view.scopeMenuCallback(which);
    }
};

} // namespace vo808
