#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "velkaro/figure/figure_writers.h"
#include "velkaro/figure/ordered_bands.h"
#include "velkaro/image/atomic_file.h"

namespace velkaro {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr unsigned kClear = 256;
constexpr unsigned kEoi = 257;
constexpr unsigned kFirstFree = 258;
constexpr unsigned kTableLimit = 4094;  // a Clear is sent when the next free code reaches this

// String table of one LZW run, in two parts. Strings of two bytes (a single-byte prefix and
// the next byte) sit in a direct table indexed by the two bytes: half of all lookups start
// from a single byte, and there they need no hash, no comparison and no second probe. Longer
// strings sit in open addressing over (prefix code, next byte), each slot one 32-bit word
// (key << 12 | code; codes are at least 258, so 0 means empty), at most 3836 entries in 16384
// slots, so that a probe rarely collides.
constexpr unsigned kTableBits = 14;
constexpr unsigned kTableSize = 1u << kTableBits;

inline unsigned table_slot(std::uint32_t key) { return (key * 2654435761u) >> (32 - kTableBits); }

struct LzwTables {
    std::uint32_t strings[kTableSize];  // prefix code >= 258
    std::uint16_t pairs[256 * 256];      // prefix code < 256, by (prefix << 8 | byte)
    std::uint16_t pair_keys[kTableLimit];  // the pairs set, for a cheap reset
    unsigned pair_count;
    // run[k] is the code of the string of k + 1 bytes run_byte, for k < run_len.
    std::uint16_t run[kTableLimit];

    void clear() {
        std::memset(strings, 0, sizeof strings);
        for (unsigned k = 0; k < pair_count; ++k) pairs[pair_keys[k]] = 0;
        pair_count = 0;
    }
};

// Greedy TIFF LZW of one strip, fed in pieces (a row at a time) that make one string of bytes:
// MSB-first codes, Clear first, the width growing one code early, a Clear when the table is
// full, EOI last. One encoder at a time per thread (the tables are the thread's).
//
// Every byte looks up the table, and whether the string goes on is not predictable on real
// pictures, so the loop keeps its state in registers (a local copy per piece) and does as
// little as it can either way. A long run of one byte value (a plain background, and its zero
// differences under the predictor) walks a chain of strings of that byte that only grows, one
// byte longer at each code; the chain is cached, so a run costs a few steps per code instead of
// a lookup per byte.
class LzwEncoder {
public:
    // Appends to out; size is the number of bytes that will be added.
    LzwEncoder(Bytes& out, std::size_t size) : out_(out) {
        // One code of at most 12 bits per input byte, plus the Clears, the EOI, padding and the
        // writer's spare bytes. The scratch is reused by the strips of this thread and never
        // cleared: only what is written is copied out.
        const std::size_t worst = (size + size / 1024 + 8) * 3 / 2 + 16;
        thread_local std::unique_ptr<std::uint8_t[]> scratch;
        thread_local std::size_t scratch_size = 0;
        if (scratch_size < worst) {
            scratch.reset();
            scratch = std::make_unique_for_overwrite<std::uint8_t[]>(worst);
            scratch_size = worst;
        }
        // On the heap, so that threads that never write a TIFF carry none of it.
        thread_local std::unique_ptr<LzwTables> tables;
        if (!tables) {
            tables = std::make_unique<LzwTables>();  // zeroed
        } else {
            tables->clear();
        }
        t_ = tables.get();
        start_ = scratch.get();
        dst_ = start_;
        put(kClear, nbits_);
    }
    LzwEncoder(const LzwEncoder&) = delete;
    LzwEncoder& operator=(const LzwEncoder&) = delete;

    void add(const std::uint8_t* data, std::size_t n);

    void finish() {
        if (started_) {
            put(ent_, nbits_);
            ++free_code_;
            if (free_code_ == kTableLimit) {
                put(kClear, nbits_);
                nbits_ = 9;
            } else if (free_code_ == change_at_) {
                ++nbits_;
            }
        }
        put(kEoi, nbits_);
        if (count_ > 0) put(0, 8 - count_);
        out_.insert(out_.end(), start_, dst_);
    }

private:
    // MSB-first codes: every code is written with one unaligned 8-byte store whatever its
    // width (the scratch has 8 bytes to spare).
    static void put_bits(std::uint8_t*& dst, std::uint64_t& acc, unsigned& count, unsigned code,
                         unsigned bits) {
        acc = (acc << bits) | code;
        count += bits;
        // The pending bits at the top of a word, in file order; two shifts so that none is
        // by 64 when nothing is pending.
        const std::uint64_t word = (acc << 1) << (63 - count);
        std::uint8_t be[8];
        for (int k = 0; k < 8; ++k) be[k] = static_cast<std::uint8_t>(word >> (56 - 8 * k));
        std::memcpy(dst, be, 8);
        dst += count >> 3;
        count &= 7;
    }
    void put(unsigned code, unsigned bits) { put_bits(dst_, acc_, count_, code, bits); }

    // The code of (prefix, c), or 0.
    unsigned find(unsigned prefix, unsigned c) const {
        if (prefix < 256) return t_->pairs[(prefix << 8) | c];
        const std::uint32_t key = (prefix << 8) | c;
        for (unsigned slot = table_slot(key);; slot = (slot + 1) & (kTableSize - 1)) {
            const std::uint32_t v = t_->strings[slot];
            if (v == 0) return 0;
            if ((v >> 12) == key) return v & 0xFFF;
        }
    }
    void insert(unsigned prefix, unsigned c, unsigned code) {
        const std::uint32_t key = (prefix << 8) | c;
        if (prefix < 256) {
            t_->pairs[key] = static_cast<std::uint16_t>(code);
            t_->pair_keys[t_->pair_count++] = static_cast<std::uint16_t>(key);
            return;
        }
        unsigned slot = table_slot(key);
        while (t_->strings[slot] != 0) slot = (slot + 1) & (kTableSize - 1);
        t_->strings[slot] = (key << 12) | code;
    }
    // After a code was emitted and its successor string added: a wider code or a new table.
    void next_code() {
        if (++free_code_ != change_at_) return;
        if (free_code_ == kTableLimit) {
            // The entry just added is dropped with the table, as a decoder does.
            put(kClear, nbits_);
            t_->clear();
            run_len_ = 1;
            free_code_ = kFirstFree;
            nbits_ = 9;
        } else {
            ++nbits_;
        }
        change_at_ = std::min(1u << nbits_, kTableLimit);
    }

    void encode_run(unsigned c, std::size_t length);

    Bytes& out_;
    LzwTables* t_ = nullptr;
    std::uint8_t* start_ = nullptr;
    std::uint8_t* dst_ = nullptr;
    std::uint64_t acc_ = 0;
    unsigned count_ = 0;  // bits pending, below 8 between calls
    unsigned nbits_ = 9;
    unsigned free_code_ = kFirstFree;
    // The next free code at which the code width grows or the table is full. A decoder adds
    // an entry after each code it reads, one step behind the encoder; widths change when the
    // next free code passes 511, 1023 and 2047, which is where TIFF readers expect them.
    unsigned change_at_ = 512;
    unsigned ent_ = 0;  // the code of the string so far
    bool started_ = false;
    unsigned run_byte_ = 256;  // the byte of the cached chain, none yet
    unsigned run_len_ = 1;
};

// A run of `length` bytes c, the first of which is the whole current string (ent_ == c),
// encoded a code at a time as the byte loop would: greedy matching walks the chain c, cc, ccc…
// as far as the table knows it, emits the code reached and adds the string one byte longer.
void LzwEncoder::encode_run(unsigned c, std::size_t length) {
    std::uint16_t* const run = t_->run;
    if (run_byte_ != c) {
        run_byte_ = c;
        run_len_ = 1;
    }
    run[0] = static_cast<std::uint16_t>(c);
    for (;;) {
        // Strings of c the table learnt since (some through the byte loop).
        while (run_len_ < length) {
            const unsigned code = find(run[run_len_ - 1], c);
            if (code == 0) break;
            run[run_len_++] = static_cast<std::uint16_t>(code);
        }
        if (length <= run_len_) {
            ent_ = run[length - 1];
            return;
        }
        const unsigned m = run_len_;
        const unsigned code = run[m - 1];
        put(code, nbits_);
        insert(code, c, free_code_);
        run[run_len_++] = static_cast<std::uint16_t>(free_code_);
        next_code();  // a new table starts the chain again
        length -= m;
    }
}

void LzwEncoder::add(const std::uint8_t* data, std::size_t n) {
    if (n == 0) return;
    std::size_t i = 0;
    if (!started_) {
        started_ = true;
        ent_ = data[0];
        i = 1;
    }
    // The state in locals, which the byte stores of the output cannot alias.
    std::uint32_t* const strings = t_->strings;
    std::uint16_t* const pairs = t_->pairs;
    std::uint16_t* const pair_keys = t_->pair_keys;
    unsigned pair_count = t_->pair_count;
    std::uint8_t* dst = dst_;
    std::uint64_t acc = acc_;
    unsigned count = count_;
    unsigned nbits = nbits_;
    unsigned free_code = free_code_;
    unsigned change_at = change_at_;
    unsigned ent = ent_;
    const auto save = [&] {
        dst_ = dst;
        acc_ = acc;
        count_ = count;
        nbits_ = nbits;
        free_code_ = free_code;
        change_at_ = change_at;
        ent_ = ent;
        t_->pair_count = pair_count;
    };
    const auto load = [&] {
        dst = dst_;
        acc = acc_;
        count = count_;
        nbits = nbits_;
        free_code = free_code_;
        change_at = change_at_;
        ent = ent_;
        pair_count = t_->pair_count;
    };
    // Ends the current string before byte i: emits it, adds it with c, starts again from c.
    const auto emit = [&](std::size_t i, unsigned c, auto&& add_entry) {
        put_bits(dst, acc, count, ent, nbits);
        add_entry();
        ent = c;
        if (free_code + 1 == change_at) [[unlikely]] {
            save();
            next_code();
            load();
        } else {
            ++free_code;
        }
        // At least 8 more bytes c: rare in a photograph, so the test costs little.
        if (i + 9 <= n) {
            std::uint64_t ahead;
            std::memcpy(&ahead, data + i + 1, 8);
            if (ahead == c * 0x0101010101010101u) [[unlikely]] {
                std::size_t end = i + 9;
                while (end < n && data[end] == c) ++end;
                save();
                encode_run(c, end - i);
                load();
                return end - 1;
            }
        }
        return i;
    };
    for (; i < n; ++i) {
        const unsigned c = data[i];
        const std::uint32_t key = (ent << 8) | c;
        if (ent < 256) {
            const unsigned code = pairs[key];
            if (code != 0) {
                ent = code;
                continue;
            }
            i = emit(i, c, [&] {
                pairs[key] = static_cast<std::uint16_t>(free_code);
                pair_keys[pair_count++] = static_cast<std::uint16_t>(key);
            });
            continue;
        }
        unsigned slot = table_slot(key);
        std::uint32_t v = strings[slot];
        while (v != 0 && (v >> 12) != key) {
            slot = (slot + 1) & (kTableSize - 1);
            v = strings[slot];
        }
        if (v != 0) {
            ent = v & 0xFFF;
            continue;
        }
        i = emit(i, c, [&] { strings[slot] = (key << 12) | free_code; });
    }
    save();
}

// The horizontal predictor of one RGB row: each byte less the same channel of the pixel
// before it. The length is a local and the pointers do not alias, so the loop is vectorised.
void predict_row(const std::uint8_t* __restrict row, std::uint8_t* __restrict out, std::size_t n) {
    for (std::size_t i = 0; i < 3 && i < n; ++i) out[i] = row[i];
    for (std::size_t i = 3; i < n; ++i) out[i] = static_cast<std::uint8_t>(row[i] - row[i - 3]);
}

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

enum : std::uint16_t { kAscii = 2, kShort = 3, kLong = 4, kRational = 5, kLong8 = 16 };

struct Tag {
    std::uint16_t tag;
    std::uint16_t type;
    std::vector<std::uint64_t> values;
};

std::size_t type_size(std::uint16_t type) {
    return type == kAscii ? 1 : type == kShort ? 2 : type == kLong ? 4 : 8;
}

// ImageDescription: the text and its terminating NUL, a byte a value.
Tag description_tag(const std::string& text) {
    Tag t{270, kAscii, std::vector<std::uint64_t>(text.begin(), text.end())};
    for (std::uint64_t& v : t.values) v &= 0xFF;
    t.values.push_back(0);
    return t;
}

}  // namespace

void lzw_encode_tiff(const std::uint8_t* data, std::size_t size, Bytes& out) {
    LzwEncoder lzw(out, size);
    lzw.add(data, size);
    lzw.finish();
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
    // A strip in flight holds its rows, the coder's scratch and its result (each up to one and
    // a half times the rows) and the coder's tables.
    const std::uint64_t raw = stride * static_cast<std::uint64_t>(rows_per_strip);
    detail::run_ordered_bands<Bytes>(
        strips, detail::band_flight(4 * raw + (std::uint64_t{1} << 20), raw),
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
            LzwEncoder lzw(out, pixels.byte_size());
            // The predictor a row at a time, into a row that stays in the first-level cache.
            thread_local Bytes diff;
            diff.resize(stride);
            for (int y = 0; y < y1 - y0; ++y) {
                const std::uint8_t* o = pixels.row(y);
                if (!options.horizontal_predictor) {
                    lzw.add(o, stride);
                    continue;
                }
                predict_row(o, diff.data(), stride);
                lzw.add(diff.data(), stride);
            }
            lzw.finish();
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
    };
    if (!options.figure.empty()) tags.push_back(description_tag(options.figure));
    tags.insert(tags.end(), {
        {273, offset_type, offsets},
        {277, kShort, {3}},
        {278, kLong, {static_cast<std::uint64_t>(rows_per_strip)}},
        {279, offset_type, counts},
    });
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
