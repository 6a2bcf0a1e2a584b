// The figure: one value that is the whole of it — its settings, each panel's picture, crop and
// pixel size, and the dragged scale bar — and the pure functions that derive everything else
// from it: the compositor's request, the streamed export's source, the layout and figure
// documents, the reference cell of the previews and the name of a change.
//
// Text is coerced once, where it enters (a field, a file, a flag). A setting that is typed keeps
// the text it was typed as beside the number it means: documents write the text back (a bar
// length of 80.5 is saved as 80.5, and drawn with the fallback length), the figure uses the
// number. A panel's picture is shared and never changed, so copies of a figure (the undo history,
// a composition on a worker thread) cost little; two figures are equal when they hold the very
// same pictures.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velkaro/figure/compositor.h"
#include "velkaro/figure/figure_plan.h"
#include "velkaro/figure/streamed_export.h"
#include "velkaro/image/display.h"
#include "velkaro/image/panel_source.h"
#include "velkaro/image/rgb_image.h"
#include "velkaro/files/figure_document.h"
#include "velkaro/files/settings_document.h"

namespace velkaro {

// (x, y, width, height) in source-image pixels.
struct CropRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const CropRect&, const CropRect&) = default;
};

// A number typed as text: the text as entered and the number the figure reads it as.
struct TypedNumber {
    std::string text;
    long long value = 0;
    friend bool operator==(const TypedNumber&, const TypedNumber&) = default;
};

// Where typed text enters, one rule per setting.
TypedNumber boundary_width_setting(std::string text);    // 1 to 100; 2 unless a whole number
TypedNumber scale_bar_length_setting(std::string text);  // the whole number (the plan limits
                                                          // it); 50 unless one
TypedNumber scale_bar_height_setting(std::string text);  // at least 2; 12 unless a whole number
TypedNumber export_dpi_setting(std::string text);        // 1 to 10000; 300 unless a whole number

// A colour setting: its text (documents write it unchanged) and the colour the figure draws.
struct ColourSetting {
    std::string text;
    Rgb rgb;
    friend bool operator==(const ColourSetting&, const ColourSetting&) = default;
};
// Lines, letters and the bar: "#rrggbb", black when it does not read.
ColourSetting ink_colour_setting(std::string text);
// The background: "#rrggbb" at the very start, white when it does not read.
ColourSetting background_colour_setting(std::string text);

// Which panels carry a scale bar: the one panel of scale_bar_panel (neither set), every panel with
// a pixel size, or the listed panels (indices, in order, no two alike).
struct ScaleBarPanels {
    bool all = false;
    std::vector<int> listed;
    bool single() const { return !all && listed.empty(); }
    friend bool operator==(const ScaleBarPanels&, const ScaleBarPanels&) = default;
};
// "all" (any case) or letters "A,C" (blanks allowed) naming panels of a grid of panel_count;
// none for anything else, also for a letter that names no panel.
std::optional<ScaleBarPanels> scale_bar_panels_setting(std::string_view text, int panel_count);
// "all", "A,C"; empty for the one panel.
std::string scale_bar_panels_text(const ScaleBarPanels& panels);

// A header's text as it enters: cut to kMaxTextChars characters.
HeaderText header_setting(GridSpan span, std::string text);
// The headers with one more: it replaces a header of the very same span, else joins them; the
// list stays in the order of the spans' first column (or row).
std::vector<HeaderText> with_header(std::vector<HeaderText> headers, HeaderText header);

// A text on a panel, its placeholders unfilled: {file} (the file's name without its suffix),
// {channels} (the names of the channels shown, joined by " / "), {z} and {t} ("z 3/5").
struct PanelText {
    TextPlace place = TextPlace::BottomLeft;
    std::string text;
    std::optional<TextSize> size;          // none: the scale bar label's size
    std::optional<ColourSetting> color;    // none: the letters' colour
    bool outline = false;                  // the letters' contrasting outline
    friend bool operator==(const PanelText&, const PanelText&) = default;
};
// A panel's text as it enters: cut to kMaxTextChars characters.
PanelText panel_text_setting(TextPlace place, std::string text);

enum class Corner { TopLeft, TopRight, BottomLeft, BottomRight };
// "Top-left", … as shown and saved; "tl", … as the geometry helpers take them.
std::string_view corner_label(Corner c);
std::string_view corner_key(Corner c);
// A corner label exactly (case and blanks count); none for anything else.
std::optional<Corner> corner_of_label(std::string_view label);

struct FigureSettings {
    int cols = kDefaultCols;
    int rows = kDefaultRows;
    ColourSetting boundary_color = ink_colour_setting(std::string(kDefaultBoundaryColor));
    TypedNumber boundary_width = boundary_width_setting(std::string(kDefaultBoundaryWidth));
    ColourSetting background_color =
        background_colour_setting(std::string(kDefaultBackgroundColor));
    bool labels_visible = kDefaultLabelsVisible;
    ColourSetting label_color = ink_colour_setting(std::string(kDefaultLabelColor));
    Corner label_corner = Corner::TopLeft;
    bool scale_bar_enabled = kDefaultScaleBarEnabled;
    // The panel that carries the bar (its index); always one of the grid's panels.
    int scale_bar_panel = 0;
    TypedNumber scale_bar_length = scale_bar_length_setting(std::string(kDefaultScaleBarLength));
    TypedNumber scale_bar_height = scale_bar_height_setting(std::string(kDefaultScaleBarHeight));
    // Exactly as drawn: may be empty (no text) or have blanks around it.
    std::string scale_bar_label{kDefaultScaleBarLabel};
    Corner scale_bar_corner = Corner::BottomRight;
    std::string export_format{kDefaultExportFormat};  // one of _EXPORT_FORMATS
    TypedNumber export_dpi = export_dpi_setting(std::to_string(kDefaultExportDpiSetting));
    // The figure's print size: natural unless a layout, a figure file or a flag set a width.
    PrintSettings print;
    // The cells' shape, gap, margin and lines, and the panels over several cells: always spans
    // the grid of cols x rows can hold (usable_spans).
    CellLayout cells;

    // Words beyond the letters; none of them set draws and saves the figure as before.
    // Headers over runs of columns and beside runs of rows, in bands outside the grid.
    std::vector<HeaderText> column_headers;
    std::vector<HeaderText> row_headers;
    bool row_headers_turned = true;  // read upwards; else level
    std::optional<TextSize> header_size;  // none: the letters' size
    ColourSetting header_color = ink_colour_setting(std::string(kDefaultHeaderColor));
    bool header_bold = false;
    // The letters as a journal asks for them, and the family of every text.
    LetterStyle letter_style = LetterStyle::Upper;
    bool bold_letters = false;
    FontFamily font = FontFamily::DejaVuSans;
    ScaleBarPanels scale_bar_panels;
    std::optional<ColourSetting> scale_bar_color;  // none: the letters' colour
    // The colour and width of marks and inset boxes without their own.
    Rgb mark_color = kDefaultMarkColor;
    std::optional<MarkWidth> mark_width;  // none: 1 pt at a print width, 3 px at natural size

    friend bool operator==(const FigureSettings&, const FigureSettings&) = default;
};

// The number of panels of the settings' grid: one a cell, one for all the cells of a span.
int panel_count(const FigureSettings& s);

// One panel: empty, or a file's picture with its crop and pixel size. A panel whose file cannot
// be opened keeps its whole reference without the picture: it is missing, not empty, and a save
// writes it back unchanged. Adding a per-panel setting is a field here, the command that sets
// it, the view that shows it and its key in the figure file.
struct PanelContent {
    // The image file; empty for an empty panel.
    std::string path;
    // The decoded picture, shared and never changed; null for an empty or missing panel.
    std::shared_ptr<const RgbImage> image;
    // The region shown, in source pixels (black outside the picture). Loading sets it to the
    // whole picture.
    std::optional<CropRect> crop;
    // Micrometres per source pixel (across) that the panel uses; none when not calibrated.
    std::optional<double> pixel_size_um;
    // The pixel size was cleared although the file states one: the panel stays uncalibrated.
    bool uncalibrated = false;
    // What the decoded file states about its pixel size; comes and goes with the picture.
    std::optional<double> file_pixel_size_um;
    // How the file's data is shown (plane, channels, windows); none is the file's own default,
    // which for an 8-bit picture is the picture as it is.
    std::optional<DisplaySettings> display;
    // The merge colours of channels whose file names none: magenta and green for a picture
    // loaded now, what the figure file says (red and green when it says nothing) otherwise.
    MergeColours merge_colours = MergeColours::magenta_green;
    // What the file holds when it is data rather than an 8-bit picture, for the dims label;
    // comes and goes with the picture.
    std::optional<DataShape> file_data;
    // Which of the file's pictures the panel shows (from 0), for files that hold several.
    int series = 0;
    // Automatic windows count the crop rather than the whole plane: the rule of every panel
    // cropped since there is one. A figure file written before keeps the whole plane's.
    bool window_from_crop = false;
    // A picture too large to hold (a slide scan): its whole size. `image` is then only the crop
    // (or the whole picture) at a reduced resolution; the export reads the file again.
    std::optional<SizeI> large_size;
    // What the file says of its channels and pictures; come and go with the picture.
    std::vector<std::string> file_channel_names;
    std::vector<SeriesSummary> file_series;
    // Names given to the channels, one per channel from the first; an empty one is the file's.
    std::vector<std::string> channel_names;
    // Texts on the panel, in order.
    std::vector<PanelText> texts;
    // Arrows, lines and shapes over the picture, in its own pixels, in drawing order.
    std::vector<Mark> marks;
    // The panel is an inset of another: its crop is the region, its file, plane, display and
    // pixel size follow the other panel's (see with_insets_followed).
    std::optional<InsetLink> inset;
    std::optional<ColourBarSetting> colour_bar;
    // Enlarged without smoothing, by a whole factor (each picture pixel a block).
    bool nearest = false;
    // The display as the picture is mapped, its automatic windows resolved (for a colour bar's
    // ramp); comes and goes with the picture; none for a picture shown as it is.
    std::optional<DisplaySettings> shown_display;

    bool has_image() const { return image != nullptr; }
    // A reference whose picture could not be opened.
    bool missing() const { return !image && !path.empty(); }
    // A picture or a reference to one: something a save keeps.
    bool has_reference() const { return image || !path.empty(); }
    // The size of the region shown, without copying it; none without a picture.
    std::optional<SizeI> display_size() const;
    // A copy of the region shown; none without a picture.
    std::optional<RgbImage> display_region() const;

    friend bool operator==(const PanelContent&, const PanelContent&) = default;
};

// A picture just decoded from path, as a panel takes it: the whole picture shown, the file's
// calibration as its pixel size.
PanelContent loaded_panel(std::string path, RgbImage image, std::optional<double> file_pixel_size_um);

// A reference given the picture decoded from its file (at `path`, which may be a new place): the
// crop and a pixel size set on the reference stay; otherwise the pixel size is what the file
// states.
PanelContent with_picture(PanelContent reference, std::string path, RgbImage image,
                          std::optional<double> file_pixel_size_um);

// The panel with its pixel size typed (or cleared, which keeps it uncalibrated even where the
// file states one).
PanelContent with_pixel_size(PanelContent p, std::optional<double> pixel_size_um);

// The names of a panel's channels as the figure uses them: the names given, else the file's,
// else "Channel 1", "Channel 2", …; one per channel of its data (none for an 8-bit picture
// without names given).
std::vector<std::string> channel_names_of(const PanelContent& p);
// A panel's text with its placeholders filled from the panel; a placeholder the panel cannot
// fill (the file of an empty panel, the slice of a picture that is no stack) is left empty.
std::string filled_text(const std::string& text, const PanelContent& p);
// Names given to channels as they enter: each cut to kMaxTextChars characters, blanks around it
// trimmed, at most kMaxChannels of them.
std::vector<std::string> channel_names_setting(std::vector<std::string> names);

// What a panel shows of its file, for the functions that read it (panel_source.h).
PanelView view_of(const PanelContent& p);

// A reference given what its file shows under the reference's view (load_shown_file): the
// picture and what the file says of itself; the crop and a pixel size set on the reference
// stay, a new reference shows the whole picture. `path` may be a new place of the file.
PanelContent with_shown_file(PanelContent reference, std::string path, ShownFile shown);

struct Figure {
    FigureSettings settings;
    // One per panel of the grid (panel_count), in reading order of their top-left cells.
    std::vector<PanelContent> panels = std::vector<PanelContent>(4);
    // The dragged scale bar position (fractions 0..1 of its panel), or none for the corner.
    std::optional<std::pair<double, double>> scale_bar_pos_frac;
    // Panels whose displays are kept in step ("Linked"): groups of two or more panel indices,
    // each in increasing order, no panel in two, the groups in the order of their first panel.
    std::vector<std::vector<int>> display_links;

    friend bool operator==(const Figure&, const Figure&) = default;
};

// ------------------------------------------------------------------- panels over several cells

// The figure with its grid's panels over these spans (made usable for the grid): each panel's
// content, links and the scale bar go with its top-left cell; a panel whose cell comes to lie
// under another's span gives its content to that panel when it is empty, and loses it
// otherwise. The dragged bar stays where it was.
Figure with_spans(const Figure& f, std::vector<CellSpan> spans);

// A rectangle of cells (its top-left cell and size) merged into one panel: every span inside it
// goes into it. None when it is a single cell, lies outside the grid, or cuts a span (covers part
// of one) or is that span already.
std::optional<Figure> with_cells_merged(const Figure& f, CellSpan cells);
// The span of a panel split back into single cells; none for a panel of one cell.
std::optional<Figure> with_cell_split(const Figure& f, int panel);

// The smallest rectangle of cells that holds panels a and b and cuts through no panel (grown
// until every panel it meets lies inside it): what a selection from a to b covers.
CellSpan cells_spanning(const FigureSettings& s, int a, int b);

// The panels whose content a merge of these cells would drop: all but the first, in reading
// order, of those with content inside the rectangle.
std::vector<int> panels_lost_by_merge(const Figure& f, CellSpan cells);

// ------------------------------------------------------------------- split channels

// One channel of a merge alone: the merge's display with every other channel off, the channel
// in its own table or, with grey, in Grays. The windows, gammas and plane stay.
DisplaySettings channel_alone(DisplaySettings merge, int channel, bool grey);

// The figure with the pieces of a split of panel `panel` (each channel's panel, then the
// merge) in place: the first into the panel itself, the others into the panels after it in its
// row when those are empty, else into the next empty panels in panel order; rows are added to
// the grid (up to 12) when there are too few. The pieces' displays are linked, so that they keep
// one display. None when even 12 rows leave too few.
std::optional<Figure> with_split_pieces(const Figure& f, int panel, std::vector<PanelContent> pieces);

// ------------------------------------------------------------------- linked displays

// The panels linked with `panel`, itself included, in index order; itself alone when it is in
// no group.
std::vector<int> display_group(const Figure& f, int panel);
// The groups made valid for `panels` panels: indices outside it, repeats and groups of fewer
// than two left out, each in order, a panel in two groups joins the first.
std::vector<std::vector<int>> normalized_links(std::vector<std::vector<int>> links, int panels);
// The figure with these panels linked together (joining the groups they were in).
Figure with_link(Figure f, const std::vector<int>& panels);
// The figure with the panel out of its group.
Figure without_link(Figure f, int panel);
// The figure with panels a and b swapped, their links going with them.
Figure with_panels_swapped(Figure f, int a, int b);
// One sentence for each pair of data panels that show one file, or channels of one name, under
// different windows (an automatic window counts as its own), unless they are linked: "Panels A
// and C show the same channel \u201cGFP\u201d under different windows."
std::vector<std::string> display_warnings(const Figure& f);
// ------------------------------------------------------------------- insets and marks

// The panels that are insets of `source`, in index order.
std::vector<int> insets_of(const Figure& f, int source);
// Every inset given what it takes from its source: the file, the pixel size, what the file says
// of itself and, while the two are linked (display_group), the display and its picture. An
// inset whose source is not one of the grid's panels, is itself, or shows no file, is left as
// it is.
Figure with_insets_followed(Figure f);
// `panel` made an inset of `source` showing `region` (in the source picture's pixels), linked
// with it, then followed. Its own marks, texts and colour bar stay.
Figure with_inset(Figure f, int panel, int source, CropRect region);
// The panel no longer an inset: it keeps showing what it shows, as a panel of its own.
Figure without_inset(Figure f, int panel);
// True when the panel is an inset whose display is linked with its source's.
bool inset_linked(const Figure& f, int panel);
// The colour bar's ramp and window: the channel the bar names (or the first active one) of the
// panel's display, windows resolved; none when the panel has no such channel with a window.
std::optional<ChannelDisplay> colour_bar_channel(const PanelContent& p);

// Columns and rows, as the grid has them or as the Cols and Rows fields read.
struct GridSize {
    int cols = kDefaultCols;
    int rows = kDefaultRows;
    friend bool operator==(const GridSize&, const GridSize&) = default;
};
inline GridSize grid_of(const Figure& f) { return {f.settings.cols, f.settings.rows}; }

// ------------------------------------------------------------------- settings and documents

// The settings a layout document describes (already coerced by read_layout_settings).
FigureSettings figure_settings_of(const LayoutSettings& layout);

// What the toolbar's repair passes make of the settings: blank texts take their defaults and
// surrounding blanks go, the scale bar's panel is one of the grid's.
FigureSettings normalized_settings(FigureSettings s);

// A new grid of cols x rows empty panels with the given settings (a layout applied).
Figure figure_with_empty_grid(FigureSettings settings,
                              std::optional<std::pair<double, double>> scale_bar_pos_frac);

// The figure laid out in another grid as the export lays a figure into the grid its Cols and
// Rows fields hold: every panel keeps its index (its place in the rows of the new grid), new
// cells are empty panels, panels beyond the grid are left out, and the scale bar stays on its
// panel when that is in the grid (else on the first).
Figure figure_in_grid(Figure f, GridSize grid);

// The layout document of the settings, by the writing rules. `fields` is the grid as the Cols
// and Rows fields read (a grid typed but not applied is saved as typed).
LayoutSettings layout_settings_of(const FigureSettings& s, GridSize fields,
                                  std::string window_geometry);

// The figure file's document; the layout as layout_settings_of with the figure's own grid.
FigureDocument figure_document_of(const Figure& f, std::string window_geometry);

// The figure a figure file describes; its panels hold their references (paths, crops, pixel
// sizes) but no pictures yet: see with_picture.
Figure figure_of_document(const FigureDocument& doc);

// ------------------------------------------------------------------- what the figure draws

// The compositor's request for the figure's settings (contents left empty), with the cells laid
// out in `grid` (the Cols and Rows fields: an export of a grid typed but not applied puts the
// panels into the typed grid).
FigureRequest figure_request_of(const Figure& f, GridSize grid);
inline FigureRequest figure_request_of(const Figure& f) { return figure_request_of(f, grid_of(f)); }

// The panels' sizes, none for empty ones.
std::vector<std::optional<SizeI>> panel_sizes(const Figure& f);

// What each panel shows, its picture shared and read in place; none for a panel without one.
std::vector<std::optional<PanelRegion>> panel_regions(const Figure& f);

// The streamed export's source: the request, the sizes, and the regions of the shared pictures,
// read in place as the grid rows are written. Large pictures are read from their files
// (file_name gives the name to open for a panel's path; none: the path itself).
using FileName = std::function<std::string(const std::string& path)>;
FigureSource figure_source_of(const Figure& f, GridSize grid, const FileName& file_name = {});
// The same for pictures that are not held but read as the rows are written (the renderer opens
// each file's header first): `sizes` are the regions' sizes, none for an empty panel, and `load`
// gives each region.
FigureSource figure_source_of(const Figure& f, GridSize grid, std::vector<std::optional<SizeI>> sizes,
                              PanelLoader load);

// The figure's plan for its sizes; what the previews draw against.
FigurePlan figure_plan_of(const Figure& f, GridSize grid, const TextMeasurer& measure);

// True when some panel holds a picture.
bool has_any_image(const Figure& f);
// True when some panel holds a picture or the reference to one.
bool has_any_reference(const Figure& f);
// How many panels hold a picture or the reference to one.
int reference_count(const Figure& f);

// The cell that previews scale against: the largest side of any panel's region, or 400
// without pictures.
int reference_cell_size(const Figure& f);

// ------------------------------------------------------------------- changes

// A short name for the change from before to after, for Undo and Redo, saying what changed
// ("Load image into B", "Crop A", "Swap A and C", "Set pixel size of C", "Move scale bar",
// "Change DPI to 600", "Change boundary width and DPI", …); empty when nothing did.
std::string describe_change(const Figure& before, const Figure& after);
// The same for the settings alone ("Change cols to 3", "Change letter colour", …).
std::string describe_settings_change(const FigureSettings& before, const FigureSettings& after);

}  // namespace velkaro
