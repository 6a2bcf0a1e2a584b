#include "velkaro/image/panel_source.h"

#include <algorithm>

namespace velkaro {
namespace {

DisplaySettings picture_identity(const ImageInfo& info) {
    return default_display(info.layout.channels, 1, SampleType::u8, info.layout.hints);
}

void set_planes(PanelSource& s, PlaneSet planes) {
    s.preview_factor = reduction_factor(s.info.width, s.info.height, kPreviewSide);
    s.preview = std::make_shared<const PlaneSet>(reduce_planes(planes, s.preview_factor));
    s.planes = std::make_shared<const PlaneSet>(std::move(planes));
}

PanelSource data_source(ImageInfo info, PlaneSet planes) {
    PanelSource s;
    s.info = std::move(info);
    set_planes(s, std::move(planes));
    return s;
}

// The region of the planes, mapped; black outside them.
RgbImage map_region(const PlaneSet& planes, const DisplaySettings& display, int x, int y, int w,
                    int h) {
    if (planes.channels.empty()) return RgbImage(std::max(w, 1), std::max(h, 1));
    const SamplePlane& first = planes.channels.front();
    if (x == 0 && y == 0 && w == first.width() && h == first.height()) {
        return map_planes(planes.channels, display);
    }
    std::vector<SamplePlane> cropped;
    cropped.reserve(planes.channels.size());
    for (std::size_t c = 0; c < planes.channels.size(); ++c) {
        // Only the channels that are shown are worth copying.
        const bool shown = c < display.channels.size() && display.channels[c].active;
        cropped.push_back(shown ? crop_plane(planes.channels[c], x, y, w, h) : SamplePlane());
    }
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

int floor_div(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace

bool is_picture_identity(const ImageInfo& info, const DisplaySettings& settings) {
    return info.picture && settings == picture_identity(info);
}

DisplaySettings default_display_of(const PanelSource& source) {
    if (source.info.picture) return picture_identity(source.info);
    return default_display_of(source.info, *source.planes);
}

DisplaySettings fit_display(DisplaySettings settings, const ImageInfo& info) {
    const StackLayout& l = info.layout;
    settings.z = std::clamp(settings.z, 0, std::max(l.slices, 1) - 1);
    settings.t = std::clamp(settings.t, 0, std::max(l.frames, 1) - 1);
    const DisplaySettings defaults = info.picture ? picture_identity(info)
                                                  : default_display(l.channels, l.slices, info.type, l.hints);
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

namespace {

// The slice and frame a file opens at: the display's, or the file's default.
PlaneChoice opening_plane(const std::optional<DisplaySettings>& display) {
    return [display](const ImageInfo& info) {
        const DisplaySettings fitted =
            fit_display(display.value_or(DisplaySettings{default_slice(info.layout.slices), 0, {}}), info);
        return std::pair{fitted.z, fitted.t};
    };
}

}  // namespace

PanelSource load_panel_source(const std::string& path, const std::optional<DisplaySettings>& display) {
    DecodedFile file = decode_file(path, opening_plane(display));
    if (file.info.picture) {
        PanelSource s;
        s.info = std::move(file.info);
        s.picture = std::make_shared<const RgbImage>(std::move(file.picture));
        return s;
    }
    return data_source(std::move(file.info), std::move(file.planes));
}

PanelSource with_plane(const PanelSource& source, const std::string& path, int z, int t) {
    if (source.info.picture) throw ImageError(path + ": a picture has only one plane");
    return data_source(source.info, read_planes(path, source.info, z, t));
}

DisplaySettings shown_display(const PanelSource& source, const std::optional<DisplaySettings>& display) {
    DisplaySettings shown = display ? fit_display(*display, source.info) : default_display_of(source);
    const bool unresolved = std::any_of(shown.channels.begin(), shown.channels.end(),
                                        [](const ChannelDisplay& c) { return !c.window; });
    if (unresolved) resolve_windows(shown, planes_for(source)->histograms, source.info.rgb);
    return shown;
}

std::shared_ptr<const PlaneSet> planes_for(const PanelSource& source) {
    if (source.planes) return source.planes;
    if (!source.picture) return std::make_shared<const PlaneSet>();
    return std::make_shared<const PlaneSet>(picture_planes(*source.picture, source.info.grey));
}

PanelSource with_picture_planes(PanelSource source) {
    if (source.picture && !source.planes) set_planes(source, picture_planes(*source.picture, source.info.grey));
    return source;
}

int reduction_factor(int width, int height, int side) {
    const int longest = std::max(width, height);
    side = std::max(side, 1);
    return std::max(1, (longest + side - 1) / side);
}

PlaneSet reduce_planes(const PlaneSet& planes, int factor) {
    PlaneSet out;
    out.z = planes.z;
    out.t = planes.t;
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

RgbImage preview_region(const PanelSource& source, const DisplaySettings& display, int x, int y,
                        int w, int h) {
    if (!source.preview || source.preview_factor <= 1) return display_region(source, display, x, y, w, h);
    const int f = source.preview_factor;
    const int x0 = floor_div(x, f), y0 = floor_div(y, f);
    const int x1 = floor_div(x + w + f - 1, f), y1 = floor_div(y + h + f - 1, f);
    return map_region(*source.preview, display, x0, y0, std::max(1, x1 - x0), std::max(1, y1 - y0));
}

namespace {

// True when the file's own pixels are what the display shows.
bool shown_as_it_is(const ImageInfo& info, const std::optional<DisplaySettings>& display) {
    return info.picture && (!display || is_picture_identity(info, fit_display(*display, info)));
}

}  // namespace

namespace {

// The picture of a decoded file as the display shows it (without one, as decode_image shows
// it), cropped to (x, y, w, h) unless the crop is none.
RgbImage shown_picture(DecodedFile file, const std::optional<std::array<int, 4>>& crop,
                       const std::optional<DisplaySettings>& display, std::optional<DisplaySettings>* resolved = nullptr) {
    const std::array<int, 4> whole{0, 0, file.info.width, file.info.height};
    if (shown_as_it_is(file.info, display)) {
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
    const DisplaySettings shown = shown_display(source, display);
    if (resolved != nullptr) *resolved = shown;
    const std::array<int, 4> r = crop.value_or(whole);
    if (!source.info.picture && r == whole) return map_planes(source.planes->channels, shown, std::move(target));
    return display_region(source, shown, r[0], r[1], r[2], r[3]);
}

std::optional<DataShape> data_shape_of(const ImageInfo& info) {
    if (info.picture) return std::nullopt;
    return DataShape{info.type, info.layout.channels, info.layout.slices, info.layout.frames};
}

}  // namespace

RgbImage load_panel_picture(const std::string& path, const std::optional<std::array<int, 4>>& crop,
                            const std::optional<DisplaySettings>& display) {
    return shown_picture(decode_file(path, opening_plane(display)), crop, display);
}

ShownFile load_shown_file(const std::string& path, const std::optional<DisplaySettings>& display) {
    DecodedFile file = decode_file(path, opening_plane(display), true);
    ShownFile out;
    out.pixel_size = file.info.pixel_size;
    out.data_shape = data_shape_of(file.info);
    for (const ChannelHints& h : file.info.layout.hints) out.channel_names.push_back(h.name);
    if (display) out.plane_note = plane_beyond_file(*display, file.info);
    out.picture = shown_picture(std::move(file), std::nullopt, display, &out.display);
    return out;
}

std::optional<DisplaySettings> resolved_display(const std::string& path, const std::optional<DisplaySettings>& display) {
    std::optional<DisplaySettings> out;
    shown_picture(decode_file(path, opening_plane(display)), std::nullopt, display, &out);
    return out;
}

std::unique_ptr<RowReader> open_panel_rows(const std::string& path,
                                           const std::optional<std::array<int, 4>>& crop,
                                           const std::optional<DisplaySettings>& display) {
    // Without a display of its own a file shows what decode_image gives, as open_image_rows
    // streams it (data mapped whole first: its windows need the whole plane's histogram).
    if (!display) return open_image_rows(path, crop);
    if (shown_as_it_is(read_image_info(path), display)) return open_image_rows(path, crop);
    DecodedFile file = decode_file(path, opening_plane(display));
    const int pw = file.info.width, ph = file.info.height;
    const std::array<int, 4> r = crop.value_or(std::array<int, 4>{0, 0, pw, ph});
    // Only the part of the crop on the picture is mapped; the rows give black beside it, so a
    // crop far larger than its picture costs no memory of its own size.
    const int x0 = std::clamp(r[0], 0, pw), y0 = std::clamp(r[1], 0, ph);
    const int x1 = static_cast<int>(std::clamp<long long>(static_cast<long long>(r[0]) + r[2], x0, pw));
    const int y1 = static_cast<int>(std::clamp<long long>(static_cast<long long>(r[1]) + r[3], y0, ph));
    if (x0 == x1 || y0 == y1) {
        // Nothing of the picture: black rows beside a black pixel.
        return image_rows(std::make_shared<const RgbImage>(1, 1), ImageRegion{1, 1, r[2], r[3]});
    }
    const std::array<int, 4> inside{x0, y0, x1 - x0, y1 - y0};
    auto shown = std::make_shared<const RgbImage>(shown_picture(std::move(file), inside, display));
    return image_rows(std::move(shown), ImageRegion{r[0] - x0, r[1] - y0, r[2], r[3]});
}

}  // namespace velkaro
