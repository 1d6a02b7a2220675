#pragma once

// A graphics context that draws nothing and logs every drawing operation, so that
// drawing rules are checked as data (what was filled, where, in which colour or
// gradient, under which transform) rather than as pixels.
//
//     testkit::RecordingContext context;
//     juce::Graphics g (context);
//     draw (g);
//     for (const auto& op : context.ops) ...
//
// JUCE turns strokes (strokePath, drawLine with a thickness, drawRoundedRectangle...)
// into fills of the stroke's outline before they reach a context, so a stroke is
// logged as a path fill whose path is that outline. Transforms are tracked through
// saveState / restoreState as a real context tracks them; the physical pixel scale is
// the base scale given at construction times the scale of the current transform.

#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <vector>

namespace testkit {

struct DrawOp
{
    enum class Kind
    {
        Path,
        Rect,
        Image,
        Glyph,
        Line
    };

    Kind kind = Kind::Path;
    juce::Path path;                 // path fills: the path in its own coordinates; rect fills: the rectangle;
                                     // images: the image's pixel rectangle; glyphs: the outline at height 1
    juce::AffineTransform transform; // the full mapping of `path` to device coordinates
    juce::FillType fill;             // colour or gradient (gradient points in the fill's own coordinates)
    float opacity = 1.0f;
    juce::Graphics::ResamplingQuality quality = juce::Graphics::mediumResamplingQuality;
    juce::Image image; // image draws
    int glyph = -1;    // glyph draws

    // The drawn area in the coordinates the drawing code used (before the context's
    // own transform, after the transform passed with the fill).
    juce::Rectangle<float> localBounds;

    // The drawn area in device coordinates.
    juce::Rectangle<float> deviceBounds() const { return path.getBoundsTransformed(transform); }

    bool isColour(juce::Colour c) const { return fill.isColour() && fill.colour == c; }
    juce::Colour colour() const { return fill.colour; }
};

class RecordingContext : public juce::LowLevelGraphicsContext
{
public:
    explicit RecordingContext(float basePixelScale = 1.0f) : baseScale(basePixelScale) { states.push_back({}); }

    std::vector<DrawOp> ops;

    // Ops whose fill is exactly this colour.
    std::vector<DrawOp> opsIn(juce::Colour c) const
    {
        std::vector<DrawOp> out;
        for (const auto& op : ops)
            if (op.isColour(c))
                out.push_back(op);
        return out;
    }

    bool isVectorDevice() const override { return false; }
    void setOrigin(juce::Point<int> o) override
    {
        state().transform = juce::AffineTransform::translation(static_cast<float>(o.x), static_cast<float>(o.y))
                                .followedBy(state().transform);
    }
    void addTransform(const juce::AffineTransform& t) override { state().transform = t.followedBy(state().transform); }
    float getPhysicalPixelScaleFactor() override
    {
        const auto& t = state().transform;
        return baseScale * std::sqrt(std::abs(t.getDeterminant()));
    }

    bool clipToRectangle(const juce::Rectangle<int>&) override { return true; }
    bool clipToRectangleList(const juce::RectangleList<int>&) override { return true; }
    void excludeClipRectangle(const juce::Rectangle<int>&) override {}
    void clipToPath(const juce::Path&, const juce::AffineTransform&) override {}
    void clipToImageAlpha(const juce::Image&, const juce::AffineTransform&) override {}
    bool clipRegionIntersects(const juce::Rectangle<int>&) override { return true; }
    juce::Rectangle<int> getClipBounds() const override { return {-100000, -100000, 200000, 200000}; }
    bool isClipEmpty() const override { return false; }

    void saveState() override { states.push_back(states.back()); }
    void restoreState() override
    {
        if (states.size() > 1)
            states.pop_back();
    }
    void beginTransparencyLayer(float) override { saveState(); }
    void endTransparencyLayer() override { restoreState(); }

    void setFill(const juce::FillType& f) override { state().fill = f; }
    void setOpacity(float o) override { state().opacity = o; }
    void setInterpolationQuality(juce::Graphics::ResamplingQuality q) override { state().quality = q; }

    void fillRect(const juce::Rectangle<int>& r, bool) override { fillRect(r.toFloat()); }
    void fillRect(const juce::Rectangle<float>& r) override
    {
        juce::Path p;
        p.addRectangle(r);
        record(DrawOp::Kind::Rect, p, {});
    }
    void fillRectList(const juce::RectangleList<float>& list) override
    {
        for (const auto& r : list)
            fillRect(r);
    }
    void fillPath(const juce::Path& p, const juce::AffineTransform& t) override { record(DrawOp::Kind::Path, p, t); }
    void drawImage(const juce::Image& image, const juce::AffineTransform& t) override
    {
        juce::Path p;
        p.addRectangle(image.getBounds().toFloat());
        auto& op = record(DrawOp::Kind::Image, p, t);
        op.image = image;
    }
    void drawLine(const juce::Line<float>& line) override
    {
        juce::Path p;
        p.startNewSubPath(line.getStart());
        p.lineTo(line.getEnd());
        record(DrawOp::Kind::Line, p, {});
    }

    void setFont(const juce::Font& f) override { font = f; }
    const juce::Font& getFont() override { return font; }
    void drawGlyph(int glyphNumber, const juce::AffineTransform& t) override
    {
        juce::Path p;
        font.getTypefacePtr()->getOutlineForGlyph(glyphNumber, p);
        auto& op = record(
            DrawOp::Kind::Glyph, p,
            juce::AffineTransform::scale(font.getHeight() * font.getHorizontalScale(), font.getHeight()).followedBy(t));
        op.glyph = glyphNumber;
    }

private:
    struct State
    {
        juce::AffineTransform transform;
        juce::FillType fill;
        float opacity = 1.0f;
        juce::Graphics::ResamplingQuality quality = juce::Graphics::mediumResamplingQuality;
    };

    State& state() { return states.back(); }
    const State& state() const { return states.back(); }

    DrawOp& record(DrawOp::Kind kind, const juce::Path& p, const juce::AffineTransform& t)
    {
        DrawOp op;
        op.kind = kind;
        op.path = p;
        op.transform = t.followedBy(state().transform);
        op.fill = state().fill;
        op.opacity = state().opacity;
        op.quality = state().quality;
        op.localBounds = p.getBoundsTransformed(t);
        ops.push_back(std::move(op));
        return ops.back();
    }

    float baseScale;
    std::vector<State> states;
    juce::Font font;
};

} // namespace testkit
