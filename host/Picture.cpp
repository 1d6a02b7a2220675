/*
 * Turns the bytes of an artwork file into a Picture, or null when they cannot be used.
 * Picture::load goes by the PNG signature: a PNG becomes a chain of ever smaller bitmaps, and
 * other data is tried as an SVG and kept as a drawable. Both paths trim to what is visible, the
 * PNG by running opaqueBounds on its pixels, the SVG by having measureDrawable render it and pass
 * the result to opaqueBounds.
 */
#include "host/Picture.h"

#include "host/SafeSvg.h"

#include <png.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace karvo
{

namespace
{

// More than 24 bytes are asked for because loadPng reads bytes 16 to 23 without a size check of
// its own.
bool isPng(const unsigned char* bytes, size_t size)
{
    static const unsigned char signature[8] = { 0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A };
    return size > 24 && std::memcmp(bytes, signature, 8) == 0;
}

std::uint32_t bigEndian32(const unsigned char* p)
{
    return ((std::uint32_t) p[0] << 24) | ((std::uint32_t) p[1] << 16) | ((std::uint32_t) p[2] << 8) | p[3];
}

bool isFinite(juce::Rectangle<float> r)
{
    return std::isfinite(r.getX()) && std::isfinite(r.getY()) && std::isfinite(r.getWidth())
           && std::isfinite(r.getHeight());
}

// Decodes a PNG with libpng's simplified reader, which reports every error as a
// result. (JUCE's own PNG reader, built against the system libpng here, jumps
// into a finished stack frame on the first error a damaged file raises.)
juce::Image decodePng(const unsigned char* bytes, size_t size)
{
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, bytes, size) == 0)
        return {};
    if (image.width == 0 || image.height == 0 || image.width > Picture::maxPngSide
        || image.height > Picture::maxPngSide)
    {
        // A read that was begun but not finished still holds libpng's memory, so this exit has to
        // free it.
        png_image_free(&image);
        return {};
    }
    image.format = PNG_FORMAT_RGBA;
    std::vector<png_byte> rgba(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr) == 0)
    {
        png_image_free(&image);
        return {};
    }

    const int width = (int) image.width;
    const int height = (int) image.height;
    juce::Image decoded(juce::Image::ARGB, width, height, false, juce::SoftwareImageType());
    const juce::Image::BitmapData pixels(decoded, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < height; ++y)
    {
        const auto* src = rgba.data() + (size_t) y * (size_t) width * 4;
        auto* dest = pixels.getLinePointer(y);
        for (int x = 0; x < width; ++x, src += 4, dest += pixels.pixelStride)
        {
            auto* pixel = reinterpret_cast<juce::PixelARGB*>(dest);
            // libpng gives straight alpha in RGBA order while JUCE stores premultiplied ARGB: full
            // red at alpha 128 ends at about half strength.
            pixel->setARGB(src[3], src[0], src[1], src[2]);
            pixel->premultiply();
        }
    }
    return decoded;
}

std::shared_ptr<Picture> loadPng(const unsigned char* bytes, size_t size)
{
    // The size stands after 8 signature bytes, 4 of chunk length and 4 of chunk name; testing it
    // here refuses an oversized picture before any decoding.
    const auto width = bigEndian32(bytes + 16);
    const auto height = bigEndian32(bytes + 20);
    if (width == 0 || height == 0 || width > Picture::maxPngSide || height > Picture::maxPngSide)
        return nullptr;

    const auto argb = decodePng(bytes, size);
    if (!argb.isValid())
        return nullptr;
    const auto visible = opaqueBounds(argb);
    if (visible.isEmpty())
        return nullptr;

    auto picture = std::make_shared<Picture>();
    // The clipped image shares the full bitmap's pixels; the copy lets that bitmap go.
    picture->levels.push_back(argb.getClippedImage(visible).createCopy());
    picture->bounds = { 0.0f, 0.0f, (float) visible.getWidth(), (float) visible.getHeight() };
    for (;;)
    {
        const auto& last = picture->levels.back();
        // Halving stops once a level is under 32 wide or 8 high: 300 by 100 is followed by 150 by
        // 50, 75 by 25, 37 by 12 and 18 by 6.
        if (last.getWidth() < 32 || last.getHeight() < 8)
            break;
        picture->levels.push_back(
            last.rescaled(last.getWidth() / 2, last.getHeight() / 2, juce::Graphics::highResamplingQuality));
    }
    return picture;
}

std::shared_ptr<Picture> loadSvg(const void* data, size_t size)
{
    const auto root = SafeSvg::parse(data, size);
    if (root == nullptr || SafeSvg::localTag(*root) != "svg")
        return nullptr;

    auto drawable = juce::Drawable::createFromSVG(*root);
    if (drawable == nullptr)
        return nullptr;

    auto b = drawable->getDrawableBounds();
    if (!drawable->getTransform().isIdentity())
        b = b.transformedBy(drawable->getTransform());
    if (!isFinite(b) || b.getWidth() <= 0.0f || b.getHeight() <= 0.0f)
        return nullptr;

    // The first pass draws the stated bounds, with a 5 percent margin on each side, at 1024 pixels
    // to find roughly where something shows; the second draws just that part at 2048 for a finer
    // edge.
    const auto area1 = b.expanded(b.getWidth() * 0.05f, b.getHeight() * 0.05f);
    const auto r1 = measureDrawable(*drawable, area1, 1024);
    if (r1.getWidth() <= 0.0f || r1.getHeight() <= 0.0f)
        return nullptr;

    // Two pixels of the first pass, in drawing units: a longest side of 1000 becomes 1100 with its
    // margins, so a pixel is about 1.07 and the pad about 2.15.
    const float pad = 2.0f * 1.1f * juce::jmax(b.getWidth(), b.getHeight()) / 1024.0f;
    const auto area2 = r1.expanded(pad);
    const auto bounds = measureDrawable(*drawable, area2, 2048);
    if (bounds.getWidth() <= 0.0f || bounds.getHeight() <= 0.0f)
        return nullptr;

    auto picture = std::make_shared<Picture>();
    picture->drawable = std::move(drawable);
    picture->bounds = bounds;
    return picture;
}

} // namespace

std::shared_ptr<Picture> Picture::load(const void* data, size_t size)
{
    if (data == nullptr || size == 0)
        return nullptr;
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (isPng(bytes, size))
        return loadPng(bytes, size);
    return loadSvg(data, size);
}

juce::Rectangle<int> opaqueBounds(const juce::Image& image)
{
    if (!image.isValid())
        return {};
    const int width = image.getWidth();
    const int height = image.getHeight();
    if (image.getFormat() == juce::Image::RGB)
        return { 0, 0, width, height };

    const juce::Image::BitmapData pixels(image, juce::Image::BitmapData::readOnly);
    const bool argb = image.getFormat() == juce::Image::ARGB;
    // The edges start inside out, so the first visible pixel sets all four, and right stays -1
    // when there is none.
    int left = width, right = -1, top = height, bottom = -1;
    for (int y = 0; y < height; ++y)
    {
        const auto* line = pixels.getLinePointer(y);
        for (int x = 0; x < width; ++x)
        {
            const auto* pixel = line + (size_t) x * (size_t) pixels.pixelStride;
            const bool visible = argb ? reinterpret_cast<const juce::PixelARGB*>(pixel)->getAlpha() > 0 : *pixel > 0;
            if (visible)
            {
                left = juce::jmin(left, x);
                right = juce::jmax(right, x);
                top = juce::jmin(top, y);
                bottom = juce::jmax(bottom, y);
            }
        }
    }
    if (right < 0)
        return {};
    // right and bottom are the last visible pixels themselves: columns 3 to 7 are 5 wide.
    return { left, top, right - left + 1, bottom - top + 1 };
}

juce::Rectangle<float> measureDrawable(const juce::Drawable& drawable, juce::Rectangle<float> area, int pixels)
{
    const float longest = juce::jmax(area.getWidth(), area.getHeight());
    if (!isFinite(area) || longest <= 0.0f || pixels <= 0)
        return {};

    const float s = (float) pixels / longest;
    // At least one pixel keeps a thin area drawable, and pixels + 1 leaves room for a product that
    // rounds to just above pixels. An area of 200 by 50 at 1024 has s = 5.12 and an image of 1024
    // by 256.
    const int w = juce::jlimit(1, pixels + 1, (int) std::ceil(area.getWidth() * s));
    const int h = juce::jlimit(1, pixels + 1, (int) std::ceil(area.getHeight() * s));
    juce::Image image(juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
    {
        juce::Graphics g(image);
        drawable.draw(g, 1.0f, juce::AffineTransform::translation(-area.getX(), -area.getY()).scaled(s));
    }

    const auto o = opaqueBounds(image);
    if (o.isEmpty())
        return {};
    return { area.getX() + (float) o.getX() / s, area.getY() + (float) o.getY() / s, (float) o.getWidth() / s,
             (float) o.getHeight() / s };
}

} // namespace karvo
