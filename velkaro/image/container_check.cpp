#include "velkaro/image/container_check.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace velkaro {
namespace {

constexpr std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
constexpr std::uint32_t be16(const std::uint8_t* p) { return (std::uint32_t{p[0]} << 8) | p[1]; }
constexpr std::uint32_t le16(const std::uint8_t* p) { return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8); }

// An unsigned number of n bytes (1..8) in either byte order.
std::uint64_t uint_of(const std::uint8_t* p, int n, bool big_endian) {
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i) v |= std::uint64_t{p[big_endian ? i : n - 1 - i]} << (8 * (n - 1 - i));
    return v;
}

// Sequential reading through a buffer; most checks touch a few bytes per block, the JPEG scan
// every byte.
class Cursor {
public:
    Cursor(const ReadAt& read, std::uint64_t size, std::uint64_t at) : read_(read), size_(size), pos_(at) {}

    std::uint64_t pos() const { return pos_; }
    std::uint64_t left() const { return pos_ < size_ ? size_ - pos_ : 0; }
    bool at_end() const { return pos_ >= size_; }
    void skip(std::uint64_t n) { pos_ += n; }

    // Copies n bytes; false when the file ends first.
    bool take(std::uint8_t* out, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            const int b = next();
            if (b < 0) return false;
            out[i] = static_cast<std::uint8_t>(b);
        }
        return true;
    }

    // The next byte, or -1 at the end of the file.
    int next() {
        if (pos_ >= size_) return -1;
        if (pos_ < buf_start_ || pos_ >= buf_start_ + buf_len_) {
            buf_start_ = pos_;
            buf_len_ = read_(pos_, buf_.data(), buf_.size());
            if (buf_len_ == 0) return -1;
        }
        return buf_[static_cast<std::size_t>(pos_++ - buf_start_)];
    }

    // Moves through entropy-coded data to its end: to the 0xFF of the next marker other than
    // a restart marker (or to the end of the file), and returns the bytes of data passed, a
    // stuffed 0xFF 0x00 and a restart marker counting one. Bytes are looked at eight at a time;
    // photographs have a stuffed byte every few dozen.
    std::uint64_t skip_entropy() {
        constexpr std::uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
        std::uint64_t counted = 0;
        while (pos_ < size_) {
            if (pos_ < buf_start_ || pos_ + 1 >= buf_start_ + buf_len_) {
                // Refilled so that a 0xFF and the byte after it are both in the buffer.
                buf_start_ = pos_;
                buf_len_ = read_(pos_, buf_.data(), buf_.size());
                if (buf_len_ == 0) return counted;
                if (buf_len_ == 1) {
                    if (buf_[0] == 0xFF) return counted;  // at the file's last byte
                    ++pos_;
                    ++counted;
                    continue;
                }
            }
            const std::uint8_t* b = buf_.data();
            std::size_t at = static_cast<std::size_t>(pos_ - buf_start_);
            const std::size_t end = std::min<std::uint64_t>(buf_len_, size_ - buf_start_);
            std::size_t from = at;
            // Whole words free of 0xFF are passed at once.
            while (at + 8 <= end) {
                std::uint64_t w;
                std::memcpy(&w, b + at, 8);
                const std::uint64_t x = ~w;
                if (((x - ones) & ~x & highs) != 0) break;
                at += 8;
            }
            while (at < end && b[at] != 0xFF) ++at;
            counted += at - from;
            pos_ = buf_start_ + at;
            if (at >= end) continue;
            if (at + 1 >= end) continue;  // refill to see the byte after the 0xFF
            const std::uint8_t after = b[at + 1];
            if (after == 0x00 || (after >= 0xD0 && after <= 0xD7)) {
                pos_ += 2;
                ++counted;
                continue;
            }
            return counted;  // a marker (or fill bytes before one): left for the caller
        }
        return counted;
    }

    // Moves past the bytes before the next 0xFF (or to the end of the file) and returns how
    // many there were; entropy-coded data is mostly such bytes.
    std::uint64_t skip_to_ff() {
        std::uint64_t skipped = 0;
        while (pos_ < size_) {
            if (pos_ < buf_start_ || pos_ >= buf_start_ + buf_len_) {
                buf_start_ = pos_;
                buf_len_ = read_(pos_, buf_.data(), buf_.size());
                if (buf_len_ == 0) return skipped;
            }
            const std::size_t at = static_cast<std::size_t>(pos_ - buf_start_);
            const std::size_t n = std::min<std::uint64_t>(buf_len_ - at, size_ - pos_);
            const void* ff = std::memchr(buf_.data() + at, 0xFF, n);
            const std::size_t run = ff ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(ff) - (buf_.data() + at)) : n;
            pos_ += run;
            skipped += run;
            if (ff) return skipped;
        }
        return skipped;
    }

private:
    const ReadAt& read_;
    std::uint64_t size_;
    std::uint64_t pos_;
    std::array<std::uint8_t, 1 << 16> buf_{};
    std::uint64_t buf_start_ = 0;
    std::size_t buf_len_ = 0;
};

std::string size_text(std::uint64_t w, std::uint64_t h) {
    return std::to_string(w) + " x " + std::to_string(h) + " px";
}

std::string cut_short(const char* format) {
    return std::string("the ") + format +
           " file is incomplete: it ends before the end of its data (it may have been cut short "
           "while being copied or saved)";
}

std::string too_little_data(const char* format, std::uint64_t w, std::uint64_t h, std::uint64_t bytes) {
    return std::string("the ") + format + " file is damaged or incomplete: its header promises " +
           size_text(w, h) + ", more than its " + std::to_string(bytes) +
           " bytes of picture data can hold";
}

}  // namespace

// ---------------------------------------------------------------------------------------------

ContainerCheck check_png(const ReadAt& read, std::uint64_t size) {
    ContainerCheck out;
    Cursor c(read, size, 8);
    std::uint64_t idat = 0;
    int bits_per_pixel = 0;
    bool first = true;
    for (;;) {
        std::uint8_t head[8];
        if (!c.take(head, 8)) {
            out.problem = cut_short("PNG");
            return out;
        }
        const std::uint32_t len = be32(head);
        const std::uint8_t* type = head + 4;
        if (len > 0x7FFFFFFFu) {
            out.problem = "the PNG file is damaged (a chunk of impossible length)";
            return out;
        }
        if (c.left() < std::uint64_t{len} + 4) {
            out.problem = cut_short("PNG");
            return out;
        }
        if (first) {
            std::uint8_t ihdr[13];
            if (std::string_view(reinterpret_cast<const char*>(type), 4) != "IHDR" || len != 13 || !c.take(ihdr, 13)) {
                out.problem = "the PNG file is damaged (it does not start with its header chunk)";
                return out;
            }
            c.skip(4);  // CRC
            out.width = be32(ihdr);
            out.height = be32(ihdr + 4);
            const int depth = ihdr[8], colour = ihdr[9];
            const int channels = colour == 0 ? 1 : colour == 2 ? 3 : colour == 3 ? 1 : colour == 4 ? 2 : colour == 6 ? 4 : 0;
            const bool depth_ok =
                (colour == 0 && (depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16)) ||
                (colour == 3 && (depth == 1 || depth == 2 || depth == 4 || depth == 8)) ||
                ((colour == 2 || colour == 4 || colour == 6) && (depth == 8 || depth == 16));
            if (out.width == 0 || out.height == 0 || out.width > 0x7FFFFFFFu || out.height > 0x7FFFFFFFu) {
                out.problem = "the PNG file is damaged: its header gives an impossible size (" +
                              size_text(out.width, out.height) + ")";
                return out;
            }
            if (channels == 0 || !depth_ok || ihdr[10] != 0 || ihdr[11] != 0 || ihdr[12] > 1) {
                out.problem = "the PNG file is damaged: its header gives an impossible pixel format "
                              "(colour type " + std::to_string(colour) + ", " + std::to_string(depth) +
                              " bits)";
                return out;
            }
            bits_per_pixel = channels * depth;
            first = false;
            continue;
        }
        const std::string_view name(reinterpret_cast<const char*>(type), 4);
        if (name == "IDAT") idat += len;
        c.skip(std::uint64_t{len} + 4);
        if (name == "IEND") break;
    }
    if (idat == 0) {
        out.problem = "the PNG file has no picture data";
        return out;
    }
    // Deflate cannot pack more than 1032 bytes into one; the filtered rows come to at least
    // height x row bytes.
    const std::uint64_t row_bytes = (out.width * static_cast<std::uint64_t>(bits_per_pixel) + 7) / 8;
    const std::uint64_t can_hold = idat * 1032 + 1024;
    if (out.height > can_hold / row_bytes) out.problem = too_little_data("PNG", out.width, out.height, idat);
    return out;
}

// ---------------------------------------------------------------------------------------------

ContainerCheck check_jpeg(const ReadAt& read, std::uint64_t size) {
    ContainerCheck out;
    Cursor c(read, size, 2);
    const std::string truncated = cut_short("JPEG");
    bool have_frame = false, huffman = false;
    std::uint64_t most_blocks = 0;  // blocks of the largest component
    std::uint64_t entropy = 0;      // bytes of entropy-coded data in all scans
    int scans = 0;
    int marker = -1;  // a marker already read by the scan walk
    for (;;) {
        if (marker < 0) {
            int b = c.next();
            // Stray bytes between segments are tolerated by decoders; look for the next marker.
            while (b >= 0 && b != 0xFF) b = c.next();
            while (b == 0xFF) b = c.next();
            if (b < 0) {
                out.problem = truncated;
                return out;
            }
            marker = b;
        }
        const int m = marker;
        marker = -1;
        if (m == 0xD9) break;                              // end of image
        if ((m >= 0xD0 && m <= 0xD7) || m == 0x01) continue;  // no length
        std::uint8_t lb[2];
        if (!c.take(lb, 2)) {
            out.problem = truncated;
            return out;
        }
        const std::uint32_t len = be16(lb);
        if (len < 2) {
            out.problem = "the JPEG file is damaged (a segment of impossible length)";
            return out;
        }
        if (c.left() < len - 2) {
            out.problem = truncated;
            return out;
        }
        const bool sof = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
        if (sof) {
            std::vector<std::uint8_t> seg(len - 2);
            c.take(seg.data(), seg.size());
            if (have_frame || seg.size() < 6 || seg.size() < 6 + 3 * std::size_t{seg[5]} || seg[5] == 0) {
                out.problem = "the JPEG file is damaged (its frame header is invalid)";
                return out;
            }
            have_frame = true;
            huffman = m <= 0xC7;
            out.height = be16(seg.data() + 1);
            out.width = be16(seg.data() + 3);
            if (out.width == 0 || out.height == 0) {
                out.problem = "the JPEG file gives no picture size (" + size_text(out.width, out.height) + ")";
                return out;
            }
            const int n = seg[5];
            int hmax = 1, vmax = 1;
            for (int i = 0; i < n; ++i) {
                const std::uint8_t hv = seg[6 + 3 * static_cast<std::size_t>(i) + 1];
                hmax = std::max(hmax, hv >> 4);
                vmax = std::max(vmax, hv & 15);
            }
            for (int i = 0; i < n; ++i) {
                const std::uint8_t hv = seg[6 + 3 * static_cast<std::size_t>(i) + 1];
                const std::uint64_t h = std::max(1, hv >> 4), v = std::max(1, hv & 15);
                const std::uint64_t cw = (out.width * h + static_cast<std::uint64_t>(hmax) - 1) / static_cast<std::uint64_t>(hmax);
                const std::uint64_t ch = (out.height * v + static_cast<std::uint64_t>(vmax) - 1) / static_cast<std::uint64_t>(vmax);
                most_blocks = std::max(most_blocks, ((cw + 7) / 8) * ((ch + 7) / 8));
            }
            continue;
        }
        c.skip(len - 2);
        if (m != 0xDA) continue;
        if (!have_frame) {
            out.problem = "the JPEG file is damaged (picture data before its frame header)";
            return out;
        }
        ++scans;
        // Entropy-coded data runs to the next marker other than a restart marker; 0xFF 0x00
        // is a stuffed data byte.
        for (;;) {
            entropy += c.skip_entropy();
            int b = c.next();
            if (b < 0) {
                out.problem = truncated;
                return out;
            }
            while (b == 0xFF) b = c.next();
            if (b < 0) {
                out.problem = truncated;
                return out;
            }
            if (b == 0x00 || (b >= 0xD0 && b <= 0xD7)) {
                ++entropy;
                continue;
            }
            marker = b;
            break;
        }
    }
    if (!have_frame || scans == 0) {
        out.problem = "the JPEG file has no picture data";
        return out;
    }
    // Huffman codes take at least one bit, and every block of a component carries a code.
    if (huffman && entropy * 8 < most_blocks) out.problem = too_little_data("JPEG", out.width, out.height, entropy);
    return out;
}

// ---------------------------------------------------------------------------------------------

ContainerCheck check_gif(const ReadAt& read, std::uint64_t size) {
    ContainerCheck out;
    const std::string truncated = cut_short("GIF");
    Cursor c(read, size, 6);
    std::uint8_t screen[7];
    if (!c.take(screen, 7)) {
        out.problem = truncated;
        return out;
    }
    out.width = le16(screen);
    out.height = le16(screen + 2);
    if (screen[4] & 0x80) c.skip(3u << ((screen[4] & 7) + 1));
    // Skips data sub-blocks up to their terminator; returns the bytes they carry, or -1 when the
    // file ends first.
    const auto sub_blocks = [&c]() -> std::int64_t {
        std::int64_t total = 0;
        for (;;) {
            const int n = c.next();
            if (n < 0) return -1;
            if (n == 0) return total;
            if (c.left() < static_cast<std::uint64_t>(n)) return -1;
            c.skip(static_cast<std::uint64_t>(n));
            total += n;
        }
    };
    bool first_frame = true;
    for (;;) {
        const int kind = c.next();
        if (kind < 0) {
            out.problem = truncated;
            return out;
        }
        if (kind == 0x3B) break;  // trailer
        if (kind == 0x21) {
            if (c.next() < 0 || sub_blocks() < 0) {
                out.problem = truncated;
                return out;
            }
            continue;
        }
        if (kind != 0x2C) {
            out.problem = "the GIF file is damaged (an unknown block)";
            return out;
        }
        std::uint8_t desc[9];
        if (!c.take(desc, 9)) {
            out.problem = truncated;
            return out;
        }
        if (desc[8] & 0x80) c.skip(3u << ((desc[8] & 7) + 1));
        const int min_code = c.next();
        if (min_code < 0) {
            out.problem = truncated;
            return out;
        }
        if (min_code < 1 || min_code > 11) {
            out.problem = "the GIF file is damaged (invalid picture data)";
            return out;
        }
        const std::int64_t bytes = sub_blocks();
        if (bytes < 0) {
            out.problem = truncated;
            return out;
        }
        if (first_frame) {
            first_frame = false;
            const std::uint64_t fw = le16(desc + 4), fh = le16(desc + 6);
            // Each code is at least min_code + 1 bits; the k-th code since a clear stands for at
            // most k pixels, and no code for more than the 4096 entries of the table.
            const std::uint64_t codes = static_cast<std::uint64_t>(bytes) * 8 / static_cast<std::uint64_t>(min_code + 1);
            const std::uint64_t ramp = std::min<std::uint64_t>(codes, 4096);
            const std::uint64_t most = ramp * (ramp + 1) / 2 + (codes - ramp) * 4096;
            if (fw * fh > most) {
                out.problem = too_little_data("GIF", fw, fh, static_cast<std::uint64_t>(bytes));
                return out;
            }
        }
    }
    if (first_frame) out.problem = "the GIF file has no picture";
    return out;
}

// ---------------------------------------------------------------------------------------------

namespace {

// One entry of a TIFF directory, its values not yet read.
struct TiffEntry {
    std::uint32_t tag = 0;
    std::uint64_t type = 0;
    std::uint64_t count = 0;
    std::uint64_t value_at = 0;  // where the values would be if they fit in the entry
    std::uint64_t offset = 0;    // where they are when they do not
};

struct TiffLayout {
    bool be = false;
    bool big = false;
    int word = 4;  // classic: 2-byte entry count, 12-byte entries, 4-byte values; BigTIFF: 8, 20, 8
    std::uint64_t count_size = 2;
    std::uint64_t entry_size = 12;
};

// Reads the directory at ifd into entries and the offset of the next one (0 for none).
// Returns a problem, or empty.
std::string read_tiff_directory(const ReadAt& read, std::uint64_t size, const TiffLayout& t,
                                std::uint64_t ifd, std::vector<TiffEntry>& entries,
                                std::uint64_t& next) {
    const std::string truncated = cut_short("TIFF");
    std::uint8_t count_bytes[8];
    if (ifd < 8 || ifd >= size || read(ifd, count_bytes, t.count_size) < t.count_size) return truncated;
    const std::uint64_t n = uint_of(count_bytes, static_cast<int>(t.count_size), t.be);
    if (n == 0 || n > 4096) {
        // The decoder refuses such directories too; a huge count must not size a buffer here.
        return "the TIFF file is damaged (a directory of " + std::to_string(n) + " entries)";
    }
    if (n > (size - ifd - t.count_size) / t.entry_size) return truncated;
    std::vector<std::uint8_t> dir(static_cast<std::size_t>(n * t.entry_size));
    if (read(ifd + t.count_size, dir.data(), dir.size()) < dir.size()) return truncated;
    entries.clear();
    for (std::uint64_t i = 0; i < n; ++i) {
        const std::uint8_t* e = dir.data() + i * t.entry_size;
        TiffEntry entry;
        entry.tag = static_cast<std::uint32_t>(uint_of(e, 2, t.be));
        entry.type = uint_of(e + 2, 2, t.be);
        entry.count = uint_of(e + 4, t.word, t.be);
        entry.value_at = ifd + t.count_size + i * t.entry_size + 4 + static_cast<std::uint64_t>(t.word);
        entry.offset = uint_of(e + 4 + t.word, t.word, t.be);
        entries.push_back(entry);
    }
    std::uint8_t next_bytes[8];
    const std::uint64_t next_at = ifd + t.count_size + n * t.entry_size;
    next = read(next_at, next_bytes, static_cast<std::size_t>(t.word)) == static_cast<std::size_t>(t.word)
               ? uint_of(next_bytes, t.word, t.be)
               : 0;
    return {};
}

// The bytes of an entry of 8-bit values (BYTE, ASCII, UNDEFINED) up to `limit` of them; empty
// when it has another type, is longer, or lies outside the file.
std::vector<std::uint8_t> entry_bytes(const ReadAt& read, std::uint64_t size, const TiffLayout& t,
                                      const TiffEntry& e, std::uint64_t limit) {
    if ((e.type != 1 && e.type != 2 && e.type != 7) || e.count == 0 || e.count > limit) return {};
    const std::uint64_t at = e.count <= static_cast<std::uint64_t>(t.word) ? e.value_at : e.offset;
    if (at > size || e.count > size - at) return {};
    std::vector<std::uint8_t> out(static_cast<std::size_t>(e.count));
    if (read(at, out.data(), out.size()) < out.size()) return {};
    return out;
}

// The checks of one page (see check_tiff) and the fields that describe its samples.
TiffPage check_tiff_page(const ReadAt& read, std::uint64_t size, const TiffLayout& t,
                         const std::vector<TiffEntry>& entries, std::vector<std::uint64_t>* subifd_offsets = nullptr) {
    TiffPage page;
    ContainerCheck& out = page.check;
    const std::string truncated = cut_short("TIFF");

    // A tag's values, when they are unsigned whole numbers; nothing for other types.
    struct Field {
        std::uint64_t count = 0;
        int type_size = 0;
        std::uint64_t at = 0;  // file offset of the first value
    };
    // width, height, bits per sample, compression, samples, offsets, byte counts, sample format,
    // photometric, new subfile type, extra samples, tile width, SubIFDs
    Field fields[13];
    const auto slot = [](std::uint32_t tag) {
        switch (tag) {
            case 256: return 0;
            case 257: return 1;
            case 258: return 2;
            case 259: return 3;
            case 277: return 4;
            case 273: case 324: return 5;
            case 279: case 325: return 6;
            case 339: return 7;
            case 262: return 8;
            case 254: return 9;
            case 338: return 10;
            case 322: return 11;
            case 330: return 12;
            default: return -1;
        }
    };
    for (const TiffEntry& e : entries) {
        const int k = slot(e.tag);
        if (k < 0) continue;
        // LONG and IFD, LONG8 and IFD8 are the same numbers.
        const int type_size = e.type == 3 ? 2 : (e.type == 4 || e.type == 13) ? 4 : (e.type == 16 || e.type == 18) ? 8 : e.type == 1 ? 1 : 0;
        if (type_size == 0) continue;  // left to the decoder
        Field f;
        f.count = e.count;
        f.type_size = type_size;
        if (f.count == 0) continue;
        if (f.count <= static_cast<std::uint64_t>(t.word / type_size)) {
            f.at = e.value_at;
        } else {
            f.at = e.offset;
            if (f.count > size / static_cast<std::uint64_t>(type_size) || f.at > size - f.count * static_cast<std::uint64_t>(type_size)) {
                out.problem = truncated;
                return page;
            }
        }
        fields[k] = f;
    }
    const auto first = [&](int k, std::uint64_t fallback) -> std::uint64_t {
        const Field& f = fields[k];
        std::uint8_t b[8];
        if (f.count == 0 || read(f.at, b, static_cast<std::size_t>(f.type_size)) < static_cast<std::size_t>(f.type_size))
            return fallback;
        return uint_of(b, f.type_size, t.be);
    };
    page.bits = static_cast<std::uint32_t>(std::min<std::uint64_t>(first(2, 1), 0xFFFF));
    page.samples = static_cast<std::uint32_t>(std::min<std::uint64_t>(first(4, 1), 0xFFFF));
    page.sample_format = static_cast<std::uint32_t>(std::min<std::uint64_t>(first(7, 1), 0xFFFF));
    page.photometric = static_cast<std::uint32_t>(std::min<std::uint64_t>(first(8, 1), 0xFFFF));
    page.reduced = (first(9, 0) & 1) != 0;
    // ExtraSamples: 1 and 2 are alpha; 0 (unspecified) samples are data of their own.
    for (std::uint64_t i = 0; i < std::min<std::uint64_t>(fields[10].count, 64); ++i) {
        std::uint8_t b[8];
        if (read(fields[10].at + i * static_cast<std::uint64_t>(fields[10].type_size), b,
                 static_cast<std::size_t>(fields[10].type_size)) < static_cast<std::size_t>(fields[10].type_size))
            break;
        const std::uint64_t kind = uint_of(b, fields[10].type_size, t.be);
        if (kind == 1 || kind == 2) ++page.alpha_samples;
    }
    page.tiled = fields[11].count > 0;
    if (subifd_offsets) {
        const Field& f = fields[12];
        for (std::uint64_t i = 0; i < std::min<std::uint64_t>(f.count, kMaxSubIfds); ++i) {
            std::uint8_t b[8];
            if (read(f.at + i * static_cast<std::uint64_t>(f.type_size), b, static_cast<std::size_t>(f.type_size)) <
                static_cast<std::size_t>(f.type_size))
                break;
            subifd_offsets->push_back(uint_of(b, f.type_size, t.be));
        }
    }
    out.width = first(0, 0);
    out.height = first(1, 0);
    if (out.width > 0xFFFFFFFFu || out.height > 0xFFFFFFFFu) {
        out.width = out.height = 0;
        out.problem = "the TIFF file is damaged: its header gives an impossible size";
        return page;
    }
    const Field& offsets = fields[5];
    const Field& counts = fields[6];
    if (offsets.count == 0) return page;  // no picture data the decoder could find: its own error

    // Every block must start inside the file. The arrays lie inside the file (checked above), so
    // reading them costs at most the file's own size; they are read in order through one buffer.
    Cursor oc(read, size, offsets.at);
    Cursor cc(read, size, counts.at);
    const bool have_counts = counts.count == offsets.count;
    std::uint64_t data = 0;
    for (std::uint64_t i = 0; i < offsets.count; ++i) {
        std::uint8_t b[8];
        if (!oc.take(b, static_cast<std::size_t>(offsets.type_size))) break;
        const std::uint64_t at = uint_of(b, offsets.type_size, t.be);
        std::uint64_t n = 0;
        if (have_counts) {
            if (!cc.take(b, static_cast<std::size_t>(counts.type_size))) break;
            n = uint_of(b, counts.type_size, t.be);
        }
        if (n == 0) continue;  // an empty block, or sizes the decoder estimates itself
        // A block that starts past the end can never be read. One that starts inside and runs
        // past it only counts what is present: the decoder caps absurd byte counts itself.
        if (at >= size) {
            out.problem = truncated;
            return page;
        }
        data += std::min(n, size - at);
    }
    // For the usual compressions, no byte of data stands for more than 4096 bytes of samples
    // (deflate 1032, LZW under 3641, JPEG under 1024, PackBits 64, none 1).
    const std::uint64_t compression = first(3, 1);
    const bool bounded = compression == 1 || compression == 5 || compression == 7 || compression == 8 ||
                         compression == 32946 || compression == 32773;
    if (!have_counts || !bounded || out.width == 0 || out.height == 0) return page;
    const long double bits = static_cast<long double>(out.width) * static_cast<long double>(out.height) *
                             static_cast<long double>(std::max<std::uint64_t>(first(4, 1), 1)) *
                             static_cast<long double>(std::max<std::uint64_t>(first(2, 1), 1));
    if (static_cast<long double>(data) * 8 * 4096 < bits) out.problem = too_little_data("TIFF", out.width, out.height, data);
    return page;
}

}  // namespace

TiffPages read_tiff_pages(const ReadAt& read, std::uint64_t size, std::size_t max_pages) {
    TiffPages out;
    std::uint8_t head[16] = {};
    if (read(0, head, sizeof head) < 8) {
        TiffPage bad;
        bad.check.problem = cut_short("TIFF");
        out.pages.push_back(bad);
        return out;
    }
    TiffLayout t;
    t.be = head[0] == 'M';
    t.big = uint_of(head + 2, 2, t.be) == 43;
    t.word = t.big ? 8 : 4;
    t.count_size = t.big ? 8 : 2;
    t.entry_size = t.big ? 20 : 12;
    std::uint64_t ifd = t.big ? uint_of(head + 8, 8, t.be) : uint_of(head + 4, 4, t.be);
    std::unordered_set<std::uint64_t> seen;
    std::vector<TiffEntry> entries;
    while (out.pages.size() < std::max<std::size_t>(max_pages, 1)) {
        std::uint64_t next = 0;
        const std::string problem = read_tiff_directory(read, size, t, ifd, entries, next);
        if (!problem.empty()) {
            // A damaged first page is the file's problem; a damaged later one ends the chain
            // and is refused when it is asked for.
            TiffPage bad;
            bad.check.problem = problem;
            out.pages.push_back(bad);
            break;
        }
        std::vector<std::uint64_t> subifds;
        out.pages.push_back(check_tiff_page(read, size, t, entries, &subifds));
        for (const std::uint64_t at : subifds) {
            // A damaged level is kept with its problem; the full-resolution page stays usable.
            std::vector<TiffEntry> sub_entries;
            std::uint64_t ignored = 0;
            const std::string sub_problem = read_tiff_directory(read, size, t, at, sub_entries, ignored);
            TiffPage sub;
            if (sub_problem.empty()) {
                sub = check_tiff_page(read, size, t, sub_entries);
            } else {
                sub.check.problem = sub_problem;
            }
            out.pages.back().subifds.push_back(std::move(sub));
        }
        if (out.pages.size() == 1) {
            constexpr std::uint64_t kMaxMetadata = std::uint64_t{16} << 20;
            for (const TiffEntry& e : entries) {
                if (e.tag == 270) {
                    const std::vector<std::uint8_t> text = entry_bytes(read, size, t, e, kMaxMetadata);
                    out.description.assign(text.begin(), std::find(text.begin(), text.end(), 0));
                } else if (e.tag == 50839) {
                    out.imagej_data = entry_bytes(read, size, t, e, kMaxMetadata);
                } else if (e.tag == 50838 && e.type == 4 && e.count > 0 && e.count <= 1u << 16) {
                    const std::uint64_t at = e.count == 1 ? e.value_at : e.offset;
                    std::vector<std::uint8_t> raw(static_cast<std::size_t>(4 * e.count));
                    if (at <= size && raw.size() <= size - at && read(at, raw.data(), raw.size()) == raw.size()) {
                        for (std::size_t k = 0; k < raw.size(); k += 4)
                            out.imagej_counts.push_back(static_cast<std::uint32_t>(uint_of(raw.data() + k, 4, t.be)));
                    }
                }
            }
        }
        if (!out.pages.back().check.problem.empty()) break;
        seen.insert(ifd);
        if (next == 0 || seen.count(next) != 0) break;
        ifd = next;
    }
    return out;
}

ContainerCheck check_tiff(const ReadAt& read, std::uint64_t size) {
    return read_tiff_pages(read, size, 1).pages.front().check;
}

}  // namespace velkaro
