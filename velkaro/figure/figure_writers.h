// The PNG and TIFF encoders of the exported figure. Both stream to an open file as bands are
// encoded on all cores, so the whole encoded file is never held in memory. Failures throw
// WriteError.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "velkaro/image/rgb_image.h"

namespace velkaro {

// The rows of an image, made on demand band by band, so that no writer needs the whole image.
// fill(y0, band) writes rows y0 .. y0 + band.height() - 1 into band (band.width() == width).
// It is called from several threads at once for different bands; bands start in increasing
// order of y0, and a band may repeat the last row of the band before it (a filter's context),
// but no earlier row.
struct RowSource {
    int width = 0;
    int height = 0;
    std::function<void(int y0, RgbImage& band)> fill;
    // When given, called on the writing thread each time a band of the file has been written,
    // with the bands written so far and their number; it may throw to stop the write.
    std::function<void(int written, int total)> written;
};

// The rows of an image held whole in memory.
RowSource rows_of(const RgbImage& img);

// 8-bit RGB PNG: adaptive row filters, row bands deflated independently and joined into one
// zlib stream. Its only metadata is the print resolution (pHYs) when dpi is above 0 and, when
// given, the figure it was made from (export_metadata.h).
void write_png(const RgbImage& img, std::FILE* f, int dpi = 0);
void write_png(const RowSource& rows, std::FILE* f, int dpi = 0, std::string_view figure = {});

struct TiffOptions {
    bool horizontal_predictor = true;
    // Raw bytes per strip (rounded to whole rows, at least one row).
    std::size_t strip_bytes = std::size_t{512} << 10;
    // BigTIFF is chosen when the file could pass 4 GiB; tests force it on small images.
    bool force_bigtiff = false;
    // Print resolution recorded as X/YResolution in pixels per inch; 0 writes none.
    int dpi = 0;
    // The figure it was made from, as its ImageDescription (ASCII); empty writes none.
    std::string figure;
};

// Baseline 8-bit RGB TIFF, chunky, LZW-compressed strips; no metadata but the resolution and
// the figure.
void write_tiff(const RgbImage& img, std::FILE* f, const TiffOptions& options = {});
void write_tiff(const RowSource& rows, std::FILE* f, const TiffOptions& options = {});

// Baseline JPEG at the given quality, encoded in bands of rows on all cores and joined into one
// file with restart markers; the pixels decode exactly as those of one whole-image encoding.
// Falls back to one whole-image encoding when the bands cannot be joined. band_rows (a
// multiple of 16) overrides the band height, for tests. Throws ImageError.
std::vector<std::uint8_t> encode_jpeg_banded(const RgbImage& img, int quality, int band_rows = 0);

// The same, streamed to an open file band by band (at most a few bands are held). Files of more
// than 65 535 rows or columns cannot be JPEG: throws WriteError. Pixels decode exactly as those
// of one whole-image encoding.
// A JFIF density of dpi is recorded when dpi is above 0, and the figure in comment segments.
void write_jpeg(const RowSource& rows, int quality, std::FILE* f, int band_rows = 0, int dpi = 0,
                std::string_view figure = {});

// Largest width and height of a JPEG file.
inline constexpr int kMaxJpegSide = 65535;

// TIFF LZW of one strip (MSB-first codes, Clear first, early width change, EOI last).
// Exposed for tests.
void lzw_encode_tiff(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out);

namespace detail {

// Raw bytes of filtered rows per PNG deflate band. Bands restart the compressor, so they
// should be large next to the 32 KiB window, and small enough to keep both cores busy and the
// memory held low.
inline constexpr std::size_t kPngBandBytes = std::size_t{2} << 20;

// Raw deflate of one band of filtered rows into out[offset ..], ended on a byte boundary so
// that the next band's stream can follow, or as the final block. Two compressors share the
// work, one rule for every picture: a fast one whose matcher looks at few places, which is as
// small as any on photographs and noise, where the literals' codes make up nearly all of the
// data; and a thorough one, which finds the long and distant repeats of drawings, flat colour
// and micrographs. The band is coded by the one that codes a sample of it smaller, the
// thorough one only for a clear gain. Exposed for the benchmarks.
void deflate_png_band(const std::uint8_t* data, std::size_t size, bool last,
                      std::vector<std::uint8_t>& out, std::size_t offset);

}  // namespace detail

}  // namespace velkaro
