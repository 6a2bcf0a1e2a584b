// Separable Lanczos-3 resampling, width first.
//
// For an axis of `in` pixels resampled to `out`: scale = in/out, fs = max(1, scale),
// support = 3*fs; output pixel i has centre c = (i + 0.5)*scale and reads input pixels
// max(0, trunc(c - support + 0.5)) .. min(in, trunc(c + support + 0.5)) - 1, weighted by
// L((x - c + 0.5)/fs), L(t) = sinc(t)*sinc(t/3) for |t| < 3, else 0, weights normalised to 1.
// Results are rounded and clamped to 8 bits. Same size = exact copy.
#pragma once

#include "velkaro/image/rgb_image.h"
#include "velkaro/image/row_reader.h"

namespace velkaro {

// out_w, out_h >= 1; throws ImageError otherwise or when memory runs out.
RgbImage resample_lanczos(const RgbImage& src, int out_w, int out_h);

// The region (x, y, w, h) of src resampled to out_w x out_h: the pixels that
// resample_lanczos(crop_with_black(src, x, y, w, h), out_w, out_h) gives, without copying a
// region that lies inside src first.
RgbImage resample_lanczos_region(const RgbImage& src, int x, int y, int w, int h, int out_w,
                                 int out_h);

// The same, reading the source row by row as it is needed (each row once, in order, on the
// calling thread), so the source is never held whole: straight from a decoder to the final
// size. The pixels equal those of resampling the whole source.
RgbImage resample_lanczos(RowReader& src, int out_w, int out_h);

// Nearest neighbour, for pictures enlarged without smoothing: output pixel i of an axis of `in`
// pixels resampled to `out` shows input pixel floor(i * in / out), so at a whole factor k every
// input pixel becomes a k x k block of its own colour. The region (x, y, w, h) of src, black
// outside it; out_w, out_h >= 1 (throws ImageError otherwise).
RgbImage resample_nearest_region(const RgbImage& src, int x, int y, int w, int h, int out_w,
                                 int out_h);
inline RgbImage resample_nearest(const RgbImage& src, int out_w, int out_h) {
    return resample_nearest_region(src, 0, 0, src.width(), src.height(), out_w, out_h);
}

namespace detail {
// The same with the plain loops only, never the processor-specific kernels: the pixels are the
// same, and tests check both paths on every machine.
RgbImage resample_lanczos_portable(const RgbImage& src, int out_w, int out_h);
}  // namespace detail

}  // namespace velkaro
