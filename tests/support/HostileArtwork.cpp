#include "tests/support/HostileArtwork.h"

#include <juce_graphics/juce_graphics.h>

// jpeglib.h needs size_t and FILE declared before it.
#include <cstdio>
#include <jpeglib.h>

#include <cstdlib>
#include <vector>

namespace testkit::hostile {

juce::MemoryBlock opaquePng(int width, int height)
{
    juce::Image image(juce::Image::RGB, width, height, false);
    juce::Graphics(image).fillAll(juce::Colours::darkred);
    juce::MemoryOutputStream png;
    juce::PNGImageFormat().writeImageToStream(image, png);
    return png.getMemoryBlock();
}

juce::MemoryBlock progressiveJpeg(int width, int height, int scans)
{
    // A valid progression, one component and one coefficient per scan: the first
    // scan of each coefficient at a shift of 10 bits, then ten refinements, one
    // bit each; at most 3 x 64 x 11 = 2,112 scans. Every component's first scan of
    // its DC coefficients comes first, as the encoder requires them.
    std::vector<jpeg_scan_info> script;
    const auto add = [&](int component, int coefficient, int high, int low) {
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
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* bytes = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &bytes, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    info.scan_info = script.data();
    info.num_scans = static_cast<int>(script.size());
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> row(static_cast<size_t>(width) * 3);
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            row[static_cast<size_t>(x) * 3] = static_cast<unsigned char>(x);
            row[static_cast<size_t>(x) * 3 + 1] = static_cast<unsigned char>(y);
            row[static_cast<size_t>(x) * 3 + 2] = static_cast<unsigned char>(x ^ y);
        }
        JSAMPROW line = row.data();
        jpeg_write_scanlines(&info, &line, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    juce::MemoryBlock jpeg(bytes, size);
    std::free(bytes);
    return jpeg;
}

} // namespace testkit::hostile
