#include <isa-l/igzip_lib.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "velkaro/figure/deflate_join.h"
#include "velkaro/figure/export_metadata.h"
#include "velkaro/figure/figure_writers.h"
#include "velkaro/figure/ordered_bands.h"
#include "velkaro/figure/png_filter.h"
#include "velkaro/figure/print_density.h"
#include "velkaro/image/atomic_file.h"

namespace velkaro {
namespace {

using Bytes = std::vector<std::uint8_t>;


void put_u32(Bytes& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 24));
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

// A chunk's length and type are written before its data, its CRC after it.
void begin_chunk(Bytes& out, const char* type, std::uint32_t length) {
    put_u32(out, length);
    out.insert(out.end(), type, type + 4);
}

void end_chunk(Bytes& out, std::size_t type_pos) {
    put_u32(out, libdeflate_crc32(0, out.data() + type_pos, out.size() - type_pos));
}

void write_bytes(std::FILE* f, const Bytes& b) {
    if (!b.empty() && std::fwrite(b.data(), 1, b.size(), f) != b.size()) {
        const int err = errno != 0 ? errno : EIO;
        throw WriteError(std::string("Error writing the PNG file: ") + std::strerror(err), err);
    }
}

// Deflate of the bands (detail::deflate_png_band).
constexpr int kFastLevel = 1;
constexpr int kThoroughLevel = 6;
constexpr std::size_t kSampleBytes = std::size_t{32} << 10;

// Raw deflate with the fast compressor into out[offset ..], ended on a byte boundary (sync
// flush) or as the final block.
void fast_deflate(const std::uint8_t* in, std::size_t size, bool last, Bytes& out,
                  std::size_t offset) {
    thread_local Bytes level_buf(ISAL_DEF_LVL1_DEFAULT);
    isal_zstream s;
    isal_deflate_init(&s);
    s.level = kFastLevel;
    s.level_buf = level_buf.data();
    s.level_buf_size = static_cast<std::uint32_t>(level_buf.size());
    s.next_in = const_cast<std::uint8_t*>(in);
    s.avail_in = static_cast<std::uint32_t>(size);
    s.flush = last ? NO_FLUSH : SYNC_FLUSH;
    s.end_of_stream = last ? 1 : 0;
    out.resize(offset + size + size / 16 + 1024);
    for (;;) {
        s.next_out = out.data() + offset + s.total_out;
        s.avail_out = static_cast<std::uint32_t>(out.size() - offset - s.total_out);
        if (isal_deflate(&s) != COMP_OK) throw WriteError("The PNG encoder failed.", 0);
        const bool done = s.avail_in == 0 && (last ? s.internal_state.state == ZSTATE_END
                                                   : s.internal_state.state == ZSTATE_NEW_HDR);
        if (done) break;
        out.resize(out.size() + size / 8 + 4096);
    }
    out.resize(offset + s.total_out);
}

struct Compressor {
    libdeflate_compressor* c = libdeflate_alloc_compressor(kThoroughLevel);
    Compressor() {
        if (c == nullptr) throw std::bad_alloc();
    }
    ~Compressor() { libdeflate_free_compressor(c); }
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;
};

libdeflate_compressor* thorough_compressor() {
    thread_local Compressor compressor;
    return compressor.c;
}

// Raw deflate with the thorough compressor into out[offset ..]; returns the size.
std::size_t thorough_deflate(const std::uint8_t* in, std::size_t size, Bytes& out,
                             std::size_t offset) {
    libdeflate_compressor* c = thorough_compressor();
    out.resize(offset + libdeflate_deflate_compress_bound(c, size));
    const std::size_t n = libdeflate_deflate_compress(c, in, size, out.data() + offset, out.size() - offset);
    if (n == 0) throw WriteError("The PNG encoder failed.", 0);
    out.resize(offset + n);
    return n;
}

// The same with zlib, used only should the thorough compressor's stream not be one that can
// be continued.
void zlib_deflate(const std::uint8_t* in, std::size_t size, bool last, Bytes& out,
                  std::size_t offset) {
    z_stream z{};
    if (deflateInit2(&z, kThoroughLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::bad_alloc();
    }
    const std::size_t bound = deflateBound(&z, static_cast<uLong>(size)) + 64;
    out.resize(offset + bound);
    z.next_in = const_cast<Bytef*>(in);
    z.avail_in = static_cast<uInt>(size);
    z.next_out = out.data() + offset;
    z.avail_out = static_cast<uInt>(bound);
    const int rc = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
    const bool ok = rc == (last ? Z_STREAM_END : Z_OK) && z.avail_in == 0;
    out.resize(offset + z.total_out);
    deflateEnd(&z);
    if (!ok) throw WriteError("The PNG encoder failed.", 0);
}

std::size_t fast_size(const std::uint8_t* data, std::size_t size) {
    thread_local Bytes out;
    fast_deflate(data, size, false, out, 0);
    return out.size();
}

std::size_t thorough_size(const std::uint8_t* data, std::size_t size) {
    thread_local Bytes out;
    return thorough_deflate(data, size, out, 0);
}

// Filtering every row with "up" often beats the per-row heuristic on camera pictures; a
// sample of the band coded both ways decides.
bool up_is_smaller(const Bytes& adaptive, const Bytes& up) {
    const std::size_t len = std::min(kSampleBytes, adaptive.size());
    const std::size_t at = (adaptive.size() - len) / 2;
    return fast_size(up.data() + at, len) < fast_size(adaptive.data() + at, len);
}

struct Band {
    Bytes chunk;  // one complete IDAT chunk
    std::uint32_t adler = 1;
    std::size_t raw_size = 0;
};

}  // namespace

namespace detail {

void deflate_png_band(const std::uint8_t* data, std::size_t size, bool last, Bytes& out,
                      std::size_t offset) {
    const std::size_t len = std::min(kSampleBytes, size);
    const std::uint8_t* sample = data + (size - len) / 2;
    const bool thorough = thorough_size(sample, len) * 100 < fast_size(sample, len) * 98;
    if (!thorough) {
        fast_deflate(data, size, last, out, offset);
        return;
    }
    thorough_deflate(data, size, out, offset);
    if (!last && !make_continuable(out, offset)) zlib_deflate(data, size, last, out, offset);
}

}  // namespace detail

void write_png(const RgbImage& img, std::FILE* f, int dpi) {
    if (img.empty()) throw WriteError("Cannot write an empty image as PNG.", 0, false);
    write_png(rows_of(img), f, dpi);
}

void write_png(const RowSource& rows, std::FILE* f, int dpi, std::string_view figure) {
    if (rows.width <= 0 || rows.height <= 0) {
        throw WriteError("Cannot write an empty image as PNG.", 0, false);
    }
    const std::size_t stride = static_cast<std::size_t>(rows.width) * 3;
    const std::size_t row_bytes = stride + 1;
    if (row_bytes > std::numeric_limits<uInt>::max() / 4) {
        throw WriteError("The figure is too wide for PNG.", 0, false);
    }
    const int h = rows.height;
    const int band_rows = static_cast<int>(std::max<std::size_t>(1, detail::kPngBandBytes / row_bytes));
    const int bands = (h + band_rows - 1) / band_rows;

    Bytes head = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    begin_chunk(head, "IHDR", 13);
    std::size_t type_pos = head.size() - 4;
    put_u32(head, static_cast<std::uint32_t>(rows.width));
    put_u32(head, static_cast<std::uint32_t>(h));
    head.insert(head.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, deflate, adaptive filters, no interlace
    end_chunk(head, type_pos);
    if (dpi > 0) {
        begin_chunk(head, "pHYs", 9);
        type_pos = head.size() - 4;
        put_u32(head, dpi_to_pixels_per_metre(dpi));
        put_u32(head, dpi_to_pixels_per_metre(dpi));
        head.push_back(1);  // the unit is the metre
        end_chunk(head, type_pos);
    }
    if (!figure.empty()) {
        const Bytes text = png_text_chunk(figure);
        head.insert(head.end(), text.begin(), text.end());
    }
    write_bytes(f, head);

    const Bytes zero_row(stride, 0);
    std::uint32_t adler = 1;
    // A band in flight holds its rows (in whole huge pages when large: up to twice their
    // bytes), their two filterings, its chunk and at times a second compression of it, and the
    // compressors' state.
    const std::uint64_t raw = row_bytes * static_cast<std::uint64_t>(band_rows);
    const std::uint64_t pixels = stride * static_cast<std::uint64_t>(band_rows + 1);
    detail::run_ordered_bands<Band>(
        bands, detail::band_flight(2 * pixels + 4 * raw + (std::uint64_t{1} << 20), raw),
        [&](int band) {
            const int y0 = band * band_rows;
            const int y1 = std::min(h, y0 + band_rows);
            // The row above the band is the first row's filter context.
            const int context = y0 > 0 ? 1 : 0;
            thread_local RgbImage pixels;
            if (pixels.width() != rows.width || pixels.height() != y1 - y0 + context) {
                pixels = RgbImage();
                pixels = RgbImage::uninitialized(rows.width, y1 - y0 + context);
            }
            rows.fill(y0 - context, pixels);
            // Reused band after band: every byte is written below, so nothing is cleared.
            thread_local Bytes filtered;
            thread_local Bytes up;
            filtered.resize(row_bytes * static_cast<std::size_t>(y1 - y0));
            up.resize(filtered.size());
            for (int y = y0; y < y1; ++y) {
                const int r = y - y0 + context;
                const std::uint8_t* prev = r > 0 ? pixels.row(r - 1) : zero_row.data();
                const std::size_t at = row_bytes * static_cast<std::size_t>(y - y0);
                detail::filter_row(pixels.row(r), prev, stride, filtered.data() + at, up.data() + at);
            }
            if (up_is_smaller(filtered, up)) filtered.swap(up);
            Band out;
            out.raw_size = filtered.size();
            out.adler = libdeflate_adler32(1, filtered.data(), filtered.size());
            const bool last = band == bands - 1;
            const std::size_t prefix = band == 0 ? 10 : 8;
            detail::deflate_png_band(filtered.data(), filtered.size(), last, out.chunk, prefix);
            const std::size_t data_len = out.chunk.size() - 8;
            Bytes hdr;
            begin_chunk(hdr, "IDAT", static_cast<std::uint32_t>(data_len));
            if (band == 0) hdr.insert(hdr.end(), {0x78, 0x5E});  // zlib header, 32 KiB window
            std::copy(hdr.begin(), hdr.end(), out.chunk.begin());
            end_chunk(out.chunk, 4);
            return out;
        },
        [&](int band, Band& b) {
            adler = static_cast<std::uint32_t>(
                adler32_combine(adler, b.adler, static_cast<z_off_t>(b.raw_size)));
            write_bytes(f, b.chunk);
            Bytes().swap(b.chunk);
            if (rows.written) rows.written(band + 1, bands);
        });

    Bytes tail;
    begin_chunk(tail, "IDAT", 4);
    put_u32(tail, adler);
    end_chunk(tail, 4);
    begin_chunk(tail, "IEND", 0);
    end_chunk(tail, tail.size() - 4);
    write_bytes(f, tail);
}

}  // namespace velkaro
