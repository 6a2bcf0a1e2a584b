#include "velkaro/image/panel_source.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>

namespace velkaro {
namespace {

// Runs load; a reason that does not name the file (a mapping or memory failure) is given the
// file's name, as every reason about opening a picture is.
template <typename F>
auto naming_file(const std::string& path, F&& load) -> decltype(load()) {
    try {
        return std::forward<F>(load)();
    } catch (const ImageError& e) {
        if (path.empty() || std::string_view(e.what()).find(path) != std::string_view::npos) throw;
        throw ImageError(path + ": " + e.what());
    }
}

// A picture's own red, green and blue (or grey).
DisplaySettings picture_identity(const ImageInfo& info) {
    return default_display(info.layout.channels, 1, SampleType::u8, info.layout.hints, MergeColours::red_green);
}

void set_planes(PanelSource& s, PlaneSet planes) {
    const int w = planes.channels.empty() ? s.info.width : planes.channels.front().width();
    const int h = planes.channels.empty() ? s.info.height : planes.channels.front().height();
    s.preview_factor = reduction_factor(w, h, kPreviewSide);
    s.preview = std::make_shared<const PlaneSet>(reduce_planes(planes, s.preview_factor));
    s.planes = std::make_shared<const PlaneSet>(std::move(planes));
}

PanelSource data_source(ImageInfo info, PlaneSet planes, std::optional<HeldRegion> held = std::nullopt) {
    PanelSource s;
    s.info = std::move(info);
    s.held = held;
    set_planes(s, std::move(planes));
    return s;
}

// The region of the planes, mapped; black outside them.
RgbImage map_region(const PlaneSet& planes, const DisplaySettings& display, int x, int y, int w, int h) {
    if (planes.channels.empty()) return RgbImage(std::max(w, 1), std::max(h, 1));
    const SamplePlane& first = planes.channels.front();
    if (x == 0 && y == 0 && w == first.width() && h == first.height()) {
        return map_planes(planes.channels, display);
    }
    std::vector<SamplePlane> cropped;
    cropped.reserve(planes.channels.size());
    bool any_shown = false;
    for (std::size_t c = 0; c < planes.channels.size(); ++c) {
        // Only the channels that are shown are worth copying.
        const bool shown = c < display.channels.size() && display.channels[c].active && display.channels[c].window;
        any_shown = any_shown || shown;
        cropped.push_back(shown ? crop_plane(planes.channels[c], x, y, w, h) : SamplePlane());
    }
    if (!any_shown) return RgbImage(std::max(w, 1), std::max(h, 1));
    RgbImage out = map_planes(cropped, display);
    // Outside the planes the picture is black, whatever a channel's table gives for 0.
    if (x < 0 || y < 0 || x + w > first.width() || y + h > first.height()) {
        for (int yy = 0; yy < h; ++yy) {
            const bool row_inside = y + yy >= 0 && y + yy < first.height();
            for (int xx = 0; xx < w; ++xx) {
                if (row_inside && x + xx >= 0 && x + xx < first.width()) continue;
                out.set_pixel(xx, yy, Rgb{0, 0, 0});
            }
        }
    }
    return out;
}

// Black where a large picture's region leaves the picture: mapped planes give a channel's
// colour for 0 there.
void black_outside(RgbImage& img, const ImageInfo& info, int level, const ImageRegion& r) {
    const ImageLevel& l = info.levels[static_cast<std::size_t>(level)];
    if (r[0] >= 0 && r[1] >= 0 && r[0] + r[2] <= l.width && r[1] + r[3] <= l.height) return;
    for (int y = 0; y < img.height(); ++y) {
        const bool row_inside = r[1] + y >= 0 && r[1] + y < l.height;
        for (int x = 0; x < img.width(); ++x) {
            if (row_inside && r[0] + x >= 0 && r[0] + x < l.width) continue;
            img.set_pixel(x, y, Rgb{0, 0, 0});
        }
    }
}

// Division rounding down, where the built-in one rounds towards zero: -5 by 4 gives -((5 + 3) / 4)
// = -2, not -1. b must be positive.
int floor_div(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

bool has_automatic_window(const DisplaySettings& d) {
    return std::any_of(d.channels.begin(), d.channels.end(), [](const ChannelDisplay& c) { return !c.window; });
}


std::uint64_t area(const ImageRegion& r) {
    return static_cast<std::uint64_t>(std::max(r[2], 0)) * static_cast<std::uint64_t>(std::max(r[3], 0));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Levels

std::array<int, 4> shown_region(const ImageInfo& info, const std::optional<std::array<int, 4>>& crop) {
    return crop.value_or(std::array<int, 4>{0, 0, info.width, info.height});
}

ImageRegion level_region(const ImageInfo& info, int level, const std::array<int, 4>& region) {
    if (level <= 0 || info.levels.size() <= 1) return region;
    const ImageLevel& l = info.levels[static_cast<std::size_t>(std::min<std::size_t>(static_cast<std::size_t>(level), info.levels.size() - 1))];
    const double sx = static_cast<double>(l.width) / std::max(info.width, 1);
    const double sy = static_cast<double>(l.height) / std::max(info.height, 1);
    const auto edge = [](double v) { return static_cast<int>(std::clamp(std::floor(v + 0.5), -1e9, 1e9)); };
    const int x0 = edge(region[0] * sx), y0 = edge(region[1] * sy);
    const int x1 = edge((static_cast<double>(region[0]) + region[2]) * sx);
    const int y1 = edge((static_cast<double>(region[1]) + region[3]) * sy);
    return {x0, y0, std::max(1, x1 - x0), std::max(1, y1 - y0)};
}

int level_at_least(const ImageInfo& info, const std::array<int, 4>& region, SizeI at_least) {
    int chosen = 0;
    for (int k = 1; k < static_cast<int>(info.levels.size()); ++k) {
        const ImageRegion r = level_region(info, k, region);
        if (r[2] < at_least.width || r[3] < at_least.height) break;
        chosen = k;
    }
    return chosen;
}

int level_within(const ImageInfo& info, const std::array<int, 4>& region, std::uint64_t max_pixels) {
    const int last = std::max(0, static_cast<int>(info.levels.size()) - 1);
    for (int k = 0; k < last; ++k) {
        if (area(level_region(info, k, region)) <= max_pixels) return k;
    }
    return last;
}

namespace {

// The level whose region the automatic windows of a large picture count.
int window_level(const ImageInfo& info, const std::array<int, 4>& region) {
    const bool wide = region[2] >= region[3];
    const SizeI at_least{wide ? kWindowSampleSide : 1, wide ? 1 : kWindowSampleSide};
    return std::max(level_at_least(info, region, at_least),
                    level_within(info, region, static_cast<std::uint64_t>(kWindowSampleSide) * kWindowSampleSide * 16));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Displays

bool is_picture_identity(const ImageInfo& info, const DisplaySettings& settings) {
    return info.picture && settings == picture_identity(info);
}

DisplaySettings default_display_of(const PanelSource& source, MergeColours colours) {
    if (source.info.picture) return picture_identity(source.info);
    return default_display_of(source.info, *source.planes, colours);
}

DisplaySettings fit_display(DisplaySettings settings, const ImageInfo& info, MergeColours colours) {
    const StackLayout& l = info.layout;
    const int slices = std::max(l.slices, 1);
    settings.z = std::clamp(settings.z, 0, slices - 1);
    settings.t = std::clamp(settings.t, 0, std::max(l.frames, 1) - 1);
    if (settings.projection) {
        if (info.picture || slices == 1) {
            settings.projection.reset();
        } else {
            Projection& p = *settings.projection;
            p.first = std::clamp(p.first, 0, slices - 1);
            p.last = std::clamp(p.last, p.first, slices - 1);
        }
    }
    const SampleType type = settings.projection ? projected_type(info.type, settings.projection->method) : info.type;
    const DisplaySettings defaults = info.picture ? picture_identity(info)
                                                  : default_display(l.channels, l.slices, type, l.hints,
                                                                    info.rgb ? MergeColours::red_green : colours);
    if (settings.channels.size() > defaults.channels.size()) settings.channels.resize(defaults.channels.size());
    for (std::size_t c = settings.channels.size(); c < defaults.channels.size(); ++c) {
        settings.channels.push_back(defaults.channels[c]);
    }
    return settings;
}

std::string plane_beyond_file(const DisplaySettings& display, const ImageInfo& info) {
    std::string out;
    const auto beyond = [&](const char* axis, int index, int count, const char* plural, const char* one) {
        count = std::max(count, 1);
        if (index < count) return;
        if (!out.empty()) out += " ";
        out += std::string(axis) + " " + std::to_string(static_cast<long long>(index) + 1) + " is beyond the " +
               std::to_string(count) + " " + (count == 1 ? one : plural) + " of the picture; " + one + " " +
               std::to_string(count) + " is shown.";
    };
    beyond("z", display.z, info.layout.slices, "slices", "slice");
    beyond("t", display.t, info.layout.frames, "frames", "frame");
    return out;
}

std::vector<Histogram> region_histograms(const PlaneSet& planes, const std::array<int, 4>& region) {
    std::vector<Histogram> out;
    for (const SamplePlane& p : planes.channels) {
        const int x0 = std::clamp(region[0], 0, p.width()), y0 = std::clamp(region[1], 0, p.height());
        const int x1 = std::clamp(region[0] + region[2], x0, p.width());
        const int y1 = std::clamp(region[1] + region[3], y0, p.height());
        const bool whole = x0 == 0 && y0 == 0 && x1 == p.width() && y1 == p.height();
        out.push_back(whole ? histogram_of(p) : histogram_of(crop_plane(p, x0, y0, x1 - x0, y1 - y0)));
    }
    return out;
}

DisplaySettings shown_display(const PanelSource& source, const std::optional<DisplaySettings>& display,
                              const std::optional<std::array<int, 4>>& window_region, MergeColours colours) {
    DisplaySettings shown;
    if (display) {
        shown = fit_display(*display, source.info, colours);
    } else if (source.info.picture) {
        shown = picture_identity(source.info);
    } else {
        // The file's defaults at the planes held, windows left to the rule below.
        const PlaneSet& p = *source.planes;
        shown = plane_defaults(source.info, PlaneRequest{p.z, p.t, p.projection}, colours);
    }
    if (!has_automatic_window(shown)) return shown;
    const std::shared_ptr<const PlaneSet> planes = planes_for(source);
    const bool part = window_region && !source.held &&
                      *window_region != std::array<int, 4>{0, 0, source.info.width, source.info.height};
    resolve_windows(shown, part ? region_histograms(*planes, *window_region) : planes->histograms, source.info.rgb);
    return shown;
}

namespace {

// What a display asks of a file's data, its z and t clamped.
PlaneRequest plane_request(const std::optional<DisplaySettings>& display, const ImageInfo& info) {
    const DisplaySettings fitted =
        fit_display(display.value_or(DisplaySettings{default_slice(info.layout.slices), 0, {}}), info);
    return {fitted.z, fitted.t, fitted.projection};
}

PlaneChoice opening_plane(const std::optional<DisplaySettings>& display) {
    return [display](const ImageInfo& info) { return plane_request(display, info); };
}

PlaneSet read_shown_planes(const std::string& path, const ImageInfo& info, const PlaneRequest& r) {
    if (r.projection) return read_projection(path, info, *r.projection, r.t);
    return read_planes(path, info, r.z, r.t);
}

// A large picture's region at a level: planes for data (their histograms of that region).
PlaneSet region_planes(const std::string& path, const ImageInfo& info, int level, const std::array<int, 4>& region,
                       const PlaneRequest& r) {
    return read_region_planes(path, info, level, level_region(info, level, region), r.z, r.t, r.projection);
}

// The display of a large data region, its automatic windows counted at window_level.
DisplaySettings large_display(const std::string& path, const ImageInfo& info, const std::optional<DisplaySettings>& display,
                              const std::array<int, 4>& region, const PlaneRequest& r, int level,
                              const PlaneSet& planes, MergeColours colours) {
    DisplaySettings shown = display ? fit_display(*display, info, colours) : plane_defaults(info, r, colours);
    shown.z = r.z;
    shown.t = r.t;
    shown.projection = r.projection;
    if (!has_automatic_window(shown)) return shown;
    const int counted = window_level(info, region);
    if (counted == level) {
        resolve_windows(shown, planes.histograms, info.rgb);
    } else {
        resolve_windows(shown, region_planes(path, info, counted, region, r).histograms, info.rgb);
    }
    return shown;
}

// A large picture's shown region read from `level` and mapped.
RgbImage large_picture(const std::string& path, const ImageInfo& info, const PanelView& view, int level) {
    const std::array<int, 4> region = shown_region(info, view.crop);
    const ImageRegion pixels = level_region(info, level, region);
    if (info.picture) {
        RgbImage img = read_region_picture(path, info, level, pixels);
        if (view.display && !is_picture_identity(info, fit_display(*view.display, info))) {
            PanelSource s;
            s.info = info;
            s.held = HeldRegion{region, level, pixels};
            s.planes = std::make_shared<const PlaneSet>(picture_planes(img, info.grey));
            const DisplaySettings shown = shown_display(s, view.display);
            RgbImage out = map_planes(s.planes->channels, shown);
            black_outside(out, info, level, pixels);
            return out;
        }
        return img;
    }
    const PlaneRequest r = plane_request(view.display, info);
    const PlaneSet planes = region_planes(path, info, level, region, r);
    RgbImage out =
        map_planes(planes.channels, large_display(path, info, view.display, region, r, level, planes, view.merge_colours));
    black_outside(out, info, level, pixels);
    return out;
}

}  // namespace

namespace {

// True when the file's own pixels are what the display shows.
bool shown_as_it_is(const ImageInfo& info, const std::optional<DisplaySettings>& display) {
    // The display is fitted first, so surplus channels or a slice out of range do not stop a
    // match.
    return info.picture && (!display || is_picture_identity(info, fit_display(*display, info)));
}

}  // namespace

namespace {

// How open_panel_rows reads a panel's picture.
enum class RowsWay {
    file,     // a picture shown as it is, row by row from its file (BMP decoded whole first)
    decoded,  // a picture shown as it is, decoded whole (another picture of the file, a crop's rule)
    strips,   // 8- or 16-bit data of one plane, read strip by strip and mapped as the rows go
    held,     // samples (a picture's channels) held whole, mapped as the rows go
};

// Rows of data read at a time for the mapping, at most (as mapped_rows reads them).
constexpr int kStripRows = 32;

RowsWay rows_way(const ImageInfo& info, const PanelView& view) {
    if (shown_as_it_is(info, view.display)) {
        return view.series == 0 && !view.window_from_crop ? RowsWay::file : RowsWay::decoded;
    }
    if (info.picture || info.type == SampleType::f32) return RowsWay::held;
    if (plane_request(view.display, info).projection) return RowsWay::held;
    // Windows counted over a part of the plane need its samples.
    const std::array<int, 4> whole{0, 0, info.width, info.height};
    if (view.window_from_crop && view.crop && *view.crop != whole) return RowsWay::held;
    return RowsWay::strips;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Sources

PanelSource load_panel_source(const std::string& path, const PanelView& view) {
    return naming_file(path, [&]() -> PanelSource {
        DecodedFile file = decode_file(path, opening_plane(view.display), false, view.series);
        if (file.info.large) {
            const ImageInfo& info = file.info;
            const std::array<int, 4> region = shown_region(info, view.crop);
            const int level = level_within(info, region, kHeldRegionPixels);
            const HeldRegion held{region, level, level_region(info, level, region)};
            if (info.picture) {
                PanelSource s;
                s.info = info;
                s.held = held;
                s.picture = std::make_shared<const RgbImage>(read_region_picture(path, info, level, held.level_pixels));
                return s;
            }
            const PlaneRequest r = plane_request(view.display, info);
            PlaneSet planes = region_planes(path, info, level, region, r);
            const int counted = window_level(info, region);
            // The histograms the automatic windows count, whatever level is held.
            if (counted != level) planes.histograms = region_planes(path, info, counted, region, r).histograms;
            return data_source(info, std::move(planes), held);
        }
        if (file.info.picture) {
            PanelSource s;
            s.info = std::move(file.info);
            s.picture = std::make_shared<const RgbImage>(std::move(file.picture));
            return s;
        }
        return data_source(std::move(file.info), std::move(file.planes));
    });
}

PanelSource load_panel_source(const std::string& path, const std::optional<DisplaySettings>& display) {
    return load_panel_source(path, PanelView{0, std::nullopt, display, false});
}

bool source_shows_plane(const PanelSource& source, const DisplaySettings& plane) {
    if (source.info.picture) return true;
    if (!source.planes) return false;
    const PlaneRequest r = plane_request(plane, source.info);
    const PlaneSet& p = *source.planes;
    if (r.projection) return p.projection == r.projection && p.t == r.t;
    return !p.projection && p.z == r.z && p.t == r.t;
}

PanelSource with_plane(const PanelSource& source, const std::string& path, const DisplaySettings& plane) {
    return naming_file(path, [&]() -> PanelSource {
        if (source.info.picture) throw ImageError(path + ": a picture has only one plane");
        const PlaneRequest r = plane_request(plane, source.info);
        if (source.held) {
            const HeldRegion& h = *source.held;
            PlaneSet planes = region_planes(path, source.info, h.level, h.region, r);
            const int counted = window_level(source.info, h.region);
            if (counted != h.level) planes.histograms = region_planes(path, source.info, counted, h.region, r).histograms;
            return data_source(source.info, std::move(planes), h);
        }
        return data_source(source.info, read_shown_planes(path, source.info, r));
    });
}

PanelSource with_plane(const PanelSource& source, const std::string& path, int z, int t) {
    return with_plane(source, path, DisplaySettings{z, t, {}});
}

std::shared_ptr<const PlaneSet> planes_for(const PanelSource& source) {
    if (source.planes) return source.planes;
    if (!source.picture) return std::make_shared<const PlaneSet>();
    // Converted anew on each call and not kept; with_picture_planes is the way to store them.
    return std::make_shared<const PlaneSet>(picture_planes(*source.picture, source.info.grey));
}

PanelSource with_picture_planes(PanelSource source) {
    // The picture is kept beside its planes, so going back to the identity display shows its own
    // pixels again.
    if (source.picture && !source.planes) set_planes(source, picture_planes(*source.picture, source.info.grey));
    return source;
}

int reduction_factor(int width, int height, int side) {
    const int longest = std::max(width, height);
    side = std::max(side, 1);
    // Division rounded up: with side 1024, a longest side of 1024 gives 1 and 1025 gives 2. The
    // max covers an empty size, which would give 0.
    return std::max(1, (longest + side - 1) / side);
}

PlaneSet reduce_planes(const PlaneSet& planes, int factor) {
    PlaneSet out;
    out.z = planes.z;
    out.t = planes.t;
    out.projection = planes.projection;
    out.histograms = planes.histograms;
    for (const SamplePlane& p : planes.channels) out.channels.push_back(reduce_plane(p, factor));
    return out;
}

RgbImage display_region(const PanelSource& source, const DisplaySettings& display, int x, int y,
                        int w, int h) {
    if (source.picture && is_picture_identity(source.info, display)) {
        return crop_with_black(*source.picture, x, y, w, h);
    }
    const std::shared_ptr<const PlaneSet> planes = planes_for(source);
    return map_region(*planes, display, x, y, w, h);
}

RgbImage held_picture(const PanelSource& source, const DisplaySettings& display) {
    if (!source.held) return display_region(source, display, 0, 0, source.info.width, source.info.height);
    const ImageRegion& r = source.held->level_pixels;
    RgbImage out = display_region(source, display, 0, 0, r[2], r[3]);
    if (!(source.picture && is_picture_identity(source.info, display))) black_outside(out, source.info, source.held->level, r);
    return out;
}

RgbImage preview_region(const PanelSource& source, const DisplaySettings& display, int x, int y,
                        int w, int h) {
    if (!source.preview || source.preview_factor <= 1) return display_region(source, display, x, y, w, h);
    const int f = source.preview_factor;
    // The region is widened outwards to whole reduced pixels. With f = 4, x = -5 and w = 20, x0 is
    // -2 and x1 is 18 / 4 = 4, so six columns cover source pixels -8 to 15.
    const int x0 = floor_div(x, f), y0 = floor_div(y, f);
    const int x1 = floor_div(x + w + f - 1, f), y1 = floor_div(y + h + f - 1, f);
    return map_region(*source.preview, display, x0, y0, std::max(1, x1 - x0), std::max(1, y1 - y0));
}

std::vector<Histogram> window_histograms(const PanelSource& source, const PanelView& view) {
    const std::shared_ptr<const PlaneSet> planes = planes_for(source);
    const bool part = view.window_from_crop && view.crop && !source.held &&
                      *view.crop != std::array<int, 4>{0, 0, source.info.width, source.info.height};
    return part ? region_histograms(*planes, *view.crop) : planes->histograms;
}

std::vector<Histogram> window_histograms(const std::string& path, const PanelView& view) {
    return naming_file(path, [&]() -> std::vector<Histogram> {
        const ImageInfo info = read_image_info(path, view.series);
        // A whole plane of 8- or 16-bit data is counted strip by strip, as its export counts it.
        if (!info.large && rows_way(info, view) == RowsWay::strips) {
            const PlaneRequest r = plane_request(view.display, info);
            return count_plane(path, info, r.z, r.t);
        }
        return window_histograms(load_panel_source(path, view), view);
    });
}

DisplaySettings pooled_display(DisplaySettings lead, const std::vector<std::vector<Histogram>>& panels) {
    for (std::size_t c = 0; c < lead.channels.size(); ++c) {
        ChannelDisplay& ch = lead.channels[c];
        if (ch.window) continue;
        std::vector<Histogram> parts;
        for (const std::vector<Histogram>& p : panels) {
            if (c >= p.size()) continue;
            if (!parts.empty() && p[c].type != parts.front().type) continue;
            parts.push_back(p[c]);
        }
        if (!parts.empty()) ch.window = automatic_window(combined_histogram(parts));
    }
    return lead;
}

// ---------------------------------------------------------------------------------------------
// Pictures of panels


namespace {

// The samples of w x h pixels of every channel of the file's plane, with their tables.
std::uint64_t plane_bytes(const ImageInfo& info, std::uint64_t w, std::uint64_t h) {
    const auto channels = static_cast<std::uint64_t>(std::max(1, info.layout.channels));
    return w * h * channels * sample_bytes(info.type) + channels * channel_table_bytes(info.type, w * h);
}

// The part (x, y, w, h) of a crop that lies on a picture of pw x ph; empty when none does.
std::array<int, 4> crop_on_picture(const std::array<int, 4>& r, int pw, int ph) {
    const int x0 = std::clamp(r[0], 0, pw), y0 = std::clamp(r[1], 0, ph);
    const int x1 = static_cast<int>(std::clamp<long long>(static_cast<long long>(r[0]) + r[2], x0, pw));
    const int y1 = static_cast<int>(std::clamp<long long>(static_cast<long long>(r[1]) + r[3], y0, ph));
    return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace


std::uint64_t panel_rows_held_bytes(const std::string& path, const PanelView& view) {
    const ImageInfo info = read_image_info(path, view.series);
    const auto w = static_cast<std::uint64_t>(info.width);
    const auto h = static_cast<std::uint64_t>(info.height);
    const auto channels = static_cast<std::uint64_t>(std::max(1, info.layout.channels));
    switch (rows_way(info, view)) {
        case RowsWay::file:
            // Decoded whole (BMP), and read from there.
            return view.series == 0 && image_rows_from_file(path, info) ? 0 : w * h * 3;
        case RowsWay::decoded: return w * h * 3;
        case RowsWay::strips:
            // A strip of every channel (and the decoder's own), with the channel's tables.
            return channels * (2 * w * kStripRows * sample_bytes(info.type) + channel_table_bytes(info.type, w * h));
        case RowsWay::held: break;
    }
    if (info.picture) return plane_bytes(info, w, h) + w * h * 3;  // its channels beside it
    const PlaneRequest r = plane_request(view.display, info);
    std::uint64_t bytes = plane_bytes(info, w, h);
    if (r.projection) {
        // The fold (extremes in the data's type, sums in doubles) beside the slice being read,
        // then the floats of a sum or mean.
        const ProjectionMethod m = r.projection->method;
        const std::uint64_t per = m == ProjectionMethod::max || m == ProjectionMethod::min
                                      ? 2 * sample_bytes(info.type)
                                      : 8 + std::max<std::uint64_t>(sample_bytes(info.type), 4);
        bytes = w * h * channels * per + channels * channel_table_bytes(projected_type(info.type, m), w * h);
    }
    // Windows counted over a crop count a copy of its samples.
    const std::array<int, 4> whole{0, 0, info.width, info.height};
    if (view.window_from_crop && view.crop && *view.crop != whole) {
        const std::array<int, 4> inside = crop_on_picture(*view.crop, info.width, info.height);
        bytes += plane_bytes(info, static_cast<std::uint64_t>(inside[2]), static_cast<std::uint64_t>(inside[3]));
    }
    return bytes;
}

namespace {

// The picture of a decoded file as the view shows it (without a display, as decode_image shows
// it), cropped to the view's crop unless `whole` asks for all of it. The automatic windows
// count the crop when the view says so.
RgbImage shown_picture(DecodedFile file, const PanelView& view, bool whole_picture,
                       std::optional<DisplaySettings>* resolved = nullptr) {
    const std::array<int, 4> whole{0, 0, file.info.width, file.info.height};
    const std::optional<std::array<int, 4>> crop = whole_picture ? std::nullopt : view.crop;
    if (shown_as_it_is(file.info, view.display)) {
        // Today's path, byte for byte: the picture itself, cropped when the crop is not whole.
        RgbImage img = std::move(file.picture);
        if (crop && *crop != whole) img = crop_with_black(img, (*crop)[0], (*crop)[1], (*crop)[2], (*crop)[3]);
        return img;
    }
    PanelSource source;
    source.info = std::move(file.info);
    RgbImage target;  // data: the memory decode_file may have made ready for the picture
    if (source.info.picture) {
        source.picture = std::make_shared<const RgbImage>(std::move(file.picture));
    } else {
        source.planes = std::make_shared<const PlaneSet>(std::move(file.planes));
        target = std::move(file.picture);
    }
    const std::optional<std::array<int, 4>> counted = view.window_from_crop ? view.crop : std::nullopt;
    const DisplaySettings shown = shown_display(source, view.display, counted, view.merge_colours);
    if (resolved != nullptr) *resolved = shown;
    const std::array<int, 4> r = crop.value_or(whole);
    if (!source.info.picture && r == whole) return map_planes(source.planes->channels, shown, std::move(target));
    return display_region(source, shown, r[0], r[1], r[2], r[3]);
}

// A plane of 8- or 16-bit data read strip by strip: its histograms counted first when a
// window is automatic, then region `inside` mapped as its rows are asked for.
std::unique_ptr<RowReader> data_strip_rows(const std::string& path, const ImageInfo& info, const PanelView& view,
                                           const std::array<int, 4>& inside) {
    const PlaneRequest r = plane_request(view.display, info);
    DisplaySettings shown = view.display ? fit_display(*view.display, info, view.merge_colours)
                                          : plane_defaults(info, r, view.merge_colours);
    if (has_automatic_window(shown)) resolve_windows(shown, count_plane(path, info, r.z, r.t), info.rgb);
    auto mapper = std::make_shared<const PlaneMapper>(info.layout.channels, info.type, info.width, info.height, shown);
    std::vector<bool> used;
    for (int c = 0; c < info.layout.channels; ++c) used.push_back(mapper->uses(static_cast<std::size_t>(c)));
    return mapped_rows(std::move(mapper), open_sample_strips(path, info, r.z, r.t, used),
                       ImageRegion{inside[0], inside[1], inside[2], inside[3]});
}

// Region `inside` of a decoded file mapped as its rows are asked for, from its samples (a
// picture's channels) held whole; the channels the display leaves out are given back.
std::unique_ptr<RowReader> held_rows(DecodedFile file, const PanelView& view, const std::array<int, 4>& inside) {
    const auto held = std::make_shared<PlaneSet>(file.info.picture ? picture_planes(file.picture, file.info.grey)
                                                                  : std::move(file.planes));
    file.picture = RgbImage();
    PanelSource source;
    source.info = std::move(file.info);
    source.planes = held;
    // The crop rule counts the pixels of the crop on the picture.
    const std::optional<std::array<int, 4>> counted =
        view.window_from_crop && view.crop ? std::optional<std::array<int, 4>>(inside) : std::nullopt;
    const DisplaySettings shown = shown_display(source, view.display, counted, view.merge_colours);
    auto mapper = std::make_shared<const PlaneMapper>(held->channels, shown);
    auto planes = std::make_shared<std::vector<SamplePlane>>(std::move(held->channels));
    for (std::size_t c = 0; c < planes->size(); ++c) {
        if (!mapper->uses(c)) (*planes)[c] = SamplePlane();
    }
    return mapped_rows(std::move(mapper), held_strips(std::move(planes)),
                       ImageRegion{inside[0], inside[1], inside[2], inside[3]});
}

[[noreturn]] void refuse_whole(const std::string& path, const ImageInfo& info) {
    throw ImageError(path + ": the picture is " + std::to_string(info.width) + " x " + std::to_string(info.height) +
                     " px; a picture this large is read one region at a time");
}

}  // namespace

std::optional<DataShape> data_shape_of(const ImageInfo& info) {
    if (info.picture) return std::nullopt;
    DataShape shape{info.type, info.layout.channels, info.layout.slices, info.layout.frames, info.rgb};
    // The colours the file names, when it names any.
    const auto& hints = info.layout.hints;
    if (std::any_of(hints.begin(), hints.end(), [](const ChannelHints& h) { return h.lut.has_value(); })) {
        for (const ChannelHints& h : hints) shape.channel_luts.push_back(h.lut);
    }
    return shape;
}

RgbImage load_panel_picture(const std::string& path, const PanelView& view) {
    return naming_file(path, [&]() -> RgbImage {
        DecodedFile file = decode_file(path, opening_plane(view.display), false, view.series);
        if (file.info.large) refuse_whole(path, file.info);
        return shown_picture(std::move(file), view, false);
    });
}

RgbImage load_panel_picture(const std::string& path, const std::optional<std::array<int, 4>>& crop,
                            const std::optional<DisplaySettings>& display) {
    return load_panel_picture(path, PanelView{0, crop, display, false});
}

RgbImage load_level_picture(const std::string& path, const PanelView& view, SizeI box) {
    return naming_file(path, [&]() -> RgbImage {
        const ImageInfo info = read_image_info(path, view.series);
        if (!info.large) return load_panel_picture(path, view);
        const std::array<int, 4> region = shown_region(info, view.crop);
        return large_picture(path, info, view, level_at_least(info, region, box));
    });
}

ShownFile load_shown_file(const std::string& path, const PanelView& view) {
    return naming_file(path, [&]() -> ShownFile {
        DecodedFile file = decode_file(path, opening_plane(view.display), true, view.series);
        ShownFile out;
        out.pixel_size = file.info.pixel_size;
        out.data_shape = data_shape_of(file.info);
        out.series = file.info.series_list;
        for (const ChannelHints& h : file.info.layout.hints) out.channel_names.push_back(h.name);
        if (view.display) out.plane_note = plane_beyond_file(*view.display, file.info);
        if (file.info.large) {
            out.large_size = SizeI{file.info.width, file.info.height};
            const std::array<int, 4> region = shown_region(file.info, view.crop);
            out.picture = large_picture(path, file.info, view, level_within(file.info, region, kHeldRegionPixels));
            return out;
        }
        out.picture = shown_picture(std::move(file), view, true, &out.display);
        return out;
    });
}

std::optional<DisplaySettings> resolved_display(const std::string& path, const PanelView& view) {
    return naming_file(path, [&]() -> std::optional<DisplaySettings> {
        DecodedFile file = decode_file(path, opening_plane(view.display), false, view.series);
        if (file.info.large) return std::nullopt;
        std::optional<DisplaySettings> out;
        shown_picture(std::move(file), view, true, &out);
        return out;
    });
}

ShownFile load_shown_file(const std::string& path, const std::optional<DisplaySettings>& display) {
    return load_shown_file(path, PanelView{0, std::nullopt, display, false});
}

std::unique_ptr<RowReader> open_panel_rows(const std::string& path, const PanelView& view) {
    return naming_file(path, [&]() -> std::unique_ptr<RowReader> {
        // The readers below check the file's data themselves.
        const ImageInfo info = read_image_header(path, view.series);
        if (info.large) refuse_whole(path, info);
        const RowsWay way = rows_way(info, view);
        // A file shown as it is comes as open_image_rows streams it.
        if (way == RowsWay::file) return open_image_rows(path, view.crop);
        const int pw = info.width, ph = info.height;
        const std::array<int, 4> r = view.crop.value_or(std::array<int, 4>{0, 0, pw, ph});
        // Only the part of the crop on the picture is read; the rows give black beside it, so a
        // crop far larger than its picture costs no memory of its own size.
        const std::array<int, 4> inside = crop_on_picture(r, pw, ph);
        if (inside[2] == 0 || inside[3] == 0) {
            // Nothing of the picture: black rows beside a black pixel.
            return image_rows(std::make_shared<const RgbImage>(1, 1), ImageRegion{1, 1, r[2], r[3]});
        }
        const ImageRegion around{r[0] - inside[0], r[1] - inside[1], r[2], r[3]};
        std::unique_ptr<RowReader> rows;
        if (way == RowsWay::strips) {
            rows = data_strip_rows(path, info, view, inside);
        } else {
            DecodedFile file = decode_file(path, opening_plane(view.display), false, view.series);
            if (file.info.large) refuse_whole(path, file.info);
            if (way == RowsWay::decoded) {
                // The crop rule counts the same pixels: those of the crop on the picture.
                PanelView on = view;
                on.crop = inside;
                auto shown = std::make_shared<const RgbImage>(shown_picture(std::move(file), on, false));
                return image_rows(std::move(shown), around);
            }
            rows = held_rows(std::move(file), view, inside);
        }
        if (around == ImageRegion{0, 0, inside[2], inside[3]}) return rows;
        std::shared_ptr<RowReader> shared = std::move(rows);
        return std::make_unique<CroppedRows>(inside[2], inside[3], around,
                                             [shared](int y) { return shared->row(y); });
    });
}

std::unique_ptr<RowReader> open_panel_rows(const std::string& path,
                                           const std::optional<std::array<int, 4>>& crop,
                                           const std::optional<DisplaySettings>& display) {
    return open_panel_rows(path, PanelView{0, crop, display, false});
}

}  // namespace velkaro
