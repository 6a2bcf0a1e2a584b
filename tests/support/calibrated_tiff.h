// Small uncompressed TIFFs made at test time, with exactly the header fields a test asks for:
// ImageDescription, X/YResolution as raw rationals and ResolutionUnit. The pixels look like a
// fluorescence micrograph: a dark, noisy background with a few bright blobs.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace velkaro::testing {

using Rational = std::pair<std::uint32_t, std::uint32_t>;

// A resolution as a rational as precise as 32 bits allow.
inline Rational tiff_rational(double v) {
    const double den = std::max(1.0, std::floor(4e9 / std::max(v, 1.0)));
    return {static_cast<std::uint32_t>(std::llround(v * den)), static_cast<std::uint32_t>(den)};
}

struct TiffFields {
    int width = 64;
    int height = 48;
    bool grey16 = false;  // else 8-bit RGB
    std::string description;  // empty: no ImageDescription tag
    std::optional<Rational> x_resolution;
    std::optional<Rational> y_resolution;
    std::optional<std::uint16_t> resolution_unit;  // 1 none, 2 inch, 3 cm; absent: no tag
};

inline std::vector<std::uint8_t> micrograph_samples(const TiffFields& f) {
    std::mt19937 rng(1234);
    std::normal_distribution<double> noise(0.0, 6.0);
    const int channels = f.grey16 ? 1 : 3;
    std::vector<std::uint8_t> out;
    for (int y = 0; y < f.height; ++y) {
        for (int x = 0; x < f.width; ++x) {
            const double dx = x - f.width * 0.3;
            const double dy = y - f.height * 0.6;
            const double blob = 180.0 * std::exp(-(dx * dx + dy * dy) / (0.02 * f.width * f.width + 1));
            for (int c = 0; c < channels; ++c) {
                const double v = std::clamp(12.0 + blob * (c == 1 ? 1.0 : 0.4) + noise(rng), 0.0, 255.0);
                if (f.grey16) {
                    const auto s = static_cast<std::uint16_t>(v * 257.0);
                    out.push_back(static_cast<std::uint8_t>(s));
                    out.push_back(static_cast<std::uint8_t>(s >> 8));
                } else {
                    out.push_back(static_cast<std::uint8_t>(v));
                }
            }
        }
    }
    return out;
}

// Little-endian baseline TIFF, one strip.
inline std::vector<std::uint8_t> make_tiff(const TiffFields& f) {
    std::vector<std::uint8_t> b;
    const auto put16 = [&](std::uint32_t v) {
        b.push_back(static_cast<std::uint8_t>(v));
        b.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    const auto put32 = [&](std::uint32_t v) {
        put16(v & 0xFFFF);
        put16(v >> 16);
    };
    const auto set32 = [&](std::size_t at, std::uint32_t v) {
        for (int k = 0; k < 4; ++k) b[at + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(v >> (8 * k));
    };
    const std::vector<std::uint8_t> pixels = micrograph_samples(f);
    const int channels = f.grey16 ? 1 : 3;

    // Header, then the data blocks, then the directory.
    b = {'I', 'I', 42, 0};
    put32(0);  // directory offset, set below
    const auto pixel_offset = static_cast<std::uint32_t>(b.size());
    b.insert(b.end(), pixels.begin(), pixels.end());
    if (b.size() % 2) b.push_back(0);
    const auto bits_offset = static_cast<std::uint32_t>(b.size());
    for (int c = 0; c < 3; ++c) put16(8);
    std::uint32_t desc_offset = 0;
    if (!f.description.empty()) {
        desc_offset = static_cast<std::uint32_t>(b.size());
        b.insert(b.end(), f.description.begin(), f.description.end());
        b.push_back(0);
        if (b.size() % 2) b.push_back(0);
    }
    std::uint32_t xres_offset = 0, yres_offset = 0;
    if (f.x_resolution) {
        xres_offset = static_cast<std::uint32_t>(b.size());
        put32(f.x_resolution->first);
        put32(f.x_resolution->second);
    }
    if (f.y_resolution) {
        yres_offset = static_cast<std::uint32_t>(b.size());
        put32(f.y_resolution->first);
        put32(f.y_resolution->second);
    }

    struct Entry {
        std::uint16_t tag, type;
        std::uint32_t count, value;
    };
    std::vector<Entry> e;
    e.push_back({256, 4, 1, static_cast<std::uint32_t>(f.width)});
    e.push_back({257, 4, 1, static_cast<std::uint32_t>(f.height)});
    e.push_back(channels == 3 ? Entry{258, 3, 3, bits_offset} : Entry{258, 3, 1, 16});
    e.push_back({259, 3, 1, 1});
    e.push_back({262, 3, 1, channels == 3 ? 2U : 1U});
    if (desc_offset) {
        e.push_back({270, 2, static_cast<std::uint32_t>(f.description.size() + 1), desc_offset});
    }
    e.push_back({273, 4, 1, pixel_offset});
    e.push_back({277, 3, 1, static_cast<std::uint32_t>(channels)});
    e.push_back({278, 4, 1, static_cast<std::uint32_t>(f.height)});
    e.push_back({279, 4, 1, static_cast<std::uint32_t>(pixels.size())});
    if (f.x_resolution) e.push_back({282, 5, 1, xres_offset});
    if (f.y_resolution) e.push_back({283, 5, 1, yres_offset});
    if (f.resolution_unit) e.push_back({296, 3, 1, *f.resolution_unit});

    set32(4, static_cast<std::uint32_t>(b.size()));
    put16(static_cast<std::uint32_t>(e.size()));
    for (const Entry& en : e) {
        put16(en.tag);
        put16(en.type);
        put32(en.count);
        if (en.type == 3 && en.count == 1) {
            put16(en.value);
            put16(0);
        } else {
            put32(en.value);
        }
    }
    put32(0);
    return b;
}

inline void write_tiff_file(const std::string& path, const TiffFields& f) {
    const std::vector<std::uint8_t> bytes = make_tiff(f);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// An ImageJ-style calibrated TIFF: um_per_pixel in the given unit ("micron", "nm", …).
inline TiffFields imagej_tiff(int width, int height, double units_per_pixel,
                              const std::string& unit = "micron") {
    TiffFields f;
    f.width = width;
    f.height = height;
    f.description = "ImageJ=1.54f\nunit=" + unit + "\n";
    f.x_resolution = tiff_rational(1.0 / units_per_pixel);
    f.y_resolution = tiff_rational(1.0 / units_per_pixel);
    f.resolution_unit = 1;
    return f;
}

}  // namespace velkaro::testing
