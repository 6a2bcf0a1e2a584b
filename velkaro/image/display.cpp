#include "velkaro/image/display.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <numbers>
#include <type_traits>

#include "velkaro/image/parallel.h"
#include "velkaro/image/perceptual_tables.h"

namespace velkaro {
namespace {

// Clamping comes first because callers pass values outside 0 to 1, such as 3x - 2 in hot_table.
// Rounding is half up, so 0.5 gives floor(127.5 + 0.5) = 128.
std::uint8_t unit_to_byte(double v) {
    return static_cast<std::uint8_t>(std::floor(255.0 * std::clamp(v, 0.0, 1.0) + 0.5));
}

ColorTable ramp_table(Rgb c) {
    ColorTable t;
    // Integer division rounded to nearest. Level 255 returns c itself and c = 255 returns the
    // level itself; lut_for_table relies on the first to recover a ramp's colour from its last
    // entry.
    const auto part = [](int c, int level) { return static_cast<std::uint8_t>((c * level + 127) / 255); };
    for (int l = 0; l < 256; ++l) {
        t[static_cast<std::size_t>(l)] = {part(c.r, l), part(c.g, l), part(c.b, l)};
    }
    return t;
}

// Black, red, yellow, white: each component rises linearly over its own third of the range.
ColorTable hot_table() {
    ColorTable t;
    for (int l = 0; l < 256; ++l) {
        const double x = l / 255.0;
        // At l = 85, x is a third: red has just reached 255 while green and blue are still 0. At l
        // = 170 green is full too, and blue starts to rise.
        t[static_cast<std::size_t>(l)] = {unit_to_byte(3 * x), unit_to_byte(3 * x - 1), unit_to_byte(3 * x - 2)};
    }
    return t;
}

// The cubehelix scheme, whose brightness rises monotonically while the hue turns: D. A. Green,
// "A colour scheme for the display of astronomical intensity images", Bulletin of the
// Astronomical Society of India 39 (2011) 289-295, eq. 2, with its default parameters
// (start 0.5, rotations -1.5, hue 1, gamma 1).
ColorTable cubehelix_table() {
    constexpr double start = 0.5, rotations = -1.5, hue = 1.0;
    ColorTable t;
    for (int l = 0; l < 256; ++l) {
        const double x = l / 255.0;
        const double phi = 2 * std::numbers::pi * (start / 3 + rotations * x);
        // The colour swing a is 0 at x = 0 and x = 1, so the table starts at pure black and ends
        // at pure white whatever the hue angle is there.
        const double a = hue * x * (1 - x) / 2;
        const double c = std::cos(phi), s = std::sin(phi);
        t[static_cast<std::size_t>(l)] = {unit_to_byte(x + a * (-0.14861 * c + 1.78277 * s)),
                                          unit_to_byte(x + a * (-0.29227 * c - 0.90649 * s)),
                                          unit_to_byte(x + a * (1.97294 * c))};
    }
    return t;
}

ColorTable published_table(const std::array<UnitRgb, 256>& data) {
    ColorTable t;
    for (std::size_t l = 0; l < 256; ++l) {
        t[l] = {unit_to_byte(data[l].r), unit_to_byte(data[l].g), unit_to_byte(data[l].b)};
    }
    return t;
}

// The order must match the first seven entries of kNamedLuts and their enum values: named_table
// stores ramps by this index, and lut_for_color turns an index back into a name.
constexpr Rgb kPure[7] = {{255, 255, 255}, {255, 0, 0},   {0, 255, 0},  {0, 0, 255},
                          {0, 255, 255},   {255, 0, 255}, {255, 255, 0}};

const ColorTable& named_table(NamedLut lut) {
    static const std::array<ColorTable, kNamedLuts.size()> tables = [] {
        std::array<ColorTable, kNamedLuts.size()> out{};
        for (std::size_t i = 0; i < 7; ++i) out[i] = ramp_table(kPure[i]);
        out[static_cast<std::size_t>(NamedLut::hot)] = hot_table();
        out[static_cast<std::size_t>(NamedLut::cubehelix)] = cubehelix_table();
        out[static_cast<std::size_t>(NamedLut::viridis)] = published_table(viridis_data());
        out[static_cast<std::size_t>(NamedLut::magma)] = published_table(magma_data());
        ColorTable hilo = ramp_table({255, 255, 255});
        hilo[0] = {0, 0, 255};
        hilo[255] = {255, 0, 0};
        out[static_cast<std::size_t>(NamedLut::hilo)] = hilo;
        return out;
    }();
    return tables[static_cast<std::size_t>(lut)];
}

std::string lower(std::string_view s) {
    std::string out(s);
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which a plain char can hold for non-ASCII bytes.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// A colour packed as r | g << 8 | b << 16, so that a pixel is written with one 4-byte store.
std::uint32_t packed(Rgb c) { return c.r | (std::uint32_t{c.g} << 8) | (std::uint32_t{c.b} << 16); }

// One channel's colour for every possible value of an integer plane: window, gamma, invert and
// table folded into one load per sample.
template <class T>
std::vector<std::uint32_t> value_colors(const ChannelDisplay& ch) {
    constexpr long long n = 1LL << (8 * sizeof(T));
    const ColorTable colors = channel_colors(ch);
    std::array<std::uint32_t, 256> by_level{};
    for (std::size_t l = 0; l < 256; ++l) by_level[l] = packed(colors[l]);
    const DisplayWindow w = *ch.window;
    const auto colour_of = [&](double v) {
        return by_level[static_cast<std::size_t>(display_level(v, w, ch.gamma, ch.invert))];
    };
    std::vector<std::uint32_t> out(static_cast<std::size_t>(n));
    // Values at or below the start are the start's colour and values at or above the end the
    // end's (the rule clips t to 0 and 1 there); only those between need the rule itself.
    long long lo = -1, hi = n;
    if (is_usable_window(w)) {
        lo = static_cast<long long>(std::clamp(std::floor(w.start), -1.0, static_cast<double>(n - 1)));
        hi = static_cast<long long>(std::clamp(std::ceil(w.end), static_cast<double>(lo + 1), static_cast<double>(n)));
        std::fill(out.begin(), out.begin() + (lo + 1), colour_of(w.start));
        std::fill(out.begin() + hi, out.end(), colour_of(w.end));
    }
    for (long long v = lo + 1; v < hi; ++v) out[static_cast<std::size_t>(v)] = colour_of(static_cast<double>(v));
    return out;
}

// Packed colours to a row of 3-byte pixels: 4-byte stores whose fourth byte the next pixel
// overwrites.
template <class ColourOf>
void store_row(std::uint8_t* o, int w, ColourOf&& colour_of) {
    // Stops one pixel early: a 4-byte store at the last pixel would write one byte past the row's
    // 3 * w bytes.
    for (int x = 0; x + 1 < w; ++x) {
        const std::uint32_t c = colour_of(x);
        // Red must be the lowest byte in memory for this copy, which holds on little-endian
        // machines. memcpy also allows the unaligned address that a step of 3 bytes gives.
        std::memcpy(o + 3 * static_cast<std::ptrdiff_t>(x), &c, 4);
    }
    if (w > 0) {
        const std::uint32_t c = colour_of(w - 1);
        std::uint8_t* p = o + 3 * static_cast<std::ptrdiff_t>(w - 1);
        p[0] = static_cast<std::uint8_t>(c);
        p[1] = static_cast<std::uint8_t>(c >> 8);
        p[2] = static_cast<std::uint8_t>(c >> 16);
    }
}

// One integer channel alone, straight from its table into the pixels.
template <class T>
void map_row_alone(const T* s, const std::uint32_t* by_value, std::uint8_t* o, int w) {
    // The sample is the index with no range check, which holds because value_colors makes an entry
    // for every value of T.
    store_row(o, w, [&](int x) { return by_value[s[x]]; });
}

// Saturating byte-wise addition of two packed colours.
inline std::uint32_t add_packed(std::uint32_t a, std::uint32_t c) {
    constexpr std::uint32_t high = 0x80808080u, low = 0x7F7F7F7Fu;
    // Adding only the low seven bits of each byte gives at most 254, so nothing spills into the
    // neighbouring byte.
    const std::uint32_t t = (a & low) + (c & low);
    // Puts the top bits back by exclusive or, giving each byte's sum modulo 256: for 200 + 100, t
    // is 172 and wrapped is 44.
    const std::uint32_t wrapped = t ^ ((a ^ c) & high);
    // A byte overflows when both top bits are set, or when one is set and the low seven bits
    // carried into bit 7. In 200 + 100 it is the second case.
    const std::uint32_t carry = ((a & c) | (t & (a ^ c))) & high;
    // Each overflow bit moves to the bottom of its byte and is multiplied to 0xFF, so the 44 of
    // the example becomes 255. Bytes that did not overflow keep their sum.
    return wrapped | ((carry >> 7) * 0xFFu);
}

void unpack_row(const std::uint32_t* acc, std::uint8_t* o, int w) {
    store_row(o, w, [acc](int x) { return acc[x]; });
}

}  // namespace

std::string_view lut_name(NamedLut lut) {
    static constexpr std::array<std::string_view, kNamedLuts.size()> names = {
        "grays", "red", "green", "blue", "cyan", "magenta", "yellow", "hot", "cubehelix",
        "viridis", "magma", "hilo"};
    return names[static_cast<std::size_t>(lut)];
}

std::string_view lut_title(NamedLut lut) {
    static constexpr std::array<std::string_view, kNamedLuts.size()> titles = {
        "Grays", "Red", "Green", "Blue", "Cyan", "Magenta", "Yellow", "Hot", "Cubehelix",
        "Viridis", "Magma", "HiLo"};
    return titles[static_cast<std::size_t>(lut)];
}

// Case is ignored and a few aliases are accepted, so "Fire" gives hot. An unknown name gives
// nullopt, not a default table.
std::optional<NamedLut> lut_from_name(std::string_view name) {
    const std::string n = lower(name);
    if (n == "gray" || n == "grey" || n == "greys") return NamedLut::grays;
    if (n == "fire") return NamedLut::hot;
    for (NamedLut lut : kNamedLuts)
        if (lut_name(lut) == n) return lut;
    return std::nullopt;
}

ChannelLut ChannelLut::ramp(Rgb color) {
    ChannelLut l;
    l.kind_ = Kind::ramp;
    l.color_ = color;
    l.table_ = std::make_shared<const ColorTable>(ramp_table(color));
    return l;
}

ChannelLut ChannelLut::table(const ColorTable& colors) {
    ChannelLut l;
    l.kind_ = Kind::table;
    // The colour at the highest level stands for the whole table.
    l.color_ = colors[255];
    l.table_ = std::make_shared<const ColorTable>(colors);
    return l;
}

const ColorTable& ChannelLut::colors() const {
    return kind_ == Kind::named ? named_table(named_) : *table_;
}

// Tables of different kinds are unequal even if their colours agree. lut_for_color and
// lut_for_table reduce this by choosing a named table or a ramp where one matches.
bool operator==(const ChannelLut& a, const ChannelLut& b) {
    if (a.kind_ != b.kind_) return false;
    switch (a.kind_) {
        case ChannelLut::Kind::named: return a.named_ == b.named_;
        case ChannelLut::Kind::ramp: return a.color_ == b.color_;
        case ChannelLut::Kind::table: return *a.table_ == *b.table_;
    }
    return false;
}

ChannelLut lut_for_color(Rgb color) {
    for (std::size_t i = 0; i < 7; ++i)
        if (kPure[i] == color) return ChannelLut(kNamedLuts[i]);
    return ChannelLut::ramp(color);
}

ChannelLut lut_for_table(const ColorTable& colors) {
    for (NamedLut lut : kNamedLuts)
        if (named_table(lut) == colors) return ChannelLut(lut);
    // A ramp is fully determined by its last entry, so rebuilding it from there and comparing all
    // 256 entries shows whether the table is one.
    if (ramp_table(colors[255]) == colors) return lut_for_color(colors[255]);
    return ChannelLut::table(colors);
}

int display_level(double value, const DisplayWindow& window, double gamma, bool invert) {
    double t = 0;
    if (std::isnan(value)) {
        t = 0;
    } else if (window.end > window.start) {
        t = (value - window.start) / (window.end - window.start);
    } else {
        t = value >= window.end ? 1 : 0;
    }
    // NaN (an infinite width, infinite ends) fails every comparison: it becomes 0 here, so the
    // level below always indexes a table of 256.
    t = t >= 0 ? std::min(t, 1.0) : 0.0;
    if (gamma != 1.0 && gamma > 0) t = std::pow(t, gamma);
    if (!(t >= 0)) t = 0;
    const int level = std::clamp(static_cast<int>(std::floor(255.0 * std::min(t, 1.0) + 0.5)), 0, 255);
    return invert ? 255 - level : level;
}

ColorTable channel_colors(const ChannelDisplay& channel) { return channel.lut.colors(); }

PlaneMapper::PlaneMapper(const std::vector<SamplePlane>& planes, const DisplaySettings& settings)
    : settings_(settings) {
    if (planes.empty()) return;
    used_.assign(planes.size(), false);
    for (std::size_t c = 0; c < planes.size() && c < settings.channels.size(); ++c) {
        used_[c] = settings.channels[c].active && settings.channels[c].window.has_value();
    }
    // The size is that of the channels shown: one left out may be an empty plane (a crop
    // copies only what is shown).
    std::size_t sized = 0;
    while (sized < planes.size() && !used_[sized]) ++sized;
    if (sized == planes.size()) sized = 0;
    width_ = planes[sized].width();
    height_ = planes[sized].height();
    std::vector<SampleType> types;
    for (std::size_t c = 0; c < planes.size(); ++c) {
        if (used_[c] && (planes[c].width() != width_ || planes[c].height() != height_)) {
            throw ImageError("the channels of the picture differ in size");
        }
        types.push_back(planes[c].type());
    }
    add_channels(types);
}

PlaneMapper::PlaneMapper(int channels, SampleType type, int width, int height, const DisplaySettings& settings)
    : settings_(settings), width_(width), height_(height) {
    const auto n = static_cast<std::size_t>(std::max(0, channels));
    used_.assign(n, false);
    for (std::size_t c = 0; c < n && c < settings.channels.size(); ++c) {
        used_[c] = settings.channels[c].active && settings.channels[c].window.has_value();
    }
    add_channels(std::vector<SampleType>(n, type));
}

void PlaneMapper::add_channels(const std::vector<SampleType>& types) {
    const bool tabled = static_cast<std::uint64_t>(width_) * static_cast<std::uint64_t>(height_) >= kTabledPixels;
    for (std::size_t c = 0; c < types.size(); ++c) {
        if (!used_[c]) continue;
        const ChannelDisplay& d = settings_.channels[c];
        Channel m;
        m.index = c;
        m.display = &d;
        m.type = types[c];
        if (m.type == SampleType::u8) {
            m.by_value = value_colors<std::uint8_t>(d);
        } else if (m.type == SampleType::u16 && tabled) {
            m.by_value = value_colors<std::uint16_t>(d);
        } else {
            const ColorTable colors = channel_colors(d);
            for (std::size_t l = 0; l < 256; ++l) m.by_level[l] = packed(colors[l]);
        }
        active_.push_back(std::move(m));
    }
}

bool PlaneMapper::uses(std::size_t channel) const { return channel < used_.size() && used_[channel]; }

namespace {

// A sample's colour through the rule itself, for planes without a table of every value.
inline std::uint32_t level_colour(const ChannelDisplay& d, const std::array<std::uint32_t, 256>& by_level, double v) {
    return by_level[static_cast<std::size_t>(display_level(v, *d.window, d.gamma, d.invert))];
}

// The packed colour of every pixel of a row of one channel (samples from s), written (First)
// or added to acc.
template <bool First, class T, class ColourOf>
void channel_row(const T* s, std::uint32_t* acc, int w, ColourOf&& colour_of) {
    for (int x = 0; x < w; ++x) {
        const std::uint32_t c = colour_of(s[x]);
        acc[x] = First ? c : add_packed(acc[x], c);
    }
}

}  // namespace

void PlaneMapper::map_rows(const std::vector<SamplePlane>& planes, int top, int y, int n, int x, int w,
                           std::uint8_t* const* dst) const {
    if (active_.empty()) {
        for (int k = 0; k < n; ++k) std::memset(dst[k], 0, static_cast<std::size_t>(w) * 3);
        return;
    }
    const Channel& first = active_.front();
    if (active_.size() == 1 && !first.by_value.empty()) {
        // One integer channel alone, straight from its table into the pixels.
        const SamplePlane& p = planes[first.index];
        for (int k = 0; k < n; ++k) {
            if (first.type == SampleType::u16) {
                map_row_alone(p.row<std::uint16_t>(y + k - top) + x, first.by_value.data(), dst[k], w);
            } else {
                map_row_alone(p.row<std::uint8_t>(y + k - top) + x, first.by_value.data(), dst[k], w);
            }
        }
        return;
    }
    thread_local std::vector<std::uint32_t> acc;
    acc.resize(static_cast<std::size_t>(w));
    for (int k = 0; k < n; ++k) {
        const int row = y + k - top;
        for (std::size_t c = 0; c < active_.size(); ++c) {
            const Channel& ch = active_[c];
            const SamplePlane& p = planes[ch.index];
            const auto add = [&](const auto* s, auto&& colour_of) {
                if (c == 0) {
                    channel_row<true>(s + x, acc.data(), w, colour_of);
                } else {
                    channel_row<false>(s + x, acc.data(), w, colour_of);
                }
            };
            switch (ch.type) {
                case SampleType::u8:
                    add(p.row<std::uint8_t>(row), [&](std::uint8_t v) { return ch.by_value[v]; });
                    break;
                case SampleType::u16:
                    if (ch.by_value.empty()) {
                        add(p.row<std::uint16_t>(row), [&](std::uint16_t v) { return level_colour(*ch.display, ch.by_level, v); });
                    } else {
                        add(p.row<std::uint16_t>(row), [&](std::uint16_t v) { return ch.by_value[v]; });
                    }
                    break;
                case SampleType::f32:
                    add(p.row<float>(row), [&](float v) { return level_colour(*ch.display, ch.by_level, v); });
                    break;
            }
        }
        if (settings_.nan_background) {
            // A pixel without a value in any active float channel is the figure's background.
            const std::uint32_t background = packed(settings_.background);
            for (const Channel& ch : active_) {
                if (ch.type != SampleType::f32) continue;
                const float* s = planes[ch.index].row<float>(row) + x;
                for (int i = 0; i < w; ++i)
                    if (std::isnan(s[i])) acc[static_cast<std::size_t>(i)] = background;
            }
        }
        unpack_row(acc.data(), dst[k], w);
    }
}

RgbImage map_planes(const std::vector<SamplePlane>& planes, const DisplaySettings& settings, RgbImage target) {
    if (planes.empty()) return {};
    const PlaneMapper mapper(planes, settings);
    const int w = mapper.width(), h = mapper.height();
    const bool given = target.width() == w && target.height() == h;
    bool any = false;
    for (std::size_t c = 0; c < planes.size(); ++c) any = any || mapper.uses(c);
    if (!any) {
        if (!given) return RgbImage(w, h);
        std::memset(target.data(), 0, target.byte_size());
        return target;
    }
    RgbImage out = given ? std::move(target) : RgbImage::uninitialized(w, h);
    const auto rows = [&](int y0, int y1) {
        std::vector<std::uint8_t*> dst;
        for (int y = y0; y < y1; ++y) dst.push_back(out.row(y));
        mapper.map_rows(planes, 0, y0, y1 - y0, 0, w, dst.data());
    };
    if (out.byte_size() < (std::size_t{1} << 20)) {
        rows(0, h);
    } else {
        parallel_for(0, h, rows, 16);
    }
    return out;
}

namespace {

class HeldStrips final : public SampleStrips {
public:
    explicit HeldStrips(std::shared_ptr<const std::vector<SamplePlane>> planes) : planes_(std::move(planes)) {}
    Run read(int, int) override { return {planes_.get(), 0}; }

private:
    std::shared_ptr<const std::vector<SamplePlane>> planes_;
};

// A region of a picture mapped a run of rows at a time, as they are asked for.
class MappedRows final : public RowReader {
public:
    MappedRows(std::shared_ptr<const PlaneMapper> mapper, std::unique_ptr<SampleStrips> samples, ImageRegion region)
        : mapper_(std::move(mapper)), samples_(std::move(samples)), region_(region) {
        if (region_[2] < 1 || region_[3] < 1 || region_[0] < 0 || region_[1] < 0 ||
            region_[0] + region_[2] > mapper_->width() || region_[1] + region_[3] > mapper_->height()) {
            throw ImageError("Cannot map a region outside the picture.");
        }
        lines_data_.resize(stride() * static_cast<std::size_t>(std::min(kRun, region_[3])));
    }
    int width() const override { return region_[2]; }
    int height() const override { return region_[3]; }
    const std::uint8_t* row(int y) override {
        // Rows asked for one by one are mapped a run at a time.
        if (y < lines_top_ || y >= lines_top_ + lines_) {
            const int n = std::min(kRun, region_[3] - y);
            std::vector<std::uint8_t*> dst;
            for (int k = 0; k < n; ++k) dst.push_back(lines_data_.data() + static_cast<std::size_t>(k) * stride());
            read_rows(y, n, dst.data());
            lines_top_ = y;
            lines_ = n;
        }
        return lines_data_.data() + static_cast<std::size_t>(y - lines_top_) * stride();
    }
    void read_rows(int y, int n, std::uint8_t* const* dst) override {
        if (y < next_) throw ImageError("The rows of a mapped picture are read in order.");
        for (int done = 0; done < n;) {
            const int m = std::min(kRun, n - done);
            const SampleStrips::Run run = samples_->read(region_[1] + y + done, m);
            mapper_->map_rows(*run.planes, run.top, region_[1] + y + done, m, region_[0], region_[2], dst + done);
            done += m;
        }
        next_ = y + n;
    }

private:
    static constexpr int kRun = 32;  // rows read and mapped at a time, at most
    std::size_t stride() const { return static_cast<std::size_t>(region_[2]) * 3; }

    std::shared_ptr<const PlaneMapper> mapper_;
    std::unique_ptr<SampleStrips> samples_;
    ImageRegion region_;
    int next_ = 0;
    std::vector<std::uint8_t> lines_data_;  // rows asked for one by one, mapped ahead
    int lines_top_ = 0;
    int lines_ = 0;
};

}  // namespace

std::unique_ptr<SampleStrips> held_strips(std::shared_ptr<const std::vector<SamplePlane>> planes) {
    return std::make_unique<HeldStrips>(std::move(planes));
}

std::unique_ptr<RowReader> mapped_rows(std::shared_ptr<const PlaneMapper> mapper, std::unique_ptr<SampleStrips> samples,
                                       ImageRegion region) {
    return std::make_unique<MappedRows>(std::move(mapper), std::move(samples), region);
}

DisplayWindow min_max_window(const Histogram& h) {
    if (h.total == 0) return {0, 255};
    if (h.min < h.max) return {h.min, h.max};
    // A picture of one value still needs a window with some width. A flat 7 gives 0 to 7 and shows
    // at the top level; a flat 0 gives 0 to 1 below and shows at the bottom.
    if (h.min > 0) return {0, h.min};
    return {h.min, h.min + 1};
}

DisplayWindow automatic_window(const Histogram& h) {
    if (h.total == 0) return {0, 255};
    // The number of samples that may be clipped at each end, half of the saturated share. If that
    // share were 0.01, 1000 samples would give q = 5.
    const double q = static_cast<double>(h.total) * kAutoSaturated / 2;
    const std::size_t n = h.counts.size();
    std::size_t lo = 0, hi = n - 1;
    std::uint64_t sum = 0;
    for (lo = 0; lo < n; ++lo) {
        sum += h.counts[lo];
        // The bin that reaches q stays inside the window, so the bins passed over hold fewer than
        // q samples. The test for sum > 0 skips empty outer bins even when q is 0.
        if (sum > 0 && static_cast<double>(sum) >= q) break;
    }
    sum = 0;
    for (hi = n - 1; hi > 0; --hi) {
        sum += h.counts[hi];
        if (sum > 0 && static_cast<double>(sum) >= q) break;
    }
    const DisplayWindow w{h.bin_start(lo), h.bin_end(hi)};
    // Falls back to the full spread when the walk found no bin or the two ends met or crossed.
    if (lo >= n || !(w.start < w.end)) return min_max_window(h);
    return w;
}

DisplayWindow full_range_window(const Histogram& h, int significant_bits) {
    switch (h.type) {
        case SampleType::u8: return {0, 255};
        case SampleType::u16: {
            // A bit count outside 1 to 16 counts as 16. Twelve significant bits give a window of 0
            // to 4095.
            const int bits = significant_bits >= 1 && significant_bits <= 16 ? significant_bits : 16;
            return {0, static_cast<double>((1 << bits) - 1)};
        }
        case SampleType::f32: break;
    }
    return min_max_window(h);
}

NamedLut default_merge_lut(int channel, MergeColours colours) {
    static constexpr NamedLut red_green[] = {NamedLut::red,  NamedLut::green,   NamedLut::blue,
                                             NamedLut::grays, NamedLut::cyan, NamedLut::magenta,
                                             NamedLut::yellow};
    static constexpr NamedLut magenta_green[] = {NamedLut::magenta, NamedLut::green, NamedLut::cyan,
                                                 NamedLut::yellow, NamedLut::grays};
    const auto c = static_cast<std::size_t>(std::max(channel, 0));
    if (colours == MergeColours::red_green) return red_green[c % std::size(red_green)];
    return magenta_green[c % std::size(magenta_green)];
}

DisplaySettings default_display(int channels, int slices, SampleType type,
                                const std::vector<ChannelHints>& hints, MergeColours colours) {
    DisplaySettings s;
    s.z = default_slice(slices);
    s.t = 0;
    for (int c = 0; c < channels; ++c) {
        ChannelDisplay d;
        const ChannelHints* hint = static_cast<std::size_t>(c) < hints.size() ? &hints[static_cast<std::size_t>(c)] : nullptr;
        if (hint && hint->lut) {
            d.lut = *hint->lut;
        } else {
            d.lut = channels == 1 ? NamedLut::grays : default_merge_lut(c, colours);
        }
        if (hint && hint->window) {
            d.window = hint->window;
        } else if (type == SampleType::u8) {
            d.window = DisplayWindow{0, 255};
        }
        s.channels.push_back(std::move(d));
    }
    return s;
}

void resolve_windows(DisplaySettings& settings, const std::vector<Histogram>& histograms,
                     bool linked) {
    std::optional<DisplayWindow> shared;
    for (std::size_t c = 0; c < settings.channels.size() && c < histograms.size(); ++c) {
        ChannelDisplay& d = settings.channels[c];
        // Windows already set, by a hint or by the user of the settings, are kept.
        if (d.window) continue;
        if (linked) {
            // Computed at most once, and only if some channel needs it. All histograms count,
            // including those of channels that already have a window.
            if (!shared) shared = automatic_window(combined_histogram(histograms));
            d.window = shared;
        } else {
            d.window = automatic_window(histograms[c]);
        }
    }
}

std::string data_description(SampleType type, int channels, int slices, int frames) {
    std::string out = type == SampleType::f32 ? "32-bit float" : std::to_string(sample_bits(type)) + "-bit";
    if (channels > 1) out += ", " + std::to_string(channels) + " channels";
    if (slices > 1) out += ", " + std::to_string(slices) + " slices";
    if (frames > 1) out += ", " + std::to_string(frames) + " frames";
    return out;
}

std::vector<ChannelLut> default_luts(const DataShape& shape, MergeColours colours) {
    std::vector<ChannelHints> hints(shape.channel_luts.size());
    for (std::size_t c = 0; c < hints.size(); ++c) hints[c].lut = shape.channel_luts[c];
    const DisplaySettings d = default_display(shape.channels, shape.slices, shape.type, hints,
                                              shape.rgb ? MergeColours::red_green : colours);
    std::vector<ChannelLut> out;
    for (const ChannelDisplay& c : d.channels) out.push_back(c.lut);
    return out;
}

std::string data_label(const DataShape& shape, const std::optional<DisplaySettings>& display) {
    std::string out = data_description(shape.type, shape.channels, 1, 1);
    const int z = display ? display->z : default_slice(shape.slices);
    const int t = display ? display->t : 0;
    const std::optional<Projection> projection = display ? display->projection : std::nullopt;
    if (projection) {
        out += " \u00b7 " + std::string(projection_name(projection->method)) + " z " + std::to_string(projection->first + 1) +
               "\u2013" + std::to_string(projection->last + 1) + "/" + std::to_string(shape.slices);
    } else if (shape.slices > 1) {
        out += " \u00b7 z " + std::to_string(z + 1) + "/" + std::to_string(shape.slices);
    }
    if (shape.frames > 1) out += " \u00b7 t " + std::to_string(t + 1) + "/" + std::to_string(shape.frames);
    return out;
}

std::string_view projection_name(ProjectionMethod method) {
    switch (method) {
        case ProjectionMethod::max: return "max";
        case ProjectionMethod::mean: return "mean";
        case ProjectionMethod::min: return "min";
        case ProjectionMethod::sum: return "sum";
    }
    return "max";
}

std::string_view projection_title(ProjectionMethod method) {
    switch (method) {
        case ProjectionMethod::max: return "Max";
        case ProjectionMethod::mean: return "Mean";
        case ProjectionMethod::min: return "Min";
        case ProjectionMethod::sum: return "Sum";
    }
    return "Max";
}

std::optional<ProjectionMethod> projection_from_name(std::string_view name) {
    std::string lower(name);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const ProjectionMethod m : kProjectionMethods)
        if (projection_name(m) == lower) return m;
    return std::nullopt;
}

std::string plane_choice_text(int z, const std::optional<Projection>& projection) {
    if (!projection) return "Slice " + std::to_string(z + 1);
    return std::string(projection_title(projection->method)) + " of " + std::to_string(projection->first + 1) +
           "\u2013" + std::to_string(projection->last + 1);
}

DisplaySettings with_display_of(DisplaySettings to, const DisplaySettings& from) {
    const std::size_t n = std::min(to.channels.size(), from.channels.size());
    for (std::size_t c = 0; c < n; ++c) {
        ChannelDisplay& t = to.channels[c];
        const ChannelDisplay& f = from.channels[c];
        t.lut = f.lut;
        t.window = f.window;
        t.gamma = f.gamma;
        t.invert = f.invert;
    }
    return to;
}

namespace {

template <class T>
void fold_extreme(SamplePlane& acc, const SamplePlane& next, bool max) {
    for (int y = 0; y < acc.height(); ++y) {
        T* a = acc.row<T>(y);
        const T* b = next.row<T>(y);
        for (int x = 0; x < acc.width(); ++x) {
            if constexpr (std::is_floating_point_v<T>) {
                // A NaN sample counts for nothing; a pixel NaN in every slice stays NaN.
                if (std::isnan(b[x])) continue;
                if (std::isnan(a[x]) || (max ? b[x] > a[x] : b[x] < a[x])) a[x] = b[x];
            } else {
                a[x] = max ? std::max(a[x], b[x]) : std::min(a[x], b[x]);
            }
        }
    }
}

template <class T>
void add_into(std::vector<double>& sum, const SamplePlane& plane) {
    std::size_t i = 0;
    for (int y = 0; y < plane.height(); ++y) {
        const T* r = plane.row<T>(y);
        for (int x = 0; x < plane.width(); ++x) sum[i++] += static_cast<double>(r[x]);
    }
}

}  // namespace

ProjectionFold::ProjectionFold(ProjectionMethod method) : method_(method) {}

void ProjectionFold::add(std::vector<SamplePlane> planes) {
    const bool extreme = method_ == ProjectionMethod::max || method_ == ProjectionMethod::min;
    if (count_ == 0) {
        if (extreme) {
            planes_ = std::move(planes);
            ++count_;
            return;
        } else {
            for (const SamplePlane& p : planes) {
                sums_.emplace_back(static_cast<std::size_t>(p.width()) * static_cast<std::size_t>(p.height()), 0.0);
                sizes_.push_back({p.width(), p.height()});
            }
        }
    }
    if (planes.size() != (extreme ? planes_.size() : sums_.size())) {
        throw ImageError("The slices of a projection hold different numbers of channels.");
    }
    for (std::size_t c = 0; c < planes.size(); ++c) {
        const SamplePlane& p = planes[c];
        if (extreme) {
            SamplePlane& acc = planes_[c];
            if (p.width() != acc.width() || p.height() != acc.height() || p.type() != acc.type()) {
                throw ImageError("The slices of a projection differ in size or type.");
            }
            const bool max = method_ == ProjectionMethod::max;
            switch (p.type()) {
                case SampleType::u8: fold_extreme<std::uint8_t>(acc, p, max); break;
                case SampleType::u16: fold_extreme<std::uint16_t>(acc, p, max); break;
                case SampleType::f32: fold_extreme<float>(acc, p, max); break;
            }
            continue;
        }
        if (p.width() != sizes_[c].first || p.height() != sizes_[c].second) {
            throw ImageError("The slices of a projection differ in size.");
        }
        switch (p.type()) {
            case SampleType::u8: add_into<std::uint8_t>(sums_[c], p); break;
            case SampleType::u16: add_into<std::uint16_t>(sums_[c], p); break;
            case SampleType::f32: add_into<float>(sums_[c], p); break;
        }
    }
    ++count_;
}

std::vector<SamplePlane> ProjectionFold::finish() {
    if (method_ == ProjectionMethod::max || method_ == ProjectionMethod::min) return std::move(planes_);
    std::vector<SamplePlane> out;
    const double divisor = method_ == ProjectionMethod::mean && count_ > 0 ? static_cast<double>(count_) : 1.0;
    for (std::size_t c = 0; c < sums_.size(); ++c) {
        SamplePlane p(sizes_[c].first, sizes_[c].second, SampleType::f32);
        std::size_t i = 0;
        for (int y = 0; y < p.height(); ++y) {
            float* r = p.row<float>(y);
            for (int x = 0; x < p.width(); ++x) r[x] = static_cast<float>(sums_[c][i++] / divisor);
        }
        out.push_back(std::move(p));
    }
    sums_.clear();
    return out;
}

}  // namespace velkaro
