/*
 * Builds PNG and JPEG pictures in memory that are small in pixels or bytes but costly to decode.
 * The PNGs with extra chunks are assembled by hand: the content is deflated, wrapped by chunk and
 * placed before or after the pixel data, and textBombPng repeats one such chunk up to a file size.
 * The JPEG goes through libjpeg with a scan script that splits the picture into as many scans as
 * asked for. The functions keep no state between calls.
 */
#include "tests/support/HostileArtwork.h"

#include <juce_graphics/juce_graphics.h>

// jpeglib.h needs size_t and FILE declared before it.
#include <cstdio>
#include <jpeglib.h>

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace testkit::hostile {

juce::MemoryBlock opaquePng(int width, int height)
{
    // The pixels are left uninitialised because fillAll covers them all; the temporary Graphics is
    // gone before the picture is encoded.
    juce::Image image(juce::Image::RGB, width, height, false);
    juce::Graphics(image).fillAll(juce::Colours::darkred);
    juce::MemoryOutputStream png;
    juce::PNGImageFormat().writeImageToStream(image, png);
    return png.getMemoryBlock();
}

namespace {

// PNG stores its integers with the highest byte first: 768 becomes 00 00 03 00.
void appendBigEndian(juce::MemoryOutputStream& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.writeByte(static_cast<char>((value >> shift) & 0xff));
}

// The type must have four characters. The length field counts the data alone, without the type or
// the CRC.
juce::MemoryBlock chunk(const char* type, const juce::MemoryBlock& data)
{
    juce::MemoryOutputStream out;
    appendBigEndian(out, static_cast<std::uint32_t>(data.getSize()));
    out.write(type, 4);
    out.write(data.getData(), data.getSize());
    auto crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
    crc = crc32(crc, static_cast<const Bytef*>(data.getData()), static_cast<uInt>(data.getSize()));
    appendBigEndian(out, static_cast<std::uint32_t>(crc));
    return out.getMemoryBlock();
}

juce::MemoryBlock deflated(const juce::MemoryBlock& data)
{
    // compressBound gives the room needed in the worst case; compress2 then replaces size with the
    // length it used, and the block is cut to that.
    auto size = compressBound(static_cast<uLong>(data.getSize()));
    juce::MemoryBlock out(size);
    compress2(static_cast<Bytef*>(out.getData()), &size, static_cast<const Bytef*>(data.getData()),
              static_cast<uLong>(data.getSize()), 9);
    out.setSize(size);
    return out;
}

juce::MemoryBlock joined(std::initializer_list<juce::MemoryBlock> parts)
{
    juce::MemoryBlock all;
    for (const auto& part : parts)
        all.append(part.getData(), part.getSize());
    return all;
}

// The terminating zero is kept, because PNG ends its keywords and names with one.
juce::MemoryBlock text(const char* characters)
{
    return {characters, std::strlen(characters) + 1};
}

// An ICC profile of `bytes` bytes that libpng's checks of the header and the tag
// table pass: an RGB display profile, no tags, zeros after them.
juce::MemoryBlock iccProfile(int bytes)
{
    // The fields written below reach up to byte 79, so the size must be at least 80.
    juce::MemoryBlock profile(static_cast<size_t>(bytes), true);
    auto* p = static_cast<unsigned char*>(profile.getData());
    const auto put = [&](int at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            p[at + i] = static_cast<unsigned char>(value >> (24 - 8 * i));
    };
    // The profile states its own length first, and libpng compares it with the real one.
    put(0, static_cast<std::uint32_t>(bytes));
    put(8, 0x02100000); // version 2.1
    std::memcpy(p + 12, "mntrRGB XYZ ", 12);
    std::memcpy(p + 36, "acsp", 4);
    put(68, 0x0000f6d6); // the D50 illuminant
    put(72, 0x00010000);
    put(76, 0x0000d32d);
    return profile;
}

} // namespace

juce::MemoryBlock pngExtraChunk(PngExtra kind, int bytes, int serial)
{
    // The serial number gives chunks different keywords. The block's extra byte takes in the
    // terminating zero that parts the keyword from what follows.
    const auto keyword = "Comment" + juce::String(serial);
    const juce::MemoryBlock name(keyword.toRawUTF8(), keyword.getNumBytesAsUTF8() + 1);
    juce::MemoryBlock content(static_cast<size_t>(bytes));
    content.fillWith(' ');
    switch (kind)
    {
        case PngExtra::Text: return chunk("tEXt", joined({name, content}));
        case PngExtra::CompressedText:
            // The single zero byte is the compression method, deflate.
            return chunk("zTXt", joined({name, juce::MemoryBlock(1, true), deflated(content)}));
        case PngExtra::InternationalText:
            // Compressed (1) with the method 0, then an empty language and translated keyword.
            return chunk("iTXt", joined({name, text("\x01"), juce::MemoryBlock(2, true), deflated(content)}));
        case PngExtra::ColourProfile:
            // The spaces made above are not used here; the profile brings its own content of the
            // same size.
            return chunk("iCCP", joined({text("icc"), juce::MemoryBlock(1, true), deflated(iccProfile(bytes))}));
    }
    return {};
}

// The extra block is copied byte for byte, so it must be a complete chunk already, and all copies
// share its keyword. A colour profile belongs before the pixel data by the PNG rules, so
// beforeData should be true for one.
juce::MemoryBlock pngWithChunks(int width, int height, const juce::MemoryBlock& extra, int extras, bool beforeData)
{
    juce::MemoryOutputStream header;
    appendBigEndian(header, static_cast<std::uint32_t>(width));
    appendBigEndian(header, static_cast<std::uint32_t>(height));
    // The length is given because the text holds zeros, which would otherwise end it early.
    header.write("\x08\x02\0\0\0", 5); // 8 bits, RGB, deflate, no filter, not interlaced

    // Rows of filter 0 and one dark red.
    juce::MemoryOutputStream rows;
    // Each row takes 1 + 3 x width bytes, the filter byte first: a picture of 2 x 3 pixels gives 3
    // x 7 = 21 bytes before compression.
    for (int y = 0; y < height; ++y)
    {
        rows.writeByte(0);
        for (int x = 0; x < width; ++x)
            rows.write("\x8b\0\0", 3);
    }

    juce::MemoryOutputStream extraChunks;
    for (int i = 0; i < extras; ++i)
        extraChunks.write(extra.getData(), extra.getSize());

    juce::MemoryOutputStream png;
    png.write("\x89PNG\r\n\x1a\n", 8);
    png << chunk("IHDR", header.getMemoryBlock());
    if (beforeData)
        png << extraChunks.getMemoryBlock();
    png << chunk("IDAT", deflated(rows.getMemoryBlock()));
    if (!beforeData)
        png << extraChunks.getMemoryBlock();
    png << chunk("IEND", {});
    return png.getMemoryBlock();
}

// The picture without extras is built first to learn how many bytes are left, and the division
// rounds down, so the result stays within fileBytes. With a picture of 1,000 bytes and a chunk of
// 8,300, 16 MiB would take 2,021 copies. The subtraction is unsigned, so fileBytes must not be
// smaller than the bare picture.
juce::MemoryBlock textBombPng(int width, int height, size_t fileBytes)
{
    const auto bomb = pngExtraChunk(PngExtra::CompressedText, 8500000);
    const auto plain = pngWithChunks(width, height, bomb, 0, true);
    const auto count = (fileBytes - plain.getSize()) / bomb.getSize();
    return pngWithChunks(width, height, bomb, static_cast<int>(count), true);
}

// At least 3 scans are needed, because libjpeg refuses a script that lacks the DC coefficients of
// a component. The standard error handler ends the process on such an error, so a bad argument
// does not come back as an empty block.
juce::MemoryBlock progressiveJpeg(int width, int height, int scans)
{
    // A valid progression, one component and one coefficient per scan: the first
    // scan of each coefficient at a shift of 10 bits, then ten refinements, one
    // bit each; at most 3 x 64 x 11 = 2,112 scans. Every component's first scan of
    // its DC coefficients comes first, as the encoder requires them.
    std::vector<jpeg_scan_info> script;
    const auto add = [&](int component, int coefficient, int high, int low) {
        // Scans beyond the number asked for are dropped, so the script is cut off at its end and
        // its order stays valid.
        if (static_cast<int>(script.size()) >= scans)
            return;
        jpeg_scan_info scan{};
        scan.comps_in_scan = 1;
        scan.component_index[0] = component;
        scan.Ss = coefficient;
        scan.Se = coefficient;
        scan.Ah = high;
        scan.Al = low;
        script.push_back(scan);
    };
    // high takes the old low before low drops, so each refinement continues from the bit where the
    // pass before stopped: 0/10, 10/9, down to 1/0. A pass adds 3 + 189 = 192 scans; for 2,090,
    // ten passes give 1,920 and the last adds 170.
    for (int high = 0, low = 10; low >= 0; high = low, --low)
    {
        for (int component = 0; component < 3; ++component)
            add(component, 0, high, low);
        for (int component = 0; component < 3; ++component)
            for (int coefficient = 1; coefficient < 64; ++coefficient)
                add(component, coefficient, high, low);
    }

    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    // The error handler has to be in place before jpeg_create_compress, which may already report
    // through it.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* bytes = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &bytes, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults depend on the input colour space, and they clear the scan script, so the space
    // is set before this call and the script after it. The script vector must outlive the
    // compression, as libjpeg keeps just the pointer.
    jpeg_set_defaults(&info);
    info.scan_info = script.data();
    info.num_scans = static_cast<int>(script.size());
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> row(static_cast<size_t>(width) * 3);
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            // The casts keep the low 8 bits, which gives varied content across the picture: x =
            // 300 and y = 5 give 44, 5 and 41.
            row[static_cast<size_t>(x) * 3] = static_cast<unsigned char>(x);
            row[static_cast<size_t>(x) * 3 + 1] = static_cast<unsigned char>(y);
            row[static_cast<size_t>(x) * 3 + 2] = static_cast<unsigned char>(x ^ y);
        }
        JSAMPROW line = row.data();
        jpeg_write_scanlines(&info, &line, 1);
    }
    // Finishing writes the remaining scans and sets the final bytes and size, so neither may be
    // read earlier.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // The block copies the bytes; libjpeg's buffer came from malloc and is left to the caller to
    // free.
    juce::MemoryBlock jpeg(bytes, size);
    std::free(bytes);
    return jpeg;
}

} // namespace testkit::hostile
