// Display settings applied to samples, both taken from the input: whatever the windows, gammas
// and values (NaN, infinities, windows of any width or order), map_planes must give a picture of
// the planes' size whose every pixel is the saturating sum of each active channel's colour at
// display_level of its sample, a level from 0 to 255.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "velkaro/image/display.h"

namespace {

// Reads the input front to back; past its end everything reads as zero.
class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    double number() {
        // Half the time a small value (windows of everyday data), else any 8 bytes as a double.
        if (byte() & 1) {
            const int lo = byte();
            return static_cast<double>(static_cast<std::int16_t>(lo | (byte() << 8)));
        }
        std::uint8_t raw[8];
        for (std::uint8_t& b : raw) b = byte();
        double d = 0;
        std::memcpy(&d, raw, sizeof d);
        return d;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

[[noreturn]] void fail(const char* what, int x, int y) {
    std::fprintf(stderr, "%s at (%d, %d)\n", what, x, y);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velkaro;
    Bytes in(data, size);
    const std::uint8_t shape = in.byte();
    const auto type = static_cast<SampleType>(shape % 3);
    const int planes_count = 1 + (shape >> 2) % 4;
    // Up to 300 x 300: planes below and above the size from which 16-bit channels get a table.
    int sides[4];
    for (int& s : sides) s = in.byte();
    const int w = 1 + sides[0] % 16 * (1 + sides[1] % 20);
    const int h = 1 + sides[2] % 16 * (1 + sides[3] % 20);

    DisplaySettings settings;
    const int settings_count = in.byte() % 6;
    for (int c = 0; c < settings_count; ++c) {
        ChannelDisplay d;
        const std::uint8_t flags = in.byte();
        d.active = (flags & 1) != 0;
        d.invert = (flags & 2) != 0;
        d.lut = kNamedLuts[static_cast<std::size_t>(in.byte() % kNamedLuts.size())];
        if (flags & 4) d.window = DisplayWindow{in.number(), in.number()};
        d.gamma = (flags & 8) ? in.number() : 1.0;
        settings.channels.push_back(d);
    }

    std::vector<SamplePlane> planes;
    for (int c = 0; c < planes_count; ++c) {
        SamplePlane p(w, h, type);
        // The samples repeat the rest of the input (or a ramp without one).
        std::uint8_t* bytes = p.data();
        for (std::size_t i = 0; i < p.byte_size(); ++i) {
            bytes[i] = size > 0 ? data[(i * 7 + static_cast<std::size_t>(c)) % size] : static_cast<std::uint8_t>(i);
        }
        planes.push_back(std::move(p));
    }

    const RgbImage out = map_planes(planes, settings);
    if (out.width() != w || out.height() != h) fail("picture of the wrong size", out.width(), out.height());
    std::vector<ColorTable> tables;
    for (const ChannelDisplay& d : settings.channels) tables.push_back(channel_colors(d));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            Rgb want{0, 0, 0};
            for (std::size_t c = 0; c < planes.size() && c < settings.channels.size(); ++c) {
                const ChannelDisplay& d = settings.channels[c];
                if (!d.active || !d.window) continue;
                const int level = display_level(planes[c].value(x, y), *d.window, d.gamma, d.invert);
                if (level < 0 || level > 255) fail("level outside 0 to 255", x, y);
                want = add_colors(want, tables[c][static_cast<std::size_t>(level)]);
            }
            if (!(out.pixel(x, y) == want)) fail("pixel unlike the rule", x, y);
        }
    }
    return 0;
}
