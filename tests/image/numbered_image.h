// A small image whose every pixel tells where it came from: (x + 1, y + 1, blue).
#pragma once

#include <cstdint>

#include "velkaro/image/rgb_image.h"

namespace velkaro::testing {

inline RgbImage numbered(int w, int h, std::uint8_t blue = 7) {
    RgbImage img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.set_pixel(x, y, Rgb{static_cast<std::uint8_t>(x + 1), static_cast<std::uint8_t>(y + 1), blue});
    return img;
}

}  // namespace velkaro::testing
