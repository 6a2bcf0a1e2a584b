#include "velkaro/image/resample.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <vector>

#include "velkaro/image/cpu_features.h"
#include "velkaro/image/parallel.h"

// How it runs: output rows are cut into bands; for each band the source rows it needs are
// resampled horizontally, one at a time, into a small ring of float rows, and each output row
// is the weighted sum of a window of that ring. No full-size intermediate image exists.
//
// The horizontal pass runs in 16-bit integers (see horizontal_row_int) and the vertical one as
// chains of fused multiply-adds, each with a plain loop and an AVX2 one picked at run time
// that give the same bytes, so a figure does not depend on the processor. The float kernels
// that remain (widening rows, reductions of very many taps) are built for AVX2 too and picked
// at load time.
#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
#include <immintrin.h>
#define VELKARO_AVX2_PATH 1
#endif

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__linux__)
#define VELKARO_KERNEL __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define VELKARO_KERNEL
#endif

namespace velkaro {
namespace {

typedef float v8f __attribute__((vector_size(32)));
// The same for loads and stores at any float address.
typedef float v8f_u __attribute__((vector_size(32), aligned(4), may_alias));
typedef float v4f __attribute__((vector_size(16)));
typedef float v4f_u __attribute__((vector_size(16), aligned(4), may_alias));
typedef std::int32_t v8i __attribute__((vector_size(32)));
typedef std::uint8_t v32b __attribute__((vector_size(32)));
typedef std::uint8_t v16b __attribute__((vector_size(16)));
typedef std::uint8_t v16b_u __attribute__((vector_size(16), aligned(1), may_alias));

#define VELKARO_LOAD8(p) (*reinterpret_cast<const v8f_u*>(p))

// Taps read past the last pixel of a row, so rows carry this many spare pixels of zeros.
constexpr int kTapPad = 3;
// Floats of the intermediate rows are processed in blocks of this many.
constexpr int kBlock = 32;

// Normalised weights of one axis. start[i] .. start[i] + count[i] - 1 are the input pixels of
// output pixel i, their weights at weights[offset[i] ...].
struct Axis {
    std::vector<int> start;
    std::vector<int> count;
    std::vector<std::size_t> offset;
    std::vector<float> weights;
    int max_count = 0;
};

// `multiple` pads every tap list with zero weights to a multiple of that many taps.
Axis make_axis(int in, int out, int multiple) {
    Axis ax;
    ax.start.resize(static_cast<std::size_t>(out));
    ax.count.resize(static_cast<std::size_t>(out));
    ax.offset.resize(static_cast<std::size_t>(out));
    std::vector<double> w;
    if (in == out) {
        // Lanczos is 1 at 0 and 0 at every other integer: the identity, without the
        // rounding noise of sin(k*pi).
        for (int i = 0; i < out; ++i) {
            const auto u = static_cast<std::size_t>(i);
            ax.start[u] = i;
            ax.count[u] = multiple;
            ax.offset[u] = ax.weights.size();
            ax.weights.push_back(1.0f);
            ax.weights.insert(ax.weights.end(), static_cast<std::size_t>(multiple - 1), 0.0f);
        }
        ax.max_count = multiple;
        return ax;
    }
    const double scale = static_cast<double>(in) / static_cast<double>(out);
    const double fs = std::max(1.0, scale);
    const double support = 3.0 * fs;
    // L(t) = 3 sin(pi t) sin(pi t / 3) / (pi t)^2. Along the taps t grows by 1/fs, so both sines
    // follow by rotation; a few sin() calls per output pixel instead of two per tap matters
    // when the weights are made for every preview.
    const double step = std::numbers::pi / fs;
    const double cos1 = std::cos(step), sin1 = std::sin(step);
    const double cos3 = std::cos(step / 3.0), sin3 = std::sin(step / 3.0);
    for (int i = 0; i < out; ++i) {
        const double c = (i + 0.5) * scale;
        int lo = std::max(0, static_cast<int>(std::trunc(c - support + 0.5)));
        int hi = std::min(in, static_cast<int>(std::trunc(c + support + 0.5)));
        w.clear();
        double sum = 0.0;
        const double a0 = std::numbers::pi * (lo - c + 0.5) / fs;
        double s1 = std::sin(a0), c1 = std::cos(a0);
        double s3 = std::sin(a0 / 3.0), c3 = std::cos(a0 / 3.0);
        for (int x = lo; x < hi; ++x) {
            const double t = (x - c + 0.5) / fs;
            double v = 0.0;
            if (std::fabs(t) < 1e-9) {
                v = 1.0;
            } else if (std::fabs(t) < 3.0) {
                const double a = std::numbers::pi * t;
                v = 3.0 * s1 * s3 / (a * a);
            }
            w.push_back(v);
            sum += v;
            const double n1 = s1 * cos1 + c1 * sin1;
            c1 = c1 * cos1 - s1 * sin1;
            s1 = n1;
            const double n3 = s3 * cos3 + c3 * sin3;
            c3 = c3 * cos3 - s3 * sin3;
            s3 = n3;
        }
        // Drop the taps at the ends whose weight is exactly zero.
        std::size_t first = 0;
        std::size_t last = w.size();
        while (first < last && w[first] == 0.0) ++first;
        while (last > first && w[last - 1] == 0.0) --last;
        if (first == last || sum == 0.0) {  // cannot happen for Lanczos-3, kept for safety
            lo = std::clamp(static_cast<int>(c), 0, in - 1);
            w.assign(1, 1.0);
            sum = 1.0;
            first = 0;
            last = 1;
        } else {
            lo += static_cast<int>(first);
        }
        const int n = static_cast<int>(last - first);
        const int padded = (n + multiple - 1) / multiple * multiple;
        const auto u = static_cast<std::size_t>(i);
        ax.start[u] = lo;
        ax.count[u] = padded;
        ax.offset[u] = ax.weights.size();
        for (std::size_t k = first; k < last; ++k) ax.weights.push_back(static_cast<float>(w[k] / sum));
        ax.weights.insert(ax.weights.end(), static_cast<std::size_t>(padded - n), 0.0f);
        ax.max_count = std::max(ax.max_count, padded);
    }
    return ax;
}

// Horizontal weights repeated 4 times, one per lane of an RGBx pixel.
std::vector<float> expand4(const std::vector<float>& w) {
    std::vector<float> out(w.size() * 4);
    for (std::size_t k = 0; k < w.size(); ++k)
        for (std::size_t c = 0; c < 4; ++c) out[k * 4 + c] = w[k];
    return out;
}

// One source row (RGB bytes) as RGBx floats.
VELKARO_KERNEL void widen_row(const std::uint8_t* src, int width, float* dst) {
    int x = 0;
    // Eight pixels at a time from a 32-byte load, while the load stays inside the row.
    for (; 3 * x + 32 <= 3 * width; x += 8) {
        v32b in;
        std::memcpy(&in, src + 3 * x, sizeof in);
        const v32b z = {};
        // Each 32-bit lane takes one byte, zero-extended; lane 3 of every pixel is zero.
#define VELKARO_PIXELS(p)                                                                     \
    __builtin_shufflevector(in, z, 3 * (p), 32, 32, 32, 3 * (p) + 1, 32, 32, 32, 3 * (p) + 2, \
                            32, 32, 32, 32, 32, 32, 32, 3 * (p) + 3, 32, 32, 32, 3 * (p) + 4,  \
                            32, 32, 32, 3 * (p) + 5, 32, 32, 32, 32, 32, 32, 32)
        const v8f f0 = __builtin_convertvector((v8i)VELKARO_PIXELS(0), v8f);
        const v8f f1 = __builtin_convertvector((v8i)VELKARO_PIXELS(2), v8f);
        const v8f f2 = __builtin_convertvector((v8i)VELKARO_PIXELS(4), v8f);
        const v8f f3 = __builtin_convertvector((v8i)VELKARO_PIXELS(6), v8f);
#undef VELKARO_PIXELS
        float* d = dst + 4 * x;
        *reinterpret_cast<v8f_u*>(d) = f0;
        *reinterpret_cast<v8f_u*>(d + 8) = f1;
        *reinterpret_cast<v8f_u*>(d + 16) = f2;
        *reinterpret_cast<v8f_u*>(d + 24) = f3;
    }
    for (; x < width; ++x) {
        dst[4 * x + 0] = src[3 * x + 0];
        dst[4 * x + 1] = src[3 * x + 1];
        dst[4 * x + 2] = src[3 * x + 2];
        dst[4 * x + 3] = 0.0f;
    }
}

// One source row (RGB bytes) as RGB floats, for an unchanged width.
VELKARO_KERNEL void widen_row_rgb(const std::uint8_t* src, int n, float* dst) {
    for (int i = 0; i < n; ++i) dst[i] = src[i];
}

// Horizontal pass of one row: RGBx floats in, RGB floats out; writes one float past the end.
// Tap counts are multiples of 4: two pixels per vector, two vectors in flight.
VELKARO_KERNEL void horizontal_row(const float* src, const int* start, const int* count,
                                   const std::size_t* offset, const float* weights4, int out_w,
                                   float* dst) {
    for (int i = 0; i < out_w; ++i) {
        const float* p = src + 4 * static_cast<std::size_t>(start[i]);
        const float* w = weights4 + 4 * offset[i];
        // Four sums in flight hide the latency of the additions.
        v8f a = {}, b = {}, c = {}, d = {};
        const int n = count[i];
        int k = 0;
        for (; k + 8 <= n; k += 8) {
            a += VELKARO_LOAD8(p + 4 * k) * VELKARO_LOAD8(w + 4 * k);
            b += VELKARO_LOAD8(p + 4 * k + 8) * VELKARO_LOAD8(w + 4 * k + 8);
            c += VELKARO_LOAD8(p + 4 * k + 16) * VELKARO_LOAD8(w + 4 * k + 16);
            d += VELKARO_LOAD8(p + 4 * k + 24) * VELKARO_LOAD8(w + 4 * k + 24);
        }
        if (k < n) {
            a += VELKARO_LOAD8(p + 4 * k) * VELKARO_LOAD8(w + 4 * k);
            b += VELKARO_LOAD8(p + 4 * k + 8) * VELKARO_LOAD8(w + 4 * k + 8);
        }
        a += b + (c + d);
        // The two pixel halves summed give R, G, B and a zero lane; the zero is overwritten by
        // the next pixel, or lands in the row's spare float.
        const v4f rgbx = __builtin_shufflevector(a, a, 0, 1, 2, 3) + __builtin_shufflevector(a, a, 4, 5, 6, 7);
        *reinterpret_cast<v4f_u*>(dst + 3 * static_cast<std::size_t>(i)) = rgbx;
    }
}

// Vertical pass of one output row: the weighted sum of `count` intermediate rows of `n`
// floats, rounded and clamped into n bytes. Rows are readable up to n rounded up to kBlock.
// Each sum is a chain of fused multiply-adds in tap order, so the plain loop and the AVX2 one
// give the same bytes; where the processor has no FMA the plain loop's std::fma still rounds
// once per tap.

// Adding 1.5 * 2^23 to a float in [0, 255] leaves it rounded in the low mantissa byte.
constexpr float kMagic = 12582912.0f;

inline std::uint8_t round_clamp(float a) {
    a = a > 0.0f ? a : 0.0f;
    a = (a < 255.0f ? a : 255.0f) + kMagic;
    std::uint32_t bits;
    std::memcpy(&bits, &a, sizeof bits);
    return static_cast<std::uint8_t>(bits);
}

void vertical_row_plain(const float* const* rows, const float* w, int count, int n,
                        std::uint8_t* dst) {
    for (int x = 0; x < n; ++x) {
        float a = 0.0f;
        for (int k = 0; k < count; ++k) a = std::fma(rows[k][x], w[k], a);
        dst[x] = round_clamp(a);
    }
}

#ifdef VELKARO_AVX2_PATH
__attribute__((target("avx2,fma"))) inline __m256i rounded_lanes(__m256 a) {
    a = _mm256_max_ps(a, _mm256_setzero_ps());
    a = _mm256_add_ps(_mm256_min_ps(a, _mm256_set1_ps(255.0f)), _mm256_set1_ps(kMagic));
    return _mm256_castps_si256(a);
}

__attribute__((target("avx2,fma"))) void vertical_row_avx2(const float* const* rows, const float* w,
                                                          int count, int n, std::uint8_t* dst) {
    // The low byte of each 32-bit lane, 8 lanes to 8 bytes.
    const __m256i low_bytes = _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                               0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m256i gather = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    for (int x = 0; x < n; x += kBlock) {
        __m256 a0 = _mm256_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
        for (int k = 0; k < count; ++k) {
            const float* r = rows[k] + x;
            const __m256 wk = _mm256_set1_ps(w[k]);
            a0 = _mm256_fmadd_ps(_mm256_loadu_ps(r), wk, a0);
            a1 = _mm256_fmadd_ps(_mm256_loadu_ps(r + 8), wk, a1);
            a2 = _mm256_fmadd_ps(_mm256_loadu_ps(r + 16), wk, a2);
            a3 = _mm256_fmadd_ps(_mm256_loadu_ps(r + 24), wk, a3);
        }
        // The four bytes of each half of a0..a3 as one 32-bit group each: the 128-bit lanes hold
        // a0 a1 a2 a3 of floats 0-3 and of floats 4-7; the permutation puts them in order.
        const __m256i b01 = _mm256_unpacklo_epi32(_mm256_shuffle_epi8(rounded_lanes(a0), low_bytes),
                                                  _mm256_shuffle_epi8(rounded_lanes(a1), low_bytes));
        const __m256i b23 = _mm256_unpacklo_epi32(_mm256_shuffle_epi8(rounded_lanes(a2), low_bytes),
                                                  _mm256_shuffle_epi8(rounded_lanes(a3), low_bytes));
        const __m256i both = _mm256_unpacklo_epi64(b01, b23);
        const __m256i ordered = _mm256_permutevar8x32_epi32(both, gather);
        if (n - x >= kBlock) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + x), ordered);
        } else {
            std::uint8_t bytes[kBlock];
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(bytes), ordered);
            std::memcpy(dst + x, bytes, static_cast<std::size_t>(n - x));
        }
    }
}
#endif

template <typename T>
T* buffer_of(PixelBuffer& b) {
    return reinterpret_cast<T*>(b.data());
}


// The horizontal pass in 16-bit integers: exact integer sums of 8-bit values times 16-bit
// weights, turned into floats once, so every way of adding them up gives the same floats. With
// AVX2, vpmaddwd multiplies and pairs sixteen values per instruction, twice the work of a
// float multiply-add. It needs the channels of two neighbouring pixels side by side, so each
// source row is laid out as "pairs": P(j) = R(j) R(j+1) G(j) G(j+1) B(j) B(j+1) 0 0, stored
// for even j and odd j in two arrays so that one 32-byte load yields P(j) and P(j+2), four
// taps. Without AVX2 a plain loop makes the same sums from the bytes.

// Weights of one axis as int16 with `bits` fractional bits, four taps per 32 bytes:
// w0 w1 w0 w1 w0 w1 w0 w1 | w2 w3 w2 w3 w2 w3 w2 w3.
struct IntWeights {
    std::vector<std::int16_t> pairs;
    std::vector<std::int16_t> taps;  // the same weights one per tap, in the axis' order
    int bits = 0;
};

// The largest scale that keeps every weight within int16 and every sum of 8-bit values within
// int32; rounding is corrected so that each output's weights sum exactly to 1 << bits.
IntWeights quantise(const Axis& ax) {
    float max_w = 0.0f;
    double max_abs_sum = 0.0;
    for (std::size_t i = 0; i < ax.start.size(); ++i) {
        double abs_sum = 0.0;
        for (int k = 0; k < ax.count[i]; ++k) {
            const float w = ax.weights[ax.offset[i] + static_cast<std::size_t>(k)];
            max_w = std::max(max_w, std::fabs(w));
            abs_sum += std::fabs(w);
        }
        max_abs_sum = std::max(max_abs_sum, abs_sum);
    }
    IntWeights q;
    q.bits = 22;
    while (q.bits > 0 && (std::ldexp(max_w, q.bits) > 32000.0 ||
                          std::ldexp(max_abs_sum, q.bits) * 255.0 > 2.0e9)) {
        --q.bits;
    }
    q.pairs.resize(ax.weights.size() * 4);
    q.taps.resize(ax.weights.size());
    std::vector<int> w;
    for (std::size_t i = 0; i < ax.start.size(); ++i) {
        const int n = ax.count[i];
        w.assign(static_cast<std::size_t>(n), 0);
        long long sum = 0;
        std::size_t biggest = 0;
        for (int k = 0; k < n; ++k) {
            const auto uk = static_cast<std::size_t>(k);
            w[uk] = static_cast<int>(std::lround(std::ldexp(ax.weights[ax.offset[i] + uk], q.bits)));
            sum += w[uk];
            if (std::abs(w[uk]) > std::abs(w[biggest])) biggest = uk;
        }
        w[biggest] += static_cast<int>((1LL << q.bits) - sum);
        for (int k = 0; k < n; ++k) {
            q.taps[ax.offset[i] + static_cast<std::size_t>(k)] = static_cast<std::int16_t>(w[static_cast<std::size_t>(k)]);
        }
        std::int16_t* out = q.pairs.data() + 4 * ax.offset[i];
        for (int k = 0; k < n; k += 4) {
            for (int half = 0; half < 2; ++half) {
                const auto a = static_cast<std::int16_t>(w[static_cast<std::size_t>(k + 2 * half)]);
                const auto b = static_cast<std::int16_t>(w[static_cast<std::size_t>(k + 2 * half + 1)]);
                for (int c = 0; c < 4; ++c) {
                    out[4 * k + 8 * half + 2 * c] = a;
                    out[4 * k + 8 * half + 2 * c + 1] = b;
                }
            }
        }
    }
    return q;
}

void horizontal_row_int_plain(const std::uint8_t* src, int width, const int* start,
                              const int* count, const std::size_t* offset, const std::int16_t* taps,
                              float scale, int out_w, float* dst) {
    for (int i = 0; i < out_w; ++i) {
        const int s = start[i];
        const std::int16_t* w = taps + offset[i];
        // Taps past the row's end have zero weights.
        const int n = std::min(count[i], width - s);
        std::int32_t r = 0, g = 0, b = 0;
        for (int k = 0; k < n; ++k) {
            const std::uint8_t* p = src + 3 * static_cast<std::size_t>(s + k);
            r += w[k] * p[0];
            g += w[k] * p[1];
            b += w[k] * p[2];
        }
        float* d = dst + 3 * static_cast<std::size_t>(i);
        d[0] = static_cast<float>(r) * scale;
        d[1] = static_cast<float>(g) * scale;
        d[2] = static_cast<float>(b) * scale;
    }
}

#ifdef VELKARO_AVX2_PATH
// Pairs are made up to this many pixels past the row's end, where taps may reach with zero
// weights (kTapPad); those pixels read as zero.
constexpr int kPairPad = 8;

// One source row (RGB bytes) as pairs: `even` and `odd` hold (width + kPairPad) / 2 + 1 pairs.
__attribute__((target("avx2"))) void widen_pairs(const std::uint8_t* src, int width,
                                                 std::int16_t* even, std::int16_t* odd) {
    const __m128i to_rgbx = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    int j = 0;
    // Four pixels and the same shifted by one, as RGBx int16; per 128-bit lane, interleaving
    // them gives P(j), P(j+2) (low halves) and P(j+1), P(j+3) (high halves).
    for (; 3 * j + 3 + 16 <= 3 * width; j += 4) {
        const __m256i a = _mm256_cvtepu8_epi16(_mm_shuffle_epi8(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 3 * j)), to_rgbx));
        const __m256i b = _mm256_cvtepu8_epi16(_mm_shuffle_epi8(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 3 * j + 3)), to_rgbx));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(even + 4 * j), _mm256_unpacklo_epi16(a, b));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(odd + 4 * j), _mm256_unpackhi_epi16(a, b));
    }
    // The rest one pair at a time; pixels past the row's end are zero.
    const auto channel = [src, width](int x, int c) -> std::int16_t {
        return x < width ? src[3 * x + c] : 0;
    };
    for (; j < width + kPairPad; ++j) {
        std::int16_t* pair = ((j & 1) ? odd : even) + 8 * static_cast<std::size_t>(j >> 1);
        for (int c = 0; c < 3; ++c) {
            pair[2 * c] = channel(j, c);
            pair[2 * c + 1] = channel(j + 1, c);
        }
        pair[6] = 0;
        pair[7] = 0;
    }
}

__attribute__((target("avx2"))) void horizontal_row_int(const std::int16_t* even,
                                                        const std::int16_t* odd, const int* start,
                                                        const int* count, const std::size_t* offset,
                                                        const std::int16_t* pairs, float scale,
                                                        int out_w, float* dst) {
    const __m128 to_float = _mm_set1_ps(scale);
    for (int i = 0; i < out_w; ++i) {
        const int s = start[i];
        const std::int16_t* p = ((s & 1) ? odd : even) + 8 * static_cast<std::size_t>(s >> 1);
        const std::int16_t* w = pairs + 4 * offset[i];
        __m256i a = _mm256_setzero_si256();
        __m256i b = _mm256_setzero_si256();
        const int n = count[i];
        int k = 0;
        for (; k + 8 <= n; k += 8) {
            a = _mm256_add_epi32(a, _mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 4 * k)),
                                                      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + 4 * k))));
            b = _mm256_add_epi32(b, _mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 4 * k + 16)),
                                                      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + 4 * k + 16))));
        }
        if (k < n) {
            a = _mm256_add_epi32(a, _mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 4 * k)),
                                                      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + 4 * k))));
        }
        a = _mm256_add_epi32(a, b);
        const __m128i rgbx = _mm_add_epi32(_mm256_castsi256_si128(a), _mm256_extracti128_si256(a, 1));
        // R, G, B and a zero lane; the zero is overwritten by the next pixel or lands in the
        // row's spare float.
        _mm_storeu_ps(dst + 3 * static_cast<std::size_t>(i), _mm_mul_ps(_mm_cvtepi32_ps(rgbx), to_float));
    }
}
#endif

// Per-thread working memory, allocated before the threads start so that they cannot fail.
struct Scratch {
    PixelBuffer wide;  // one source row as RGBx floats, plus kTapPad zero pixels
    PixelBuffer ring;  // the last intermediate rows, ring_rows of them
    PixelBuffer pairs;  // the integer path's even and odd pairs
    std::vector<const float*> rows;
};

}  // namespace

namespace {

// Source rows by index. With `sequential`, each row is asked for once, in increasing order,
// from one thread, and the result is built in one band.
using RowOf = std::function<const std::uint8_t*(int)>;

RgbImage resample(int in_w, int in_h, const RowOf& row_of, int out_w, int out_h,
                  bool allow_simd, bool sequential) {
    if (out_w < 1 || out_h < 1) {
        throw ImageError("Cannot resample to " + std::to_string(out_w) + " x " +
                         std::to_string(out_h) + " px: both sides must be at least 1 px.");
    }
    if (in_w < 1 || in_h < 1) throw ImageError("Cannot resample an empty image.");
    const bool same_width = out_w == in_w;
    const Axis hx = make_axis(in_w, out_w, same_width ? 1 : 4);
    const Axis vy = make_axis(in_h, out_h, 1);
    // With tens of thousands of taps the rounding of 16-bit weights could add up past the
    // accuracy promised; such reductions (to a few pixels) keep the float kernels.
    const bool integer_rows = !same_width && hx.max_count <= 16384;
    const IntWeights hint = integer_rows ? quantise(hx) : IntWeights{};
#ifdef VELKARO_AVX2_PATH
    const bool avx2 = allow_simd && have_avx2();
    const bool fma = avx2 && __builtin_cpu_supports("fma");
#else
    const bool avx2 = false;
    const bool fma = false;
    (void)allow_simd;
#endif
    const std::vector<float> hweights4 =
        same_width || integer_rows ? std::vector<float>{} : expand4(hx.weights);
    // Even and odd pairs of 8 int16 each.
    const std::size_t pair_half = 8 * ((static_cast<std::size_t>(in_w) + kPairPad) / 2 + 4);

    const int row_floats = 3 * out_w;
    const std::size_t ring_stride =
        static_cast<std::size_t>((row_floats + 1 + kBlock - 1) / kBlock * kBlock);
    const int ring_rows = vy.max_count;

    RgbImage out = RgbImage::uninitialized(out_w, out_h);

    // Bands of output rows. Each band resamples the source rows it needs horizontally into a
    // ring of its thread; neighbouring bands share only the rows of one support, so bands are
    // kept tall enough that this overlap stays small. Threads take bands as they finish, which
    // keeps both cores busy even when one of them is briefly taken by another program.
    // Small jobs (a fraction of a millisecond) stay on the calling thread: starting and
    // joining threads, and waiting for a busy machine to schedule them, costs more.
    const double work = static_cast<double>(in_w) * in_h + static_cast<double>(out_w) * out_h;
    const int threads = work < 250000.0 || sequential
                            ? 1
                            : std::max(1, std::min(static_cast<int>(worker_count()), out_h));
    int bands = threads;
    if (threads > 1) {
        const int tall_enough = in_h / std::max(1, 16 * vy.max_count);
        bands = std::clamp(tall_enough, threads, std::max(threads, std::min(out_h, 4 * threads)));
    }
    std::vector<Scratch> scratch(static_cast<std::size_t>(threads));
    for (Scratch& s : scratch) {
        if (integer_rows && avx2) {
            s.pairs = PixelBuffer(2 * pair_half * sizeof(std::int16_t));
            std::memset(s.pairs.data(), 0, s.pairs.size());
        } else if (!same_width) {
            const std::size_t wide_floats = 4 * (static_cast<std::size_t>(in_w) + kTapPad);
            s.wide = PixelBuffer(wide_floats * sizeof(float));
            std::memset(s.wide.data(), 0, s.wide.size());
        }
        s.ring = PixelBuffer(ring_stride * static_cast<std::size_t>(ring_rows) * sizeof(float));
        std::memset(s.ring.data(), 0, s.ring.size());  // the padding floats are read, never used
        s.rows.resize(static_cast<std::size_t>(ring_rows));
    }

    // Nothing in it allocates. Only a sequential source, read on the calling thread, may throw.
    auto run_band = [&](Scratch& s, int band) {
        const int y0 = static_cast<int>(static_cast<long long>(out_h) * band / bands);
        const int y1 = static_cast<int>(static_cast<long long>(out_h) * (band + 1) / bands);
        float* ring = buffer_of<float>(s.ring);
        float* wide = same_width || integer_rows ? nullptr : buffer_of<float>(s.wide);
        int next = 0;  // first source row not yet in the ring
        bool started = false;
        for (int y = y0; y < y1; ++y) {
            const auto uy = static_cast<std::size_t>(y);
            const int first = vy.start[uy];
            const int end = first + vy.count[uy];
            if (!started || next < first) next = first;
            started = true;
            for (; next < end; ++next) {
                float* dst = ring + ring_stride * static_cast<std::size_t>(next % ring_rows);
                const std::uint8_t* row = row_of(next);
                if (same_width) {
                    widen_row_rgb(row, row_floats, dst);
                } else if (integer_rows) {
                    const float scale = std::ldexp(1.0f, -hint.bits);
#ifdef VELKARO_AVX2_PATH
                    if (avx2) {
                        auto* even = buffer_of<std::int16_t>(s.pairs);
                        widen_pairs(row, in_w, even, even + pair_half);
                        horizontal_row_int(even, even + pair_half, hx.start.data(),
                                           hx.count.data(), hx.offset.data(), hint.pairs.data(),
                                           scale, out_w, dst);
                        continue;
                    }
#endif
                    horizontal_row_int_plain(row, in_w, hx.start.data(), hx.count.data(),
                                             hx.offset.data(), hint.taps.data(), scale, out_w, dst);
                } else {
                    widen_row(row, in_w, wide);
                    horizontal_row(wide, hx.start.data(), hx.count.data(), hx.offset.data(),
                                   hweights4.data(), out_w, dst);
                }
            }
            for (int k = 0; k < vy.count[uy]; ++k) {
                s.rows[static_cast<std::size_t>(k)] =
                    ring + ring_stride * static_cast<std::size_t>((first + k) % ring_rows);
            }
            const float* wy = vy.weights.data() + vy.offset[uy];
#ifdef VELKARO_AVX2_PATH
            if (fma) {
                vertical_row_avx2(s.rows.data(), wy, vy.count[uy], row_floats, out.row(y));
                continue;
            }
#endif
            vertical_row_plain(s.rows.data(), wy, vy.count[uy], row_floats, out.row(y));
        }
    };
    std::atomic<int> next_band{0};
    parallel_for(0, threads, [&](int t_begin, int t_end) {
        for (int t = t_begin; t < t_end; ++t) {
            Scratch& s = scratch[static_cast<std::size_t>(t)];
            for (int band = next_band++; band < bands; band = next_band++) run_band(s, band);
        }
    }, 1);
    return out;
}

}  // namespace

namespace {

RgbImage resample_image(const RgbImage& src, int out_w, int out_h, bool allow_simd) {
    if (!src.empty() && out_w == src.width() && out_h == src.height()) return src;
    return resample(src.width(), src.height(), [&src](int y) { return src.row(y); }, out_w, out_h,
                    allow_simd, false);
}

}  // namespace

RgbImage resample_lanczos(const RgbImage& src, int out_w, int out_h) {
    return resample_image(src, out_w, out_h, true);
}

RgbImage resample_lanczos_region(const RgbImage& src, int x, int y, int w, int h, int out_w,
                                 int out_h) {
    const bool inside = x >= 0 && y >= 0 && w > 0 && h > 0 && x <= src.width() - w &&
                        y <= src.height() - h;
    if (!inside) {
        // Only the region's rows that cross the picture are made (black beside it); the others
        // share one black row, so a region far larger than a small picture costs no memory of
        // its own size.
        const int cross0 = std::clamp(-y, 0, std::max(h, 0));
        const int cross1 = std::clamp(src.height() - y, cross0, std::max(h, 0));
        const RgbImage crossing = crop_with_black(src, x, y + cross0, w, cross1 - cross0);
        const std::vector<std::uint8_t> black(static_cast<std::size_t>(std::max(w, 0)) * 3, 0);
        const auto row_of = [&](int r) {
            return r >= cross0 && r < cross1 ? crossing.row(r - cross0) : black.data();
        };
        if (w > 0 && h > 0 && out_w == w && out_h == h) {
            RgbImage out = RgbImage::uninitialized(w, h);
            for (int r = 0; r < h; ++r) std::memcpy(out.row(r), row_of(r), out.stride());
            return out;
        }
        return resample(w, h, row_of, out_w, out_h, true, false);
    }
    // Read in place: row r of the region starts x pixels into row y + r of src.
    const auto row_of = [&src, x, y](int r) { return src.row(y + r) + static_cast<std::size_t>(x) * 3; };
    if (out_w == w && out_h == h) {
        RgbImage out = RgbImage::uninitialized(w, h);
        for (int r = 0; r < h; ++r) std::memcpy(out.row(r), row_of(r), out.stride());
        return out;
    }
    return resample(w, h, row_of, out_w, out_h, true, false);
}

RgbImage resample_nearest_region(const RgbImage& src, int x, int y, int w, int h, int out_w,
                                 int out_h) {
    if (out_w < 1 || out_h < 1 || w < 1 || h < 1) {
        throw ImageError("Cannot resample to " + std::to_string(out_w) + " x " + std::to_string(out_h) + " pixels.");
    }
    RgbImage out = RgbImage::uninitialized(out_w, out_h);
    // The source column of every output column, or -1 outside the picture (black).
    std::vector<long long> column(static_cast<std::size_t>(out_w));
    for (int i = 0; i < out_w; ++i) {
        const long long c = x + static_cast<long long>(i) * w / out_w;
        column[static_cast<std::size_t>(i)] = c >= 0 && c < src.width() ? c : -1;
    }
    parallel_for(
        0, out_h,
        [&](int r0, int r1) {
            for (int r = r0; r < r1; ++r) {
                std::uint8_t* o = out.row(r);
                const long long sy = y + static_cast<long long>(r) * h / out_h;
                if (sy < 0 || sy >= src.height()) {
                    std::memset(o, 0, out.stride());
                    continue;
                }
                const std::uint8_t* s = src.row(static_cast<int>(sy));
                for (int i = 0; i < out_w; ++i) {
                    const long long c = column[static_cast<std::size_t>(i)];
                    if (c < 0) {
                        o[3 * i] = o[3 * i + 1] = o[3 * i + 2] = 0;
                    } else {
                        std::memcpy(o + 3 * i, s + 3 * c, 3);
                    }
                }
            }
        },
        64);
    return out;
}

RgbImage resample_lanczos(RowReader& src, int out_w, int out_h) {
    const int in_w = src.width();
    const int in_h = src.height();
    if (in_w >= 1 && in_h >= 1 && out_w == in_w && out_h == in_h) {
        RgbImage out = RgbImage::uninitialized(in_w, in_h);
        for (int y = 0; y < in_h; ++y) std::memcpy(out.row(y), src.row(y), out.stride());
        return out;
    }
    // Every row is asked for in order, once, so a decoder can hand them over as it goes.
    return resample(in_w, in_h, [&src](int y) { return src.row(y); }, out_w, out_h, true, true);
}

namespace detail {
RgbImage resample_lanczos_portable(const RgbImage& src, int out_w, int out_h) {
    return resample_image(src, out_w, out_h, false);
}
}  // namespace detail

}  // namespace velkaro
