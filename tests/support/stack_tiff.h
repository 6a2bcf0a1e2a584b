// Multi-page TIFFs made at test time: 8-, 16-bit or float samples, one or more samples per
// pixel, any number of pages, with the ImageJ and OME metadata that microscopes and their
// software write. The pixels look like fluorescence micrographs: a dark, noisy background with
// bright nuclei, as a 12-bit camera records them.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace velkaro::testing {

enum class Samples { u8, u16, f32 };

inline int bytes_of(Samples s) { return s == Samples::u8 ? 1 : s == Samples::u16 ? 2 : 4; }

// One page: interleaved samples, little-endian, row by row.
struct TiffPageData {
    int width = 0;
    int height = 0;
    int samples = 1;
    Samples type = Samples::u16;
    int photometric = 1;  // 1 grey, 2 RGB
    int alpha = 0;        // trailing samples marked as alpha
    std::vector<std::uint8_t> bytes;

    // Sample `s` of pixel (x, y) set to v (rounded and clamped for integers).
    void set(int x, int y, int s, double v) {
        const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                static_cast<std::size_t>(x)) * static_cast<std::size_t>(samples) +
                               static_cast<std::size_t>(s);
        const int n = bytes_of(type);
        std::uint8_t* p = bytes.data() + at * static_cast<std::size_t>(n);
        if (type == Samples::f32) {
            const float f = static_cast<float>(v);
            std::memcpy(p, &f, 4);
        } else {
            const long max = type == Samples::u8 ? 255 : 65535;
            const auto u = static_cast<std::uint32_t>(std::clamp(std::lround(v), 0L, max));
            for (int k = 0; k < n; ++k) p[k] = static_cast<std::uint8_t>(u >> (8 * k));
        }
    }
};

inline TiffPageData blank_page(int w, int h, Samples type, int samples = 1) {
    TiffPageData p;
    p.width = w;
    p.height = h;
    p.type = type;
    p.samples = samples;
    p.photometric = samples >= 3 ? 2 : 1;
    p.bytes.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) *
                       static_cast<std::size_t>(samples) * static_cast<std::size_t>(bytes_of(type)),
                   0);
    return p;
}

// A 12-bit camera picture of nuclei: background about `background` with shot noise, nuclei up
// to `peak` (well exposed: hardly a pixel reaches 4095), values clipped to 0 … 4095. `seed` moves the nuclei and the noise.
inline std::vector<double> nuclei_values(int w, int h, unsigned seed, double background = 180,
                                         double peak = 3600) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> pos(0.0, 1.0);
    struct Blob {
        double x, y, r, a;
    };
    std::vector<Blob> blobs;
    const int count = std::max(3, w * h / 15000);
    for (int i = 0; i < count; ++i) {
        blobs.push_back({pos(rng) * w, pos(rng) * h, 4 + pos(rng) * std::max(4.0, std::min(w, h) / 50.0),
                         (0.3 + 0.7 * pos(rng)) * (peak - background)});
    }
    std::normal_distribution<double> unit(0.0, 1.0);
    std::vector<double> out(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    // The blobs are drawn into a signal map first, so that the cost is per blob area.
    std::vector<double> signal(out.size(), 0.0);
    for (const Blob& b : blobs) {
        const int x0 = std::max(0, static_cast<int>(b.x - 3 * b.r)), x1 = std::min(w, static_cast<int>(b.x + 3 * b.r) + 1);
        const int y0 = std::max(0, static_cast<int>(b.y - 3 * b.r)), y1 = std::min(h, static_cast<int>(b.y + 3 * b.r) + 1);
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const double d2 = ((x - b.x) * (x - b.x) + (y - b.y) * (y - b.y)) / (b.r * b.r);
                double& at = signal[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)];
                at = std::max(at, b.a * std::exp(-d2));  // touching nuclei, not stacked ones
            }
    }
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double mean = background + signal[i];
        out[i] = std::clamp(std::round(mean + std::sqrt(mean) * 1.5 * unit(rng)), 0.0, 4095.0);
    }
    return out;
}

inline TiffPageData page_of_values(int w, int h, Samples type, const std::vector<double>& values) {
    TiffPageData p = blank_page(w, h, type);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p.set(x, y, 0, values[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)]);
    return p;
}

struct StackTiff {
    std::vector<TiffPageData> pages;
    std::string description;  // ImageDescription of the first page; empty: none
    std::vector<std::uint8_t> imagej_data;     // tag 50839 of the first page; empty: none
    std::vector<std::uint32_t> imagej_counts;  // tag 50838
};


// Little-endian classic TIFF, each page one uncompressed strip.
inline std::vector<std::uint8_t> write_stack_tiff(const StackTiff& t) {
    std::vector<std::uint8_t> b = {'I', 'I', 42, 0, 0, 0, 0, 0};
    const auto put16 = [&](std::vector<std::uint8_t>& v, std::uint32_t x) {
        v.push_back(static_cast<std::uint8_t>(x));
        v.push_back(static_cast<std::uint8_t>(x >> 8));
    };
    const auto put32 = [&](std::vector<std::uint8_t>& v, std::uint32_t x) {
        put16(v, x & 0xFFFF);
        put16(v, x >> 16);
    };
    const auto set32 = [&](std::size_t at, std::uint32_t x) {
        for (int k = 0; k < 4; ++k) b[at + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(x >> (8 * k));
    };
    std::size_t link = 4;  // where the offset of the next directory goes
    for (std::size_t i = 0; i < t.pages.size(); ++i) {
        const TiffPageData& p = t.pages[i];
        const auto data_at = static_cast<std::uint32_t>(b.size());
        b.insert(b.end(), p.bytes.begin(), p.bytes.end());
        if (b.size() % 2) b.push_back(0);
        struct Entry {
            std::uint16_t tag, type;
            std::uint32_t count;
            std::vector<std::uint8_t> value;  // little-endian bytes
        };
        std::vector<Entry> entries;
        const auto shorts = [&](std::uint16_t tag, std::vector<std::uint32_t> v) {
            Entry e{tag, 3, static_cast<std::uint32_t>(v.size()), {}};
            for (auto x : v) put16(e.value, x);
            entries.push_back(e);
        };
        const auto longs = [&](std::uint16_t tag, std::vector<std::uint32_t> v) {
            Entry e{tag, 4, static_cast<std::uint32_t>(v.size()), {}};
            for (auto x : v) put32(e.value, x);
            entries.push_back(e);
        };
        const int bits = 8 * bytes_of(p.type);
        longs(256, {static_cast<std::uint32_t>(p.width)});
        longs(257, {static_cast<std::uint32_t>(p.height)});
        shorts(258, std::vector<std::uint32_t>(static_cast<std::size_t>(p.samples), static_cast<std::uint32_t>(bits)));
        shorts(259, {1});
        shorts(262, {static_cast<std::uint32_t>(p.photometric)});
        if (i == 0 && !t.description.empty()) {
            Entry e{270, 2, static_cast<std::uint32_t>(t.description.size() + 1), {}};
            e.value.assign(t.description.begin(), t.description.end());
            e.value.push_back(0);
            entries.push_back(e);
        }
        longs(273, {data_at});
        shorts(277, {static_cast<std::uint32_t>(p.samples)});
        longs(278, {static_cast<std::uint32_t>(p.height)});
        longs(279, {static_cast<std::uint32_t>(p.bytes.size())});
        shorts(284, {1});
        const int colour = p.photometric == 2 ? 3 : 1;
        if (p.samples > colour) {
            std::vector<std::uint32_t> extra(static_cast<std::size_t>(p.samples - colour), 0);
            for (int a = 0; a < p.alpha; ++a) extra[extra.size() - 1 - static_cast<std::size_t>(a)] = 2;
            shorts(338, extra);
        }
        shorts(339, std::vector<std::uint32_t>(static_cast<std::size_t>(p.samples), p.type == Samples::f32 ? 3u : 1u));
        if (i == 0 && !t.imagej_counts.empty()) {
            longs(50838, t.imagej_counts);
            Entry e{50839, 1, static_cast<std::uint32_t>(t.imagej_data.size()), t.imagej_data};
            entries.push_back(e);
        }
        std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& c) { return a.tag < c.tag; });

        const auto ifd_at = static_cast<std::uint32_t>(b.size());
        set32(link, ifd_at);
        std::size_t extra_at = ifd_at + 2 + 12 * entries.size() + 4;
        std::vector<std::uint8_t> extra;
        put16(b, static_cast<std::uint32_t>(entries.size()));
        for (const Entry& e : entries) {
            put16(b, e.tag);
            put16(b, e.type);
            put32(b, e.count);
            if (e.value.size() <= 4) {
                std::vector<std::uint8_t> v = e.value;
                v.resize(4, 0);
                b.insert(b.end(), v.begin(), v.end());
            } else {
                put32(b, static_cast<std::uint32_t>(extra_at + extra.size()));
                extra.insert(extra.end(), e.value.begin(), e.value.end());
                if (extra.size() % 2) extra.push_back(0);
            }
        }
        link = b.size();
        put32(b, 0);
        b.insert(b.end(), extra.begin(), extra.end());
    }
    return b;
}

// "ImageJ=…" with the hyperstack lines; min/max when max > min.
inline std::string imagej_description(int channels, int slices, int frames, double min = 0,
                                      double max = 0) {
    std::string d = "ImageJ=1.54f\nimages=" + std::to_string(channels * slices * frames) + "\n";
    if (channels > 1) d += "channels=" + std::to_string(channels) + "\n";
    if (slices > 1) d += "slices=" + std::to_string(slices) + "\n";
    if (frames > 1) d += "frames=" + std::to_string(frames) + "\n";
    if (channels * slices * frames > 1) d += "hyperstack=true\nmode=composite\n";
    if (max > min) d += "min=" + std::to_string(min) + "\nmax=" + std::to_string(max) + "\n";
    d += "loop=false\n";
    return d;
}

// OME-XML of one image; colours as OME's signed RGBA integers (0: no Color attribute).
inline std::string ome_description(int c, int z, int t, const std::string& order,
                                   const std::vector<long long>& colors, const std::string& type = "uint16",
                                   const std::string& extra_pixels = {}) {
    std::string x = R"(<?xml version="1.0" encoding="UTF-8"?>)"
                    R"(<OME xmlns="http://www.openmicroscopy.org/Schemas/OME/2016-06">)"
                    R"(<Image ID="Image:0" Name="test"><Pixels ID="Pixels:0" DimensionOrder=")" +
                    order + R"(" Type=")" + type + R"(" SizeX="1" SizeY="1" SizeC=")" + std::to_string(c) +
                    R"(" SizeZ=")" + std::to_string(z) + R"(" SizeT=")" + std::to_string(t) + "\"" +
                    extra_pixels + ">";
    for (int k = 0; k < c; ++k) {
        x += R"(<Channel ID="Channel:0:)" + std::to_string(k) + "\" SamplesPerPixel=\"1\"";
        if (static_cast<std::size_t>(k) < colors.size() && colors[static_cast<std::size_t>(k)] != 0) {
            x += " Color=\"" + std::to_string(colors[static_cast<std::size_t>(k)]) + "\"";
        }
        x += "/>";
    }
    x += R"(<TiffData IFD="0" PlaneCount=")" + std::to_string(c * z * t) + R"("/></Pixels></Image></OME>)";
    return x;
}

// ImageJ's private metadata: display ranges (min, max per channel) and 768-byte colour tables,
// big-endian as ImageJ writes it. Fills data and counts.
inline void imagej_metadata(const std::vector<std::pair<double, double>>& ranges,
                            const std::vector<std::vector<std::uint8_t>>& luts,
                            std::vector<std::uint8_t>& data, std::vector<std::uint32_t>& counts,
                            const std::vector<std::u16string>& labels = {}) {
    const auto be32 = [&](std::uint32_t v) {
        for (int k = 3; k >= 0; --k) data.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
    };
    data.clear();
    counts.clear();
    be32(0x494a494a);
    int types = 0;
    if (!labels.empty()) {
        be32(0x6c61626c);
        be32(static_cast<std::uint32_t>(labels.size()));
        ++types;
    }
    if (!ranges.empty()) {
        be32(0x72616e67);
        be32(1);
        ++types;
    }
    if (!luts.empty()) {
        be32(0x6c757473);
        be32(static_cast<std::uint32_t>(luts.size()));
        ++types;
    }
    counts.push_back(static_cast<std::uint32_t>(4 + 8 * types));
    for (const std::u16string& label : labels) {
        for (const char16_t u : label) {
            data.push_back(static_cast<std::uint8_t>(u >> 8));
            data.push_back(static_cast<std::uint8_t>(u));
        }
        counts.push_back(static_cast<std::uint32_t>(2 * label.size()));
    }
    if (!ranges.empty()) {
        for (const auto& [lo, hi] : ranges)
            for (double d : {lo, hi}) {
                std::uint64_t bits = 0;
                std::memcpy(&bits, &d, 8);
                for (int k = 7; k >= 0; --k) data.push_back(static_cast<std::uint8_t>(bits >> (8 * k)));
            }
        counts.push_back(static_cast<std::uint32_t>(16 * ranges.size()));
    }
    for (const auto& lut : luts) {
        data.insert(data.end(), lut.begin(), lut.end());
        counts.push_back(static_cast<std::uint32_t>(lut.size()));
    }
}

// Grey pages of zeros of any size in a few kilobytes: PackBits rows, and every strip of every
// page the same bytes of the file (several pages are the slices of a stack). For pictures
// whose decoding holds far more than their file.
inline std::vector<std::uint8_t> blank_packbits_tiff(int w, int h, Samples type, int pages = 1) {
    std::vector<std::uint8_t> b = {'I', 'I', 42, 0, 8, 0, 0, 0};
    const auto put16 = [&](std::uint32_t x) {
        b.push_back(static_cast<std::uint8_t>(x));
        b.push_back(static_cast<std::uint8_t>(x >> 8));
    };
    const auto put32 = [&](std::uint32_t x) {
        put16(x & 0xFFFF);
        put16(x >> 16);
    };
    // A row of zeros: runs of 128 bytes, then the rest.
    std::vector<std::uint8_t> row;
    std::size_t left = static_cast<std::size_t>(w) * static_cast<std::size_t>(bytes_of(type));
    for (; left >= 128; left -= 128) row.insert(row.end(), {0x81, 0});
    if (left > 1) row.insert(row.end(), {static_cast<std::uint8_t>(257 - left), 0});
    if (left == 1) row.insert(row.end(), {0, 0});
    const int rows_per_strip = std::min(h, 16);
    const int strips = (h + rows_per_strip - 1) / rows_per_strip;
    const auto strip_at = static_cast<std::uint32_t>(b.size());
    for (int r = 0; r < rows_per_strip; ++r) b.insert(b.end(), row.begin(), row.end());
    const auto offsets_at = static_cast<std::uint32_t>(b.size());
    for (int s = 0; s < strips; ++s) put32(strip_at);
    const auto counts_at = static_cast<std::uint32_t>(b.size());
    for (int s = 0; s < strips; ++s) {
        const int rows = std::min(rows_per_strip, h - s * rows_per_strip);
        put32(static_cast<std::uint32_t>(row.size() * static_cast<std::size_t>(rows)));
    }
    const auto ifd_at = static_cast<std::uint32_t>(b.size());
    for (int k = 0; k < 4; ++k) b[4 + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(ifd_at >> (8 * k));
    const std::vector<std::array<std::uint32_t, 4>> entries = {  // tag, type, count, value
        {256, 4, 1, static_cast<std::uint32_t>(w)},
        {257, 4, 1, static_cast<std::uint32_t>(h)},
        {258, 3, 1, static_cast<std::uint32_t>(8 * bytes_of(type))},
        {259, 3, 1, 32773},  // PackBits
        {262, 3, 1, 1},
        {273, 4, static_cast<std::uint32_t>(strips), strips == 1 ? strip_at : offsets_at},
        {277, 3, 1, 1},
        {278, 4, 1, static_cast<std::uint32_t>(rows_per_strip)},
        {279, 4, static_cast<std::uint32_t>(strips),
         strips == 1 ? static_cast<std::uint32_t>(row.size() * static_cast<std::size_t>(h)) : counts_at},
        {284, 3, 1, 1},
        {339, 3, 1, type == Samples::f32 ? 3u : 1u},
    };
    for (int page = 0; page < pages; ++page) {
        put16(static_cast<std::uint32_t>(entries.size()));
        for (const auto& [tag, kind, count, value] : entries) {
            put16(tag);
            put16(kind);
            put32(count);
            if (kind == 3 && count == 1) {
                put16(value);
                put16(0);
            } else {
                put32(value);
            }
        }
        // The next directory follows this one.
        put32(page + 1 < pages ? static_cast<std::uint32_t>(b.size() + 4) : 0u);
    }
    return b;
}

inline void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// An ImageJ stack of two 16-bit channels naming no colours: the first 1000 on the left half and
// 0 on the right, the second the other way round, so a merge shows each channel's colour alone.
inline StackTiff two_halves(int w, int h) {
    StackTiff t;
    t.description = imagej_description(2, 1, 1);
    for (int c = 0; c < 2; ++c) {
        std::vector<double> v(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if ((x < w / 2) == (c == 0)) v[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)] = 1000;
        t.pages.push_back(page_of_values(w, h, Samples::u16, v));
    }
    return t;
}

}  // namespace velkaro::testing
