// How raw samples are shown: per channel a window of data values, a gamma, an invert switch and
// a colour table; channels merged by adding their colours. Pure functions and plain values, the
// same for the preview, the export and the command line.
//
// The rule, for a sample v of a channel with window [start, end], gamma g and invert:
//   t     = (v - start) / (end - start), clipped to [0, 1]
//           (end <= start: t = 1 where v >= end, else 0; NaN: t = 0)
//   level = floor(255 * t^g + 0.5), then 255 - level when inverted
//   colour = table[level]
// and a pixel is the sum of the colours of the active channels, each component clipped at 255.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velkaro/image/rgb_image.h"
#include "velkaro/image/row_reader.h"
#include "velkaro/image/sample_plane.h"

namespace velkaro {

// The built-in colour tables. The first seven run from black to a pure colour; viridis and
// magma are the published perceptually uniform maps; hilo is grays with the lowest level blue
// and the highest red, so clipped pixels show.
enum class NamedLut : std::uint8_t {
    grays, red, green, blue, cyan, magenta, yellow, hot, cubehelix, viridis, magma, hilo
};
inline constexpr std::array<NamedLut, 12> kNamedLuts = {
    NamedLut::grays,   NamedLut::red,    NamedLut::green, NamedLut::blue,
    NamedLut::cyan,    NamedLut::magenta, NamedLut::yellow, NamedLut::hot,
    NamedLut::cubehelix, NamedLut::viridis, NamedLut::magma, NamedLut::hilo};

// "grays", "red", …, "hot", "cubehelix", "viridis", "magma", "hilo": the names of files and the
// command line.
std::string_view lut_name(NamedLut lut);
// Any case; also "gray", "grey", "greys" and "fire" (for hot). None for other names.
std::optional<NamedLut> lut_from_name(std::string_view name);
// "Grays", "Red", …: the names shown in the window.
std::string_view lut_title(NamedLut lut);

using ColorTable = std::array<Rgb, 256>;

// A channel's table: a built-in one, a ramp from black to a colour (a colour a file names), or
// a table of 256 colours that a file carries.
class ChannelLut {
public:
    ChannelLut() = default;
    ChannelLut(NamedLut named) : kind_(Kind::named), named_(named) {}  // implicit: a built-in table
    static ChannelLut ramp(Rgb color);
    static ChannelLut table(const ColorTable& colors);

    bool is_named() const { return kind_ == Kind::named; }
    bool is_ramp() const { return kind_ == Kind::ramp; }
    bool is_table() const { return kind_ == Kind::table; }
    NamedLut named() const { return named_; }
    Rgb color() const { return color_; }  // of a ramp
    const ColorTable& colors() const;     // the 256 colours, whatever the kind

    friend bool operator==(const ChannelLut& a, const ChannelLut& b);

private:
    enum class Kind : std::uint8_t { named, ramp, table };
    Kind kind_ = Kind::named;
    NamedLut named_ = NamedLut::grays;
    Rgb color_;
    std::shared_ptr<const ColorTable> table_;  // ramps and file tables
};

// The built-in table, or the ramp to `color`, that this pure colour names: a ramp to
// (255, 0, 255) is Magenta, to white Grays. Anything else stays a ramp.
ChannelLut lut_for_color(Rgb color);
// A file's table as the simplest equal LUT: a built-in table or a ramp when it is one exactly.
ChannelLut lut_for_table(const ColorTable& colors);

// A window of data values, start mapped to black and end to full colour.
struct DisplayWindow {
    double start = 0;
    double end = 255;
    friend bool operator==(const DisplayWindow&, const DisplayWindow&) = default;
};

// A window the mapping can use: both ends finite, start below end, and a width end - start that
// is itself finite ([-1e308, 1e308] is not). Every window read from outside is checked by this.
inline bool is_usable_window(double start, double end) {
    return start < end && end - start < std::numeric_limits<double>::infinity();
}
inline bool is_usable_window(const DisplayWindow& w) { return is_usable_window(w.start, w.end); }

inline constexpr double kMinGamma = 0.1;
inline constexpr double kMaxGamma = 10.0;

struct ChannelDisplay {
    bool active = true;
    ChannelLut lut;
    // None: the automatic window (automatic_window), computed once from the plane's
    // histogram when the plane is loaded.
    std::optional<DisplayWindow> window;
    double gamma = 1.0;
    bool invert = false;
    friend bool operator==(const ChannelDisplay&, const ChannelDisplay&) = default;
};

// "max", "mean", "min", "sum": the names of files and the command line.
std::string_view projection_name(ProjectionMethod method);
// "Max", "Mean", "Min", "Sum": as the window shows them.
std::string_view projection_title(ProjectionMethod method);
// One of the four names, any case; none for anything else.
std::optional<ProjectionMethod> projection_from_name(std::string_view name);

// "Slice 3" or "Max of 1\u201312" (counted from 1), as the window names what a panel shows.
std::string plane_choice_text(int z, const std::optional<Projection>& projection);

// A projection made one slice at a time, so that only one slice's planes are held besides the
// result: add every slice's channels in turn, then finish. Throws ImageError when the slices
// differ in size or in their channels.
class ProjectionFold {
public:
    explicit ProjectionFold(ProjectionMethod method);
    void add(std::vector<SamplePlane> planes);
    std::vector<SamplePlane> finish();

private:
    ProjectionMethod method_;
    int count_ = 0;
    std::vector<SamplePlane> planes_;                    // max and min
    std::vector<std::vector<double>> sums_;              // sum and mean
    std::vector<std::pair<int, int>> sizes_;
};

// One panel's display: the plane shown (z and t count from 0) and every channel of it. With a
// projection, its slices of frame t are shown instead of slice z.
struct DisplaySettings {
    int z = 0;
    int t = 0;
    std::vector<ChannelDisplay> channels;
    std::optional<Projection> projection = std::nullopt;
    // NaN samples of float data show as the window's low end, or with this set as the figure's
    // background: a pixel where an active float channel holds NaN is `background`, which the
    // figure fills in when the picture is mapped (it is not saved).
    bool nan_background = false;
    Rgb background{255, 255, 255};
    friend bool operator==(const DisplaySettings&, const DisplaySettings&) = default;
};

// The windows, gammas, inverts and tables of `from` given to `to`, channel by channel as far as
// both have channels; what `to` shows (its plane or projection, the channels it shows) stays.
DisplaySettings with_display_of(DisplaySettings to, const DisplaySettings& from);

// ---------------------------------------------------------------------------------------------
// The mapping

// The level 0…255 of one sample (the rule at the top of this file); always within 0…255, also
// for windows that are not usable (their t is 0 where it cannot be computed).
int display_level(double value, const DisplayWindow& window, double gamma, bool invert);

// The colour of each level for a channel.
ColorTable channel_colors(const ChannelDisplay& channel);

// Saturating per-component sum.
inline Rgb add_colors(Rgb a, Rgb b) {
    const auto sat = [](int v) { return static_cast<std::uint8_t>(v > 255 ? 255 : v); };
    return {sat(a.r + b.r), sat(a.g + b.g), sat(a.b + b.b)};
}

// The picture of planes (one per channel, all the same size) under settings. Channels that are
// inactive, beyond the planes, or without a resolved window are left out; no active channel
// gives black. Planes beyond the settings' channels are left out too. `target`, when it has the
// planes' size, is the memory the picture is written to (its contents do not matter).
RgbImage map_planes(const std::vector<SamplePlane>& planes, const DisplaySettings& settings,
                    RgbImage target = {});

// The mapping of map_planes a run of rows at a time, for pictures mapped as their rows are
// written: the same pixels, row for row. Made from planes as map_planes takes them (their types
// and size only are kept; the rows are handed to map_rows).
class PlaneMapper {
public:
    PlaneMapper(const std::vector<SamplePlane>& planes, const DisplaySettings& settings);
    // The same for `channels` planes of one type and size.
    PlaneMapper(int channels, SampleType type, int width, int height, const DisplaySettings& settings);
    PlaneMapper(const PlaneMapper&) = delete;
    PlaneMapper& operator=(const PlaneMapper&) = delete;
    int width() const { return width_; }
    int height() const { return height_; }
    // True for the channels the picture shows (active, with a resolved window); the others'
    // samples are never read.
    bool uses(std::size_t channel) const;
    // Rows y .. y + n - 1 of the picture, its columns x .. x + w - 1, into dst[0 .. n - 1]
    // (3 * w bytes each), from planes whose row 0 is picture row `top` (the planes themselves,
    // or a strip of their rows).
    void map_rows(const std::vector<SamplePlane>& planes, int top, int y, int n, int x, int w,
                  std::uint8_t* const* dst) const;

private:
    void add_channels(const std::vector<SampleType>& types);
    struct Channel {
        std::size_t index = 0;
        const ChannelDisplay* display = nullptr;
        SampleType type = SampleType::u8;
        std::vector<std::uint32_t> by_value;        // 8-bit planes, and 16-bit ones of kTabledPixels or more
        std::array<std::uint32_t, 256> by_level{};  // the others
    };
    DisplaySettings settings_;
    std::vector<Channel> active_;
    std::vector<bool> used_;
    int width_ = 0;
    int height_ = 0;
};

// Where mapped rows take their samples from: rows y .. y + n - 1 of every channel the mapper
// uses, asked for in increasing order.
class SampleStrips {
public:
    virtual ~SampleStrips() = default;
    // Planes (one per channel; those not asked for may be empty) whose row 0 is row `top`
    // of the picture and that hold rows y .. y + n - 1; valid until the next call.
    struct Run {
        const std::vector<SamplePlane>* planes = nullptr;
        int top = 0;
    };
    virtual Run read(int y, int n) = 0;
};

// Planes held whole, as strips.
std::unique_ptr<SampleStrips> held_strips(std::shared_ptr<const std::vector<SamplePlane>> planes);

// The rows of region (x, y, w, h) of the picture, which must lie inside it, mapped as they are
// asked for: the pixels map_planes gives there. Throws what the strips throw.
std::unique_ptr<RowReader> mapped_rows(std::shared_ptr<const PlaneMapper> mapper,
                                       std::unique_ptr<SampleStrips> samples, ImageRegion region);

// ---------------------------------------------------------------------------------------------
// Windows from the data

// The fraction of all pixels that the automatic window saturates: half at each end.
inline constexpr double kAutoSaturated = 0.0035;

// With q = total * kAutoSaturated / 2: start is the lowest bin whose count together with every
// lower bin reaches q, end the highest bin whose count with every higher bin reaches q (bin
// starts and ends for float histograms). When these meet or cross it is min_max_window. An
// empty histogram gives [0, 255].
DisplayWindow automatic_window(const Histogram& h);
// The smallest and largest sample. A constant plane of value v > 0 gives [0, v] (shown at full
// colour); a constant v <= 0 gives [v, v + 1] (black).
DisplayWindow min_max_window(const Histogram& h);
// The whole range of the type: [0, 2^bits - 1] for integers, where bits is the file's stated
// significant bits when it gives them (12 for a 12-bit camera), else the sample size; float
// data has no such range and gives min_max_window.
DisplayWindow full_range_window(const Histogram& h, int significant_bits = 0);

// ---------------------------------------------------------------------------------------------
// Defaults

// The merge colours of channels whose file names none, in channel order. Magenta and green
// first: readers with a red-green deficiency (about one man in twelve) tell them apart, as they
// cannot red and green. Panels of figure files written before keep the colours they showed.
enum class MergeColours : std::uint8_t {
    red_green,      // red, green, blue, grays, cyan, magenta, yellow, then again
    magenta_green,  // magenta, green, cyan, yellow, grays, then again
};
NamedLut default_merge_lut(int channel, MergeColours colours = MergeColours::magenta_green);

// The slice a stack opens at: the middle one (of an even count, the later of the two).
inline int default_slice(int slices) { return slices > 1 ? slices / 2 : 0; }

// What the file says about its channels, where it says anything.
struct ChannelHints {
    std::optional<ChannelLut> lut;
    std::optional<DisplayWindow> window;
    std::string name;
    friend bool operator==(const ChannelHints&, const ChannelHints&) = default;
};

// The display a picture opens with: the middle z, the first t, every channel active; one
// channel alone in Grays, several in the file's colours or the merge colours; the file's
// windows, else [0, 255] for 8-bit data and the automatic window (none) for more. The red,
// green and blue of a colour picture are merged with MergeColours::red_green.
DisplaySettings default_display(int channels, int slices, SampleType type,
                                const std::vector<ChannelHints>& hints = {},
                                MergeColours colours = MergeColours::magenta_green);

// Every channel without a window given its automatic one, from its histogram; with `linked`
// (the red, green and blue of a colour picture) one window from all the histograms together,
// so the colours keep their balance.
void resolve_windows(DisplaySettings& settings, const std::vector<Histogram>& histograms,
                     bool linked);

// "8-bit", "16-bit", "32-bit float", with ", 3 channels", ", 5 slices", ", 10 frames" as they
// apply: the data of a file, as the display dialog names it.
std::string data_description(SampleType type, int channels, int slices, int frames);

// What a data file holds (an 8-bit picture has none): for the panel's dims label, and the
// colours the file names for its channels (none for a channel it names none for).
struct DataShape {
    SampleType type = SampleType::u16;
    int channels = 1;
    int slices = 1;
    int frames = 1;
    bool rgb = false;  // the red, green and blue of a colour picture, not a merge
    std::vector<std::optional<ChannelLut>> channel_luts = {};
    friend bool operator==(const DataShape&, const DataShape&) = default;
};

// The tables of the display a panel of such a file opens with (default_display).
std::vector<ChannelLut> default_luts(const DataShape& shape, MergeColours colours);

// The data of a panel as its dims label says it: "16-bit, 3 channels", "32-bit float", and for
// a stack the plane shown, "16-bit, 2 channels · z 5/9 · t 1/3" (z and t of the display, or the
// plane a file opens at without one).
std::string data_label(const DataShape& shape, const std::optional<DisplaySettings>& display);

}  // namespace velkaro
