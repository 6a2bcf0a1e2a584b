// The geometry of a figure, worked out before any pixel is touched: cell, figure size, the grid
// and the header bands around it, panel boxes, line spans, letter origins, the scale bars'
// rectangles and text origins, the headers and the panels' texts. The scene (scene.h) is made
// from it once, and every output draws the scene.
//
// Coordinates are 64-bit: a plan is made before the size check, so a figure far too large to
// allocate still plans without overflow. The rasteriser clips everything to the canvas.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velkaro/figure/compositor.h"
#include "velkaro/figure/marks.h"
#include "velkaro/figure/lettering.h"
#include "velkaro/image/rgb_image.h"
#include "velkaro/image/text.h"

namespace velkaro {

// What one panel shows: its picture, shared and read in place, and the region of it, (x, y,
// w, h) in picture pixels; parts of the region outside the picture are black.
struct PanelRegion {
    std::shared_ptr<const RgbImage> image;
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    // The size in source pixels the region stands for, when the picture holds it reduced (a
    // slide's region); none: w x h.
    std::optional<SizeI> stands_for = std::nullopt;
};

struct RectL {
    long long x = 0;
    long long y = 0;
    long long w = 0;
    long long h = 0;
    friend bool operator==(const RectL&, const RectL&) = default;
};

// Pixels [start, end) of one column or row of the grid.
struct PixelRange {
    long long start = 0;
    long long end = 0;
    friend bool operator==(const PixelRange&, const PixelRange&) = default;
};

// A rectangle at full precision, in figure pixels.
struct RectD {
    double x = 0;
    double y = 0;
    double w = 0;
    double h = 0;
    friend bool operator==(const RectD&, const RectD&) = default;
};

struct PanelPlan {
    // The panel's cells: one cell, or the whole rectangle of the cells it covers (the gaps
    // between them included). The picture is fitted to it, and the letter placed in it.
    RectL cell;
    RectL box;                // the scaled image's rectangle, or the whole cell when empty
    bool has_image = false;
    bool resample = false;    // the image changes size (never for an empty panel)
    // Enlarged by a whole factor without smoothing (nearest neighbour), box = factor x source.
    bool nearest = false;
    // An inset's enlargement over the panel whose region it shows; none for other panels.
    std::optional<double> zoom;
    SizeI source;             // the picture's own size (its crop); 0 x 0 when empty
    // Which cells of the grid: a panel beyond the grid's panels stands in the rows below it,
    // outside the figure.
    CellSpan cells;
};

// A boundary line: the pixels first..last (both included) across its direction, before
// clipping, and the pixels [from, to) along it, clipped to the figure. It runs between the
// grid positions start and end along its direction (where the lines across it lie), and
// reaches over those lines' width.
//
// Centred on its position: pixels p − ⌊(w − 1) ÷ 2⌋ to p + ⌈(w − 1) ÷ 2⌉, so that lines on the
// figure's edges are cut by them (the natural size's rule). At a print width, or with a gap
// between the cells, a line that the figure's edge would cut lies whole inside it instead,
// against that edge: every side shows the full width.
struct LinePlan {
    long long position = 0;
    long long first = 0;
    long long last = 0;
    // -1: an outer line lying whole against the figure's low edge (left, top), 1: against its
    // high edge (right, bottom), as at a print width; 0: centred on its position.
    int edge = 0;
    long long from = 0;
    long long to = 0;
    long long start = 0;
    long long end = 0;
    friend bool operator==(const LinePlan&, const LinePlan&) = default;
};

struct LetterPlan {
    std::string text;
    long long x = 0;  // layout origin
    long long y = 0;
    RectL ink;        // the pixels the letter may touch: measured box grown by the outline
    friend bool operator==(const LetterPlan&, const LetterPlan&) = default;
};

struct ScaleBarPlan {
    int panel = 0;
    Rgb fill;     // the bar and its label
    Rgb outline;  // the label's contrasting outline
    RectL box;           // the panel box the bar is placed against
    long long length = 0;
    long long height = 0;
    long long label_strip = 0;  // room kept under the bar: the label's real height, at least 20
    RectL rect;          // top-left corner and (length + 1) x (height + 1) pixels; a
                         // calibrated bar covers exactly length pixels across
    bool calibrated = false;  // length comes from the panel's pixel size and the label
    bool panel_calibrated = false;  // the panel shows a picture with a pixel size
    double exact_length = 0;  // a calibrated bar's length unrounded; else rect.w
    std::optional<std::string> error;  // a calibrated bar longer than its panel's image
    long long text_x = 0;  // layout origin of the label
    long long text_y = 0;
    std::string label;
    int font_size = 0;
    int outline_width = 0;
    // The pixels the label may touch (measured box grown by the outline); none when empty.
    std::optional<RectL> label_ink;
};

// A line of text besides the letters and the bar labels (a header, a panel's text): where the
// raster draws it, at a whole pixel size, and where the vector files draw it, at its size in
// points. Turned text reads upwards, rotated about its origin (text.h).
struct TextPlan {
    enum class Role : std::uint8_t { column_header, row_header, panel };
    Role role = Role::panel;
    int panel = -1;           // the panel of a panel's text
    std::string text;
    FontFace face;
    int font_size = 0;        // the raster's, in pixels
    double pt = 0;            // the size in points, at full precision
    long long x = 0;          // the raster's layout origin
    long long y = 0;
    double exact_x = 0;       // the vector files' layout origin
    double exact_y = 0;
    bool turned = false;
    RectL ink;                // the pixels it may touch, outline included
    Rgb fill;
    int outline_width = 0;    // 0: no outline
    Rgb outline;
};

// A thin rule (under a header that spans columns, beside one that spans rows).
struct RulePlan {
    bool column = true;  // under column headers, else beside row headers
    RectL pixels;
    RectD exact;
};

// A mark over a panel's picture, in figure pixels at full precision (the raster and the vector
// files draw the same numbers), clipped to the panel's picture.
struct MarkPlan {
    int panel = 0;
    MarkKind kind = MarkKind::arrow;
    PointD a;  // the ends of a line or an arrow, or two opposite corners of a box
    PointD b;
    Rgb color;
    double width = 1;     // figure pixels
    double width_pt = 0;  // the same in points at the plan's DPI
    std::optional<Rgb> fill;
    RectL clip;
    bool inset_box = false;  // the box around an inset's region
    // The mark's place among its panel's marks, or the inset panel of a box.
    int index = 0;
};

// A colour bar: its ramp, the ticks across its edge on the side of their labels, and the labels
// (in FigurePlan::mark_texts).
struct ColourBarPlan {
    int panel = 0;
    ColourBarSide side = ColourBarSide::right;
    RectD bar;       // the ramp at full precision
    RectL pixels;    // the ramp in whole pixels, for the raster
    ChannelDisplay channel;  // its window resolved
    struct Tick {
        double value = 0;
        RectD exact;     // the tick mark
        RectL pixels;
    };
    std::vector<Tick> ticks;
    Rgb tick_color;
    RectL clip;      // the panel's picture
};

struct FigurePlan {
    // Sized for print (a width in mm, sizes in pt) rather than by its pictures.
    bool print_size = false;
    // Outer lines lie whole inside the figure, against its edges: at a print width, and for
    // cells with a gap, where each cell is framed on its own.
    bool whole_outer_lines = false;
    int dpi = kDefaultExportDpi;
    // The figure's physical size at dpi and its drawing sizes in points, at full precision
    // (for vector output): in print size the points asked for, at natural size the pixels
    // converted.
    double width_mm = 0;
    double height_mm = 0;
    double letter_pt = 0;
    double label_pt = 0;
    double bar_thickness_pt = 0;
    double line_width_pt = 0;

    // The grid: cols x rows cells, gap pixels apart; col_ranges and row_ranges give each
    // column's and row's pixels. Its cells are cell_w x cell_h pixels; at a print width with a
    // gap, a margin or a shape they stand at the places their millimetres give, and may differ
    // by a pixel. grid_cells holds its panels (grid_panels). cell is the cell's longer side,
    // against which letters and labels are sized.
    long long cols = 1;
    long long rows = 1;
    long long cell_w = 0;
    long long cell_h = 0;
    long long gap = 0;
    long long margin = 0;
    std::vector<PixelRange> col_ranges;
    std::vector<PixelRange> row_ranges;
    std::vector<CellSpan> grid_cells;
    long long cell = 0;
    long long width = 0;
    long long height = 0;
    // The cells' rectangle: the whole figure but for the margin around it and the header bands
    // above and left of it.
    RectL grid;
    Rgb background;
    std::vector<PanelPlan> panels;  // one per entry of contents
    Rgb line_color;
    int line_width = 0;
    // Lines around each of the grid's panels, merged where they meet, in order of position;
    // none without lines_shown.
    bool lines_shown = true;
    std::vector<LinePlan> vertical_lines;
    std::vector<LinePlan> horizontal_lines;
    Rgb text_fill;     // letters, scale bar and its label
    Rgb text_outline;
    // The family every text of the figure is set in; the letters in its bold face when asked.
    FontFamily font_family = FontFamily::DejaVuSans;
    bool bold_letters = false;
    bool letters_shown = false;
    int letter_font_size = 0;
    int letter_outline_width = 0;
    std::vector<LetterPlan> letters;  // empty unless letters are shown
    // The bar of the first panel that has one; the bars of later panels follow in
    // more_scale_bars, in panel order.
    std::optional<ScaleBarPlan> scale_bar;
    std::vector<ScaleBarPlan> more_scale_bars;
    // With a bar on every panel: the panels with a picture left without one, for want of a pixel
    // size.
    std::vector<int> unbarred_panels;
    // With a bar on every panel: the panels whose pictures are too narrow for the bar's length
    // (an enlarged inset, say), each with why; they carry no bar rather than stop the figure.
    struct OverlongBar {
        int panel = 0;
        std::string message;
    };
    std::vector<OverlongBar> overlong_bars;

    // The header bands: column headers over the grid, row headers left of it, each with the thin
    // rules of headers that span; their sizes in points (0 without headers).
    std::vector<TextPlan> headers;
    std::vector<RulePlan> header_rules;
    Rgb header_color;
    double column_header_pt = 0;
    double row_header_pt = 0;
    // The panels' texts, in panel order, each panel's in the order given.
    std::vector<TextPlan> panel_texts;

    // Marks over the pictures, in panel order (each panel's shapes, then its inset boxes), the
    // colour bars, and the texts of both (inset letters beside their boxes, tick labels).
    std::vector<MarkPlan> marks;
    std::vector<ColourBarPlan> colour_bars;
    std::vector<TextPlan> mark_texts;
};

// The grid of a figure alone: its cells, its size and each panel's cells (boxes are the
// cells), made from the request and the content sizes without measuring anything.
FigurePlan grid_plan(const FigureRequest& request, const std::vector<std::optional<SizeI>>& content_sizes);

// The rectangle of the cells a span covers in the plan's grid, gaps between them included; a
// span in rows past the grid lies below the figure.
RectL cells_rect(const FigurePlan& plan, const CellSpan& cells);
// Sets the plan's boundary lines: around each of its grid's panels at its line width.
void plan_boundary_lines(FigurePlan& plan);
// Where the boundary lines are drawn: the grid and the margin around it. Lines are cut at its
// edges; at a print width one that its edge would cut lies whole inside it, against the edge.
RectL line_area(const FigurePlan& plan);

// Every scale bar of the plan, in panel order.
std::vector<const ScaleBarPlan*> scale_bars(const FigurePlan& plan);
// The first error of a bar (see ScaleBarPlan::error), none when every bar can be drawn.
std::optional<std::string> scale_bar_error(const FigurePlan& plan);

// Grid rows and columns of the plan, and the grid row a figure row belongs to (the rows of a
// band above the grid to the first, below it to the last), with the first figure row of each
// (0 for the first grid row: the band above it goes with it).
long long grid_columns(const FigurePlan& plan);
long long grid_rows(const FigurePlan& plan);
long long grid_row_at(const FigurePlan& plan, long long y);
long long grid_row_start(const FigurePlan& plan, long long g);

// The faces of the letters and of the other texts.
inline FontFace letter_face(const FigurePlan& plan) { return {plan.font_family, plan.bold_letters}; }
inline FontFace text_face(const FigurePlan& plan) { return {plan.font_family, false}; }

// Measures text drawn with the font that _get_font gives for font_size.
using TextMeasurer = std::function<TextBox(int font_size, std::string_view text)>;
// The same for any face.
using FaceMeasurer = std::function<TextBox(const FontFace& face, int font_size, std::string_view text)>;

// The font of a face at a pixel size.
using FontSource = std::function<std::shared_ptr<const Font>(const FontFace& face, int size)>;
// get_font, each face and size loaded once. Not for use on several threads at once.
FontSource figure_font_source();
// Measures with the fonts of a source.
FaceMeasurer measurer_of(FontSource fonts);

// A measurer over _get_font that loads each size once; for planning without composing.
TextMeasurer font_text_measurer();
// The same over get_font for every face.
FaceMeasurer face_text_measurer();

// Plans a figure from the request's settings and the given content sizes (the request's own
// contents are not looked at), so that sizes alone can be planned. A TextMeasurer measures
// every face as the regular one.
FigurePlan plan_figure(const FigureRequest& request,
                       const std::vector<std::optional<SizeI>>& content_sizes,
                       const FaceMeasurer& measure);
FigurePlan plan_figure(const FigureRequest& request,
                       const std::vector<std::optional<SizeI>>& content_sizes,
                       const TextMeasurer& measure);
FigurePlan plan_figure(const FigureRequest& request, const FaceMeasurer& measure);
FigurePlan plan_figure(const FigureRequest& request, const TextMeasurer& measure);
// The sizes of the request's contents (empty entries and empty images as none).
std::vector<std::optional<SizeI>> content_sizes(const FigureRequest& request);
// The sizes of what panels show (entries without a picture as none).
std::vector<std::optional<SizeI>> region_sizes(const std::vector<std::optional<PanelRegion>>& regions);

// Panel p's picture, the region (x, y, w, h) of img (black outside img), at the size of its box:
// Lanczos-3, or nearest neighbour for a panel enlarged without smoothing; a copy when the size
// stays.
RgbImage picture_at_box(const PanelPlan& p, const RgbImage& img, int x, int y, int w, int h);
inline RgbImage picture_at_box(const PanelPlan& p, const RgbImage& img) {
    return picture_at_box(p, img, 0, 0, img.width(), img.height());
}

// The background rule: "#" and six hexadecimal digits at the very start, untrimmed; anything
// else is white.
Rgb figure_background_rgb(const std::string& text);

// Line width from its text: kMinLineWidth to kMaxLineWidth, 2 when it is not a whole number.
inline constexpr int kMinLineWidth = 1;
inline constexpr int kMaxLineWidth = 100;
int figure_line_width(const std::string& text);

// What a journal would object to in the figure at its print size, one sentence each: lettering
// below 5 pt, lines below 0.25 pt, a panel's picture enlarged more than 2x (naming the panel).
// Empty at natural size, whose pixels are not sized for print.
std::vector<std::string> print_warnings(const FigurePlan& plan);

// Half the memory this process may use, in bytes: the machine's physical memory, or less when
// the process's cgroup or its address-space limit allows less (see memory_limit).
std::uint64_t default_max_figure_bytes();

// A figure at natural size has square cells as large as its largest picture's longer side, so a
// picture far from square (one pixel wide, a long strip) makes cells mostly empty and a figure
// of its length squared. Beyond kProportionFreePixels, the cells that hold pictures may hold at
// most kMaxCellsToPictures times the pictures' pixels: throws ImageError for more, naming the
// picture that sets the cells (figure_cell_cause). Made from the request and the content sizes
// alone, before the plan measures letters for cells of that size. Figures sized for print are
// left alone: the print size sets their cells.
inline constexpr double kProportionFreePixels = 16384.0 * 16384.0;
inline constexpr double kMaxCellsToPictures = 64;
void check_figure_proportion(const FigureRequest& request, const std::vector<std::optional<SizeI>>& content_sizes);

// Throws ImageError when a width x height RGB figure exceeds the limit (0 = the default).
// cause, when given, is added on lines of its own (see figure_cell_cause).
void check_figure_size(long long width, long long height, const ComposeLimits& limits,
                       const std::string& cause = {});

// Names what made the cells of a figure as large as they are, and what to do about it, in a
// line or two for a message: the panel (and its file, when names holds one) whose picture sets
// the cell size, or the smallest cell and the grid.
std::string figure_cell_cause(const FigurePlan& plan,
                              const std::vector<std::optional<SizeI>>& content_sizes,
                              const std::vector<std::string>& names, int cols, int rows);

// Human-readable byte size: "65.9 MiB", "6.5 GiB".
std::string byte_size_text(double bytes);

}  // namespace velkaro
