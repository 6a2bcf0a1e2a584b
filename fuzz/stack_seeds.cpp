// Writes the microscopy seeds of the decode_image target into the folder it is given: ImageJ
// hyperstacks (with display ranges and colour tables in their private tags), OME-TIFF, and
// pages of several samples, 8- and 16-bit and float, small enough to fuzz quickly.
#include <cstdio>
#include <string>
#include <vector>

#include "stack_tiff.h"

namespace {

using namespace velkaro::testing;

std::vector<TiffPageData> pages(int count, int w, int h, Samples type, int samples = 1) {
    std::vector<TiffPageData> out;
    for (int i = 0; i < count; ++i) {
        TiffPageData p = blank_page(w, h, type, samples);
        p.photometric = 1;  // samples of their own, channels of data (colour pages say so)
        const std::vector<double> v = nuclei_values(w, h * samples, static_cast<unsigned>(i + 1));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int s = 0; s < samples; ++s) {
                    const double value = v[static_cast<std::size_t>(y * samples + s) * static_cast<std::size_t>(w) +
                                           static_cast<std::size_t>(x)];
                    p.set(x, y, s, type == Samples::u8 ? value / 16 : value);
                }
        out.push_back(std::move(p));
    }
    return out;
}

std::vector<std::uint8_t> ramp_lut(int r, int g, int b) {
    std::vector<std::uint8_t> t(768);
    for (int v = 0; v < 256; ++v) {
        t[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>(r * v / 255);
        t[static_cast<std::size_t>(256 + v)] = static_cast<std::uint8_t>(g * v / 255);
        t[static_cast<std::size_t>(512 + v)] = static_cast<std::uint8_t>(b * v / 255);
    }
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: stack_seeds FOLDER\n");
        return 2;
    }
    const std::string dir = argv[1];
    const auto save = [&](const std::string& name, const StackTiff& t) { write_file(dir + "/" + name, write_stack_tiff(t)); };
    // A stack of `count` pages of w x h, with `samples` a pixel and a description.
    const auto stack = [&](const std::string& name, int count, int w, int h, Samples type, int samples,
                           const std::string& description) {
        StackTiff t;
        t.pages = pages(count, w, h, type, samples);
        t.description = description;
        save(name, t);
    };

    StackTiff hyper;  // 2 channels x 3 slices x 2 frames, with ranges and tables
    hyper.pages = pages(12, 12, 10, Samples::u16);
    hyper.description = imagej_description(2, 3, 2);
    imagej_metadata({{100, 3000}, {50, 2500}}, {ramp_lut(0, 255, 0), ramp_lut(255, 0, 255)}, hyper.imagej_data,
                    hyper.imagej_counts);
    save("imagej_hyperstack16.tif", hyper);

    stack("imagej_slices_minmax.tif", 3, 16, 9, Samples::u16, 1, imagej_description(1, 3, 1, 120, 3900));
    stack("imagej_float.tif", 4, 9, 9, Samples::f32, 1, imagej_description(2, 1, 2));
    stack("ome_czt16.tif", 6, 10, 8, Samples::u16, 1,
          ome_description(3, 2, 1, "XYCZT", {-16776961, 16711935, -65281}));
    stack("ome_u8.tif", 4, 8, 8, Samples::u8, 1, ome_description(2, 1, 2, "XYZTC", {0, 65535}));
    stack("samples5_u16.tif", 1, 7, 6, Samples::u16, 5, "");
    stack("samples2_pages_u8.tif", 2, 6, 5, Samples::u8, 2, "");
    stack("samples3_float.tif", 1, 5, 5, Samples::f32, 3, "");

    StackTiff rgb16;  // a colour picture of 16 bits with an alpha sample
    rgb16.pages = pages(1, 8, 6, Samples::u16, 4);
    rgb16.pages[0].photometric = 2;
    rgb16.pages[0].alpha = 1;
    save("rgba16.tif", rgb16);

    // The same made hostile: display ranges too wide to map, more channels than are opened, a
    // picture one pixel wide and tall.
    StackTiff wide_range;
    wide_range.pages = pages(2, 6, 6, Samples::u16);
    wide_range.description = imagej_description(2, 1, 1);
    imagej_metadata({{-1e308, 1e308}, {0, 1e308}}, {}, wide_range.imagej_data, wide_range.imagej_counts);
    save("imagej_ranges_too_wide.tif", wide_range);

    stack("imagej_minmax_too_wide.tif", 1, 6, 6, Samples::u16, 1, "ImageJ=1.54f\nimages=1\nmin=-1e+308\nmax=1e+308\n");
    stack("samples65_u16.tif", 1, 1, 1, Samples::u16, 65, "");
    stack("one_pixel_wide_u16.tif", 1, 1, 3000, Samples::u16, 1, "");
    return 0;
}
