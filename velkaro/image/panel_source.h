// What a panel's file gives the figure, and the one function that turns it into the RGB
// picture the compositor places: display_region. The export, the window's preview and the
// command line all go through it, so they show the same pixels.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "velkaro/image/codec.h"
#include "velkaro/image/display.h"
#include "velkaro/image/rgb_image.h"
#include "velkaro/image/sample_plane.h"

namespace velkaro {

// The longer side of the reduced copy that previews map while a setting is being dragged.
inline constexpr int kPreviewSide = 1024;

// What a panel shows of its file, besides the file.
struct PanelView {
    int series = 0;  // which of the file's pictures, from 0
    // (x, y, w, h) in source pixels; none: the whole picture.
    std::optional<std::array<int, 4>> crop;
    // None: the file's own default.
    std::optional<DisplaySettings> display;
    // Automatic windows count the cropped region rather than the whole plane (the rule for
    // panels cropped since it exists; figure files say which rule a panel was made with).
    bool window_from_crop = false;
    // The merge colours of channels whose file names none (a panel of a figure file written
    // before magenta and green keeps red and green).
    MergeColours merge_colours = MergeColours::magenta_green;
};

// ---------------------------------------------------------------------------------------------
// Pictures too large to hold (ImageInfo::large): read by region from the level that suits

// The region of the whole picture that a large panel shows: its crop, or all of it.
std::array<int, 4> shown_region(const ImageInfo& info, const std::optional<std::array<int, 4>>& crop);
// A region of the full resolution in the pixels of a level: scaled by the level's size and
// rounded to whole pixels, at least one.
ImageRegion level_region(const ImageInfo& info, int level, const std::array<int, 4>& region);
// The level a picture of at least `at_least` (width, height) is read from: the smallest level
// whose region still has that many pixels both ways, else the full resolution.
int level_at_least(const ImageInfo& info, const std::array<int, 4>& region, SizeI at_least);
// The largest level whose region holds at most max_pixels; the smallest level when none does.
int level_within(const ImageInfo& info, const std::array<int, 4>& region, std::uint64_t max_pixels);
// Automatic windows of large data count the region at the smallest level that still gives it
// this many pixels on its longer side, whatever level it is drawn from.
inline constexpr int kWindowSampleSide = 1024;
// The most pixels of a large picture's region the window holds (about 4096 x 4096).
inline constexpr std::uint64_t kHeldRegionPixels = std::uint64_t{1} << 24;

// A large picture's part that a source holds: the full-resolution region, the level it was read
// from and the level's pixels of it.
struct HeldRegion {
    std::array<int, 4> region{};
    int level = 0;
    ImageRegion level_pixels{};
    friend bool operator==(const HeldRegion&, const HeldRegion&) = default;
};

struct PanelSource {
    ImageInfo info;
    // Of a large picture only one region is held; its planes (or picture) are that region.
    std::optional<HeldRegion> held;
    // An 8-bit picture exactly as decode_image gives it; empty for data.
    std::shared_ptr<const RgbImage> picture;
    // Every channel of the plane shown at full resolution, with full-resolution histograms.
    // For a picture only once its display is changed (see with_picture_planes).
    std::shared_ptr<const PlaneSet> planes;
    // The same planes shrunk by preview_factor, for previews made while dragging.
    std::shared_ptr<const PlaneSet> preview;
    int preview_factor = 1;
};

// The display a source opens with: its file's defaults, automatic windows resolved from the
// full-resolution planes (for a picture: the identity, every window [0, 255]).
DisplaySettings default_display_of(const PanelSource& source,
                                   MergeColours colours = MergeColours::magenta_green);

// True when settings show a picture exactly as it is, so its own pixels are used.
bool is_picture_identity(const ImageInfo& info, const DisplaySettings& settings);

// Settings made to fit a file: z and t clamped into the stack, a projection's slices too (a
// file of one slice has none), channels beyond the file's left out, missing ones added as
// default_display gives them. Windows stay as they are (none: automatic).
DisplaySettings fit_display(DisplaySettings settings, const ImageInfo& info,
                            MergeColours colours = MergeColours::magenta_green);

// The sentence that says the display's slice or frame lies beyond the file's, where fit_display
// shows the last one instead ("z 12 is beyond the 5 slices of the picture; slice 5 is shown."),
// else empty.
std::string plane_beyond_file(const DisplaySettings& display, const ImageInfo& info);

// The display a panel of this source shows: its own settings fitted to the file, or the
// source's default, every window resolved from the source's planes, or from the part of them
// in `window_region` (x, y, w, h in source pixels) when one is given.
DisplaySettings shown_display(const PanelSource& source, const std::optional<DisplaySettings>& display,
                              const std::optional<std::array<int, 4>>& window_region = std::nullopt,
                              MergeColours colours = MergeColours::magenta_green);

// The histograms of the planes' part in a region (x, y, w, h), clipped to the planes.
std::vector<Histogram> region_histograms(const PlaneSet& planes, const std::array<int, 4>& region);

// Opens a panel's file at the plane of the view's display (the default one without it): a
// picture as decode_image gives it, data as the planes of that slice and frame (or projection)
// with their reduced copy. A large picture holds its shown region, read from the largest level
// that keeps within kHeldRegionPixels. Throws ImageError.
PanelSource load_panel_source(const std::string& path, const PanelView& view);
PanelSource load_panel_source(const std::string& path,
                              const std::optional<DisplaySettings>& display = std::nullopt);

// The histograms a panel's automatic windows count, per channel: of the plane it shows, or of
// its crop under the crop rule (of a large picture, of its region as window_level reads it).
// Throws ImageError.
std::vector<Histogram> window_histograms(const PanelSource& source, const PanelView& view);
std::vector<Histogram> window_histograms(const std::string& path, const PanelView& view);

// The display of panels linked together: the lead's windows, gammas, inverts and tables, each
// window the lead leaves automatic counted over the histograms of that channel of every panel
// (one list of channels per panel; those of another sample type are left out).
DisplaySettings pooled_display(DisplaySettings lead, const std::vector<std::vector<Histogram>>& panels);

// The source with the planes of another plane of its file, as `plane` names it (z, t and
// projection; data only). Throws.
PanelSource with_plane(const PanelSource& source, const std::string& path, const DisplaySettings& plane);
PanelSource with_plane(const PanelSource& source, const std::string& path, int z, int t);
// True when the source's planes are those that `plane` shows.
bool source_shows_plane(const PanelSource& source, const DisplaySettings& plane);

// The picture a window holds for the source under a display with resolved windows: the whole
// picture, or a large picture's held region.
RgbImage held_picture(const PanelSource& source, const DisplaySettings& display);

// The planes a display change works on: the source's own, or a picture's channels.
std::shared_ptr<const PlaneSet> planes_for(const PanelSource& source);

// A picture's source with its channels as planes and their reduced copy, for a panel whose
// display is being changed (previews then map the reduced copy). Data is returned as it is.
PanelSource with_picture_planes(PanelSource source);

// The planes shrunk by a whole factor; histograms are kept from the full-resolution planes.
PlaneSet reduce_planes(const PlaneSet& planes, int factor);
// The smallest whole factor that brings width x height within side x side.
int reduction_factor(int width, int height, int side);

// The picture of the region (x, y, w, h) of the source, in source pixels, under the display:
// black outside the source. A picture under its identity display gives its own pixels. The
// display's windows must be resolved (a channel without one is left out), and its z and t must
// be those of the source's planes.
RgbImage display_region(const PanelSource& source, const DisplaySettings& display, int x, int y,
                        int w, int h);

// The same region mapped from the reduced copy: about w / preview_factor x h / preview_factor
// pixels, for a preview that follows a dragged setting.
RgbImage preview_region(const PanelSource& source, const DisplaySettings& display, int x, int y,
                        int w, int h);

// A panel's picture for the export: the file decoded at the display's plane, its windows
// resolved, the crop (x, y, w, h; none for the whole picture) mapped. Without a display, the
// file's default display. Throws ImageError, also for a large picture (see load_level_picture).
RgbImage load_panel_picture(const std::string& path, const PanelView& view);
RgbImage load_panel_picture(const std::string& path, const std::optional<std::array<int, 4>>& crop,
                            const std::optional<DisplaySettings>& display);

// A panel's picture to be resampled to `box`: of a large picture, its crop read from the level
// just above the box (level_at_least) and mapped; of any other, load_panel_picture's. Throws
// ImageError.
RgbImage load_level_picture(const std::string& path, const PanelView& view, SizeI box);

// What the window holds for a panel's file.
struct ShownFile {
    // The whole picture as the display shows it (without one, as decode_image shows it); of a
    // large picture, its shown region from the level that keeps within kHeldRegionPixels.
    RgbImage picture;
    std::optional<PixelSize> pixel_size;
    // What the file holds when it is data, for the dims label; none for an 8-bit picture.
    std::optional<DataShape> data_shape;
    // A large picture's whole size: `picture` is then only its shown region.
    std::optional<SizeI> large_size;
    // Every picture the file holds, when it holds more than one.
    std::vector<SeriesSummary> series;
    // The names the file gives its channels (empty where it gives none).
    std::vector<std::string> channel_names;
    // plane_beyond_file of the display asked for, or empty.
    std::string plane_note;
    // The display the picture was mapped with, its windows resolved; none for a picture shown
    // as it is.
    std::optional<DisplaySettings> display;
};
// What a file of this header holds when it is data; none for an 8-bit picture.
std::optional<DataShape> data_shape_of(const ImageInfo& info);

// All of it from one open of the file and one parse of its header. Throws ImageError.
ShownFile load_shown_file(const std::string& path, const PanelView& view);
ShownFile load_shown_file(const std::string& path,
                          const std::optional<DisplaySettings>& display = std::nullopt);

// The display the file's picture is mapped with under the view's display (none: the file's
// default), windows resolved as the view counts them; none for a picture shown as it is and for
// a picture too large to hold. Decodes the file. Throws ImageError.
std::optional<DisplaySettings> resolved_display(const std::string& path, const PanelView& view);

// The same picture row by row, for the streamed export: an 8-bit picture shown as it is comes
// straight from its file (open_image_rows), anything else is mapped whole by
// load_panel_picture first. Throws ImageError.
std::unique_ptr<RowReader> open_panel_rows(const std::string& path, const PanelView& view);
std::unique_ptr<RowReader> open_panel_rows(const std::string& path,
                                           const std::optional<std::array<int, 4>>& crop,
                                           const std::optional<DisplaySettings>& display);

// Bytes that open_panel_rows holds at once beyond the rows it hands out, for the memory an
// export needs: none for a picture read row by row from its file. A picture decoded whole first
// (data, a picture whose display changes it, BMP) holds the samples of its plane with their
// tables and the mapped picture; a crop mapped through a display, copies of its own. Reads the
// file's header. Throws ImageError.
std::uint64_t panel_rows_held_bytes(const std::string& path, const PanelView& view);

}  // namespace velkaro
