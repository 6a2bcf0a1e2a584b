// PDF and SVG files of a figure, checked from the outside with the viewers' own tools: rendered
// back at the figure's DPI they must look like the PNG export, their text must be text, their
// pictures the export's own pixels.
#include "velkaro/figure/vector_export.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <tuple>
#include <array>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <ostream>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "figure/figure_test_support.h"
#include "file_readers.h"
#include "velkaro/figure/compositor.h"
#include "velkaro/figure/export_file.h"
#include "velkaro/figure/band_raster.h"
#include "velkaro/figure/streamed_export.h"
#include "velkaro/image/atomic_file.h"
#include "velkaro/image/codec.h"
#include "velkaro/image/resample.h"

namespace velkaro {
namespace {

namespace fs = std::filesystem;

using testing::micrograph;
using testing::photo;

FigureRequest base(int cols, int rows) {
    FigureRequest r;
    r.cols = cols;
    r.rows = rows;
    r.background_color = "#203040";
    r.boundary_color = "#ffcc00";
    r.label_color = "#ffffff";
    r.scale_bar_shown = true;
    return r;
}

struct Case {
    std::string name;
    FigureRequest request;
    int dpi = 300;
};

// A figure with every word: its pictures two pixel sizes among them.
FigureRequest words(int cols, int rows) {
    FigureRequest r = base(cols, rows);
    for (int i = 0; i < cols * rows; ++i) r.contents.emplace_back(micrograph(480 + 40 * (i % 2), 480, 90 + i));
    for (int i = 0; i < cols * rows; ++i) r.pixel_sizes_um.push_back(i % 2 == 0 ? 0.325 : 0.65);
    r.column_headers = {{{0, 0}, "DAPI"}, {{1, 2}, "Merge of both"}};
    r.row_headers = {{{0, 0}, "Control"}, {{1, 1}, "Treated"}};
    r.header_color = "#ffffff";
    r.header_bold = true;
    r.panel_texts.resize(static_cast<std::size_t>(cols * rows));
    r.panel_texts[0] = {{TextPlace::BottomLeft, "DAPI / GFP", {}, "#00ffff", true},
                        {TextPlace::BottomLeft, "10 min", TextSize{7, TextSize::Unit::pt}, {}, false}};
    r.panel_texts[1] = {{TextPlace::Top, "z 3/5", {}, {}, true}};
    r.panel_texts[4] = {{TextPlace::BottomRight, "made room", {}, "#ff00ff", false}};
    r.scale_bar_all = true;
    r.scale_bar_label = "20 \u00b5m";
    r.scale_bar_color = "#ff8000";
    r.letter_style = LetterStyle::Lower;
    r.bold_letters = true;
    r.font = FontFamily::LiberationSans;
    return r;
}

// Every colour the figure's marks are drawn in.
std::vector<Rgb> mark_colours(const FigurePlan& plan) {
    std::vector<Rgb> out = {plan.text_fill, plan.text_outline, plan.line_color, plan.background};
    for (const ScaleBarPlan* bar : scale_bars(plan)) {
        out.push_back(bar->fill);
        out.push_back(bar->outline);
    }
    for (const TextPlan& t : plan.panel_texts) {
        out.push_back(t.fill);
        if (t.outline_width > 0) out.push_back(t.outline);
    }
    if (!plan.headers.empty()) out.push_back(plan.header_color);
    std::sort(out.begin(), out.end(), [](Rgb a, Rgb b) { return std::tie(a.r, a.g, a.b) < std::tie(b.r, b.g, b.b); });
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

std::vector<Case> cases() {
    std::vector<Case> out;
    {
        FigureRequest r = base(1, 1);
        r.contents.emplace_back(photo(430, 260, 1));
        out.push_back({"1x1", std::move(r)});
    }
    {
        // Crops reaching past the picture are black there; sizes differ, so most are resampled.
        FigureRequest r = base(3, 2);
        const RgbImage src = micrograph(640, 480, 2);
        r.contents.emplace_back(crop_with_black(src, 40, 30, 200, 150));
        r.contents.emplace_back(crop_with_black(src, -20, 100, 180, 160));
        r.contents.emplace_back(std::nullopt);
        r.contents.emplace_back(crop_with_black(photo(500, 410, 3), 0, 0, 500, 410));
        r.contents.emplace_back(crop_with_black(src, 300, 200, 340, 280));
        r.contents.emplace_back(photo(97, 50, 6));
        r.scale_bar_panel = "B";
        r.boundary_width_text = "5";
        out.push_back({"3x2 with crops", std::move(r), 150});
    }
    for (const char* corner : {"tl", "tr", "bl", "br"}) {
        FigureRequest r = base(2, 2);
        for (int i = 0; i < 4; ++i) r.contents.emplace_back(micrograph(410, 410, 10 + i));
        r.label_corner = corner;
        r.scale_bar_corner = corner;
        r.label_color = "#ff0000";
        out.push_back({std::string("letters and bar ") + corner, std::move(r)});
    }
    {
        FigureRequest r = base(2, 1);
        r.contents.emplace_back(photo(400, 300, 20));
        r.contents.emplace_back(photo(260, 400, 21));
        r.scale_bar_panel = "B";
        r.scale_bar_length_text = "120";
        r.scale_bar_height_text = "15";
        r.scale_bar_label = "100 \u00b5m";
        r.scale_bar_pos_frac = std::make_pair(0.31, 0.62);
        r.label_color = "#101010";
        out.push_back({"dragged bar", std::move(r), 600});
    }
    {
        // 0.37 µm per pixel, shrunk from 1200 to 600 pixels: "25 µm" is 33.78 source pixels.
        FigureRequest r = base(2, 1);
        r.contents.emplace_back(micrograph(1200, 900, 30));
        r.contents.emplace_back(micrograph(600, 600, 31));
        r.pixel_sizes_um = {0.37, std::nullopt};
        r.scale_bar_label = "25 \u00b5m";
        r.scale_bar_height_text = "20";
        r.boundary_width_text = "3";
        out.push_back({"calibrated bar", std::move(r), 96});
    }
    {
        // At a print width: letters, label, lines and bar at their sizes in points, which the
        // raster rounds to whole pixels and the vector files keep.
        FigureRequest r = base(3, 2);
        for (int i = 0; i < 6; ++i) r.contents.emplace_back(micrograph(500, 380 + 20 * i, 80 + i));
        r.print.width_mm = 120.0;
        r.print.letter_pt = 9.0;
        r.print.label_pt = 7.0;
        r.print.line_width_pt = 0.6;
        r.print.bar_thickness_pt = 2.5;
        r.pixel_sizes_um = {0.5};
        r.scale_bar_label = "50 \u00b5m";
        r.dpi = 300;
        out.push_back({"print width", std::move(r), 300});
    }
    {
        // A panel over 2 x 2 cells of 4:3 with gaps and a margin, lines around each panel.
        FigureRequest r = base(3, 2);
        r.cells.shape = CellShape::ratio(4, 3);
        r.cells.gap = {12, FigureLength::Unit::Px};
        r.cells.margin = {8, FigureLength::Unit::Px};
        r.cells.spans = {{0, 0, 2, 2}};
        r.contents.emplace_back(micrograph(800, 600, 90));
        r.contents.emplace_back(photo(400, 300, 91));
        r.contents.emplace_back(photo(300, 300, 92));
        r.boundary_width_text = "3";
        r.label_corner = "tr";
        out.push_back({"span, gap and margin", std::move(r), 150});
    }
    {
        // The same at a print width, cells placed by their millimetres.
        FigureRequest r = base(3, 2);
        r.cells.shape = CellShape::ratio(4, 3);
        r.cells.gap = {2, FigureLength::Unit::Mm};
        r.cells.margin = {1, FigureLength::Unit::Mm};
        r.cells.spans = {{0, 0, 2, 2}};
        for (int i = 0; i < 3; ++i) r.contents.emplace_back(photo(640, 480, 93 + i));
        r.print.width_mm = 89.0;
        r.print.line_width_pt = 0.7;
        out.push_back({"span and gap at a print width", std::move(r), 300});
    }
    {
        // Every kind of mark, some reaching past their picture, an inset's box with its letter
        // and a colour bar, at a print width.
        FigureRequest r = base(2, 1);
        r.contents.emplace_back(micrograph(400, 400, 90));
        r.contents.emplace_back(micrograph(400, 300, 91));
        r.print.width_mm = 90.0;
        r.mark_color = {0, 255, 255};
        PanelMarks a;
        Mark arrow;
        arrow.x1 = 40, arrow.y1 = 40, arrow.x2 = 200, arrow.y2 = 150;
        arrow.width = MarkWidth{2, MarkWidth::Unit::pt};
        Mark both = arrow;
        both.kind = MarkKind::double_arrow;
        both.y1 = 330, both.y2 = 370;
        both.color = Rgb{255, 0, 255};
        Mark line;
        line.kind = MarkKind::line;
        line.x1 = 300, line.y1 = 40, line.x2 = 520, line.y2 = 90;  // past the right edge
        Mark rect = box_mark(MarkKind::rect, 250, 240, 110, 70);
        rect.fill = Rgb{255, 0, 255};
        Mark ellipse = box_mark(MarkKind::ellipse, -30, 200, 140, 90);  // past the left edge
        ellipse.width = MarkWidth{1.5, MarkWidth::Unit::pt};
        a.marks = {arrow, both, line, rect, ellipse};
        a.inset_boxes = {InsetBox{150, 180, 80, 60, "B", std::nullopt, std::nullopt, 1}};
        PanelMarks b;
        ColourBarRequest bar;
        bar.channel.lut = NamedLut::viridis;
        bar.channel.window = DisplayWindow{0, 4095};
        b.colour_bar = bar;
        r.panel_marks = {a, b};
        out.push_back({"marks", std::move(r), 300});
    }
    {
        // Every word at a print width: headers over columns (one spanning two, with its rule)
        // and turned beside the rows, texts on the panels with and without an outline, a bar
        // of its own colour on every calibrated panel, bold lower-case letters in Liberation
        // Sans.
        FigureRequest r = words(3, 2);
        r.print.width_mm = 120.0;
        r.dpi = 300;
        out.push_back({"every word at a print width", std::move(r), 300});
    }
    {
        // The same at the natural size, row headers level, at a DPI where points are fractions.
        FigureRequest r = words(3, 2);
        r.row_headers_turned = false;
        r.font = FontFamily::DejaVuSans;
        r.letter_style = LetterStyle::Dotted;
        r.header_size = TextSize{9, TextSize::Unit::pt};
        out.push_back({"every word at the natural size", std::move(r), 144});
    }
    {
        // Headers beside merged shaped cells with a gap, at a print width.
        FigureRequest r = words(3, 2);
        r.cells.shape = CellShape::ratio(4, 3);
        r.cells.gap = {2, FigureLength::Unit::Mm};
        r.cells.margin = {1, FigureLength::Unit::Mm};
        r.cells.spans = {{0, 0, 2, 1}};
        r.contents.resize(5);
        r.pixel_sizes_um.resize(5);
        r.panel_texts.resize(5);
        r.print.width_mm = 120.0;
        r.dpi = 300;
        out.push_back({"words beside merged cells at a print width", std::move(r), 300});
    }
    return out;
}

// ---- the viewers' tools -----------------------------------------------------------------

bool have_tool(const std::string& name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs a shell command; its standard output, or nothing when it fails.
std::optional<std::string> run(const std::string& command) {
    std::FILE* p = ::popen(command.c_str(), "r");
    if (p == nullptr) return std::nullopt;
    std::string out;
    char buf[4096];
    std::size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    return ::pclose(p) == 0 ? std::optional(out) : std::nullopt;
}

std::string quoted(const std::string& s) { return "'" + s + "'"; }

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The viewers' rasterisers: poppler's own (pdftoppm), poppler through cairo (pdftocairo) and
// librsvg (rsvg-convert).
struct Renderer {
    const char* tool;
    const char* suffix;  // of the files it renders
};
constexpr Renderer kRenderers[] = {{"pdftoppm", ".pdf"}, {"pdftocairo", ".pdf"}, {"rsvg-convert", ".svg"}};

// The page rendered back at dpi. A renderer that rounds the page's size up by a pixel (librsvg
// makes 820.0000000000001 pixels of 196.8 pt at 300 DPI into 821) is cut back to the figure's.
RgbImage render_back(const Renderer& r, const std::string& file, int dpi, int width, int height) {
    const std::string out = file + "." + r.tool;
    const std::string d = std::to_string(dpi);
    const std::string tool = r.tool;
    // Uncompressed, where the tool allows: compressing the pictures costs more than drawing them.
    const bool svg = tool == "rsvg-convert";
    const std::string command =
        svg ? "rsvg-convert -d " + d + " -p " + d + " -f png -o " + quoted(out + ".png") + " " + quoted(file)
            : tool + " -r " + d + " -tiff -tiffcompression none -singlefile " + quoted(file) + " " + quoted(out);
    EXPECT_TRUE(run(command)) << command;
    const RgbImage back = decode_image(out + (svg ? ".png" : ".tif"));
    EXPECT_GE(back.width(), width);
    EXPECT_GE(back.height(), height);
    EXPECT_LE(back.width(), width + 1);
    EXPECT_LE(back.height(), height + 1);
    return crop_with_black(back, 0, 0, width, height);
}

// ---- comparing pictures -----------------------------------------------------------------

int colour_distance(const std::uint8_t* p, Rgb c) {
    return std::max({std::abs(p[0] - c.r), std::abs(p[1] - c.g), std::abs(p[2] - c.b)});
}

// Pixels of `a` that are plainly one of the colours (letters, their outline, lines, bar and
// background) with no pixel of `b` within one pixel that is even half that colour: where an
// edge of `a` lies more than a pixel away from the same edge in `b`. Grey levels along an edge
// (how much of a pixel the rasteriser saw covered) do not count.
struct Misplaced {
    int count = 0;
    int x = 0;
    int y = 0;
};
Misplaced misplaced_edges(const RgbImage& a, const RgbImage& b, const std::vector<Rgb>& colours) {
    constexpr int kPlain = 32;  // per channel
    constexpr int kHalf = 160;
    Misplaced m;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const std::uint8_t* pa = a.row(y) + 3 * x;
            for (const Rgb c : colours) {
                if (colour_distance(pa, c) > kPlain) continue;
                bool near = false;
                for (int ny = std::max(0, y - 1); ny <= std::min(b.height() - 1, y + 1) && !near; ++ny) {
                    for (int nx = std::max(0, x - 1); nx <= std::min(b.width() - 1, x + 1) && !near; ++nx) {
                        near = colour_distance(b.row(ny) + 3 * nx, c) <= kHalf;
                    }
                }
                if (!near && m.count++ == 0) {
                    m.x = x;
                    m.y = y;
                }
            }
        }
    }
    return m;
}

// The pixels of the pictures that no annotation touches: two pixels of room around every line,
// letter, bar and label, and inside the pictures' edges.
std::vector<char> picture_mask(const FigurePlan& plan) {
    const auto w = static_cast<long long>(plan.width);
    std::vector<char> mask(static_cast<std::size_t>(w * plan.height), 0);
    auto mark = [&](const RectL& r, char v, long long grow) {
        for (long long y = std::max(0LL, r.y - grow); y < std::min(plan.height, r.y + r.h + grow); ++y) {
            for (long long x = std::max(0LL, r.x - grow); x < std::min(w, r.x + r.w + grow); ++x) {
                mask[static_cast<std::size_t>(y * w + x)] = v;
            }
        }
    };
    for (const PanelPlan& p : plan.panels)
        if (p.has_image) mark({p.box.x + 2, p.box.y + 2, p.box.w - 4, p.box.h - 4}, 1, 0);
    for (const LinePlan& l : plan.vertical_lines) mark({l.first, l.from, l.last - l.first + 1, l.to - l.from}, 0, 2);
    for (const LinePlan& l : plan.horizontal_lines) mark({l.from, l.first, l.to - l.from, l.last - l.first + 1}, 0, 2);
    for (const LetterPlan& l : plan.letters) mark(l.ink, 0, 2);
    for (const MarkPlan& m : plan.marks) {
        const double reach = m.width * 3 + 2;
        const double x0 = std::min(m.a.x, m.b.x) - reach, y0 = std::min(m.a.y, m.b.y) - reach;
        const double x1 = std::max(m.a.x, m.b.x) + reach, y1 = std::max(m.a.y, m.b.y) + reach;
        mark({static_cast<long long>(x0), static_cast<long long>(y0), static_cast<long long>(x1 - x0),
              static_cast<long long>(y1 - y0)},
             0, 2);
    }
    for (const ColourBarPlan& c : plan.colour_bars) {
        mark(c.pixels, 0, 2);
        for (const ColourBarPlan::Tick& t : c.ticks) mark(t.pixels, 0, 2);
    }
    for (const TextPlan& t : plan.mark_texts) mark(t.ink, 0, 2);
    for (const ScaleBarPlan* bar : scale_bars(plan)) {
        mark(bar->rect, 0, 2);
        if (bar->label_ink) mark(*bar->label_ink, 0, 2);
    }
    for (const TextPlan& t : plan.panel_texts) mark(t.ink, 0, 2);
    return mask;
}

// Over the pictures' pixels: the largest difference between `a` and `b` (spread 0), or by how
// much a pixel of `b` lies outside the range of `a`'s pixels within one pixel (spread 1): a
// blend of neighbours, as a rasteriser that resamples gives, stays within that range.
int picture_difference(const RgbImage& a, const RgbImage& b, const FigurePlan& plan, int spread) {
    const std::vector<char> mask = picture_mask(plan);
    int worst = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (!mask[static_cast<std::size_t>(y) * a.width() + x]) continue;
            for (int c = 0; c < 3; ++c) {
                int lo = 255, hi = 0;
                for (int ny = y - spread; ny <= y + spread; ++ny) {
                    for (int nx = x - spread; nx <= x + spread; ++nx) {
                        const int v = a.row(ny)[3 * nx + c];
                        lo = std::min(lo, v);
                        hi = std::max(hi, v);
                    }
                }
                const int v = b.row(y)[3 * x + c];
                worst = std::max({worst, lo - v, v - hi});
            }
        }
    }
    return worst;
}

class VectorFiles : public testing::FolderTest {
protected:
    // Writes the request to path; the plan it was written from.
    FigurePlan write(FigureRequest request, const std::string& name, int dpi) {
        request.dpi = dpi;
        StreamedFigure figure(figure_source(std::move(request)));
        figure.write(path(name), dpi);
        return figure.plan();
    }
    void need_tools(std::initializer_list<const char*> tools) {
        for (const char* t : tools) {
            if (!have_tool(t)) GTEST_SKIP() << t << " is not installed";
        }
    }
};

TEST_F(VectorFiles, RenderedBackAtTheirDpiTheyLookLikeThePngExport) {
    need_tools({"pdftoppm", "pdftocairo", "rsvg-convert"});
    if (IsSkipped()) return;
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const FigurePlan plan = write(c.request, "figure.png", c.dpi);
        write(c.request, "figure.pdf", c.dpi);
        write(c.request, "figure.svg", c.dpi);
        const RgbImage png = decode_image(path("figure.png"));
        for (const Renderer& r : kRenderers) {
            SCOPED_TRACE(r.tool);
            const RgbImage back = render_back(r, path(std::string("figure") + r.suffix), c.dpi, png.width(), png.height());
            // Every letter, header, text, label, line, bar and mark edge within a pixel of the
            // raster's, whatever grey levels the rasterisers give the pixels along it.
            std::vector<Rgb> colours = mark_colours(plan);
            for (const MarkPlan& m : plan.marks) {
                colours.push_back(m.color);
                if (m.fill) colours.push_back(*m.fill);
            }
            for (const TextPlan& t : plan.mark_texts) {
                colours.push_back(t.fill);
                colours.push_back(t.outline);
            }
            if (&r == &kRenderers[0]) {
                // The check sees an edge moved by two pixels.
                const RgbImage moved = crop_with_black(png, 2, 0, png.width(), png.height());
                EXPECT_GT(misplaced_edges(png, moved, colours).count, 0);
            }
            const Misplaced ab = misplaced_edges(png, back, colours);
            EXPECT_EQ(ab.count, 0) << "first at " << ab.x << "," << ab.y;
            const Misplaced ba = misplaced_edges(back, png, colours);
            EXPECT_EQ(ba.count, 0) << "first at " << ba.x << "," << ba.y;
            // The pictures come back pixel for pixel, but from poppler's own rasteriser, which
            // draws every picture a pixel larger than it is and blends neighbouring pixels.
            if (std::string(r.tool) == "pdftoppm") {
                EXPECT_LE(picture_difference(png, back, plan, 1), 1);
            } else {
                EXPECT_EQ(picture_difference(png, back, plan, 0), 0);
            }
        }
    }
}

// The red frame of a figure as each format shows it: how many pixels of line each edge has,
// counted inward from the middle of that edge (antialiased edges count where mostly red).
struct Frame {
    int left = 0, right = 0, top = 0, bottom = 0;
    friend bool operator==(const Frame&, const Frame&) = default;
};
Frame frame_of(const RgbImage& img) {
    const auto red = [&](int x, int y) {
        const std::uint8_t* p = img.row(y) + 3 * x;
        return p[0] >= 160 && p[1] <= 96 && p[2] <= 96;
    };
    const int mx = img.width() / 2 + 7, my = img.height() / 2 + 7;  // off the interior lines
    Frame f;
    while (f.left < img.width() && red(f.left, my)) ++f.left;
    while (f.right < img.width() && red(img.width() - 1 - f.right, my)) ++f.right;
    while (f.top < img.height() && red(mx, f.top)) ++f.top;
    while (f.bottom < img.height() && red(mx, img.height() - 1 - f.bottom)) ++f.bottom;
    return f;
}
std::ostream& operator<<(std::ostream& o, const Frame& f) {
    return o << "left " << f.left << ", right " << f.right << ", top " << f.top << ", bottom " << f.bottom;
}

// At a print width every outer line lies whole inside the figure, as wide on each side, in
// every format; at natural size the outer lines stay cut by the edges as they always were.
TEST_F(VectorFiles, AtAPrintWidthEveryOuterLineIsWholeOnEachSide) {
    need_tools({"pdftoppm", "pdftocairo", "rsvg-convert"});
    if (IsSkipped()) return;
    const auto request = [](std::optional<double> width_mm, double line_pt) {
        FigureRequest r = base(2, 1);
        r.scale_bar_shown = false;
        r.labels_shown = false;
        r.boundary_color = "#ff0000";
        r.background_color = "#ffffff";
        r.contents.emplace_back(photo(600, 400, 40));
        r.contents.emplace_back(photo(400, 600, 41));
        r.print.width_mm = width_mm;
        r.print.line_width_pt = line_pt;
        return r;
    };
    const struct {
        const char* name;
        FigureRequest request;
        Frame frame;
    } frames[] = {
        // 183 mm at 300 DPI: 0.5 pt is 2 pixels, 1.5 pt 6.
        {"0.5 pt", request(183.0, 0.5), {2, 2, 2, 2}},
        {"1.5 pt", request(183.0, 1.5), {6, 6, 6, 6}},
        // Natural size, width 2: the left and top lines show 2 pixels, the right and bottom none.
        {"natural", request(std::nullopt, 0.5), {2, 0, 2, 0}},
    };
    for (const auto& c : frames) {
        SCOPED_TRACE(c.name);
        FigureRequest r = c.request;
        const FigurePlan plan = write(r, "frame.png", 300);
        for (const char* raster : {"frame.tif", "frame.jpg"}) write(r, raster, 300);
        write(r, "frame.pdf", 300);
        write(r, "frame.svg", 300);
        const RgbImage png = decode_image(path("frame.png"));
        EXPECT_EQ(frame_of(png), c.frame) << "PNG";
        EXPECT_EQ(frame_of(decode_image(path("frame.tif"))), c.frame) << "TIFF";
        EXPECT_EQ(frame_of(decode_image(path("frame.jpg"))), c.frame) << "JPEG";
        for (const Renderer& renderer : kRenderers) {
            const RgbImage back = render_back(renderer, path(std::string("frame") + renderer.suffix), 300,
                                              png.width(), png.height());
            EXPECT_EQ(frame_of(back), c.frame) << renderer.tool;
        }
        if (plan.print_size) {
            EXPECT_EQ(plan.vertical_lines.back().last, plan.width - 1);
            EXPECT_EQ(plan.horizontal_lines.back().last, plan.height - 1);
        }
    }
}

// Pictures held in memory, for the writers called directly.
class HeldPictures final : public PanelPictures {
public:
    HeldPictures(const FigureRequest& request, const FigurePlan& plan) {
        for (std::size_t i = 0; i < plan.panels.size(); ++i) {
            const PanelPlan& p = plan.panels[i];
            if (!p.has_image) continue;
            const RgbImage& src = *request.contents[i];
            pictures_[i] = std::make_shared<const RgbImage>(
                p.resample ? resample_lanczos(src, static_cast<int>(p.box.w), static_cast<int>(p.box.h)) : src);
        }
    }
    std::shared_ptr<const RgbImage> get(std::size_t panel) override { return pictures_.at(panel); }

private:
    std::map<std::size_t, std::shared_ptr<const RgbImage>> pictures_;
};

TEST_F(VectorFiles, WithTheBuiltInFontTheLettersAreItsPixels) {
    // No font file loads: the raster draws the built-in bitmap font, the vector files its pixels.
    need_tools({"pdftocairo", "rsvg-convert"});
    if (IsSkipped()) return;
    FigureRequest r = base(2, 1);
    r.dpi = 144;
    r.contents.emplace_back(micrograph(400, 400, 70));
    r.contents.emplace_back(photo(400, 400, 71));
    r.label_corner = "br";
    const auto builtin = builtin_font();
    const FigurePlan plan =
        plan_figure(r, [&](int, std::string_view text) { return builtin->bbox(text); });
    const Scene scene = figure_scene(plan, [&](const FontFace&, int) { return builtin; });
    RgbImage raster(static_cast<int>(plan.width), static_cast<int>(plan.height));
    HeldPictures pictures(r, plan);
    rasterise_band(scene, [&](std::size_t i, long long row) { return pictures.get(i)->row(static_cast<int>(row)); },
                   0, raster);

    for (const Renderer& renderer : {kRenderers[1], kRenderers[2]}) {
        SCOPED_TRACE(renderer.tool);
        const std::string file = path(std::string("figure") + renderer.suffix);
        write_file_atomically(file, [&](std::FILE* f) {
            const VectorPage page = vector_page(plan);
            if (std::string(renderer.suffix) == ".pdf") {
                write_pdf(scene, page, pictures, f);
            } else {
                write_svg(scene, page, pictures, f);
            }
        });
        const RgbImage back = render_back(renderer, file, 144, raster.width(), raster.height());
        const std::vector<Rgb> colours = {plan.text_fill, plan.text_outline, plan.line_color, plan.background};
        EXPECT_EQ(misplaced_edges(raster, back, colours).count, 0);
        EXPECT_EQ(misplaced_edges(back, raster, colours).count, 0);
        EXPECT_EQ(picture_difference(raster, back, plan, 0), 0);
    }
}

TEST_F(VectorFiles, PathsAreDrawnAlikeByTheRasterAndTheVectorFiles) {
    // Shapes as the marks to come make them: a filled and outlined ellipse, an open stroke with
    // round ends, a closed triangle with mitred corners, a box outline at half pixels.
    need_tools({"pdftoppm", "rsvg-convert"});
    if (IsSkipped()) return;
    FigureRequest r = base(2, 1);
    r.scale_bar_shown = false;
    r.contents.emplace_back(micrograph(400, 400, 40));
    r.contents.emplace_back(photo(400, 400, 41));
    const int dpi = 300;
    r.dpi = dpi;
    const FigurePlan plan = plan_figure(r, face_text_measurer());
    Scene scene = figure_scene(plan, figure_font_source());
    const Rgb yellow{255, 255, 0}, cyan{0, 255, 255}, magenta{255, 0, 255};
    PathItem ellipse{Path().ellipse(140, 210, 70, 45), cyan, yellow, StrokeStyle{5, LineJoin::round, LineCap::round}};
    Path zigzag;
    zigzag.move_to(450, 300).line_to(520, 120).cubic_to(560, 60, 640, 380, 760, 90);
    PathItem stroke{zigzag, std::nullopt, magenta, StrokeStyle{7, LineJoin::round, LineCap::round}};
    PathItem triangle{Path().move_to(470, 360).line_to(700, 360).line_to(600, 250).close(), std::nullopt, yellow,
                      StrokeStyle{4, LineJoin::miter, LineCap::butt}};
    PathItem box{Path().rect(40.5, 40.5, 120, 60), std::nullopt, cyan, StrokeStyle{3, LineJoin::miter, LineCap::butt}};
    for (PathItem* p : {&ellipse, &stroke, &triangle, &box}) scene.items.emplace_back(*p);

    RgbImage raster(static_cast<int>(plan.width), static_cast<int>(plan.height));
    HeldPictures pictures(r, plan);
    rasterise_band(scene, [&](std::size_t i, long long row) { return pictures.get(i)->row(static_cast<int>(row)); },
                   0, raster);
    const std::vector<Rgb> colours = {yellow, cyan, magenta};
    for (const Renderer& renderer : {kRenderers[0], kRenderers[2]}) {
        SCOPED_TRACE(renderer.tool);
        const std::string file = path(std::string("figure") + renderer.suffix);
        write_file_atomically(file, [&](std::FILE* f) {
            if (std::string(renderer.suffix) == ".pdf") {
                write_pdf(scene, vector_page(plan), pictures, f);
            } else {
                write_svg(scene, vector_page(plan), pictures, f);
            }
        });
        const RgbImage back = render_back(renderer, file, dpi, raster.width(), raster.height());
        const Misplaced ab = misplaced_edges(raster, back, colours);
        EXPECT_EQ(ab.count, 0) << "first at " << ab.x << "," << ab.y;
        const Misplaced ba = misplaced_edges(back, raster, colours);
        EXPECT_EQ(ba.count, 0) << "first at " << ba.x << "," << ba.y;
    }
    // The check sees a path drawn out of place.
    RgbImage moved(static_cast<int>(plan.width), static_cast<int>(plan.height));
    for (SceneItem& item : scene.items) {
        if (auto* p = std::get_if<PathItem>(&item)) {
            Path shifted;
            for (PathCommand c : p->path.commands()) {
                for (PointD& q : c.p) q.x += 2;
                shifted = c.kind == PathCommand::Kind::move    ? shifted.move_to(c.p[0].x, c.p[0].y)
                          : c.kind == PathCommand::Kind::line  ? shifted.line_to(c.p[0].x, c.p[0].y)
                          : c.kind == PathCommand::Kind::cubic ? shifted.cubic_to(c.p[0].x, c.p[0].y, c.p[1].x,
                                                                                  c.p[1].y, c.p[2].x, c.p[2].y)
                                                               : shifted.close();
            }
            p->path = shifted;
        }
    }
    rasterise_band(scene, [&](std::size_t i, long long row) { return pictures.get(i)->row(static_cast<int>(row)); },
                   0, moved);
    EXPECT_GT(misplaced_edges(raster, moved, colours).count, 0);
}

// The figure of the issue: a 3 x 2 grid with every letter and a "10 µm" bar.
FigureRequest three_by_two() {
    FigureRequest r = base(3, 2);
    for (int i = 0; i < 6; ++i) {
        if (i % 2 == 0) {
            r.contents.emplace_back(micrograph(420 + 10 * i, 400, 50 + i));
        } else {
            r.contents.emplace_back(photo(300, 500 - 20 * i, 60 + i));
        }
    }
    return r;
}

TEST_F(VectorFiles, PdfKeepsLettersAndLabelAsTextInTheEmbeddedFont) {
    need_tools({"pdftotext", "pdffonts", "pdfinfo"});
    if (IsSkipped()) return;
    for (const double width_mm : {0.0, 183.0}) {
    for (const int dpi : {300, 72}) {
        SCOPED_TRACE(std::to_string(dpi) + " DPI, width " + std::to_string(width_mm) + " mm");
        FigureRequest request = three_by_two();
        request.dpi = dpi;
        if (width_mm > 0) request.print.width_mm = width_mm;
        const FigurePlan plan = write(request, "figure.pdf", dpi);
        const std::string file = quoted(path("figure.pdf"));

        const std::string text = run("pdftotext " + file + " -").value_or("");
        for (const char* word : {"A", "B", "C", "D", "E", "F", "10 \u00b5m"}) {
            EXPECT_NE(text.find(std::string(word) + "\n"), std::string::npos) << word << " in " << text;
        }
        // Each letter starts at its layout origin, to the hundredth of a pixel.
        const std::string boxes = run("pdftotext -bbox " + file + " -").value_or("");
        for (const LetterPlan& l : plan.letters) {
            const std::regex word("xMin=\"([0-9.]+)\"[^>]*>" + l.text + "</word>");
            std::smatch m;
            ASSERT_TRUE(std::regex_search(boxes, m, word)) << l.text;
            EXPECT_NEAR(std::stod(m[1]) * dpi / 72.0, static_cast<double>(l.x), 0.01) << l.text;
        }

        // One font, the raster's, embedded as a subset, with a map back to the characters.
        const std::string fonts = run("pdffonts " + file).value_or("");
        const std::regex font_line("[A-Z]{6}\\+DejaVuSans +CID TrueType +Identity-H +yes +yes +yes");
        EXPECT_TRUE(std::regex_search(fonts, font_line)) << fonts;
        EXPECT_EQ(std::count(fonts.begin(), fonts.end(), '\n'), 3) << fonts;

        // The page is the figure's pixels at the DPI.
        const std::string info = run("pdfinfo " + file).value_or("");
        char size[64];
        std::snprintf(size, sizeof size, "Page size:       %g x %g pts", plan.width * 72.0 / dpi,
                      plan.height * 72.0 / dpi);
        EXPECT_NE(info.find(size), std::string::npos) << size << " in " << info;
        EXPECT_NEAR(plan.width * 72.0 / dpi, plan.width_mm / 25.4 * 72, 1e-9);

        // The letters and the label keep their sizes in points: the boxes of one font's words
        // are as tall as the font is large.
        const std::regex height("yMin=\"([0-9.]+)\" xMax=\"[0-9.]+\" yMax=\"([0-9.]+)\">(A|10)</word>");
        std::map<std::string, double> heights;
        for (auto it = std::sregex_iterator(boxes.begin(), boxes.end(), height); it != std::sregex_iterator(); ++it) {
            heights[(*it)[3]] = std::stod((*it)[2]) - std::stod((*it)[1]);
        }
        ASSERT_EQ(heights.size(), 2u) << boxes;
        EXPECT_NEAR(heights["A"] / heights["10"], plan.letter_pt / plan.label_pt, 1e-4);
        if (width_mm > 0) {
            EXPECT_DOUBLE_EQ(plan.letter_pt, kDefaultLetterPt);
            EXPECT_DOUBLE_EQ(plan.label_pt, kDefaultLabelPt);
        }
    }
    }
}

TEST_F(VectorFiles, EveryHeaderTextAndBarLabelIsTextInTheFontUsed) {
    need_tools({"pdftotext", "pdffonts", "xmllint"});
    if (IsSkipped()) return;
    FigureRequest request = words(3, 2);
    request.print.width_mm = 183.0;
    const FigurePlan plan = write(request, "figure.pdf", 300);
    write(request, "figure.svg", 300);
    const std::string file = quoted(path("figure.pdf"));
    const std::string text = run("pdftotext " + file + " -").value_or("");
    // The turned row headers too.
    for (const char* word : {"DAPI", "Merge of both", "Control", "Treated", "a", "f", "DAPI / GFP", "10 min",
                             "z 3/5", "made room", "20 \u00b5m"}) {
        EXPECT_NE(text.find(word), std::string::npos) << word << " in " << text;
    }
    EXPECT_EQ(plan.headers.size(), 4u);
    EXPECT_EQ(scale_bars(plan).size(), 6u);
    // Each face used, embedded as a subset: bold for the letters and headers, regular for the rest.
    const std::string fonts = run("pdffonts " + file).value_or("");
    for (const char* face : {"LiberationSans-Bold", "LiberationSans "}) {
        const std::regex line("[A-Z]{6}\\+" + std::string(face) + " *CID TrueType +Identity-H +yes +yes +yes");
        EXPECT_TRUE(std::regex_search(fonts, line)) << face << " in " << fonts;
    }
    EXPECT_EQ(std::count(fonts.begin(), fonts.end(), '\n'), 4) << fonts;

    const std::string svg = quoted(path("figure.svg"));
    EXPECT_TRUE(run("xmllint --noout " + svg));
    // 6 letters, 4 headers, 4 texts and 6 bar labels; the row headers turned about their origins.
    EXPECT_EQ(run("xmllint --xpath \"count(//*[local-name()='text'])\" " + svg), "20\n");
    EXPECT_EQ(run("xmllint --xpath \"count(//*[local-name()='text'][starts-with(@transform,'rotate(-90 ')])\" " + svg),
              "2\n");
    EXPECT_EQ(run("xmllint --xpath \"string(//*[local-name()='text'][starts-with(@transform,'rotate')][1])\" " + svg),
              "Control\n");
}

// Pictures a panel holds, at the size of its box, as the raster export pastes them.
std::vector<RgbImage> box_pictures(const FigureRequest& request, const FigurePlan& plan) {
    std::vector<RgbImage> out;
    for (std::size_t i = 0; i < plan.panels.size(); ++i) {
        const PanelPlan& p = plan.panels[i];
        if (!p.has_image) continue;
        const RgbImage& src = *request.contents[i];
        out.push_back(p.resample ? resample_lanczos(src, static_cast<int>(p.box.w), static_cast<int>(p.box.h)) : src);
    }
    return out;
}

TEST_F(VectorFiles, EachPictureIsEmbeddedOnceLosslesslyAtItsBoxSize) {
    need_tools({"pdfimages"});
    if (IsSkipped()) return;
    const Case c = cases()[1];  // 3 x 2 with crops: an empty panel, shrunk and enlarged pictures
    const FigurePlan plan = write(c.request, "figure.pdf", 300);
    write(c.request, "figure.svg", 300);
    const std::vector<RgbImage> want = box_pictures(c.request, plan);
    ASSERT_EQ(want.size(), 5u);

    ASSERT_TRUE(run("pdfimages -png " + quoted(path("figure.pdf")) + " " + quoted(path("pdf"))));
    for (std::size_t k = 0; k < want.size(); ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "pdf-%03zu.png", k);
        EXPECT_TRUE(decode_image(path(name)) == want[k]) << name;
    }
    EXPECT_FALSE(fs::exists(path("pdf-005.png")));

    // The SVG holds the same pictures as PNG data.
    const std::string svg = slurp(path("figure.svg"));
    const std::string prefix = "data:image/png;base64,";
    std::size_t k = 0;
    for (std::size_t at = svg.find(prefix); at != std::string::npos; at = svg.find(prefix, at + 1), ++k) {
        ASSERT_LT(k, want.size());
        const std::size_t begin = at + prefix.size();
        const std::string b64 = svg.substr(begin, svg.find('"', begin) - begin);
        {
            std::ofstream(path("svg.b64")) << b64;
        }
        ASSERT_TRUE(run("base64 -d " + quoted(path("svg.b64")) + " > " + quoted(path("svg.png"))));
        EXPECT_TRUE(decode_image(path("svg.png")) == want[k]) << k;
    }
    EXPECT_EQ(k, want.size());
}

TEST_F(VectorFiles, SvgIsWellFormedAndKeepsTheTextAsText) {
    need_tools({"xmllint"});
    if (IsSkipped()) return;
    FigureRequest r = three_by_two();
    r.scale_bar_label = "<5 & 6> \"\u00b5m\" '\x01\xff";  // markup, a control byte, a stray byte
    const FigurePlan plan = write(r, "figure.svg", 300);
    ASSERT_EQ(plan.width, 1440);
    ASSERT_EQ(plan.height, 960);
    const std::string file = quoted(path("figure.svg"));
    EXPECT_TRUE(run("xmllint --noout " + file));
    auto xpath = [&](const std::string& expr) { return run("xmllint --xpath \"" + expr + "\" " + file); };
    EXPECT_EQ(xpath("count(//*[local-name()='text'])"), "7\n");
    EXPECT_EQ(xpath("string((//*[local-name()='text'])[1])"), "A\n");
    EXPECT_EQ(xpath("string((//*[local-name()='text'])[6])"), "F\n");
    EXPECT_EQ(xpath("string((//*[local-name()='text'])[7])"), "<5 & 6> \"\u00b5m\" '\ufffd\ufffd\n");
    const std::string svg = slurp(path("figure.svg"));
    EXPECT_NE(svg.find("width=\"345.6pt\" height=\"230.4pt\" viewBox=\"0 0 1440 960\""), std::string::npos)
        << svg.substr(0, 400);
    EXPECT_NE(svg.find("@font-face{font-family:"), std::string::npos);
}

TEST_F(VectorFiles, FailedWritesKeepTheOldFileAndLeaveNoTemporary) {
    for (const std::string name : {"figure.pdf", "figure.svg"}) {
        SCOPED_TRACE(name);
        {
            std::ofstream(path(name)) << "previous figure";
        }
        // A picture that cannot be loaded.
        FigureSource source;
        source.settings = base(2, 2);
        for (int i = 0; i < 4; ++i) source.sizes.push_back(SizeI{420, 420});
        source.load = [](std::size_t i) -> RgbImage {
            if (i == 2) throw ImageError("c.png: the PNG data could not be decoded");
            return micrograph(420, 420, static_cast<unsigned>(i));
        };
        StreamedFigure figure(std::move(source));
        EXPECT_THROW(figure.write(path(name)), PanelLoadError);
        EXPECT_EQ(slurp(path(name)), "previous figure");
        EXPECT_EQ(entries(), std::vector<std::string>{name});

        // A file system that takes no more.
        try {
            const testing::FileSizeLimit limit(200000);
            StreamedFigure big(figure_source(three_by_two()));
            big.write(path(name));
            ADD_FAILURE() << "no error";
        } catch (const WriteError& e) {
            EXPECT_EQ(e.errno_value(), EFBIG) << e.what();
            const std::string format = name.substr(name.size() - 3);
            EXPECT_NE(std::string(e.what()).find(format == "pdf" ? "PDF" : "SVG"), std::string::npos) << e.what();
        }
        EXPECT_EQ(slurp(path(name)), "previous figure");
        EXPECT_EQ(entries(), std::vector<std::string>{name});
        fs::remove(path(name));
    }
}

}  // namespace
}  // namespace velkaro
