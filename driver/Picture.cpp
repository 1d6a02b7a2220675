#include "driver/Picture.h"

#include "driver/BoundedRenderer.h"
#include "driver/SafeSvg.h"
#include "driver/Sha1.h"

#include <png.h>
// jpeglib.h needs size_t and FILE declared before it.
#include <cstdio>
#include <jpeglib.h>

#include <csetjmp>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <vector>

namespace karvo {

namespace {

bool isPng(const unsigned char* bytes, size_t size)
{
    static const unsigned char signature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    return size > 24 && std::memcmp(bytes, signature, 8) == 0;
}

std::uint32_t bigEndian32(const unsigned char* p)
{
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16)
           | (static_cast<std::uint32_t>(p[2]) << 8) | p[3];
}

bool isFinite(juce::Rectangle<float> r)
{
    return std::isfinite(r.getX()) && std::isfinite(r.getY()) && std::isfinite(r.getWidth())
           && std::isfinite(r.getHeight());
}

// Whether libpng's simplified reader needs the chunk to decode the pixels: the
// critical ones (a first letter in upper case: the header, the palette, the data,
// the end, and any a decoder must refuse when it does not know it) and the four
// ancillary ones that change what the pixels are (transparency, gamma, sRGB and
// primaries).
bool changesPixels(const unsigned char* type)
{
    if ((type[0] & 0x20) == 0)
        return true;
    for (const char* kept : {"tRNS", "gAMA", "sRGB", "cHRM"})
        if (std::memcmp(type, kept, 4) == 0)
            return true;
    return false;
}

// The PNG with only the chunks that make its pixels, in their order: text (tEXt,
// zTXt, iTXt), the colour profile (iCCP) and every other chunk are left out before
// libpng sees the file. libpng inflates every compressed text chunk and profile
// it meets, up to 8 MB each, so a file of thousands of them would take seconds
// however few its pixels; without them a PNG costs one pass over its bytes and
// its pixels. The copy ends after the IEND chunk; a file cut short keeps its
// last, unfinished chunk as it is when it is one that makes the pixels, so that
// libpng finds it cut short there.
std::vector<unsigned char> pixelChunks(const unsigned char* bytes, size_t size)
{
    constexpr size_t signatureBytes = 8;
    constexpr size_t framingBytes = 12; // length, type and CRC
    std::vector<unsigned char> kept(bytes, bytes + signatureBytes);
    kept.reserve(size);
    for (size_t at = signatureBytes; at < size;)
    {
        if (size - at < framingBytes || bigEndian32(bytes + at) > size - at - framingBytes)
        {
            // libpng takes a text chunk's length from its header and asks for that
            // much memory (up to 4 GB) before it finds the file cut short: such a
            // chunk is left out too.
            if (size - at < 8 || changesPixels(bytes + at + 4))
                kept.insert(kept.end(), bytes + at, bytes + size);
            break;
        }
        const size_t length = bigEndian32(bytes + at);
        const auto* type = bytes + at + 4;
        if (changesPixels(type))
            kept.insert(kept.end(), bytes + at, bytes + at + framingBytes + length);
        at += framingBytes + length;
        if (std::memcmp(type, "IEND", 4) == 0)
            break;
    }
    return kept;
}

// Decodes a PNG with libpng's simplified reader, which reports every error as a
// result, from the chunks that make its pixels (pixelChunks). (JUCE's own PNG
// reader, built against the system libpng here, jumps into a finished stack
// frame on the first error a damaged file raises.) The pixels are decoded
// straight into the image's memory, in its own byte order (blue, green, red,
// alpha), and premultiplied there, so the largest picture allowed costs one
// image's memory. `accept` sees the width and height from the
// header and may refuse them before anything is decoded.
template <typename Accept>
juce::Image decodePng(const unsigned char* bytes, size_t size, Accept&& accept)
{
    const auto chunks = pixelChunks(bytes, size);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, chunks.data(), chunks.size()) == 0)
        return {};
    if (image.width == 0 || image.height == 0 || image.width > Picture::maxPngSide || image.height > Picture::maxPngSide
        || !accept(static_cast<int>(image.width), static_cast<int>(image.height)))
    {
        png_image_free(&image);
        return {};
    }

    const int width = static_cast<int>(image.width);
    const int height = static_cast<int>(image.height);
    juce::Image decoded(juce::Image::ARGB, width, height, false, juce::SoftwareImageType());
    const juce::Image::BitmapData pixels(decoded, juce::Image::BitmapData::readWrite);
    static_assert(juce::PixelARGB::indexB == 0 && juce::PixelARGB::indexA == 3,
                  "the image's pixels are blue, green, red, alpha in memory");
    image.format = PNG_FORMAT_BGRA;
    if (pixels.pixelStride != 4 || png_image_finish_read(&image, nullptr, pixels.data, pixels.lineStride, nullptr) == 0)
    {
        png_image_free(&image);
        return {};
    }

    for (int y = 0; y < height; ++y)
    {
        auto* pixel = reinterpret_cast<juce::PixelARGB*>(pixels.getLinePointer(y));
        for (int x = 0; x < width; ++x, ++pixel)
            if (pixel->getAlpha() != 0xff)
                pixel->premultiply();
    }
    return decoded;
}

// libjpeg reports a fatal error by calling error_exit, which must not return:
// it jumps back to the decoding function here. Its progress monitor, called for
// every row of blocks of every scan, stops the decoding the same way once the
// scans read would cost too much or the deadline has passed.
struct JpegError
{
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

struct JpegProgress
{
    jpeg_progress_mgr manager;
    std::int64_t pixels = 0;
    const Deadline* deadline = nullptr;
};

[[noreturn]] void onJpegError(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

// A warning (level -1) means damaged data that libjpeg would decode as best it
// can: such a picture is refused too. Trace messages are ignored.
void onJpegMessage(j_common_ptr info, int level)
{
    if (level < 0)
        std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

void ignoreJpegMessage(j_common_ptr) {}

void onJpegProgress(j_common_ptr info)
{
    const auto* progress = reinterpret_cast<const JpegProgress*>(info->progress);
    const std::int64_t scans = reinterpret_cast<j_decompress_ptr>(info)->input_scan_number;
    if (scans * progress->pixels > Picture::maxJpegScanPixels || progress->deadline->passed())
        std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

// The two steps of decoding a JPEG, each returning to its own frame when libjpeg
// gives up. Nothing with a destructor lives in these frames, which a fatal error
// leaves by a jump.
bool readJpegHeader(jpeg_decompress_struct& info, JpegError& error, const unsigned char* bytes, size_t size)
{
    if (setjmp(error.jump) != 0)
        return false;
    jpeg_mem_src(&info, bytes, static_cast<unsigned long>(size));
    return jpeg_read_header(&info, TRUE) == JPEG_HEADER_OK;
}

// Decodes into rows of blue, green, red, alpha.
bool readJpegPixels(jpeg_decompress_struct& info, JpegError& error, unsigned char* pixels, size_t lineStride)
{
    if (setjmp(error.jump) != 0)
        return false;
    info.out_color_space = JCS_EXT_BGRA;
    if (!jpeg_start_decompress(&info) || info.output_components != 4 || info.output_width != info.image_width
        || info.output_height != info.image_height)
        return false;
    while (info.output_scanline < info.output_height)
    {
        JSAMPROW row = pixels + static_cast<size_t>(info.output_scanline) * lineStride;
        if (jpeg_read_scanlines(&info, &row, 1) != 1)
            return false;
    }
    jpeg_finish_decompress(&info);
    return true;
}

// Takes the picture's pixels and what its use costs from the budget; false, and
// nothing taken, when they are more than it has left or the picture is not used.
bool takePixels(DecodeBudget& budget, const PictureUse& use, int width, int height)
{
    const auto extra = use ? use(width, height) : 0;
    const auto pixels = static_cast<std::int64_t>(width) * height + extra;
    if (extra < 0 || pixels > budget.pixelsLeft)
        return false;
    budget.pixelsLeft -= pixels;
    return true;
}

// Makes a decompressor whose errors and warnings return to readJpegHeader or
// readJpegPixels; jpeg_destroy_decompress frees it.
void createJpegDecompressor(jpeg_decompress_struct& info, JpegError& error)
{
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = onJpegError;
    error.manager.output_message = ignoreJpegMessage;
    error.manager.emit_message = onJpegMessage;
    jpeg_create_decompress(&info);
}

juce::Image decodeJpeg(const unsigned char* bytes, size_t size, DecodeBudget& budget, const PictureUse& use)
{
    jpeg_decompress_struct info{};
    JpegError error{};
    createJpegDecompressor(info, error);

    juce::Image decoded;
    JpegProgress progress{};
    if (readJpegHeader(info, error, bytes, size) && info.image_width > 0 && info.image_height > 0
        && info.image_width <= Picture::maxPngSide && info.image_height <= Picture::maxPngSide
        && takePixels(budget, use, static_cast<int>(info.image_width), static_cast<int>(info.image_height)))
    {
        progress.manager.progress_monitor = onJpegProgress;
        progress.pixels = static_cast<std::int64_t>(info.image_width) * static_cast<std::int64_t>(info.image_height);
        progress.deadline = &budget.deadline;
        info.progress = &progress.manager;

        decoded = juce::Image(juce::Image::ARGB, static_cast<int>(info.image_width),
                              static_cast<int>(info.image_height), false, juce::SoftwareImageType());
        const juce::Image::BitmapData out(decoded, juce::Image::BitmapData::writeOnly);
        if (out.pixelStride != 4 || !readJpegPixels(info, error, out.data, static_cast<size_t>(out.lineStride)))
            decoded = {};
    }
    jpeg_destroy_decompress(&info);
    return decoded;
}

bool isJpeg(const unsigned char* bytes, size_t size)
{
    return size > 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

std::shared_ptr<Picture> loadPng(const unsigned char* bytes, size_t size)
{
    const auto width = bigEndian32(bytes + 16);
    const auto height = bigEndian32(bytes + 20);
    if (width == 0 || height == 0 || width > Picture::maxPngSide || height > Picture::maxPngSide)
        return nullptr;

    auto argb = decodePng(bytes, size, [](int, int) { return true; });
    if (!argb.isValid())
        return nullptr;
    const auto visible = opaqueBounds(argb);
    if (visible.isEmpty())
        return nullptr;

    auto picture = std::make_shared<Picture>();
    picture->levels.push_back(visible == argb.getBounds() ? argb : argb.getClippedImage(visible).createCopy());
    picture->bounds = {0.0f, 0.0f, static_cast<float>(visible.getWidth()), static_cast<float>(visible.getHeight())};
    for (;;)
    {
        const auto& last = picture->levels.back();
        if (last.getWidth() < 32 || last.getHeight() < 8)
            break;
        picture->levels.push_back(
            last.rescaled(last.getWidth() / 2, last.getHeight() / 2, juce::Graphics::highResamplingQuality));
    }
    return picture;
}

// How much longer than the drawing's larger side a gradient may be. A picture is
// drawn scaled so that its visible part fills its box, and the visible part is
// at least a pixel of the measuring renderings, about two millionths of the
// drawing's bounds: a box of 500 pixels then shows the drawing at up to about
// 2.4e8 pixels, and the renderer sizes a gradient's colour table from three times
// its length in pixels as a whole number.
constexpr float maxGradientToDrawing = 2.0f;

// The longest gradient of any shape below the drawable (its fill or stroke), in
// the coordinates the drawable's parent sees; infinite when one is not finite.
float longestGradient(const juce::Drawable& drawable, const juce::AffineTransform& toRoot)
{
    const auto transform = drawable.getTransform().followedBy(toRoot);
    float longest = 0.0f;
    if (const auto* shape = dynamic_cast<const juce::DrawableShape*>(&drawable))
        for (const auto* fill : {&shape->getFill(), &shape->getStrokeFill()})
            if (fill->isGradient())
            {
                const auto toParent = fill->transform.followedBy(transform);
                const auto length = fill->gradient->point1.transformedBy(toParent).getDistanceFrom(
                    fill->gradient->point2.transformedBy(toParent));
                longest = std::isfinite(length) ? juce::jmax(longest, length) : std::numeric_limits<float>::infinity();
            }
    for (auto* child : drawable.getChildren())
        if (const auto* inner = dynamic_cast<const juce::Drawable*>(child))
            longest = juce::jmax(longest, longestGradient(*inner, transform));
    return longest;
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

    // A gradient far longer than the drawing would need a colour table of more
    // entries than the renderer counts in whole numbers once the drawing is fitted
    // into a box.
    if (!(longestGradient(*drawable, {}) <= maxGradientToDrawing * juce::jmax(b.getWidth(), b.getHeight())))
        return nullptr;

    const auto area1 = b.expanded(b.getWidth() * 0.05f, b.getHeight() * 0.05f);
    const auto r1 = measureDrawable(*drawable, area1, 1024);
    if (r1.getWidth() <= 0.0f || r1.getHeight() <= 0.0f)
        return nullptr;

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

std::shared_ptr<Picture> sharedPicture(const void* data, size_t size)
{
    // The pictures handed out, while someone holds them, by size and SHA-1 of
    // their bytes. Loading happens outside the lock; of two threads loading the
    // same bytes at once, the one that finishes second takes the first's picture.
    static std::mutex lock;
    static std::map<juce::String, std::weak_ptr<Picture>> pictures;
    if (data == nullptr || size == 0)
        return nullptr;
    const auto key = juce::String(static_cast<juce::int64>(size)) + " " + sha1Hex(data, size);
    {
        const std::lock_guard<std::mutex> held(lock);
        if (const auto found = pictures.find(key); found != pictures.end())
            if (auto picture = found->second.lock())
                return picture;
    }

    auto picture = Picture::load(data, size);
    if (picture == nullptr)
        return nullptr;
    const std::lock_guard<std::mutex> held(lock);
    std::erase_if(pictures, [](const auto& entry) { return entry.second.expired(); });
    auto& kept = pictures[key];
    if (auto other = kept.lock())
        return other;
    kept = picture;
    return picture;
}

juce::Image decodeCheckedImage(const void* data, size_t size, DecodeBudget& budget, const PictureUse& use)
{
    if (data == nullptr || budget.deadline.passed())
        return {};
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (isPng(bytes, size))
        return decodePng(bytes, size, [&](int width, int height) { return takePixels(budget, use, width, height); });
    if (isJpeg(bytes, size))
        return decodeJpeg(bytes, size, budget, use);
    return {};
}

juce::Rectangle<int> checkImageHeader(const void* data, size_t size, DecodeBudget& budget, const PictureUse& use)
{
    if (data == nullptr || budget.deadline.passed())
        return {};
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    if (isPng(bytes, size) && std::memcmp(bytes + 12, "IHDR", 4) == 0)
    {
        width = bigEndian32(bytes + 16);
        height = bigEndian32(bytes + 20);
    }
    else if (isJpeg(bytes, size))
    {
        jpeg_decompress_struct info{};
        JpegError error{};
        createJpegDecompressor(info, error);
        if (readJpegHeader(info, error, bytes, size))
        {
            width = info.image_width;
            height = info.image_height;
        }
        jpeg_destroy_decompress(&info);
    }
    if (width == 0 || height == 0 || width > Picture::maxPngSide || height > Picture::maxPngSide
        || !takePixels(budget, use, static_cast<int>(width), static_cast<int>(height)))
        return {};
    return {static_cast<int>(width), static_cast<int>(height)};
}

juce::Rectangle<int> opaqueBounds(const juce::Image& image)
{
    if (!image.isValid())
        return {};
    const int width = image.getWidth();
    const int height = image.getHeight();
    if (image.getFormat() == juce::Image::RGB)
        return {0, 0, width, height};

    const juce::Image::BitmapData pixels(image, juce::Image::BitmapData::readOnly);
    const int alphaOffset = image.getFormat() == juce::Image::ARGB ? juce::PixelARGB::indexA : 0;
    const auto visible = [&](int x, int y) { return pixels.getPixelPointer(x, y)[alphaOffset] != 0; };
    const auto rowIsEmpty = [&](int y) {
        for (int x = 0; x < width; ++x)
            if (visible(x, y))
                return false;
        return true;
    };

    // The first and last rows with something visible, then, between them, the
    // columns: each row is looked at only outside the columns already known.
    int top = 0;
    while (top < height && rowIsEmpty(top))
        ++top;
    if (top == height)
        return {};
    int bottom = height - 1;
    while (rowIsEmpty(bottom))
        --bottom;

    int left = width, right = -1;
    for (int y = top; y <= bottom; ++y)
    {
        for (int x = 0; x < left; ++x)
            if (visible(x, y))
                left = x;
        for (int x = width - 1; x > right; --x)
            if (visible(x, y))
                right = x;
    }
    return {left, top, right - left + 1, bottom - top + 1};
}

juce::Rectangle<float> measureDrawable(const juce::Drawable& drawable, juce::Rectangle<float> area, int pixels)
{
    const float longest = juce::jmax(area.getWidth(), area.getHeight());
    if (!isFinite(area) || longest <= 0.0f || pixels <= 0)
        return {};

    // A scale beyond any sensible drawing (an area of almost no extent) is refused
    // rather than turned into pixel counts that do not fit their type.
    const double scale = static_cast<double>(pixels) / static_cast<double>(longest);
    if (!(scale <= 1.0e12))
        return {};
    const auto s = static_cast<float>(scale);
    const int w = static_cast<int>(
        juce::jlimit(1.0, static_cast<double>(pixels) + 1.0, std::ceil(static_cast<double>(area.getWidth()) * scale)));
    const int h = static_cast<int>(
        juce::jlimit(1.0, static_cast<double>(pixels) + 1.0, std::ceil(static_cast<double>(area.getHeight()) * scale)));
    // Only coverage matters here: a single-channel image holds the alpha that an
    // ARGB one would, at a quarter of the memory and blending work. A drawing whose
    // paths the renderer could not hold, or would take too long over, has no
    // measure.
    juce::Image image(juce::Image::SingleChannel, w, h, true, juce::SoftwareImageType());
    {
        BoundedRenderer renderer(image, Picture::maxRenderWork);
        {
            juce::Graphics g(renderer);
            drawable.draw(g, 1.0f, juce::AffineTransform::translation(-area.getX(), -area.getY()).scaled(s));
        }
        if (renderer.overran())
            return {};
    }

    const auto o = opaqueBounds(image);
    if (o.isEmpty())
        return {};
    return {area.getX() + static_cast<float>(o.getX()) / s, area.getY() + static_cast<float>(o.getY()) / s,
            static_cast<float>(o.getWidth()) / s, static_cast<float>(o.getHeight()) / s};
}

} // namespace karvo
