// JPEG straight through libjpeg, for the hot paths of export: encoding bands of a figure and
// decoding pictures row by row into the caller's memory. No intermediate image buffers, no
// pipeline threads; the settings are those of the general codec, so the bytes are the same.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "velkaro/image/row_reader.h"

namespace velkaro {

// Baseline JPEG of h rows of w RGB pixels (row y at pixels + y * stride) at the given quality,
// appended to out (whose capacity is reused). Chroma is kept whole at quality 90 and above and
// halved both ways below; no metadata segments. Throws ImageError.
void encode_jpeg_pixels(const std::uint8_t* pixels, int w, int h, std::size_t stride, int quality,
                        std::vector<std::uint8_t>& out);

// The rows of an 8-bit JPEG whose pixels need no colour transform (YCbCr, RGB or grey; grey
// rows come as RGB), read from `file` (owned from here on, at its start and not yet read from) in order as they are
// asked for; read_rows decodes straight into the caller's rows. Returns nullptr for any other
// kind of JPEG (CMYK, 12-bit, …) or a header libjpeg cannot read, which the general decoder
// then handles. Throws ImageError with `reason` and libjpeg's message when the pixel data turns
// out damaged while reading.
std::unique_ptr<RowReader> open_jpeg_rows(std::FILE* file, const std::string& reason);

// Width and height from a JPEG's header (file read from its current position, not closed), or
// none when libjpeg cannot read the header.
std::optional<std::array<int, 2>> jpeg_picture_size(std::FILE* file);

// What a JPEG's header says of its picture (file as for jpeg_picture_size).
struct JpegHeader {
    int width = 0;
    int height = 0;
    bool grey = false;  // one grey component
    // One of the kinds open_jpeg_rows reads (8-bit YCbCr, RGB or grey): its pixels are what
    // the general decoder gives without a colour transform.
    bool plain = false;
};
std::optional<JpegHeader> jpeg_header(std::FILE* file);

}  // namespace velkaro
