// Small independent readers of the PNG and TIFF files the exporter writes, for tests: they
// check the container (chunk CRCs, zlib checksum, TIFF tags) and decode the pixels without
// sharing any code with the writers.
#pragma once

#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "velkaro/image/rgb_image.h"

namespace velkaro::testing {

using Bytes = std::vector<std::uint8_t>;

inline Bytes read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The caller makes sure four bytes exist. Widening each one before its shift avoids signed
// overflow: a uint8_t of 0x80 or more promotes to int and would not fit at << 24.
inline std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           p[3];
}

// The resolution a PNG's pHYs chunk records, in whole DPI; -1 for a file without one.
inline long png_dpi(const Bytes& f) {
    // Finds the chunk by its type letters without walking the file, so its CRC is not checked
    // here. The letters and the four bytes after them must fit.
    const std::size_t at = std::string(f.begin(), f.end()).find("pHYs");
    if (at == std::string::npos || at + 8 > f.size()) return -1;
    // The chunk stores pixels per metre and an inch is 0.0254 m: 11811 x 0.0254 = 299.9994, which
    // rounds back to 300. Only the horizontal value is read.
    return std::lround(be32(&f[at + 4]) * 0.0254);
}

// Decodes an 8-bit RGB, non-interlaced PNG; throws on any inconsistency.
inline RgbImage decode_png_strict(const Bytes& f) {
    static const std::uint8_t sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (f.size() < 8 || !std::equal(sig, sig + 8, f.begin())) throw std::runtime_error("signature");
    std::size_t pos = 8;
    int w = 0, h = 0;
    Bytes z;
    bool end = false;
    while (!end) {
        // A chunk carries 12 bytes besides its data: length, type and CRC, four each. A file that
        // stops before IEND fails here, which also ends the loop.
        if (pos + 12 > f.size()) throw std::runtime_error("truncated");
        const std::uint32_t len = be32(&f[pos]);
        const std::string type(f.begin() + static_cast<long>(pos) + 4,
                               f.begin() + static_cast<long>(pos) + 8);
        if (pos + 12 + len > f.size()) throw std::runtime_error("chunk overruns file");
        const std::uint8_t* data = &f[pos + 8];
        const auto crc = crc32(0, &f[pos + 4], len + 4);
        if (crc != be32(data + len)) throw std::runtime_error("bad CRC in " + type);
        if (type == "IHDR") {
            w = static_cast<int>(be32(data));
            h = static_cast<int>(be32(data + 4));
            if (data[8] != 8 || data[9] != 2 || data[12] != 0) throw std::runtime_error("not RGB8");
        } else if (type == "IDAT") {
            // The zlib stream may be split between IDAT chunks at any byte, so the pieces are
            // joined before they are inflated.
            z.insert(z.end(), data, data + len);
        } else if (type == "IEND") {
            end = true;
        } else if ((type[0] & 0x20) == 0) {
            // Bit 0x20 of the first letter is set in lower case, which marks a chunk a reader may
            // skip: pHYs passes, while an upper-case type not handled above is refused.
            throw std::runtime_error("unknown critical chunk " + type);
        }
        pos += 12 + len;
    }
    if (pos != f.size()) throw std::runtime_error("data after IEND");
    const std::size_t stride = static_cast<std::size_t>(w) * 3;
    Bytes raw((stride + 1) * static_cast<std::size_t>(h));
    uLongf raw_len = raw.size();
    // uncompress checks the zlib header and the Adler-32 of the whole stream.
    if (uncompress(raw.data(), &raw_len, z.data(), z.size()) != Z_OK || raw_len != raw.size()) {
        throw std::runtime_error("bad zlib stream");
    }
    RgbImage img(w, h);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* in = &raw[(stride + 1) * static_cast<std::size_t>(y)];
        std::uint8_t* out = img.row(y);
        // Filters work on restored bytes, so the row above is taken from the image itself and rows
        // must be decoded from top to bottom.
        const std::uint8_t* up = y > 0 ? img.row(y - 1) : nullptr;
        for (std::size_t i = 0; i < stride; ++i) {
            const int a = i >= 3 ? out[i - 3] : 0;
            const int b = up ? up[i] : 0;
            const int c = (i >= 3 && up) ? up[i - 3] : 0;
            int pred = 0;
            switch (in[0]) {
                case 0: break;
                case 1: pred = a; break;
                case 2: pred = b; break;
                case 3: pred = (a + b) / 2; break;
                case 4: {
                    // Paeth picks the neighbour nearest to a + b - c, with ties going to a, then
                    // b. For a = 10, b = 20, c = 15 the estimate is 15, the distances are 5, 5 and
                    // 0, and c is used.
                    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b),
                              pc = std::abs(p - c);
                    pred = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
                    break;
                }
                default: throw std::runtime_error("bad filter type");
            }
            out[i] = static_cast<std::uint8_t>(in[1 + i] + pred);
        }
    }
    return img;
}

// The decoded picture with its directory. Each tag number maps to all its values, widened to 64
// bits whatever their stored type.
struct TiffFile {
    bool big = false;
    std::map<int, std::vector<std::uint64_t>> tags;
    RgbImage image;
};

// TIFF LZW as a reader sees it: codes MSB first, widths switching one code early.
inline Bytes lzw_decode_tiff(const std::uint8_t* p, std::size_t n) {
    Bytes out;
    std::vector<Bytes> table;
    auto reset = [&] {
        // Codes 256 and 257 are control codes; their empty slots make the first learned string
        // land on index 258.
        table.assign(258, {});
        for (int i = 0; i < 256; ++i) table[static_cast<std::size_t>(i)] = {static_cast<std::uint8_t>(i)};
    };
    reset();
    std::size_t bitpos = 0;
    auto next = [&](int bits) {
        std::uint32_t v = 0;
        for (int i = 0; i < bits; ++i, ++bitpos) {
            if (bitpos / 8 >= n) throw std::runtime_error("LZW: no EOI");
            v = (v << 1) | ((p[bitpos / 8] >> (7 - bitpos % 8)) & 1u);
        }
        return v;
    };
    int old = -1;
    for (;;) {
        const std::size_t size = table.size();
        // The reader adds an entry one code later than the writer. When the writer has just
        // assigned code 511 and moves to 10 bits, this table holds 511 entries, not 512, and the
        // same lag gives 1023 and 2047.
        const int bits = size >= 2047 ? 12 : size >= 1023 ? 11 : size >= 511 ? 10 : 9;
        const std::uint32_t code = next(bits);
        if (code == 257) break;
        if (code == 256) {
            reset();
            // The first code after a clear has no predecessor, so it must not add a table entry.
            old = -1;
            continue;
        }
        Bytes entry;
        if (code < table.size() && (code >= 258 || code < 256)) {
            entry = table[code];
        } else if (code == table.size() && old >= 0) {
            // The writer used an entry right after creating it, before the reader could add it.
            // Such a string is the previous one plus its own first byte: for input aaa the codes
            // are 97 and 258, and 258 decodes as aa.
            entry = table[static_cast<std::size_t>(old)];
            entry.push_back(entry[0]);
        } else {
            throw std::runtime_error("LZW: bad code");
        }
        if (old >= 0) {
            Bytes add = table[static_cast<std::size_t>(old)];
            add.push_back(entry[0]);
            table.push_back(std::move(add));
            if (table.size() > 4096) throw std::runtime_error("LZW: table overflow");
        }
        out.insert(out.end(), entry.begin(), entry.end());
        old = static_cast<int>(code);
    }
    return out;
}

// Reads a little-endian classic or BigTIFF, 8-bit RGB chunky, LZW strips.
inline TiffFile read_tiff_strict(const Bytes& f) {
    TiffFile t;
    auto le = [&](std::uint64_t off, int bytes) {
        if (off + static_cast<std::uint64_t>(bytes) > f.size()) throw std::runtime_error("TIFF: out of file");
        std::uint64_t v = 0;
        for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | f[off + static_cast<std::uint64_t>(i)];
        return v;
    };
    if (f.size() < 8 || f[0] != 'I' || f[1] != 'I') throw std::runtime_error("TIFF: not II");
    const auto magic = le(2, 2);
    if (magic != 42 && magic != 43) throw std::runtime_error("TIFF: bad magic");
    t.big = magic == 43;
    std::uint64_t dir = t.big ? le(8, 8) : le(4, 4);
    if (dir % 2 != 0) throw std::runtime_error("TIFF: odd directory offset");
    const std::uint64_t count = t.big ? le(dir, 8) : le(dir, 2);
    std::uint64_t e = dir + (t.big ? 8 : 2);
    int last_tag = -1;
    for (std::uint64_t k = 0; k < count; ++k, e += t.big ? 20 : 12) {
        const int tag = static_cast<int>(le(e, 2));
        if (tag <= last_tag) throw std::runtime_error("TIFF: tags not sorted");
        last_tag = tag;
        const auto type = le(e + 2, 2);
        const std::uint64_t n = t.big ? le(e + 4, 8) : le(e + 4, 4);
        // A RATIONAL reads as one value: numerator in the low, denominator in the high half;
        // ASCII (the figure in ImageDescription) a byte a value.
        const int size = type == 2 ? 1 : type == 3 ? 2 : type == 4 ? 4 : (type == 16 || type == 5) ? 8 : 0;
        if (size == 0) throw std::runtime_error("TIFF: unexpected type");
        const std::uint64_t inline_bytes = t.big ? 8 : 4;
        const std::uint64_t vpos = e + (t.big ? 12 : 8);
        const std::uint64_t at = n * static_cast<std::uint64_t>(size) <= inline_bytes
                                     ? vpos
                                     : le(vpos, static_cast<int>(inline_bytes));
        auto& vals = t.tags[tag];
        for (std::uint64_t i = 0; i < n; ++i) vals.push_back(le(at + i * static_cast<std::uint64_t>(size), size));
    }
    const int w = static_cast<int>(t.tags.at(256).at(0));
    const int h = static_cast<int>(t.tags.at(257).at(0));
    if (t.tags.at(259).at(0) != 5) throw std::runtime_error("TIFF: not LZW");
    const bool predictor = t.tags.count(317) != 0 && t.tags.at(317).at(0) == 2;
    const int rps = static_cast<int>(t.tags.at(278).at(0));
    const auto& offs = t.tags.at(273);
    const auto& cnts = t.tags.at(279);
    t.image = RgbImage(w, h);
    const std::size_t stride = static_cast<std::size_t>(w) * 3;
    for (std::size_t s = 0; s < offs.size(); ++s) {
        if (offs[s] + cnts[s] > f.size()) throw std::runtime_error("TIFF: strip out of file");
        Bytes d = lzw_decode_tiff(&f[offs[s]], cnts[s]);
        const int y0 = static_cast<int>(s) * rps;
        const int rows = std::min(rps, h - y0);
        if (d.size() != stride * static_cast<std::size_t>(rows)) throw std::runtime_error("TIFF: strip size");
        for (int y = 0; y < rows; ++y) {
            std::uint8_t* r = &d[stride * static_cast<std::size_t>(y)];
            if (predictor) {
                for (std::size_t i = 3; i < stride; ++i) r[i] = static_cast<std::uint8_t>(r[i] + r[i - 3]);
            }
            std::copy(r, r + stride, t.image.row(y0 + y));
        }
    }
    return t;
}

}  // namespace velkaro::testing
