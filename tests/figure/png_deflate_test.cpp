#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "velkaro/figure/deflate_join.h"
#include "velkaro/figure/png_filter.h"
#include "velkaro/image/cpu_features.h"

namespace velkaro {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Pieces of different kinds, so the compressors end their streams with stored, fixed and
// dynamic blocks at every bit position.
Bytes piece(int kind, std::size_t size, std::uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(size);
    for (std::size_t i = 0; i < size; ++i) {
        switch (kind) {
            case 0: b[i] = static_cast<std::uint8_t>(rng()); break;              // noise
            case 1: b[i] = static_cast<std::uint8_t>("figure "[i % 7]); break;    // repeats
            case 2: b[i] = static_cast<std::uint8_t>(rng() % 5 + 'a'); break;   // few symbols
            default: b[i] = static_cast<std::uint8_t>((i / 300) * 7 + rng() % 3); break;
        }
    }
    return b;
}

Bytes libdeflate_raw(const Bytes& in, int level) {
    libdeflate_compressor* c = libdeflate_alloc_compressor(level);
    Bytes out(libdeflate_deflate_compress_bound(c, in.size()));
    out.resize(libdeflate_deflate_compress(c, in.data(), in.size(), out.data(), out.size()));
    libdeflate_free_compressor(c);
    return out;
}

Bytes zlib_raw(const Bytes& in, int level, int strategy) {
    z_stream z{};
    deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy);
    Bytes out(deflateBound(&z, static_cast<uLong>(in.size())) + 16);
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Inflates a raw stream that must end exactly at the end of the data.
Bytes inflate_all(const Bytes& z, std::size_t expected) {
    z_stream s{};
    inflateInit2(&s, -15);
    Bytes out(expected + 1);
    s.next_in = const_cast<Bytef*>(z.data());
    s.avail_in = static_cast<uInt>(z.size());
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    const int rc = inflate(&s, Z_FINISH);
    EXPECT_EQ(rc, Z_STREAM_END);
    EXPECT_EQ(s.avail_in, 0u) << "data after the stream's end";
    out.resize(s.total_out);
    inflateEnd(&s);
    return out;
}

TEST(DeflateJoin, StreamsOfEveryBlockKindJoinIntoOne) {
    struct Compressor {
        std::string name;
        Bytes (*compress)(const Bytes&, int);
        int level;
    };
    const Compressor compressors[] = {
        {"libdeflate 1", libdeflate_raw, 1},
        {"libdeflate 6", libdeflate_raw, 6},
        {"libdeflate 12", libdeflate_raw, 12},
        {"libdeflate 0 (stored)", libdeflate_raw, 0},
        {"zlib fixed", [](const Bytes& in, int) { return zlib_raw(in, 6, Z_FIXED); }, 0},
        {"zlib huffman only", [](const Bytes& in, int) { return zlib_raw(in, 6, Z_HUFFMAN_ONLY); }, 0},
    };
    const std::size_t sizes[] = {0, 1, 17, 1000, 70000, 400000};
    for (const Compressor& c : compressors) {
        Bytes joined, expected;
        std::uint32_t seed = 1;
        for (const std::size_t size : sizes) {
            for (int kind = 0; kind < 4; ++kind) {
                const Bytes in = piece(kind, size, seed++);
                const Bytes z = c.compress(in, c.level);
                Bytes stream(3, 0xAB);  // the stream need not start at the buffer's start
                stream.insert(stream.end(), z.begin(), z.end());
                ASSERT_TRUE(detail::make_continuable(stream, 3)) << c.name << " " << size << " " << kind;
                EXPECT_EQ(stream[0], 0xAB);
                // Ends on a byte boundary, with an empty stored block.
                ASSERT_GE(stream.size(), 7u);
                EXPECT_EQ(Bytes(stream.end() - 4, stream.end()), (Bytes{0, 0, 0xFF, 0xFF}));
                joined.insert(joined.end(), stream.begin() + 3, stream.end());
                expected.insert(expected.end(), in.begin(), in.end());
            }
        }
        const Bytes last = piece(1, 5000, 99);
        const Bytes z = c.compress(last, c.level);
        joined.insert(joined.end(), z.begin(), z.end());
        expected.insert(expected.end(), last.begin(), last.end());
        EXPECT_TRUE(inflate_all(joined, expected.size()) == expected) << c.name;
    }
}

TEST(DeflateJoin, WhatIsNotACompleteStreamIsLeftAlone) {
    const Bytes good = libdeflate_raw(piece(2, 50000, 5), 6);
    const auto end = detail::scan_deflate(good.data(), good.size());
    ASSERT_TRUE(end);
    EXPECT_LE(end->end_bit, good.size() * 8);
    EXPECT_GT(end->end_bit, (good.size() - 1) * 8);
    EXPECT_LT(end->last_header_bit, end->end_bit);

    Bytes non_final = good;
    non_final[end->last_header_bit / 8] &= static_cast<std::uint8_t>(~(1u << (end->last_header_bit % 8)));
    const Bytes cases[] = {
        Bytes{},                                           // nothing
        Bytes(good.begin(), good.begin() + good.size() / 2),  // cut short
        non_final,                                         // no final block
        Bytes{0x07},                                       // block type 3
        Bytes{0x01, 0x05, 0x00, 0x00, 0x00},               // stored length without its complement
        Bytes{0x01, 0x05, 0x00, 0xFA, 0xFF, 'a', 'b'},     // stored data cut short
        Bytes(4000, 0xFF),                                 // dynamic header of nonsense
    };
    for (const Bytes& c : cases) {
        Bytes s = c;
        EXPECT_FALSE(detail::make_continuable(s, 0)) << c.size();
        EXPECT_TRUE(s == c);
    }
}

TEST(DeflateJoin, CutOrDamagedStreamsAreRefusedWithoutReadingPastThem) {
    // Every cut of a stream with dynamic, fixed and stored blocks loses bits of its final
    // block, so none is taken for complete; damaged bytes may still parse, but the walk never
    // leaves the data (the sanitizers check that) and always ends.
    Bytes whole = libdeflate_raw(piece(3, 3000, 8), 6);
    ASSERT_TRUE(detail::make_continuable(whole, 0));
    const Bytes fixed = zlib_raw(piece(2, 500, 9), 6, Z_FIXED);
    whole.insert(whole.end(), fixed.begin(), fixed.end());
    ASSERT_TRUE(detail::scan_deflate(whole.data(), whole.size()));
    for (std::size_t n = 0; n < whole.size(); ++n) {
        // On the heap at its exact size, so that a read past the cut is caught.
        const std::unique_ptr<std::uint8_t[]> cut(new std::uint8_t[std::max<std::size_t>(n, 1)]);
        std::copy(whole.begin(), whole.begin() + static_cast<long>(n), cut.get());
        EXPECT_FALSE(detail::scan_deflate(cut.get(), n)) << n;
    }
    std::mt19937 rng(29);
    for (int k = 0; k < 300; ++k) {
        Bytes damaged = whole;
        for (int flips = 0; flips < 3; ++flips) {
            damaged[rng() % damaged.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
        }
        const auto end = detail::scan_deflate(damaged.data(), damaged.size());
        if (end) {
            EXPECT_LE(end->end_bit, damaged.size() * 8);
        }
    }
}

// The PNG decoder's side of a filter: rebuilds the row from its filtered bytes.
Bytes unfilter(const std::uint8_t* f, const Bytes& prev) {
    const std::size_t n = prev.size();
    Bytes row(n);
    for (std::size_t i = 0; i < n; ++i) {
        const int a = i >= 3 ? row[i - 3] : 0, b = prev[i], c = i >= 3 ? prev[i - 3] : 0;
        const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
        const int pred[5] = {0, a, b, (a + b) / 2, (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c)};
        row[i] = static_cast<std::uint8_t>(f[1 + i] + pred[f[0]]);
    }
    return row;
}

TEST(PngFilter, PlainAndVectorRowsAreTheSameAndDecodeBack) {
    std::mt19937 rng(36);
    // Row contents that favour each filter, and the extremes where signed sums and Paeth's ties
    // are decided.
    const auto make = [&](int kind, std::size_t n, std::size_t y) {
        Bytes r(n);
        for (std::size_t i = 0; i < n; ++i) {
            switch (kind) {
                case 0: r[i] = static_cast<std::uint8_t>(rng()); break;
                case 1: r[i] = static_cast<std::uint8_t>(i / 3 * 2 + y); break;             // sub
                case 2: r[i] = static_cast<std::uint8_t>((i * 37) % 251); break;          // up
                case 3: r[i] = static_cast<std::uint8_t>(i / 3 + y * 3 + rng() % 3); break;  // average, Paeth
                case 4: r[i] = (i + y) % 2 ? 0 : 255; break;
                default: r[i] = static_cast<std::uint8_t>(128 + ((i + y) % 3) - 1); break;
            }
        }
        return r;
    };
    const bool vector = have_avx2();
    std::array<int, 5> used{};
    for (const std::size_t n : {std::size_t{3}, std::size_t{6}, std::size_t{33}, std::size_t{35},
                                std::size_t{96}, std::size_t{3 * 1001}, std::size_t{3 * 4100}}) {
        for (int kind = 0; kind < 6; ++kind) {
            Bytes prev(n, 0);
            for (std::size_t y = 0; y < 6; ++y) {
                const Bytes cur = make(kind, n, y);
                Bytes out(n + 1), up(n + 1), vout(n + 1, 1), vup(n + 1, 1);
                detail::filter_row_plain(cur.data(), prev.data(), n, out.data(), up.data());
                ASSERT_LT(out[0], 5);
                ++used[out[0]];
                EXPECT_TRUE(unfilter(out.data(), prev) == cur) << n << " " << kind << " " << y;
                EXPECT_EQ(up[0], 2);
                EXPECT_TRUE(unfilter(up.data(), prev) == cur);
                if (vector) {
                    detail::filter_row_avx2(cur.data(), prev.data(), n, vout.data(), vup.data());
                    EXPECT_TRUE(vout == out) << n << " " << kind << " " << y;
                    EXPECT_TRUE(vup == up) << n << " " << kind << " " << y;
                }
                prev = cur;
            }
        }
    }
    for (int t = 0; t < 5; ++t) EXPECT_GT(used[static_cast<std::size_t>(t)], 0) << "filter " << t << " never chosen";
    if (!vector) GTEST_SKIP() << "no AVX2 on this processor: the plain rows alone were checked";
}

}  // namespace
}  // namespace velkaro
