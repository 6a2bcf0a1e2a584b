#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "velkaro/figure/figure_writers.h"
#include "velkaro/figure/ordered_bands.h"
#include "velkaro/image/atomic_file.h"
#include "velkaro/image/parallel.h"

namespace velkaro {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr unsigned kClear = 256;
constexpr unsigned kEoi = 257;
constexpr unsigned kFirstFree = 258;
constexpr unsigned kTableLimit = 4094;  // a Clear is sent when the next free code reaches this

// String table of one LZW run: open addressing over (prefix code, next byte), each slot one
// 32-bit word (key << 12 | code; codes are at least 258, so 0 means empty), at most 3836
// entries in 16384 slots. Every input byte probes it and the next probe depends on the result;
// at this size a probe rarely collides (a collision is a branch no predictor guesses), which
// gains more than a table half the size, all in the first-level cache, would.
constexpr unsigned kTableBits = 14;
constexpr unsigned kTableSize = 1u << kTableBits;

inline unsigned table_slot(std::uint32_t key) { return (key * 2654435761u) >> (32 - kTableBits); }

// MSB-first codes: every code is written with one unaligned 8-byte store whatever its width, so
// that no branch depends on the data (the buffer has 8 bytes to spare).
class BitWriter {
public:
    explicit BitWriter(std::uint8_t* out) : out_(out), start_(out) {}
    void put(unsigned code, unsigned bits) {
        acc_ = (acc_ << bits) | code;
        count_ += bits;
        // The pending bits at the top of a word, in file order; two shifts so that none
        // is by 64 when nothing is pending.
        const std::uint64_t word = (acc_ << 1) << (63 - count_);
        std::uint8_t be[8];
        for (int k = 0; k < 8; ++k) be[k] = static_cast<std::uint8_t>(word >> (56 - 8 * k));
        std::memcpy(out_, be, 8);
        out_ += count_ >> 3;
        count_ &= 7;
    }
    std::size_t finish() {
        if (count_ > 0) put(0, 8 - count_);
        return static_cast<std::size_t>(out_ - start_);
    }

private:
    std::uint8_t* out_;
    std::uint8_t* start_;
    std::uint64_t acc_ = 0;
    unsigned count_ = 0;  // bits pending, below 8 between calls
};

void write_bytes(std::FILE* f, const void* data, std::size_t size) {
    if (size != 0 && std::fwrite(data, 1, size, f) != size) {
        const int err = errno != 0 ? errno : EIO;
        throw WriteError(std::string("Error writing the TIFF file: ") + std::strerror(err), err);
    }
}

// Little-endian field writer for the header and the directory.
struct Le {
    Bytes b;
    void u16(std::uint64_t v) { n(v, 2); }
    void u32(std::uint64_t v) { n(v, 4); }
    void u64(std::uint64_t v) { n(v, 8); }
    void n(std::uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
};

enum : std::uint16_t { kShort = 3, kLong = 4, kRational = 5, kLong8 = 16 };

struct Tag {
    std::uint16_t tag;
    std::uint16_t type;
    std::vector<std::uint64_t> values;
};

std::size_t type_size(std::uint16_t type) {
    return type == kShort ? 2 : type == kLong ? 4 : 8;
}

}  // namespace

void lzw_encode_tiff(const std::uint8_t* data, std::size_t size, Bytes& out) {
    // One code of at most 12 bits per input byte, plus the Clears, the EOI, padding and the
    // writer's spare bytes.
    const std::size_t base = out.size();
    out.resize(base + (size + size / 1024 + 8) * 3 / 2 + 16);
    BitWriter bits(out.data() + base);
    unsigned nbits = 9;
    unsigned free_code = kFirstFree;
    // The next free code at which the code width grows or the table is full. A decoder adds
    // an entry after each code it reads, one step behind the encoder; widths change when the
    // next free code passes 511, 1023 and 2047, which is where TIFF readers expect them.
    unsigned change_at = 512;
    bits.put(kClear, nbits);
    if (size == 0) {
        bits.put(kEoi, nbits);
        out.resize(base + bits.finish());
        return;
    }
    static thread_local std::uint32_t table[kTableSize];
    std::memset(table, 0, sizeof table);
    unsigned ent = data[0];
    // Whether a string continues or ends is not predictable on real pictures, so the loop
    // makes no branch of it: a code of zero width is written when the string goes on, and a
    // slot is written back unchanged.
    for (std::size_t i = 1; i < size; ++i) {
        const unsigned c = data[i];
        const std::uint32_t key = (ent << 8) | c;
        unsigned slot = table_slot(key);
        std::uint32_t v = table[slot];
        while (v != 0 && (v >> 12) != key) {
            slot = (slot + 1) & (kTableSize - 1);
            v = table[slot];
        }
        const bool ends = v == 0;
        bits.put(ends ? ent : 0, ends ? nbits : 0);
        table[slot] = ends ? ((key << 12) | free_code) : v;
        ent = ends ? c : (v & 0xFFF);
        free_code += ends ? 1 : 0;
        if (free_code == change_at) [[unlikely]] {
            if (free_code == kTableLimit) {
                // The entry just added is dropped with the table, as a decoder does.
                bits.put(kClear, nbits);
                std::memset(table, 0, sizeof table);
                free_code = kFirstFree;
                nbits = 9;
            } else {
                ++nbits;
            }
            change_at = std::min((1u << nbits), kTableLimit);
        }
    }
    bits.put(ent, nbits);
    ++free_code;
    if (free_code == kTableLimit) {
        bits.put(kClear, nbits);
        nbits = 9;
    } else if (free_code == change_at) {
        ++nbits;
    }
    bits.put(kEoi, nbits);
    out.resize(base + bits.finish());
}

void write_tiff(const RgbImage& img, std::FILE* f, const TiffOptions& options) {
    if (img.empty()) throw WriteError("Cannot write an empty image as TIFF.", 0, false);
    write_tiff(rows_of(img), f, options);
}

void write_tiff(const RowSource& rows, std::FILE* f, const TiffOptions& options) {
    if (rows.width <= 0 || rows.height <= 0) {
        throw WriteError("Cannot write an empty image as TIFF.", 0, false);
    }
    const std::size_t stride = static_cast<std::size_t>(rows.width) * 3;
    const int h = rows.height;
    const int rows_per_strip = static_cast<int>(
        std::clamp<std::size_t>(options.strip_bytes / stride, 1, static_cast<std::size_t>(h)));
    const int strips = (h + rows_per_strip - 1) / rows_per_strip;
    // LZW emits at most 12 bits per input byte plus a few codes per strip.
    const std::uint64_t worst = stride * static_cast<std::uint64_t>(h) / 2 * 3 + static_cast<std::uint64_t>(strips) * 16 +
                                (std::uint64_t{1} << 20);
    const bool big = options.force_bigtiff || worst >= (std::uint64_t{1} << 32);

    Le header;
    header.b = {'I', 'I'};
    if (big) {
        header.u16(43);
        header.u16(8);
        header.u16(0);
        header.u64(0);  // directory offset, patched at the end
    } else {
        header.u16(42);
        header.u32(0);
    }
    write_bytes(f, header.b.data(), header.b.size());
    std::uint64_t pos = header.b.size();

    std::vector<std::uint64_t> offsets(static_cast<std::size_t>(strips));
    std::vector<std::uint64_t> counts(static_cast<std::size_t>(strips));
    detail::run_ordered_bands<Bytes>(
        strips, worker_count(), 2 * static_cast<int>(worker_count()) + 1,
        [&](int s) {
            const int y0 = s * rows_per_strip;
            const int y1 = std::min(h, y0 + rows_per_strip);
            thread_local RgbImage pixels;
            if (pixels.width() != rows.width || pixels.height() != y1 - y0) {
                pixels = RgbImage();
                pixels = RgbImage::uninitialized(rows.width, y1 - y0);
            }
            rows.fill(y0, pixels);
            Bytes out;
            if (options.horizontal_predictor) {
                thread_local Bytes diff;
                diff.resize(pixels.byte_size());
                for (int y = 0; y < y1 - y0; ++y) {
                    std::uint8_t* __restrict r = diff.data() + stride * static_cast<std::size_t>(y);
                    const std::uint8_t* __restrict o = pixels.row(y);
                    r[0] = o[0];
                    r[1] = o[1];
                    r[2] = o[2];
                    for (std::size_t i = 3; i < stride; ++i) {
                        r[i] = static_cast<std::uint8_t>(o[i] - o[i - 3]);
                    }
                }
                lzw_encode_tiff(diff.data(), pixels.byte_size(), out);
            } else {
                lzw_encode_tiff(pixels.data(), pixels.byte_size(), out);
            }
            return out;
        },
        [&](int s, Bytes& data) {
            offsets[static_cast<std::size_t>(s)] = pos;
            counts[static_cast<std::size_t>(s)] = data.size();
            write_bytes(f, data.data(), data.size());
            pos += data.size();
            Bytes().swap(data);
            if (rows.written) rows.written(s + 1, strips);
        });

    if (!big && pos >= (std::uint64_t{1} << 32) - (std::uint64_t{1} << 20)) {
        throw WriteError("The figure is too large for a TIFF file.", 0, false);
    }
    if (pos % 2 != 0) {  // the directory starts on a word boundary
        write_bytes(f, "", 1);
        ++pos;
    }

    const std::uint16_t offset_type = big ? kLong8 : kLong;
    std::vector<Tag> tags = {
        {256, kLong, {static_cast<std::uint64_t>(rows.width)}},
        {257, kLong, {static_cast<std::uint64_t>(h)}},
        {258, kShort, {8, 8, 8}},
        {259, kShort, {5}},  // LZW
        {262, kShort, {2}},  // RGB
        {273, offset_type, offsets},
        {277, kShort, {3}},
        {278, kLong, {static_cast<std::uint64_t>(rows_per_strip)}},
        {279, offset_type, counts},
    };
    if (options.dpi > 0) {
        // A rational as one 8-byte value: numerator first, then denominator 1.
        const std::uint64_t per_inch = (std::uint64_t{1} << 32) | static_cast<std::uint32_t>(options.dpi);
        tags.push_back({282, kRational, {per_inch}});
        tags.push_back({283, kRational, {per_inch}});
    }
    tags.push_back({284, kShort, {1}});  // chunky
    if (options.dpi > 0) tags.push_back({296, kShort, {2}});  // inch
    if (options.horizontal_predictor) tags.push_back({317, kShort, {2}});

    const std::size_t inline_bytes = big ? 8 : 4;
    const std::size_t entry_bytes = big ? 20 : 12;
    const std::uint64_t dir_pos = pos;
    const std::uint64_t dir_size =
        (big ? 8 : 2) + tags.size() * entry_bytes + (big ? 8 : 4);
    std::uint64_t extra_pos = dir_pos + dir_size;
    Le dir;
    Le extra;
    big ? dir.u64(tags.size()) : dir.u16(tags.size());
    for (const Tag& t : tags) {
        dir.u16(t.tag);
        dir.u16(t.type);
        big ? dir.u64(t.values.size()) : dir.u32(t.values.size());
        const std::size_t bytes = type_size(t.type) * t.values.size();
        Le* target = &dir;
        if (bytes > inline_bytes) {
            big ? dir.u64(extra_pos) : dir.u32(extra_pos);
            target = &extra;
        }
        for (std::uint64_t v : t.values) target->n(v, static_cast<int>(type_size(t.type)));
        if (bytes > inline_bytes) {
            extra_pos += bytes;
            if (extra_pos % 2 != 0) {
                extra.b.push_back(0);
                ++extra_pos;
            }
        } else {
            for (std::size_t i = bytes; i < inline_bytes; ++i) dir.b.push_back(0);
        }
    }
    big ? dir.u64(0) : dir.u32(0);  // no further directory
    write_bytes(f, dir.b.data(), dir.b.size());
    write_bytes(f, extra.b.data(), extra.b.size());

    Le patch;
    big ? patch.u64(dir_pos) : patch.u32(dir_pos);
    if (std::fflush(f) != 0 || ::fseeko(f, big ? 8 : 4, SEEK_SET) != 0) {
        const int err = errno != 0 ? errno : EIO;
        throw WriteError(std::string("Error writing the TIFF file: ") + std::strerror(err), err);
    }
    write_bytes(f, patch.b.data(), patch.b.size());
    if (std::fflush(f) != 0 || ::fseeko(f, 0, SEEK_END) != 0) {
        const int err = errno != 0 ? errno : EIO;
        throw WriteError(std::string("Error writing the TIFF file: ") + std::strerror(err), err);
    }
}

}  // namespace velkaro
