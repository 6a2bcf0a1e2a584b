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

#include "velkaro/figure/export_metadata.h"
#include "velkaro/figure/figure_writers.h"
#include "velkaro/figure/ordered_bands.h"
#include "velkaro/figure/print_density.h"
#include "velkaro/image/atomic_file.h"
#include "velkaro/image/parallel.h"

namespace velkaro {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Raw bytes per deflate band. Bands restart the compressor, so they should be large next to
// the 32 KiB window, and small enough to keep both cores busy and the memory held low.
constexpr std::size_t kBandBytes = std::size_t{2} << 20;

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
    const auto crc = crc32(0, out.data() + type_pos, static_cast<uInt>(out.size() - type_pos));
    put_u32(out, static_cast<std::uint32_t>(crc));
}

void write_bytes(std::FILE* f, const Bytes& b) {
    if (!b.empty() && std::fwrite(b.data(), 1, b.size(), f) != b.size()) {
        const int err = errno != 0 ? errno : EIO;
        throw WriteError(std::string("Error writing the PNG file: ") + std::strerror(err), err);
    }
}

inline std::uint8_t paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a);
    const int pb = std::abs(p - b);
    const int pc = std::abs(p - c);
    return static_cast<std::uint8_t>((pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c));
}

template <int Type>
inline int predict(int a, int b, int c) {
    if constexpr (Type == 1) return a;
    if constexpr (Type == 2) return b;
    if constexpr (Type == 3) return (a + b) >> 1;
    if constexpr (Type == 4) return paeth(a, b, c);
    return 0;
}

// Bytes [begin, end) of one row filtered with the given type into o[0 .. end - begin).
// Written as plain loops over the bytes so the compiler vectorises them.
template <int Type>
void apply_filter(const std::uint8_t* cur, const std::uint8_t* prev, std::size_t begin,
                  std::size_t end, std::uint8_t* o) {
    std::size_t i = begin;
    for (; i < end && i < 3; ++i) {
        o[i - begin] = static_cast<std::uint8_t>(cur[i] - predict<Type>(0, prev[i], 0));
    }
    const std::uint8_t* __restrict c = cur;
    const std::uint8_t* __restrict p = prev;
    std::uint8_t* __restrict out = o - begin;
    for (; i < end; ++i) {
        out[i] = static_cast<std::uint8_t>(c[i] - predict<Type>(c[i - 3], p[i], p[i - 3]));
    }
}

void apply_filter(int type, const std::uint8_t* cur, const std::uint8_t* prev,
                  std::size_t begin, std::size_t end, std::uint8_t* o) {
    switch (type) {
        case 0: std::memcpy(o, cur + begin, end - begin); break;
        case 1: apply_filter<1>(cur, prev, begin, end, o); break;
        case 2: apply_filter<2>(cur, prev, begin, end, o); break;
        case 3: apply_filter<3>(cur, prev, begin, end, o); break;
        default: apply_filter<4>(cur, prev, begin, end, o); break;
    }
}

std::uint32_t sum_abs_signed(const std::uint8_t* __restrict v, std::size_t n) {
    std::uint32_t s = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const int x = static_cast<std::int8_t>(v[i]);
        s += static_cast<std::uint32_t>(x < 0 ? -x : x);
    }
    return s;
}

// Filters one row (n bytes, 3 per pixel) with the filter whose output has the smallest sum of
// absolute signed values, the usual heuristic for true-colour images. out[0] is the type.
// The row filtered with "up" is written to up_out the same way, as it is made on the way.
void filter_row(const std::uint8_t* cur, const std::uint8_t* prev, std::size_t n,
                std::uint8_t* out, std::uint8_t* up_out) {
    constexpr std::size_t kBlock = 4096;  // stays in L1 while all five filters are tried
    std::array<std::uint64_t, 5> total{};
    alignas(64) std::uint8_t tmp[kBlock];
    up_out[0] = 2;
    for (std::size_t b = 0; b < n; b += kBlock) {
        const std::size_t e = std::min(n, b + kBlock);
        total[0] += sum_abs_signed(cur + b, e - b);
        for (int t = 1; t < 5; ++t) {
            std::uint8_t* o = t == 2 ? up_out + 1 + b : tmp;
            apply_filter(t, cur, prev, b, e, o);
            total[static_cast<std::size_t>(t)] += sum_abs_signed(o, e - b);
        }
    }
    const int type = static_cast<int>(std::min_element(total.begin(), total.end()) - total.begin());
    out[0] = static_cast<std::uint8_t>(type);
    if (type == 2) {
        std::memcpy(out + 1, up_out + 1, n);
    } else {
        apply_filter(type, cur, prev, 0, n, out + 1);
    }
}

struct ZStream {
    z_stream z{};
    ZStream(int level, int strategy) {
        if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy) != Z_OK) throw std::bad_alloc();
    }
    ~ZStream() { deflateEnd(&z); }
    ZStream(const ZStream&) = delete;
    ZStream& operator=(const ZStream&) = delete;
};

// Raw deflate of one band, ended on a byte boundary (sync flush) or as the final block.
void deflate_band(const Bytes& in, int level, int strategy, bool last, Bytes& out,
                  std::size_t offset) {
    ZStream zs(level, strategy);
    const std::size_t bound = deflateBound(&zs.z, static_cast<uLong>(in.size())) + 64;
    out.resize(offset + bound);
    zs.z.next_in = const_cast<Bytef*>(in.data());
    zs.z.avail_in = static_cast<uInt>(in.size());
    zs.z.next_out = out.data() + offset;
    zs.z.avail_out = static_cast<uInt>(bound);
    const int rc = deflate(&zs.z, last ? Z_FINISH : Z_SYNC_FLUSH);
    if (rc != (last ? Z_STREAM_END : Z_OK) || zs.z.avail_in != 0) {
        throw WriteError("The PNG encoder failed.", 0);
    }
    out.resize(offset + zs.z.total_out);
}

// Size of the raw deflate of data with the given settings (sync-flushed, as a band would be).
std::size_t deflated_size(const std::uint8_t* data, std::size_t size, int level, int strategy) {
    ZStream zs(level, strategy);
    thread_local Bytes out;
    out.resize(deflateBound(&zs.z, static_cast<uLong>(size)) + 64);
    zs.z.next_in = const_cast<Bytef*>(data);
    zs.z.avail_in = static_cast<uInt>(size);
    zs.z.next_out = out.data();
    zs.z.avail_out = static_cast<uInt>(out.size());
    deflate(&zs.z, Z_SYNC_FLUSH);
    return zs.z.total_out;
}

// How a band is coded: which row filters and which matcher. Chosen per band by coding a
// sample of its rows every way and keeping the smallest, because no rule fits every picture:
// the fast run-length matcher is as small as lazy matching on noisy photographs and
// micrographs and many times faster, while smooth pictures and drawings gain much from the
// lazy matcher, and filtering every row with "up" often beats the per-row heuristic on
// camera pictures.
struct BandCoding {
    bool up_filter = false;
    bool lazy = false;
};

constexpr int kLazyLevel = 5;

BandCoding choose_coding(const Bytes& adaptive, const Bytes& up, std::size_t row_bytes) {
    // A sample of whole rows from the middle of the band, about 192 KiB.
    const std::size_t rows = adaptive.size() / row_bytes;
    const std::size_t n = std::clamp<std::size_t>((std::size_t{192} << 10) / row_bytes, 1, rows);
    const std::size_t at = (rows - n) / 2 * row_bytes;
    const std::size_t len = n * row_bytes;
    BandCoding c;
    const std::size_t a = deflated_size(adaptive.data() + at, len, Z_DEFAULT_COMPRESSION, Z_RLE);
    const std::size_t u = deflated_size(up.data() + at, len, Z_DEFAULT_COMPRESSION, Z_RLE);
    c.up_filter = u < a;
    // Rows that run-length matching leaves at more than three fifths of their size are noise
    // (photographs, dense micrographs), where longer matches are not found either; trying the
    // lazy matcher on them would cost more than a third of the band's time.
    if (std::min(a, u) * 5 > len * 3) return c;
    const Bytes& chosen = c.up_filter ? up : adaptive;
    const std::size_t lazy = deflated_size(chosen.data() + at, len, kLazyLevel, Z_DEFAULT_STRATEGY);
    // Lazy matching costs several times the time of run-length matching: only for a clear gain.
    c.lazy = lazy * 100 < std::min(a, u) * 97;
    return c;
}

void compress_band(const Bytes& filtered, bool lazy, bool last, Bytes& out, std::size_t prefix) {
    if (lazy) {
        deflate_band(filtered, kLazyLevel, Z_DEFAULT_STRATEGY, last, out, prefix);
        return;
    }
    deflate_band(filtered, Z_DEFAULT_COMPRESSION, Z_RLE, last, out, prefix);
    // Bands that compress very well are likely drawings or text, whose repeats lie further
    // back than a sample shows; the full matcher is quick on such data, and the smaller result
    // is kept.
    if ((out.size() - prefix) * 6 < filtered.size()) {
        Bytes alt;
        deflate_band(filtered, 6, Z_DEFAULT_STRATEGY, last, alt, prefix);
        if (alt.size() < out.size()) out.swap(alt);
    }
}

struct Band {
    Bytes chunk;  // one complete IDAT chunk
    std::uint32_t adler = 1;
    std::size_t raw_size = 0;
};

}  // namespace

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
    const int band_rows = static_cast<int>(std::max<std::size_t>(1, kBandBytes / row_bytes));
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
    detail::run_ordered_bands<Band>(
        bands, worker_count(), 2 * static_cast<int>(worker_count()) + 1,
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
                filter_row(pixels.row(r), prev, stride, filtered.data() + at, up.data() + at);
            }
            const BandCoding coding = choose_coding(filtered, up, row_bytes);
            if (coding.up_filter) filtered.swap(up);
            Band out;
            out.raw_size = filtered.size();
            out.adler = static_cast<std::uint32_t>(
                adler32(1, filtered.data(), static_cast<uInt>(filtered.size())));
            const bool last = band == bands - 1;
            const std::size_t prefix = band == 0 ? 10 : 8;
            compress_band(filtered, coding.lazy, last, out.chunk, prefix);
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
