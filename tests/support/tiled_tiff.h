// Tiled and pyramidal TIFFs made at test time: classic or BigTIFF, pages in tiles or strips,
// reduced-resolution levels as pages of their own or as SubIFDs, and tiles that may share their
// bytes, so a picture of a billion pixels with its full size stated costs a few kilobytes. The
// file is written as it goes, tile by tile, so a benchmark can make a slide-sized one.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace velkaro::testing {

struct TiledPage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int samples = 3;      // 1 grey, 3 RGB
    int bits = 8;         // 8 or 16
    int tile = 256;       // tile side; 0: one strip of the whole page
    bool reduced = false;  // NewSubfileType 1: a reduced-resolution copy
    bool deflate = false;
    std::string description;
    // Pixels per centimetre (a calibration), or 0 for none.
    double pixels_per_cm = 0;
    // The samples of tile (tx, ty) (or the strip), row by row, interleaved, little-endian; a
    // tile at the right or bottom edge is still a whole tile.
    std::function<std::vector<std::uint8_t>(std::uint32_t tx, std::uint32_t ty)> pixels;
    // Tiles with the same key share their bytes in the file; none: every tile its own.
    std::function<std::uint64_t(std::uint32_t tx, std::uint32_t ty)> share;
    std::vector<TiledPage> subifds;
};

class TiledTiffWriter {
public:
    TiledTiffWriter(const std::string& path, bool big) : out_(path, std::ios::binary | std::ios::trunc), big_(big) {
        if (!out_) throw std::runtime_error("cannot write " + path);
        if (big_) {
            bytes({'I', 'I', 43, 0, 8, 0, 0, 0});
            word(0);  // first directory, patched
            link_ = 8;
        } else {
            bytes({'I', 'I', 42, 0});
            link_ = 4;
            u32(0);
        }
    }

    // Appends a page to the chain of directories.
    void add(const TiledPage& page) {
        const std::uint64_t ifd = write_page(page);
        patch(link_, ifd);
        link_ = next_link_;
    }

    void close() { out_.close(); }

private:
    void bytes(std::initializer_list<std::uint8_t> b) {
        for (std::uint8_t c : b) out_.put(static_cast<char>(c));
    }
    void u16(std::uint32_t v) { bytes({static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)}); }
    void u32(std::uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    }
    void u64(std::uint64_t v) {
        u32(static_cast<std::uint32_t>(v));
        u32(static_cast<std::uint32_t>(v >> 32));
    }
    void word(std::uint64_t v) {
        if (big_) {
            u64(v);
        } else {
            u32(static_cast<std::uint32_t>(v));
        }
    }
    std::uint64_t at() { return static_cast<std::uint64_t>(out_.tellp()); }
    void patch(std::uint64_t where, std::uint64_t value) {
        const auto back = out_.tellp();
        out_.seekp(static_cast<std::streamoff>(where));
        word(value);
        out_.seekp(back);
    }
    void align() {
        if (at() % 2) out_.put(0);
    }

    std::vector<std::uint8_t> compressed(const std::vector<std::uint8_t>& raw) {
        uLongf n = compressBound(static_cast<uLong>(raw.size()));
        std::vector<std::uint8_t> out(n);
        if (compress2(out.data(), &n, raw.data(), static_cast<uLong>(raw.size()), 1) != Z_OK) {
            throw std::runtime_error("deflate failed");
        }
        out.resize(n);
        return out;
    }

    struct Entry {
        std::uint16_t tag, type;
        std::vector<std::uint64_t> values;  // numbers; ASCII as bytes
    };

    // The page's data, its SubIFDs, then its directory; returns the directory's offset.
    std::uint64_t write_page(const TiledPage& p) {
        const bool tiled = p.tile > 0;
        const std::uint32_t tw = tiled ? static_cast<std::uint32_t>(p.tile) : p.width;
        const std::uint32_t th = tiled ? static_cast<std::uint32_t>(p.tile) : p.height;
        const std::uint32_t across = (p.width + tw - 1) / tw, down = (p.height + th - 1) / th;
        std::vector<std::uint64_t> offsets, counts;
        std::map<std::uint64_t, std::pair<std::uint64_t, std::uint64_t>> shared;
        for (std::uint32_t ty = 0; ty < down; ++ty) {
            for (std::uint32_t tx = 0; tx < across; ++tx) {
                if (p.share) {
                    const auto found = shared.find(p.share(tx, ty));
                    if (found != shared.end()) {
                        offsets.push_back(found->second.first);
                        counts.push_back(found->second.second);
                        continue;
                    }
                }
                std::vector<std::uint8_t> data = p.pixels(tx, ty);
                if (p.deflate) data = compressed(data);
                align();
                offsets.push_back(at());
                counts.push_back(data.size());
                out_.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
                if (p.share) shared[p.share(tx, ty)] = {offsets.back(), counts.back()};
            }
        }
        std::vector<std::uint64_t> subs;
        for (const TiledPage& s : p.subifds) subs.push_back(write_page(s));

        const std::uint16_t long_type = big_ ? 16 : 4;
        std::vector<Entry> e;
        const auto add = [&e](std::uint16_t tag, std::uint16_t type, std::vector<std::uint64_t> v) {
            e.push_back({tag, type, std::move(v)});
        };
        if (p.reduced) add(254, 4, {1});
        add(256, 4, {p.width});
        add(257, 4, {p.height});
        add(258, 3, std::vector<std::uint64_t>(static_cast<std::size_t>(p.samples), static_cast<std::uint64_t>(p.bits)));
        add(259, 3, {p.deflate ? 8u : 1u});
        add(262, 3, {p.samples >= 3 ? 2u : 1u});
        if (!p.description.empty()) {
            std::vector<std::uint64_t> text(p.description.begin(), p.description.end());
            text.push_back(0);
            add(270, 2, text);
        }
        if (!tiled) add(273, long_type, offsets);
        add(277, 3, {static_cast<std::uint64_t>(p.samples)});
        if (!tiled) {
            add(278, 4, {p.height});
            add(279, long_type, counts);
        }
        if (p.pixels_per_cm > 0) {
            const auto num = static_cast<std::uint64_t>(p.pixels_per_cm * 1000 + 0.5);
            add(282, 5, {num, 1000});
            add(283, 5, {num, 1000});
        }
        add(284, 3, {1});
        if (p.pixels_per_cm > 0) add(296, 3, {3});
        if (tiled) {
            add(322, 3, {tw});
            add(323, 3, {th});
            add(324, long_type, offsets);
            add(325, long_type, counts);
        }
        if (!subs.empty()) add(330, big_ ? 18 : 13, subs);
        add(339, 3, std::vector<std::uint64_t>(static_cast<std::size_t>(p.samples), 1));

        // Values that do not fit in their entry go before the directory.
        const std::uint64_t inline_bytes = big_ ? 8 : 4;
        std::vector<std::uint64_t> value_at(e.size(), 0);
        for (std::size_t i = 0; i < e.size(); ++i) {
            const std::uint64_t size = type_size(e[i].type) * e[i].values.size();
            if (size <= inline_bytes) continue;
            align();
            value_at[i] = at();
            write_values(e[i]);
        }
        align();
        const std::uint64_t ifd = at();
        if (big_) {
            u64(e.size());
        } else {
            u16(static_cast<std::uint32_t>(e.size()));
        }
        for (std::size_t i = 0; i < e.size(); ++i) {
            u16(e[i].tag);
            u16(e[i].type);
            const std::uint64_t count = e[i].type == 5 ? e[i].values.size() / 2 : e[i].values.size();
            word(count);
            const std::uint64_t size = type_size(e[i].type) * e[i].values.size();
            if (size <= inline_bytes) {
                const std::uint64_t before = at();
                write_values(e[i]);
                while (at() < before + inline_bytes) out_.put(0);
            } else {
                word(value_at[i]);
            }
        }
        next_link_ = at();
        word(0);
        return ifd;
    }

    static std::uint64_t type_size(std::uint16_t type) {
        switch (type) {
            case 1:
            case 2: return 1;
            case 3: return 2;
            case 5: return 4;  // each of the two numbers
            case 16:
            case 18: return 8;
            default: return 4;
        }
    }

    void write_values(const Entry& e) {
        for (const std::uint64_t v : e.values) {
            switch (type_size(e.type)) {
                case 1: out_.put(static_cast<char>(v)); break;
                case 2: u16(static_cast<std::uint32_t>(v)); break;
                case 8: u64(v); break;
                default: u32(static_cast<std::uint32_t>(v));
            }
        }
    }

    std::ofstream out_;
    bool big_;
    std::uint64_t link_ = 0;
    std::uint64_t next_link_ = 0;
};

// Pixel (x, y) at full resolution of a picture of blocks: squares of 1024 px, each its own colour
// (red from its column, green from its row, blue from both), none of them pure red.
inline std::array<std::uint8_t, 3> block_rgb(long long x, long long y) {
    const long long bx = x / 1024, by = y / 1024;
    return {static_cast<std::uint8_t>(30 + bx * 7 % 200), static_cast<std::uint8_t>(30 + by * 11 % 200),
            static_cast<std::uint8_t>(30 + (bx + by) * 3 % 200)};
}

// A w x h level of that picture reduced by `factor` (a power of two up to 1024), in deflated
// tiles of 256; a tile that lies within one block shares its bytes with the others of the block.
inline TiledPage block_level(std::uint32_t w, std::uint32_t h, int factor) {
    TiledPage p;
    p.width = w;
    p.height = h;
    p.tile = 256;
    p.deflate = true;
    p.pixels = [factor](std::uint32_t tx, std::uint32_t ty) {
        std::vector<std::uint8_t> t(256 * 256 * 3);
        const int run = std::min(256, 1024 / factor);  // pixels of one block across
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; x += run) {
                const auto c = block_rgb((static_cast<long long>(tx) * 256 + x) * factor,
                                         (static_cast<long long>(ty) * 256 + y) * factor);
                for (int k = 0; k < run; ++k) std::copy(c.begin(), c.end(), t.begin() + (static_cast<std::ptrdiff_t>(y) * 256 + x + k) * 3);
            }
        return t;
    };
    if (1024 / factor >= 256) {
        p.share = [factor](std::uint32_t tx, std::uint32_t ty) {
            const auto f = static_cast<std::uint64_t>(factor);
            return (tx * 256 * f / 1024) * 1000000 + ty * 256 * f / 1024;
        };
    }
    return p;
}

// A tile of `side` x `side` RGB pixels of one colour.
inline std::vector<std::uint8_t> solid_tile(int side, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    std::vector<std::uint8_t> t(static_cast<std::size_t>(side) * static_cast<std::size_t>(side) * 3);
    for (std::size_t i = 0; i < t.size(); i += 3) {
        t[i] = r;
        t[i + 1] = g;
        t[i + 2] = b;
    }
    return t;
}

}  // namespace velkaro::testing
