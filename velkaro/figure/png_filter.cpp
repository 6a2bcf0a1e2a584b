#include "velkaro/figure/png_filter.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "velkaro/image/cpu_features.h"

namespace velkaro::detail {
namespace {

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

}  // namespace

void filter_row_plain(const std::uint8_t* cur, const std::uint8_t* prev, std::size_t n,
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


// The five filters on 32 bytes at a time. The predictors read the unfiltered bytes only, so
// every lane is independent; Paeth's distances are taken in 16 bits.
namespace {

__attribute__((target("avx2"))) inline __m256i paeth16(__m256i a, __m256i b, __m256i c) {
    const __m256i bc = _mm256_sub_epi16(b, c);
    const __m256i ac = _mm256_sub_epi16(a, c);
    const __m256i pa = _mm256_abs_epi16(bc);
    const __m256i pb = _mm256_abs_epi16(ac);
    const __m256i pc = _mm256_abs_epi16(_mm256_add_epi16(bc, ac));
    const __m256i not_a = _mm256_or_si256(_mm256_cmpgt_epi16(pa, pb), _mm256_cmpgt_epi16(pa, pc));
    const __m256i b_or_c = _mm256_blendv_epi8(b, c, _mm256_cmpgt_epi16(pb, pc));
    return _mm256_blendv_epi8(a, b_or_c, not_a);
}

__attribute__((target("avx2"))) inline __m256i widen_lo(__m256i v) {
    return _mm256_cvtepu8_epi16(_mm256_castsi256_si128(v));
}
__attribute__((target("avx2"))) inline __m256i widen_hi(__m256i v) {
    return _mm256_cvtepu8_epi16(_mm256_extracti128_si256(v, 1));
}

__attribute__((target("avx2"))) inline __m256i paeth_predict(__m256i a, __m256i b, __m256i c) {
    const __m256i lo = paeth16(widen_lo(a), widen_lo(b), widen_lo(c));
    const __m256i hi = paeth16(widen_hi(a), widen_hi(b), widen_hi(c));
    return _mm256_permute4x64_epi64(_mm256_packus_epi16(lo, hi), 0xD8);
}

__attribute__((target("avx2"))) inline __m256i average_predict(__m256i a, __m256i b) {
    const __m256i odd = _mm256_and_si256(_mm256_xor_si256(a, b), _mm256_set1_epi8(1));
    return _mm256_sub_epi8(_mm256_avg_epu8(a, b), odd);
}

__attribute__((target("avx2"))) inline __m256i abs_sum(__m256i acc, __m256i v) {
    return _mm256_add_epi64(acc, _mm256_sad_epu8(_mm256_abs_epi8(v), _mm256_setzero_si256()));
}

__attribute__((target("avx2"))) inline std::uint64_t horizontal(__m256i v) {
    alignas(32) std::uint64_t s[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(s), v);
    return s[0] + s[1] + s[2] + s[3];
}

inline std::uint8_t abs_signed(std::uint8_t v) {
    const int x = static_cast<std::int8_t>(v);
    return static_cast<std::uint8_t>(x < 0 ? -x : x);
}

template <int Type>
inline std::uint8_t filter_byte(const std::uint8_t* cur, const std::uint8_t* prev, std::size_t i) {
    const int a = i >= 3 ? cur[i - 3] : 0;
    const int c = i >= 3 ? prev[i - 3] : 0;
    return static_cast<std::uint8_t>(cur[i] - predict<Type>(a, prev[i], c));
}

// Bytes [begin, end) of the row filtered with Type; from byte 3 on, 32 at a time.
template <int Type>
__attribute__((target("avx2"))) void apply_avx2(const std::uint8_t* cur, const std::uint8_t* prev,
                                                std::size_t n, std::uint8_t* out) {
    std::size_t i = 0;
    for (; i < n && i < 3; ++i) out[i] = filter_byte<Type>(cur, prev, i);
    for (; i + 32 <= n; i += 32) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cur + i));
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cur + i - 3));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(prev + i));
        __m256i p;
        if constexpr (Type == 1) p = a;
        if constexpr (Type == 3) p = average_predict(a, b);
        if constexpr (Type == 4) {
            p = paeth_predict(a, b, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(prev + i - 3)));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_sub_epi8(x, p));
    }
    for (; i < n; ++i) out[i] = filter_byte<Type>(cur, prev, i);
}

}  // namespace

__attribute__((target("avx2"))) void filter_row_avx2(const std::uint8_t* cur, const std::uint8_t* prev,
                                                     std::size_t n, std::uint8_t* out,
                                                     std::uint8_t* up_out) {
    std::array<std::uint64_t, 5> total{};
    up_out[0] = 2;
    std::uint8_t* up = up_out + 1;
    std::size_t i = 0;
    // The bytes without a full vector: the row's first pixel and its tail.
    const auto one_byte = [&](std::size_t k) {
        up[k] = static_cast<std::uint8_t>(cur[k] - prev[k]);
        total[0] += abs_signed(cur[k]);
        total[1] += abs_signed(filter_byte<1>(cur, prev, k));
        total[2] += abs_signed(up[k]);
        total[3] += abs_signed(filter_byte<3>(cur, prev, k));
        total[4] += abs_signed(filter_byte<4>(cur, prev, k));
    };
    for (; i < n && i < 3; ++i) one_byte(i);
    __m256i s0 = _mm256_setzero_si256(), s1 = s0, s2 = s0, s3 = s0, s4 = s0;
    for (; i + 32 <= n; i += 32) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cur + i));
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cur + i - 3));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(prev + i));
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(prev + i - 3));
        const __m256i u = _mm256_sub_epi8(x, b);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(up + i), u);
        s0 = abs_sum(s0, x);
        s1 = abs_sum(s1, _mm256_sub_epi8(x, a));
        s2 = abs_sum(s2, u);
        s3 = abs_sum(s3, _mm256_sub_epi8(x, average_predict(a, b)));
        s4 = abs_sum(s4, _mm256_sub_epi8(x, paeth_predict(a, b, c)));
    }
    for (; i < n; ++i) one_byte(i);
    total[0] += horizontal(s0);
    total[1] += horizontal(s1);
    total[2] += horizontal(s2);
    total[3] += horizontal(s3);
    total[4] += horizontal(s4);
    const int type = static_cast<int>(std::min_element(total.begin(), total.end()) - total.begin());
    out[0] = static_cast<std::uint8_t>(type);
    switch (type) {
        case 0: std::memcpy(out + 1, cur, n); break;
        case 1: apply_avx2<1>(cur, prev, n, out + 1); break;
        case 2: std::memcpy(out + 1, up, n); break;
        case 3: apply_avx2<3>(cur, prev, n, out + 1); break;
        default: apply_avx2<4>(cur, prev, n, out + 1); break;
    }
}

void filter_row(const std::uint8_t* cur, const std::uint8_t* prev, std::size_t n,
                std::uint8_t* out, std::uint8_t* up_out) {
    if (have_avx2()) {
        filter_row_avx2(cur, prev, n, out, up_out);
    } else {
        filter_row_plain(cur, prev, n, out, up_out);
    }
}

}  // namespace velkaro::detail
