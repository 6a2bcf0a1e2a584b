// Decoding of input files (and the JPEG encoder), through libvips. This header is the only
// door to libvips: no other file includes it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "velkaro/image/calibration.h"
#include "velkaro/image/rgb_image.h"
#include "velkaro/image/row_reader.h"

namespace velkaro {

// Pictures above this many pixels are refused instead of exhausting memory.
inline constexpr std::uint64_t kMaxDecodePixels = std::uint64_t{1} << 28;

// Starts the image library once per process. Throws ImageError (telling the user to install
// the image library) when it cannot start.
void codec_init(const char* argv0);

// True when libvips has its HEIF loader.
bool heif_available();

// Decodes a JPEG, PNG, TIFF, GIF (first frame), BMP or, when available, HEIC/HEIF file,
// recognised by its first bytes, into 8-bit RGB (alpha dropped, not blended).
// Throws ImageError with the reason (missing, permission, not an image, corrupt, too large).
// When pixel_size is given it receives the file's calibration (TIFF only), or empty.
RgbImage decode_image(const std::string& path, std::optional<PixelSize>* pixel_size = nullptr);

// The pixels decode_image would give, row by row as they are asked for: only a strip of rows
// is decoded at a time (JPEG scanlines, PNG rows, TIFF strips or tiles), so the picture is never
// held whole. crop picks a region, black outside the picture. The file is opened and checked
// here (throws ImageError as decode_image does); a failure while decoding throws from row().
std::unique_ptr<RowReader> open_image_rows(const std::string& path,
                                           std::optional<ImageRegion> crop = std::nullopt);

// For tests: fill every buffer that a decoder is to write in full with this byte before
// decoding (negative: leave it uninitialised), so that an unwritten pixel can be detected.
void set_decode_fill_for_testing(int byte);

// The width and height that decode_image would give, read from the file's header without
// decoding its pixels. Throws ImageError as decode_image does for files it cannot open.
// pixel_size receives the calibration as decode_image gives it.
struct ImageSize {
    int width = 0;
    int height = 0;
};
ImageSize image_size(const std::string& path, std::optional<PixelSize>* pixel_size = nullptr);

// Baseline JPEG of the image at the given quality, as file bytes. Throws ImageError.
std::vector<std::uint8_t> encode_jpeg(const RgbImage& img, int quality);

}  // namespace velkaro
