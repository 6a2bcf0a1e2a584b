// The PNG and TIFF encoders of the exported figure. Both stream to an open file as bands are
// encoded on all cores, so the whole encoded file is never held in memory. Failures throw
// WriteError.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "velkaro/image/rgb_image.h"

namespace velkaro {

// 8-bit RGB PNG without metadata: adaptive row filters, row bands deflated independently
// and joined into one zlib stream.
void write_png(const RgbImage& img, std::FILE* f);

struct TiffOptions {
    bool horizontal_predictor = true;
    // Raw bytes per strip (rounded to whole rows, at least one row).
    std::size_t strip_bytes = std::size_t{512} << 10;
    // BigTIFF is chosen when the file could pass 4 GiB; tests force it on small images.
    bool force_bigtiff = false;
};

// Baseline 8-bit RGB TIFF, chunky, LZW-compressed strips, no metadata.
void write_tiff(const RgbImage& img, std::FILE* f, const TiffOptions& options = {});

// TIFF LZW of one strip (MSB-first codes, Clear first, early width change, EOI last).
// Exposed for tests.
void lzw_encode_tiff(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out);

}  // namespace velkaro
