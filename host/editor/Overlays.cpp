/*
 * Draws and lays out a dimmed overlay with a centred card, and fills that card with the notice of
 * a newer release. The card measures its texts first and takes its height from them; the overlay
 * then only scales and moves it through a transform, so text is never wrapped again when the
 * editor changes size. Measuring and drawing go through the same plan, which keeps both in
 * agreement. The pills, Escape and a press on the backdrop all end in the callback given by the
 * owner; nothing here hides or removes the overlay itself.
 */
#include "host/editor/Overlays.h"

#include "host/Settings.h"
#include "host/editor/KarvoLook.h"
#include "host/editor/Launcher.h"
#include "host/editor/TextFunctions.h"

#include <algorithm>
#include <cmath>

namespace karvo {

namespace overlayFrame {

void paint(juce::Graphics& g, const juce::Component& overlay)
{
    g.setColour(backdrop);
    g.fillRect(overlay.getLocalBounds());
}

// bw and bh must not be zero; fit checks that before calling. A 600 x 500 body in an 800 x 400
// overlay gives min(1, 768/600, 368/500) = 0.736. An overlay 20 px wide would give a negative
// factor, which the lower limit turns into 0.01.
float scaleFor(int width, int height, int bw, int bh)
{
    const auto scale = std::min({1.0f, static_cast<float>(width - 32) / static_cast<float>(bw),
                                 static_cast<float>(height - 32) / static_cast<float>(bh)});
    // An overlay less than 32 px across leaves no room at all; a card shrunk to a
    // speck stays upright rather than turning over or collapsing to nothing.
    return std::max(scale, 0.01f);
}

void fit(juce::Component& overlay, juce::Component& body)
{
    const int bw = body.getWidth();
    const int bh = body.getHeight();
    if (bw <= 0 || bh <= 0)
        return;
    const auto scale = scaleFor(overlay.getWidth(), overlay.getHeight(), bw, bh);
    // The transform scales about the parent's origin, so the body has to sit at (0, 0) for the
    // translation alone to centre it. With the scale 0.736 above, the 600 x 500 body moves by (800
    // - 441.6) / 2 = 179.2 across and (400 - 368) / 2 = 16 down.
    body.setTopLeftPosition(0, 0);
    body.setTransform(juce::AffineTransform::scale(scale).translated(
        (static_cast<float>(overlay.getWidth()) - scale * static_cast<float>(bw)) * 0.5f,
        (static_cast<float>(overlay.getHeight()) - scale * static_cast<float>(bh)) * 0.5f));
}

void paintCard(juce::Graphics& g, const juce::Component& body)
{
    const auto w = static_cast<float>(body.getWidth());
    const auto h = static_cast<float>(body.getHeight());
    g.setColour(palette::surface);
    g.fillRoundedRectangle(0.0f, 0.0f, w, h, 10.0f);
    g.setColour(palette::outline);
    // The line is centred on its path, so the half-pixel inset keeps the 1-px stroke wholly inside
    // the body's bounds.
    g.drawRoundedRectangle(0.5f, 0.5f, std::max(w - 1.0f, 0.0f), std::max(h - 1.0f, 0.0f), 10.0f, 1.0f);
}

} // namespace overlayFrame

namespace {

constexpr float whatsNewTextWidth = 560.0f;
constexpr float headingWidth = 532.0f;
constexpr float noteWidth = 514.0f;
constexpr int greatestChangesShown = 5;

// The colour has no effect on the height; layoutParagraph just takes one.
float heightOf(const juce::String& text, const juce::Font& font, float width)
{
    return layoutParagraph(text, font, palette::text, width).getHeight();
}

} // namespace

WhatsNewBody::WhatsNewBody(updates::Release releaseToShow, std::function<void()> done)
    : release(std::move(releaseToShow)), onDone(std::move(done))
{
    for (auto* pill : {&download, &remind, &skip})
        pill->setMouseCursor(juce::MouseCursor::PointingHandCursor);

    download.onClick = [this] {
        openUrl(release.url);
        onDone();
    };
    remind.onClick = [this] { onDone(); };
    // Stores the version under skippedKey before reporting done. Remind me later stores nothing
    // here.
    skip.onClick = [this] {
        const auto version = release.version;
        changeSettings([&version](juce::PropertiesFile& settings) { settings.setValue(updates::skippedKey, version); });
        onDone();
    };

    addAndMakeVisible(download);
    addAndMakeVisible(remind);
    addAndMakeVisible(skip);
    // layout(nullptr) sets buttonsTop while the argument is evaluated, so the value is ready when
    // setSize calls resized to place the pills.
    setSize(width, layout(nullptr));
}

WhatsNewBody::~WhatsNewBody() = default;

// Works from the top down, measuring each text at the width it will be drawn at and placing the
// next one below it. The card's side margin is 20, the box adds 14 inside it (x = 34, width 560 -
// 28 = 532), and notes leave 18 more for the bullet (x = 52, width 514).
WhatsNewBody::Plan WhatsNewBody::plan() const
{
    Plan plan;
    const auto add = [&plan](const juce::String& text, juce::Rectangle<float> area, const juce::Font& font,
                             juce::Colour colour, bool bullet = false) {
        plan.texts.push_back({text, area, font, colour, bullet});
    };

    const auto titleFont = uiFont(16.0f, true);
    const auto bodyFont = uiFont(13.0f, false);
    const auto headingFont = uiFont(13.0f, true);
    const auto smallFont = uiFont(12.0f, false);

    const juce::String title = "kestrum " + release.version + " is out";
    const auto t = heightOf(title, titleFont, whatsNewTextWidth);
    add(title, {20.0f, 20.0f, whatsNewTextWidth, t}, titleFont, palette::text);

    const juce::String subtitle = "You have " + updates::currentVersion + ".";
    const auto s = heightOf(subtitle, bodyFont, whatsNewTextWidth);
    add(subtitle, {20.0f, 20.0f + t + 6.0f, whatsNewTextWidth, s}, bodyFont, palette::textSoft);

    float top = 20.0f + t + 6.0f + s + 16.0f;
    float block = 0.0f;
    const auto& changes = release.changes;
    if (changes.empty())
    {
        const juce::String none = "What's new is on its page.";
        block = heightOf(none, bodyFont, whatsNewTextWidth);
        add(none, {20.0f, top, whatsNewTextWidth, block}, bodyFont, palette::textSoft);
    }
    else
    {
        const auto shown = std::min(static_cast<int>(changes.size()), greatestChangesShown);
        // The 24 is 12 of padding above and 12 below. block and y grow by the same steps in the
        // loop, so y stays at top + block - 12, the lower end of the content.
        block = 24.0f;
        float y = top + 12.0f;
        for (int i = 0; i < shown; ++i)
        {
            if (i > 0)
            {
                block += 12.0f;
                y += 12.0f;
            }
            const auto& change = changes[static_cast<size_t>(i)];
            const auto h = heightOf(change.version, headingFont, headingWidth);
            add(change.version, {34.0f, y, headingWidth, h}, headingFont, palette::text);
            block += h + 4.0f;
            y += h + 4.0f;
            for (const auto& note : change.notes)
            {
                const auto n = heightOf(note, bodyFont, noteWidth);
                add(juce::String::fromUTF8("\xc2\xb7"), {34.0f, y, 18.0f, 18.0f}, bodyFont, palette::accent, true);
                add(note, {52.0f, y, noteWidth, n}, bodyFont, palette::textSoft);
                block += n + 4.0f;
                y += n + 4.0f;
            }
        }
        if (static_cast<int>(changes.size()) > greatestChangesShown)
        {
            // Placed 12 below y; adding e + 12 to block leaves 12 of padding under this line too.
            // With seven changes, five are listed and this line follows.
            const juce::String earlier = "Earlier versions are on its page.";
            const auto e = heightOf(earlier, smallFont, headingWidth);
            add(earlier, {34.0f, y + 12.0f, headingWidth, e}, smallFont, palette::textDim);
            block += e + 12.0f;
        }
        // Set only when there are changes; without them layout draws the single text straight on
        // the card.
        plan.box = juce::Rectangle<float>(20.0f, top, whatsNewTextWidth, block);
    }

    top += block + 16.0f;
    plan.buttonsTop = static_cast<int>(top);

    const juce::String foot = "Remind me later shows this again in a week. The bar keeps the update until you have it.";
    const auto f = heightOf(foot, smallFont, whatsNewTextWidth);
    add(foot, {20.0f, top + 44.0f, whatsNewTextWidth, f}, smallFont, palette::textDim);

    // The 44 is the pills' 32 px row plus a gap of 12, so it must follow rowHeight in resized.
    // Rounding up keeps the last text's 20 px margin whole.
    plan.height = static_cast<int>(std::ceil(top + 44.0f + f + 20.0f));
    return plan;
}

int WhatsNewBody::layout(juce::Graphics* g)
{
    const auto laidOut = plan();
    buttonsTop = laidOut.buttonsTop;
    if (g == nullptr)
        return laidOut.height;

    overlayFrame::paintCard(*g, *this);

    // The box goes first because the texts are drawn over it.
    if (laidOut.box)
    {
        g->setColour(palette::control);
        g->fillRoundedRectangle(*laidOut.box, 8.0f);
    }
    for (const auto& text : laidOut.texts)
    {
        if (text.bullet)
        {
            g->setColour(text.colour);
            g->setFont(text.font);
            g->drawText(text.text, text.area, juce::Justification::centredLeft, false);
        }
        else
            layoutParagraph(text.text, text.font, text.colour, text.area.getWidth()).draw(*g, text.area);
    }
    return laidOut.height;
}

void WhatsNewBody::paint(juce::Graphics& g)
{
    layout(&g);
}

int WhatsNewBody::naturalWidth(const Pill& pill)
{
    return pill.naturalWidth();
}

// Download is placed first, with its right edge at 572 - d + d + 8 = 580, and the others share the
// room left of it. Each width is limited to what remains, so a long label shrinks a pill rather
// than making it overlap the next. With natural widths of 90, 130 and 140 for download, skip and
// remind, they start at 482, 20 and 158.
void WhatsNewBody::resized()
{
    constexpr int rowHeight = 32;
    const int d = std::min(naturalWidth(download), 552);
    download.setBounds(572 - d, buttonsTop, d + 8, rowHeight);

    const int room = 552 - d;
    const int k = std::min(room, naturalWidth(skip));
    skip.setBounds(20, buttonsTop, k, rowHeight);

    const int gap = std::min(room - k, 8);
    remind.setBounds(20 + k + gap, buttonsTop, std::min(room - k - gap, naturalWidth(remind)), rowHeight);
}

WhatsNew::WhatsNew(const updates::Release& release, std::function<void()> done)
    : body(release, done), onDone(std::move(done))
{
    addAndMakeVisible(body);
    setWantsKeyboardFocus(true);
}

WhatsNew::~WhatsNew() = default;

void WhatsNew::mouseDown(const juce::MouseEvent&)
{
    // Only a click on the backdrop lands here: the card and its pills take their own.
    onDone();
}

// Focus can only be taken once the overlay is on screen. Becoming visible and being added to a
// shown parent can happen in either order, so both callbacks try.
void WhatsNew::takeFocusWhenShowing()
{
    if (isShowing())
        grabKeyboardFocus();
}

void WhatsNew::visibilityChanged()
{
    takeFocusWhenShowing();
}

void WhatsNew::parentHierarchyChanged()
{
    takeFocusWhenShowing();
}

void WhatsNew::paint(juce::Graphics& g)
{
    overlayFrame::paint(g, *this);
}

bool WhatsNew::keyPressed(const juce::KeyPress& key)
{
    const auto modifiers = key.getModifiers();
    // Returning false leaves the key unused, so JUCE can offer it to the parent components.
    if (key.getKeyCode() != juce::KeyPress::escapeKey || modifiers.isShiftDown() || modifiers.isCtrlDown()
        || modifiers.isAltDown())
        return false;
    onDone();
    return true;
}

void WhatsNew::resized()
{
    overlayFrame::fit(*this, body);
}

} // namespace karvo
