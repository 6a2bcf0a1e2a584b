#include "velkaro/image/sample_plane.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "velkaro/image/parallel.h"

namespace velkaro {
namespace {

// Runs inside the constructor's initialiser list, so a negative size throws before the buffer is
// made. The factors are widened before multiplying: 50000 x 50000 would not fit in an int.
std::size_t plane_bytes(int width, int height, SampleType type) {
    if (width < 0 || height < 0) {
        throw ImageError("Invalid plane size " + std::to_string(width) + " x " +
                         std::to_string(height) + ".");
    }
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * sample_bytes(type);
}

// Calls fn(row_begin, row_end) over the rows of a plane, on all cores for large planes.
template <class Fn>
void for_rows(int height, std::size_t row_bytes, Fn&& fn) {
    // Below 1 MiB the work stays on the calling thread. Above it fn may run concurrently on
    // separate row ranges, so it must keep its scratch data local and write only to its own rows.
    const std::size_t bytes = row_bytes * static_cast<std::size_t>(height);
    if (bytes < (std::size_t{1} << 20)) {
        fn(0, height);
        return;
    }
    parallel_for(0, height, [&](int b, int e) { fn(b, e); }, 8);
}

// Adds up each block column by column while walking the source rows in memory order, then divides
// once per output sample.
template <class T>
void reduce_typed(const SamplePlane& src, SamplePlane& dst, int factor) {
    const int w = dst.width();
    // One output row reads factor source rows, so that is the cost passed on for the choice
    // between one thread and many.
    for_rows(dst.height(), src.stride() * static_cast<std::size_t>(factor), [&](int y0, int y1) {
        std::vector<double> sums(static_cast<std::size_t>(w));
        std::vector<int> counts(static_cast<std::size_t>(w));
        for (int y = y0; y < y1; ++y) {
            std::fill(sums.begin(), sums.end(), 0.0);
            std::fill(counts.begin(), counts.end(), 0);
            // The bottom block may have fewer than factor rows; the limit keeps the loop inside
            // the source.
            const int sy_end = std::min(src.height(), (y + 1) * factor);
            for (int sy = y * factor; sy < sy_end; ++sy) {
                const T* s = src.row<T>(sy);
                for (int x = 0; x < src.width(); ++x) {
                    sums[static_cast<std::size_t>(x / factor)] += static_cast<double>(s[x]);
                    // Counting the samples gives edge blocks a true mean. With width 5 and factor
                    // 2 the three columns gather 4, 4 and 2 samples from two rows. The output size
                    // is rounded up, not beyond, so each block has at least one sample and the
                    // division below is never by zero.
                    ++counts[static_cast<std::size_t>(x / factor)];
                }
            }
            T* d = dst.row<T>(y);
            for (int x = 0; x < w; ++x) {
                const double mean = sums[static_cast<std::size_t>(x)] / counts[static_cast<std::size_t>(x)];
                if constexpr (std::is_floating_point_v<T>) {
                    d[x] = static_cast<T>(mean);
                } else {
                    // Halves round away from zero, so samples 1 and 2 give 2. A mean cannot exceed
                    // the largest sample, so the result fits T.
                    d[x] = static_cast<T>(std::lround(mean));
                }
            }
        }
    });
}

// Min, max and total from the counts of an integer histogram.
void complete_integer_histogram(Histogram& h) {
    // The bin index is the sample value, so the first filled bin is the minimum and the last one
    // the maximum. With no counts at all, min and max keep the 0 they started with.
    bool any = false;
    h.total = 0;
    for (std::size_t i = 0; i < h.counts.size(); ++i) {
        if (h.counts[i] == 0) continue;
        if (!any) h.min = static_cast<double>(i);
        h.max = static_cast<double>(i);
        any = true;
        h.total += h.counts[i];
    }
}

template <class T>
Histogram integer_histogram(const SamplePlane& plane) {
    constexpr std::size_t bins = std::size_t{1} << (8 * sizeof(T));
    Histogram h;
    h.type = plane.type();
    h.counts.assign(bins, 0);
    const int height = plane.height();
    // At least one thread even for a plane without rows, because the chunk size below divides by
    // this number.
    const unsigned threads = std::max(1u, std::min(worker_count(), static_cast<unsigned>(height)));
    std::vector<std::vector<std::uint32_t>> partial(threads);
    // Rounded up so that the chunks cover all rows: 10 rows on 4 threads give chunks of 3, 3, 3
    // and 1. With 5 rows on 4 threads the chunk is 2 and the last thread finds its start past the
    // end and counts nothing.
    const int chunk = (height + static_cast<int>(threads) - 1) / static_cast<int>(threads);
    // Each worker counts its own rows; 32-bit counts suffice for a chunk of at most 2^28 pixels.
    parallel_for(0, static_cast<int>(threads), [&](int t0, int t1) {
        for (int t = t0; t < t1; ++t) {
            // Each index t has its own table, so the increments need no locking.
            auto& c = partial[static_cast<std::size_t>(t)];
            c.assign(bins, 0);
            const int y_end = std::min(height, (t + 1) * chunk);
            for (int y = t * chunk; y < y_end; ++y) {
                const T* r = plane.row<T>(y);
                for (int x = 0; x < plane.width(); ++x) ++c[r[x]];
            }
        }
    }, 1);
    for (const auto& c : partial)
        for (std::size_t i = 0; i < c.size(); ++i) h.counts[i] += c[i];
    complete_integer_histogram(h);
    return h;
}

// Two sets of counts, for even and odd pixels, so that runs of one value (a dark background)
// do not wait on their own increments.
template <class T>
void count_rows(const SamplePlane& plane, int y0, int y1, std::uint64_t* even, std::uint64_t* odd) {
    const int w = plane.width();
    for (int y = y0; y < y1; ++y) {
        const T* r = plane.row<T>(y);
        int x = 0;
        for (; x + 1 < w; x += 2) {
            ++even[r[x]];
            ++odd[r[x + 1]];
        }
        // The last pixel of a row of odd width has no partner and goes to the even set.
        if (x < w) ++even[r[x]];
    }
}

// Two passes: the first finds the finite range, the second sorts samples into bins that depend on
// it.
Histogram float_histogram(const SamplePlane& plane) {
    Histogram h;
    h.type = SampleType::f32;
    h.counts.assign(Histogram::kFloatBins, 0);
    // The range starts inverted, so the first finite sample sets both ends; if it is still
    // inverted afterwards, no sample was finite.
    float lo = std::numeric_limits<float>::infinity(), hi = -lo;
    for (int y = 0; y < plane.height(); ++y) {
        const float* r = plane.row<float>(y);
        for (int x = 0; x < plane.width(); ++x) {
            if (!std::isfinite(r[x])) continue;
            lo = std::min(lo, r[x]);
            hi = std::max(hi, r[x]);
        }
    }
    if (!(lo <= hi)) return h;  // nothing finite
    h.min = lo;
    h.max = hi;
    const double span = h.max - h.min;
    // A plane of one single value has no span; a scale of 0 then puts all its samples in bin 0
    // instead of dividing by zero.
    const double scale = span > 0 ? Histogram::kFloatBins / span : 0.0;
    for (int y = 0; y < plane.height(); ++y) {
        const float* r = plane.row<float>(y);
        for (int x = 0; x < plane.width(); ++x) {
            if (!std::isfinite(r[x])) continue;
            const auto bin = static_cast<std::size_t>((r[x] - h.min) * scale);
            // With a range of 0 to 2 the scale is 32768: sample 1 lands in bin 32768, while the
            // maximum computes to 65536, one past the end, and is moved into the last bin.
            ++h.counts[std::min<std::size_t>(bin, Histogram::kFloatBins - 1)];
            ++h.total;
        }
    }
    return h;
}

}  // namespace

SamplePlane::SamplePlane(int width, int height, SampleType type)
    : width_(width), height_(height), type_(type), buffer_(plane_bytes(width, height, type)) {}

SamplePlane::SamplePlane(const SamplePlane& other)
    : width_(other.width_), height_(other.height_), type_(other.type_), buffer_(other.byte_size()) {
    // The copy is skipped for an empty plane, whose buffer may have no valid address to give to
    // memcpy.
    if (other.byte_size() > 0) std::memcpy(buffer_.data(), other.data(), other.byte_size());
}

SamplePlane& SamplePlane::operator=(const SamplePlane& other) {
    // The temporary makes the full copy and is then moved in, so a failed allocation leaves this
    // plane as it was.
    if (this != &other) *this = SamplePlane(other);
    return *this;
}

// Neither x nor y is checked; the caller must stay inside the plane.
double SamplePlane::value(int x, int y) const {
    switch (type_) {
        case SampleType::u8: return row<std::uint8_t>(y)[x];
        case SampleType::u16: return row<std::uint16_t>(y)[x];
        case SampleType::f32: return row<float>(y)[x];
    }
    return 0;
}

void SamplePlane::set_value(int x, int y, double v) {
    switch (type_) {
        case SampleType::u8:
            // Clamped before the narrowing cast, which would otherwise wrap: 300 becomes 255
            // rather than 44.
            row<std::uint8_t>(y)[x] = static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
            break;
        case SampleType::u16:
            row<std::uint16_t>(y)[x] = static_cast<std::uint16_t>(std::clamp(std::lround(v), 0L, 65535L));
            break;
        case SampleType::f32: row<float>(y)[x] = static_cast<float>(v); break;
    }
}

bool operator==(const SamplePlane& a, const SamplePlane& b) {
    // Samples are compared as bytes, so for floats 0.0 and -0.0 differ, while NaNs with identical
    // bits are equal.
    return a.width_ == b.width_ && a.height_ == b.height_ && a.type_ == b.type_ &&
           (a.byte_size() == 0 || std::memcmp(a.data(), b.data(), a.byte_size()) == 0);
}

SamplePlane crop_plane(const SamplePlane& src, int x, int y, int w, int h) {
    SamplePlane out(std::max(w, 0), std::max(h, 0), src.type());
    // The constructor leaves samples uninitialised, and the part of the region outside the source
    // is not written below.
    if (out.byte_size() > 0) std::memset(out.data(), 0, out.byte_size());
    // The overlap in source coordinates. For x = -2, w = 5 and a source 10 wide it is columns 0 to
    // 2, which land at output columns 2 to 4.
    const int x0 = std::max(x, 0), x1 = std::min(src.width(), x + w);
    const int y0 = std::max(y, 0), y1 = std::min(src.height(), y + h);
    if (x0 >= x1 || y0 >= y1) return out;
    const std::size_t bps = sample_bytes(src.type());
    for (int sy = y0; sy < y1; ++sy) {
        std::memcpy(out.data() + out.stride() * static_cast<std::size_t>(sy - y) +
                        static_cast<std::size_t>(x0 - x) * bps,
                    src.data() + src.stride() * static_cast<std::size_t>(sy) +
                        static_cast<std::size_t>(x0) * bps,
                    static_cast<std::size_t>(x1 - x0) * bps);
    }
    return out;
}

SamplePlane reduce_plane(const SamplePlane& src, int factor) {
    if (factor < 1) throw ImageError("A plane cannot be reduced by a factor below 1.");
    if (factor == 1) return src;
    // Rounded up so that a partial block still gets a sample: width 5 with factor 2 becomes 3.
    SamplePlane out((src.width() + factor - 1) / factor, (src.height() + factor - 1) / factor,
                    src.type());
    if (out.empty()) return out;
    switch (src.type()) {
        case SampleType::u8: reduce_typed<std::uint8_t>(src, out, factor); break;
        case SampleType::u16: reduce_typed<std::uint16_t>(src, out, factor); break;
        case SampleType::f32: reduce_typed<float>(src, out, factor); break;
    }
    return out;
}

SampleType projected_type(SampleType type, ProjectionMethod method) {
    return method == ProjectionMethod::max || method == ProjectionMethod::min ? type : SampleType::f32;
}

double Histogram::bin_start(std::size_t i) const {
    if (type != SampleType::f32) return static_cast<double>(i);
    // The inverse of the binning in float_histogram: over a range of 0 to 2, bin 32768 starts at
    // 1.
    return min + (max - min) * static_cast<double>(i) / kFloatBins;
}

double Histogram::bin_end(std::size_t i) const {
    // An integer bin stands for a single value, so it ends where it starts.
    if (type != SampleType::f32) return static_cast<double>(i);
    return min + (max - min) * static_cast<double>(i + 1) / kFloatBins;
}

Histogram histogram_of(const SamplePlane& plane) {
    switch (plane.type()) {
        case SampleType::u8: return integer_histogram<std::uint8_t>(plane);
        case SampleType::u16: return integer_histogram<std::uint16_t>(plane);
        case SampleType::f32: return float_histogram(plane);
    }
    return {};
}

std::uint64_t channel_table_bytes(SampleType type, std::uint64_t pixels) {
    const std::uint64_t bins = type == SampleType::u8 ? 256 : 65536;
    std::uint64_t bytes = 2 * bins * sizeof(std::uint64_t);
    if (type != SampleType::f32 && pixels >= kTabledPixels) {
        bytes += 2 * bins * sizeof(std::uint64_t) + bins * sizeof(std::uint32_t);
    }
    return bytes;
}

// One vector holds both sets of counts, the even half first and the odd half after it.
RowCounter::RowCounter(SampleType type) : type_(type), counts_(type == SampleType::u8 ? 2 * 256 : 2 * 65536, 0) {
    if (type == SampleType::f32) throw ImageError("Float planes are not counted by rows.");
}

// Adds to what is already counted, so a row passed twice counts twice. The plane must have the
// type given to the constructor, since its rows are read as that type without a check.
void RowCounter::count(const SamplePlane& plane, int y0, int y1) {
    std::uint64_t* even = counts_.data();
    std::uint64_t* odd = even + counts_.size() / 2;
    if (type_ == SampleType::u8) {
        count_rows<std::uint8_t>(plane, y0, y1, even, odd);
    } else {
        count_rows<std::uint16_t>(plane, y0, y1, even, odd);
    }
}

Histogram RowCounter::histogram() const {
    Histogram h;
    h.type = type_;
    const std::size_t bins = counts_.size() / 2;
    h.counts.assign(bins, 0);
    // The halves are joined in a new histogram and the counters stay untouched, so counting may go
    // on afterwards.
    for (std::size_t i = 0; i < bins; ++i) h.counts[i] = counts_[i] + counts_[bins + i];
    complete_integer_histogram(h);
    return h;
}

Histogram combined_histogram(const std::vector<Histogram>& parts) {
    if (parts.empty()) return {};
    Histogram out;
    out.type = parts.front().type;
    bool any = false;
    for (const Histogram& p : parts) {
        // An empty part has min and max 0, which would wrongly pull the shared range towards 0.
        if (p.total == 0) continue;
        out.min = any ? std::min(out.min, p.min) : p.min;
        out.max = any ? std::max(out.max, p.max) : p.max;
        any = true;
        out.total += p.total;
    }
    out.counts.assign(parts.front().counts.size(), 0);
    if (out.type != SampleType::f32) {
        for (const Histogram& p : parts)
            for (std::size_t i = 0; i < p.counts.size() && i < out.counts.size(); ++i)
                out.counts[i] += p.counts[i];
        return out;
    }
    // Float bins of different ranges: each bin's count moves to the bin holding its centre.
    const double span = out.max - out.min;
    for (const Histogram& p : parts) {
        for (std::size_t i = 0; i < p.counts.size(); ++i) {
            if (p.counts[i] == 0) continue;
            const double centre = (p.bin_start(i) + p.bin_end(i)) / 2;
            const double f = span > 0 ? (centre - out.min) / span : 0.0;
            // A count moves as a whole, so the total is kept. If a part spans 0 to 1 and the
            // combined range is 0 to 4, its last bin has its centre just below 1 and goes to bin
            // 16383.
            const auto bin = static_cast<std::size_t>(std::clamp(f, 0.0, 1.0) * Histogram::kFloatBins);
            out.counts[std::min<std::size_t>(bin, Histogram::kFloatBins - 1)] += p.counts[i];
        }
    }
    return out;
}

PlaneSet picture_planes(const RgbImage& img, bool grey) {
    PlaneSet out;
    const int n = grey ? 1 : 3;
    for (int c = 0; c < n; ++c) {
        SamplePlane plane(img.width(), img.height(), SampleType::u8);
        for (int y = 0; y < img.height(); ++y) {
            const std::uint8_t* src = img.row(y);
            std::uint8_t* dst = plane.row<std::uint8_t>(y);
            for (int x = 0; x < img.width(); ++x) dst[x] = src[3 * x + c];
        }
        // The histogram has to be taken before the plane is moved away. Both lists grow together,
        // so an index means the same channel in each.
        out.histograms.push_back(histogram_of(plane));
        out.channels.push_back(std::move(plane));
    }
    return out;
}

}  // namespace velkaro
