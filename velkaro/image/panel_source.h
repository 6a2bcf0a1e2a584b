// What a panel's file gives the figure, and the one function that turns it into the RGB
// picture the compositor places: display_region. The export, the window's preview and the
// command line all go through it, so they show the same pixels.
#pragma once

#include <array>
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

struct PanelSource {
    ImageInfo info;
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
DisplaySettings default_display_of(const PanelSource& source);

// True when settings show a picture exactly as it is, so its own pixels are used.
bool is_picture_identity(const ImageInfo& info, const DisplaySettings& settings);

// Settings made to fit a file: z and t clamped into the stack, channels beyond the file's left
// out, missing ones added as default_display gives them. Windows stay as they are (none:
// automatic).
DisplaySettings fit_display(DisplaySettings settings, const ImageInfo& info);

// The sentence that says the display's slice or frame lies beyond the file's, where fit_display
// shows the last one instead ("z 12 is beyond the 5 slices of the picture; slice 5 is shown."),
// else empty.
std::string plane_beyond_file(const DisplaySettings& display, const ImageInfo& info);

// The display a panel of this source shows: its own settings fitted to the file, or the
// source's default, every window resolved from the source's planes.
DisplaySettings shown_display(const PanelSource& source, const std::optional<DisplaySettings>& display);

// Opens a panel's file at the slice and frame of `display` (the default ones without it):
// a picture as decode_image gives it, data as the planes of that slice and frame with their
// reduced copy. Throws ImageError.
PanelSource load_panel_source(const std::string& path,
                              const std::optional<DisplaySettings>& display = std::nullopt);

// The source with the planes of another slice or frame of its file (data only). Throws.
PanelSource with_plane(const PanelSource& source, const std::string& path, int z, int t);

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
// file's default display. Throws ImageError.
RgbImage load_panel_picture(const std::string& path, const std::optional<std::array<int, 4>>& crop,
                            const std::optional<DisplaySettings>& display);

// What the window holds for a panel's file.
struct ShownFile {
    // The whole picture as the display shows it (without one, as decode_image shows it).
    RgbImage picture;
    std::optional<PixelSize> pixel_size;
    // What the file holds when it is data, for the dims label; none for an 8-bit picture.
    std::optional<DataShape> data_shape;
    // What the file names its channels (OME-XML, ImageJ labels); empty names where it does not.
    std::vector<std::string> channel_names;
    // plane_beyond_file of the display asked for, or empty.
    std::string plane_note;
    // The display the picture was mapped with, its windows resolved; none for a picture shown
    // as it is.
    std::optional<DisplaySettings> display;
};
// All three from one open of the file and one parse of its header. Throws ImageError.
ShownFile load_shown_file(const std::string& path,
                          const std::optional<DisplaySettings>& display = std::nullopt);

// The display the file's picture is mapped with under `display` (none: the file's default),
// windows resolved; none for a picture shown as it is. Decodes the file. Throws ImageError.
std::optional<DisplaySettings> resolved_display(const std::string& path, const std::optional<DisplaySettings>& display);

// The same picture row by row, for the streamed export: an 8-bit picture shown as it is comes
// straight from its file (open_image_rows), anything else is mapped whole by
// load_panel_picture first. Throws ImageError.
std::unique_ptr<RowReader> open_panel_rows(const std::string& path,
                                           const std::optional<std::array<int, 4>>& crop,
                                           const std::optional<DisplaySettings>& display);

}  // namespace velkaro
