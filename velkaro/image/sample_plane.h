// Raw samples of one channel of one plane, as a file stores them: 8- or 16-bit unsigned
// integers or 32-bit floats, row by row without padding. The display mapping (display.h) turns
// planes into RGB; nothing here changes a sample's value.
#pragma once

#include <cstddef>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "velkaro/image/rgb_image.h"

namespace velkaro {

enum class SampleType : std::uint8_t { u8, u16, f32 };

inline std::size_t sample_bytes(SampleType t) {
    return t == SampleType::u8 ? 1 : t == SampleType::u16 ? 2 : 4;
}
inline int sample_bits(SampleType t) { return static_cast<int>(8 * sample_bytes(t)); }

class SamplePlane {
public:
    SamplePlane() = default;
    // Samples left uninitialised: for planes that are written in full. Throws ImageError.
    SamplePlane(int width, int height, SampleType type);

    SamplePlane(const SamplePlane& other);
    SamplePlane& operator=(const SamplePlane& other);
    SamplePlane(SamplePlane&&) noexcept = default;
    SamplePlane& operator=(SamplePlane&&) noexcept = default;

    int width() const { return width_; }
    int height() const { return height_; }
    SampleType type() const { return type_; }
    bool empty() const { return width_ <= 0 || height_ <= 0; }
    std::size_t stride() const { return static_cast<std::size_t>(width_) * sample_bytes(type_); }
    std::size_t byte_size() const { return stride() * static_cast<std::size_t>(height_); }

    std::uint8_t* data() { return buffer_.data(); }
    const std::uint8_t* data() const { return buffer_.data(); }
    template <class T>
    T* row(int y) {
        return reinterpret_cast<T*>(data() + stride() * static_cast<std::size_t>(y));
    }
    template <class T>
    const T* row(int y) const {
        return reinterpret_cast<const T*>(data() + stride() * static_cast<std::size_t>(y));
    }

    // One sample as a number; for tests and for the odd pixel, not for loops.
    double value(int x, int y) const;
    void set_value(int x, int y, double v);  // rounded and clamped for integer types

    friend bool operator==(const SamplePlane& a, const SamplePlane& b);

private:
    int width_ = 0;
    int height_ = 0;
    SampleType type_ = SampleType::u8;
    PixelBuffer buffer_;
};

// The w x h region from (x, y); samples of the rectangle outside the plane are 0.
SamplePlane crop_plane(const SamplePlane& src, int x, int y, int w, int h);

// The plane shrunk by a whole factor in each direction: each sample is the mean of a
// factor x factor block (fewer at the right and bottom edges), rounded for integer types.
// The sizes become ceil(size / factor). A factor of 1 is a copy.
SamplePlane reduce_plane(const SamplePlane& src, int factor);

// The count of every sample value of a plane, computed over every pixel.
// Integer planes: one bin per possible value (256 or 65536 bins), bin i holding value i.
// Float planes: kFloatBins bins spanning [min, max] of the finite samples evenly, the last
// bin including max; NaN and infinite samples are left out of the counts and the range.
struct Histogram {
    static constexpr int kFloatBins = 65536;

    SampleType type = SampleType::u8;
    std::vector<std::uint64_t> counts;
    double min = 0;  // the smallest and largest counted sample; 0 when nothing was counted
    double max = 0;
    std::uint64_t total = 0;  // samples counted

    // The lowest and highest value that bin i stands for.
    double bin_start(std::size_t i) const;
    double bin_end(std::size_t i) const;
    friend bool operator==(const Histogram&, const Histogram&) = default;
};

Histogram histogram_of(const SamplePlane& plane);

// Planes of at least this many pixels are counted by rows as they are decoded (RowCounter) and,
// when 16-bit, mapped through a colour for every value; smaller ones are counted after and
// mapped sample by sample, so that a channel of a few pixels does not cost tables of 65536.
inline constexpr std::uint64_t kTabledPixels = std::uint64_t{1} << 16;

// The bytes one channel of a plane of `pixels` costs beside its samples: its histogram (twice,
// the preview keeps a copy) and, from kTabledPixels on, its row counter and colour table.
std::uint64_t channel_table_bytes(SampleType type, std::uint64_t pixels);

// The histogram of an 8- or 16-bit plane counted a band of rows at a time, as the rows are
// decoded: the same counts as histogram_of once every row has been counted once.
class RowCounter {
public:
    explicit RowCounter(SampleType type);  // u8 or u16
    void count(const SamplePlane& plane, int y0, int y1);
    Histogram histogram() const;

private:
    SampleType type_;
    std::vector<std::uint64_t> counts_;
};

// The sum of histograms of the same type (and, for floats, the same range); for a window
// shared by the channels of a colour picture.
Histogram combined_histogram(const std::vector<Histogram>& parts);

// How a range of slices of one frame becomes one plane, pixel by pixel and channel by channel:
// the largest or smallest sample (in the data's type), or the sum or mean of the samples (as
// 32-bit floats, added up in double precision).
enum class ProjectionMethod : std::uint8_t { max, mean, min, sum };
inline constexpr std::array<ProjectionMethod, 4> kProjectionMethods = {
    ProjectionMethod::max, ProjectionMethod::mean, ProjectionMethod::min, ProjectionMethod::sum};
// The slices first … last (from 0, both included) projected by a method.
struct Projection {
    ProjectionMethod method = ProjectionMethod::max;
    int first = 0;
    int last = 0;
    friend bool operator==(const Projection&, const Projection&) = default;
};
// The sample type of a projection of data of type `type`: max and min keep it, sum and mean
// are floats.
SampleType projected_type(SampleType type, ProjectionMethod method);
// The samples of every channel at one slice and frame (counted from 0), or of a projection of
// the frame, each with its histogram.
struct PlaneSet {
    int z = 0;
    int t = 0;
    std::optional<Projection> projection;
    std::vector<SamplePlane> channels;
    std::vector<Histogram> histograms;
};

// The 8-bit channels of a picture: one (its red) for grey, else red, green and blue.
PlaneSet picture_planes(const RgbImage& img, bool grey);

}  // namespace velkaro
