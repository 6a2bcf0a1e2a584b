// Filling and pasting; every operation clips to the destination.
#pragma once

#include "velkaro/image/rgb_image.h"

namespace velkaro {

void fill(RgbImage& img, Rgb color);
// Filled rectangle with both corners included: covers (x1 - x0 + 1) x (y1 - y0 + 1) pixels.
void fill_rect(RgbImage& img, int x0, int y0, int x1, int y1, Rgb color);
// Replaces the pixels of dst under src placed with its top-left corner at (x, y).
void paste(RgbImage& dst, const RgbImage& src, int x, int y);

}  // namespace velkaro
