#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <optional>
#include <vector>

#include "velkaro/figure/export_metadata.h"
#include "velkaro/figure/figure_writers.h"
#include "velkaro/figure/ordered_bands.h"
#include "velkaro/figure/print_density.h"
#include "velkaro/image/atomic_file.h"
#include "velkaro/image/codec.h"
#include "velkaro/image/jpeg_codec.h"

namespace velkaro {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kBandBytes = std::size_t{4} << 20;
// Streamed bands are smaller: every worker holds its band, the library's output and the parts
// taken from it, and a restart marker every band costs only two bytes.
constexpr std::size_t kStreamBandBytes = std::size_t{3} << 19;

// One band's JPEG taken apart: the header segments up to the start of scan, the start-of-scan
// segment and where the entropy-coded data lies in the encoder's output, which is kept as it
// is (no copy of the data).
struct JpegParts {
    Bytes header;          // SOI and the table segments before SOS; SOF height zeroed
    std::size_t sof_height_at = 0;  // offset of the SOF height field in header
    Bytes sos;             // the SOS segment
    Bytes file;            // the band's whole JPEG
    std::size_t data_at = 0;   // entropy-coded data: file[data_at, data_end), without EOI
    std::size_t data_end = 0;
    int mcu_w = 0;
    int mcu_h = 0;
    const std::uint8_t* data() const { return file.data() + data_at; }
    std::size_t data_size() const { return data_end - data_at; }
};

// True when the entropy-coded bytes [from, to) hold no marker but stuffed 0xFF00 bytes (and
// fill bytes before one): anything else would be a second scan or restarts of its own.
bool plain_scan(const std::uint8_t* p, std::size_t from, std::size_t to) {
    const std::uint8_t* at = p + from;
    const std::uint8_t* end = p + to;
    while (at < end) {
        const void* ff = std::memchr(at, 0xFF, static_cast<std::size_t>(end - at));
        if (ff == nullptr) return true;
        at = static_cast<const std::uint8_t*>(ff) + 1;
        if (at < end && *at != 0x00 && *at != 0xFF) return false;
    }
    return true;
}

// Takes the encoder's output f apart; false when it cannot be joined to other bands.
bool split_jpeg(Bytes&& f, JpegParts& p) {
    if (f.size() < 4 || f[0] != 0xFF || f[1] != 0xD8) return false;
    p.header = {0xFF, 0xD8};
    p.sos.clear();
    std::size_t pos = 2;
    bool have_sof = false;
    for (;;) {
        if (pos + 4 > f.size() || f[pos] != 0xFF) return false;
        const std::uint8_t marker = f[pos + 1];
        const std::size_t len = (std::size_t{f[pos + 2]} << 8) | f[pos + 3];
        if (len < 2 || pos + 2 + len > f.size()) return false;
        if (marker == 0xDD) return false;  // restart markers already in use
        if (marker >= 0xE1 && marker <= 0xEF) {
            // Metadata the library adds (Exif with the band's own size): the figure file
            // carries none.
            pos += 2 + len;
            continue;
        }
        if (marker == 0xC0 || marker == 0xC1) {   // baseline / extended sequential Huffman
            if (len < 8) return false;
            const int ncomp = f[pos + 9];
            if (ncomp != 3 || len != static_cast<std::size_t>(8 + 3 * ncomp)) return false;
            int hmax = 1, vmax = 1;
            for (int c = 0; c < ncomp; ++c) {
                const std::uint8_t s = f[pos + 11 + 3 * static_cast<std::size_t>(c)];
                hmax = std::max(hmax, s >> 4);
                vmax = std::max(vmax, s & 15);
            }
            p.mcu_w = 8 * hmax;
            p.mcu_h = 8 * vmax;
            p.sof_height_at = p.header.size() + 5;
            have_sof = true;
        } else if (marker >= 0xC2 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
                   marker != 0xCC) {
            return false;  // progressive, lossless or arithmetic coding
        }
        if (marker == 0xDA) {
            if (!have_sof) return false;
            p.header[p.sof_height_at] = 0;
            p.header[p.sof_height_at + 1] = 0;
            p.sos.assign(f.begin() + static_cast<long>(pos), f.begin() + static_cast<long>(pos + 2 + len));
            pos += 2 + len;
            break;
        }
        p.header.insert(p.header.end(), f.begin() + static_cast<long>(pos),
                        f.begin() + static_cast<long>(pos + 2 + len));
        pos += 2 + len;
    }
    // The scan runs to the EOI at the end.
    if (f.size() < pos + 2 || f[f.size() - 2] != 0xFF || f[f.size() - 1] != 0xD9) return false;
    const std::size_t end = f.size() - 2;
    if (!plain_scan(f.data(), pos, end)) return false;
    p.data_at = pos;
    p.data_end = end;
    p.file = std::move(f);
    return true;
}

// Encoder output buffers, handed back once their band is written, so that each band is
// encoded into memory already touched instead of fresh pages.
class BufferPool {
public:
    Bytes take() {
        std::lock_guard lock(mu_);
        if (spare_.empty()) return {};
        Bytes b = std::move(spare_.back());
        spare_.pop_back();
        b.clear();
        return b;
    }
    void give(Bytes&& b) {
        std::lock_guard lock(mu_);
        spare_.push_back(std::move(b));
    }

private:
    std::mutex mu_;
    std::vector<Bytes> spare_;
};

// Band y0 .. y0 + n - 1 of the pixels (row y at pixels + y * stride) encoded and taken apart.
std::optional<JpegParts> encode_band(const std::uint8_t* pixels, int w, int n, std::size_t stride,
                                     int quality, BufferPool& pool) {
    Bytes bytes = pool.take();
    encode_jpeg_pixels(pixels, w, n, stride, quality, bytes);
    JpegParts parts;
    if (!split_jpeg(std::move(bytes), parts)) return std::nullopt;
    return parts;
}

void write_bytes(std::FILE* f, const std::uint8_t* data, std::size_t size) {
    if (size != 0 && std::fwrite(data, 1, size, f) != size) {
        const int err = errno != 0 ? errno : EIO;
        throw WriteError(std::string("Error writing the JPEG file: ") + std::strerror(err), err);
    }
}

// A band in flight holds its rows, its encoding (at most about as large) and the encoder's
// state.
detail::BandFlight band_flight(std::uint64_t raw) {
    return detail::band_flight(2 * raw + (std::uint64_t{1} << 20), raw);
}

// Rows per band: about kBandBytes of pixels, a multiple of 16 (the largest MCU height), and
// few enough MCUs for a 16-bit restart interval even with 8 x 8 MCUs.
int jpeg_band_rows(int width, std::size_t stride, int band_rows) {
    const long long mcus_per_row_max = (width + 7) / 8;
    const long long limit_rows = 65535 / mcus_per_row_max * 8;
    if (band_rows <= 0) band_rows = static_cast<int>(std::max<std::size_t>(16, kStreamBandBytes / stride));
    return static_cast<int>(std::min<long long>(band_rows, limit_rows)) / 16 * 16;
}

}  // namespace

void write_jpeg(const RowSource& rows, int quality, std::FILE* f, int band_rows, int dpi, std::string_view figure) {
    const int w = rows.width;
    const int h = rows.height;
    if (w <= 0 || h <= 0) throw WriteError("Cannot write an empty image as JPEG.", 0, false);
    if (w > kMaxJpegSide || h > kMaxJpegSide) {
        throw WriteError("JPEG files can be at most 65 535 pixels wide and high; this figure is " +
                             std::to_string(w) + " \u00d7 " + std::to_string(h) +
                             " pixels. Export it as PNG or TIFF instead.",
                         0, false);
    }
    const std::size_t stride = static_cast<std::size_t>(w) * 3;
    band_rows = jpeg_band_rows(w, stride, band_rows);
    // Whether this encoder's output can be joined at all is asked of a tiny picture first, so a
    // whole-image encoding is chosen before any band is made.
    BufferPool pool;
    const RgbImage probe(16, 16);
    const bool joinable =
        band_rows >= 16 && encode_band(probe.data(), 16, 16, probe.stride(), quality, pool).has_value();
    if (!joinable || h <= band_rows) {
        RgbImage whole = RgbImage::uninitialized(w, h);
        rows.fill(0, whole);
        Bytes bytes = encode_jpeg(whole, quality);
        if (dpi > 0) set_jfif_density(bytes, dpi);
        if (!figure.empty()) add_jpeg_comments(bytes, figure);
        write_bytes(f, bytes.data(), bytes.size());
        if (rows.written) rows.written(1, 1);
        return;
    }
    const int bands = (h + band_rows - 1) / band_rows;

    std::optional<JpegParts> first;
    detail::run_ordered_bands<std::optional<JpegParts>>(
        bands, band_flight(stride * static_cast<std::uint64_t>(band_rows)),
        [&](int b) -> std::optional<JpegParts> {
            const int y0 = b * band_rows;
            const int n = std::min(band_rows, h - y0);
            thread_local RgbImage band;
            if (band.width() != w || band.height() != n) {
                band = RgbImage();
                band = RgbImage::uninitialized(w, n);
            }
            rows.fill(y0, band);
            return encode_band(band.data(), w, n, band.stride(), quality, pool);
        },
        [&](int b, std::optional<JpegParts>& part) {
            if (!part) throw WriteError("The JPEG encoder gave a band that cannot be joined.", 0, false);
            if (b == 0) {
                first = std::move(part);
                const long long interval =
                    static_cast<long long>((w + first->mcu_w - 1) / first->mcu_w) *
                    (band_rows / std::max(1, first->mcu_h));
                if (band_rows % first->mcu_h != 0 || interval <= 0 || interval > 65535) {
                    throw WriteError("The JPEG encoder gave a band that cannot be joined.", 0, false);
                }
                Bytes head = first->header;
                head[first->sof_height_at] = static_cast<std::uint8_t>(h >> 8);
                head[first->sof_height_at + 1] = static_cast<std::uint8_t>(h);
                // Set after the height: the JFIF segment it may add moves the SOF.
                if (dpi > 0) set_jfif_density(head, dpi);
                if (!figure.empty()) add_jpeg_comments(head, figure);
                head.insert(head.end(), {0xFF, 0xDD, 0x00, 0x04,
                                         static_cast<std::uint8_t>(interval >> 8),
                                         static_cast<std::uint8_t>(interval)});
                head.insert(head.end(), first->sos.begin(), first->sos.end());
                write_bytes(f, head.data(), head.size());
                write_bytes(f, first->data(), first->data_size());
                pool.give(std::move(first->file));
            } else {
                if (part->header != first->header || part->sos != first->sos) {
                    throw WriteError("The JPEG encoder gave a band that cannot be joined.", 0, false);
                }
                const std::uint8_t restart[2] = {0xFF, static_cast<std::uint8_t>(0xD0 + (b - 1) % 8)};
                write_bytes(f, restart, 2);
                write_bytes(f, part->data(), part->data_size());
                pool.give(std::move(part->file));
            }
            if (rows.written) rows.written(b + 1, bands);
        });
    const std::uint8_t eoi[2] = {0xFF, 0xD9};
    write_bytes(f, eoi, 2);
}

std::vector<std::uint8_t> encode_jpeg_banded(const RgbImage& img, int quality, int band_rows) {
    const int w = img.width();
    const int h = img.height();
    if (img.empty() || h > 65535 || w > 65535) return encode_jpeg(img, quality);
    // Restart intervals count MCUs and must fit 16 bits; plan for the smallest MCU (8 x 8).
    const long long mcus_per_row_max = (w + 7) / 8;
    const long long limit_rows = 65535 / mcus_per_row_max * 8;
    if (band_rows <= 0) {
        band_rows = static_cast<int>(std::max<std::size_t>(16, kBandBytes / img.stride()));
    }
    band_rows = static_cast<int>(std::min<long long>(band_rows, limit_rows)) / 16 * 16;
    // Banded on any machine, so that the file is the same everywhere.
    if (band_rows < 16 || h <= band_rows) return encode_jpeg(img, quality);
    const int bands = (h + band_rows - 1) / band_rows;

    std::vector<JpegParts> parts(static_cast<std::size_t>(bands));
    BufferPool pool;
    bool joinable = true;
    detail::run_ordered_bands<std::optional<JpegParts>>(
        bands, band_flight(img.stride() * static_cast<std::uint64_t>(band_rows)),
        [&](int b) -> std::optional<JpegParts> {
            const int y0 = b * band_rows;
            const int rows = std::min(band_rows, h - y0);
            return encode_band(img.row(y0), w, rows, img.stride(), quality, pool);
        },
        [&](int b, std::optional<JpegParts>& part) {
            if (!part) {
                joinable = false;
                return;
            }
            parts[static_cast<std::size_t>(b)] = std::move(*part);
        });
    if (!joinable) return encode_jpeg(img, quality);

    const JpegParts& first = parts[0];
    if (band_rows % first.mcu_h != 0) return encode_jpeg(img, quality);
    const long long interval =
        static_cast<long long>((w + first.mcu_w - 1) / first.mcu_w) * (band_rows / first.mcu_h);
    if (interval <= 0 || interval > 65535) return encode_jpeg(img, quality);
    std::size_t total = first.header.size() + 6 + first.sos.size() + 2;
    for (const JpegParts& p : parts) {
        if (p.header != first.header || p.sos != first.sos) return encode_jpeg(img, quality);
        total += p.data_size() + 2;
    }

    Bytes out;
    out.reserve(total);
    out.insert(out.end(), first.header.begin(), first.header.end());
    out[first.sof_height_at] = static_cast<std::uint8_t>(h >> 8);
    out[first.sof_height_at + 1] = static_cast<std::uint8_t>(h);
    out.insert(out.end(), {0xFF, 0xDD, 0x00, 0x04, static_cast<std::uint8_t>(interval >> 8),
                           static_cast<std::uint8_t>(interval)});
    out.insert(out.end(), first.sos.begin(), first.sos.end());
    for (std::size_t b = 0; b < parts.size(); ++b) {
        out.insert(out.end(), parts[b].data(), parts[b].data() + parts[b].data_size());
        if (b + 1 < parts.size()) {
            out.insert(out.end(), {0xFF, static_cast<std::uint8_t>(0xD0 + b % 8)});
        }
        Bytes().swap(parts[b].file);
    }
    out.insert(out.end(), {0xFF, 0xD9});
    return out;
}

}  // namespace velkaro
