#include "velkaro/state/figure.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <tuple>

#include "velkaro/figure/annotation.h"
#include "velkaro/figure/print_density.h"
#include "velkaro/figure/scale_bar_calibration.h"
#include "velkaro/figure/scale_bar_geometry.h"
#include "velkaro/files/coerce.h"
#include "velkaro/base/value.h"
#include "velkaro/image/stack_metadata.h"
#include "velkaro/image/text.h"

namespace velkaro {
namespace {

constexpr std::array<Corner, 4> kCorners = {Corner::TopLeft, Corner::TopRight, Corner::BottomLeft,
                                            Corner::BottomRight};

std::size_t corner_index(Corner c) { return static_cast<std::size_t>(c); }

Corner corner_or(std::string_view label, Corner fallback) {
    return corner_of_label(label).value_or(fallback);
}

std::string trimmed_or(const std::string& text, std::string_view fallback) {
    return _nonempty_str(Value(text), std::string(fallback));
}


// "a", "a and b", "a, b and c".
std::string listed(const std::vector<std::string>& items) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += i + 1 == items.size() ? " and " : ", ";
        out += items[i];
    }
    return out;
}

// "8 pt", "40 px".
std::string size_words(const TextSize& size) {
    std::string t = text_size_text(size);
    return t.insert(t.size() - 2, " ");
}

// One setting that changed: its whole name when it changes alone ("Change DPI to 600") and its
// short name in a list of several ("Change boundary width and DPI").
struct SettingName {
    std::string alone;
    std::string short_name;
};

std::string lower_first(std::string s) {
    if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') s[0] = static_cast<char>(s[0] - 'A' + 'a');
    return s;
}

std::string corner_words(Corner c) { return lower_first(std::string(corner_label(c))); }

std::vector<SettingName> settings_changed(const FigureSettings& a, const FigureSettings& b) {
    std::vector<SettingName> out;
    const auto n = [](long long v) { return std::to_string(v); };
    if (a.cols != b.cols && a.rows == b.rows) {
        out.push_back({"Change cols to " + n(b.cols), "cols"});
    } else if (a.rows != b.rows && a.cols == b.cols) {
        out.push_back({"Change rows to " + n(b.rows), "rows"});
    } else if (a.cols != b.cols) {
        out.push_back({"Change grid to " + n(b.cols) + " \u00d7 " + n(b.rows), "grid"});
    }
    if (a.boundary_color != b.boundary_color) out.push_back({"Change boundary colour", "boundary colour"});
    if (a.boundary_width != b.boundary_width)
        out.push_back({"Change boundary width to " + n(b.boundary_width.value) + " px", "boundary width"});
    if (a.background_color != b.background_color) out.push_back({"Change background colour", "background colour"});
    if (a.labels_visible != b.labels_visible) out.push_back({b.labels_visible ? "Show letters" : "Hide letters", "letters"});
    if (a.label_color != b.label_color) out.push_back({"Change letter colour", "letter colour"});
    if (a.label_corner != b.label_corner)
        out.push_back({"Move letters to " + corner_words(b.label_corner), "letter corner"});
    if (a.scale_bar_enabled != b.scale_bar_enabled)
        out.push_back({b.scale_bar_enabled ? "Show scale bar" : "Hide scale bar", "scale bar"});
    if (a.scale_bar_panel != b.scale_bar_panel)
        out.push_back({"Move scale bar to " + _panel_label(b.scale_bar_panel), "scale bar panel"});
    if (a.scale_bar_length != b.scale_bar_length)
        out.push_back({"Change scale bar length to " + n(b.scale_bar_length.value) + " px", "scale bar length"});
    if (a.scale_bar_height != b.scale_bar_height)
        out.push_back({"Change scale bar height to " + n(b.scale_bar_height.value) + " px", "scale bar height"});
    if (a.scale_bar_label != b.scale_bar_label) {
        const std::string label = _nonempty_str(Value(b.scale_bar_label), std::string());
        // A label that reads as a length is what a calibrated bar measures.
        if (label.empty()) {
            out.push_back({"Clear scale bar label", "scale bar label"});
        } else if (scale_bar_label_um(label)) {
            out.push_back({"Change scale bar length to " + label, "scale bar label"});
        } else {
            out.push_back({"Change scale bar label to \u201c" + label + "\u201d", "scale bar label"});
        }
    }
    if (a.scale_bar_corner != b.scale_bar_corner)
        out.push_back({"Move scale bar to " + corner_words(b.scale_bar_corner), "scale bar corner"});
    if (a.export_format != b.export_format)
        out.push_back({"Change export format to " + b.export_format, "export format"});
    if (a.export_dpi != b.export_dpi) out.push_back({"Change DPI to " + n(b.export_dpi.value), "DPI"});
    if (a.print != b.print) out.push_back({describe_print_change(a.print, b.print), "print size"});
    const CellLayout& ca = a.cells;
    const CellLayout& cb = b.cells;
    if (ca.shape != cb.shape) {
        out.push_back({cb.shape.kind == CellShape::Kind::FirstPicture
                           ? "Shape cells as the first picture"
                           : "Change cell shape to " + cell_shape_choice_text(cb.shape),
                       "cell shape"});
    }
    if (ca.gap != cb.gap) out.push_back({"Change gap to " + figure_length_text(cb.gap), "gap"});
    if (ca.margin != cb.margin) out.push_back({"Change margin to " + figure_length_text(cb.margin), "margin"});
    if (ca.lines != cb.lines)
        out.push_back({cb.lines == CellLines::None ? "Hide boundary lines" : "Show boundary lines", "boundary lines"});
    if (ca.spans != cb.spans) out.push_back({"Change merged cells", "merged cells"});
    if (a.column_headers != b.column_headers) out.push_back({"Change column headers", "column headers"});
    if (a.row_headers != b.row_headers) out.push_back({"Change row headers", "row headers"});
    if (a.row_headers_turned != b.row_headers_turned)
        out.push_back({b.row_headers_turned ? "Turn row headers" : "Set row headers level", "row header direction"});
    if (a.header_size != b.header_size) {
        out.push_back({b.header_size ? "Change header size to " + size_words(*b.header_size)
                                     : "Change header size to the letters' size",
                       "header size"});
    }
    if (a.header_color != b.header_color) out.push_back({"Change header colour", "header colour"});
    if (a.header_bold != b.header_bold)
        out.push_back({b.header_bold ? "Make headers bold" : "Make headers regular", "header weight"});
    if (a.letter_style != b.letter_style)
        out.push_back({"Change letter style to " + std::string(letter_style_name(b.letter_style)), "letter style"});
    if (a.bold_letters != b.bold_letters)
        out.push_back({b.bold_letters ? "Make letters bold" : "Make letters regular", "letter weight"});
    if (a.font != b.font) out.push_back({"Change font to " + std::string(font_family_name(b.font)), "font"});
    if (a.scale_bar_panels != b.scale_bar_panels) {
        std::vector<std::string> letters;
        for (const int i : b.scale_bar_panels.listed) letters.push_back(_panel_label(i));
        out.push_back({b.scale_bar_panels.all      ? "Show scale bars on all panels"
                       : b.scale_bar_panels.single() ? "Show the scale bar on one panel"
                                                     : "Show scale bars on " + listed(letters),
                       "scale bar panels"});
    }
    if (a.scale_bar_color != b.scale_bar_color) out.push_back({"Change scale bar colour", "scale bar colour"});
    return out;
}

// The words of the settings into a layout's or a request's fields of the same names (their
// colours as text); the bar panels are each one's own.
template <typename To>
void copy_words(const FigureSettings& s, To& to) {
    to.column_headers = s.column_headers;
    to.row_headers = s.row_headers;
    to.row_headers_turned = s.row_headers_turned;
    to.header_size = s.header_size;
    to.header_color = s.header_color.text;
    to.header_bold = s.header_bold;
    to.letter_style = s.letter_style;
    to.bold_letters = s.bold_letters;
    to.font = s.font;
    if (s.scale_bar_color) to.scale_bar_color = s.scale_bar_color->text;
}

// Same picture (the very object), crop, file and pixel size.
bool same_panel(const PanelContent& a, const PanelContent& b) { return a == b; }

std::string kind_word(MarkKind kind) {
    std::string s(mark_kind_title(kind));
    s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
    return s;
}

// "Add arrow to A", "Delete ellipse from A", "Move line on A", "Resize rectangle on A",
// "Change colour of arrow on A", …
std::string mark_change_name(const std::vector<Mark>& a, const std::vector<Mark>& b, const std::string& panel) {
    if (b.size() > a.size()) return "Add " + kind_word(b.back().kind) + " to " + panel;
    std::size_t k = 0;
    while (k < a.size() && k < b.size() && a[k] == b[k]) ++k;
    if (b.size() < a.size()) return "Delete " + kind_word(a[std::min(k, a.size() - 1)].kind) + " from " + panel;
    if (k >= a.size()) return {};
    const Mark& x = a[k];
    const Mark& y = b[k];
    const std::string what = kind_word(y.kind) + " on " + panel;
    if (x.kind != y.kind) return "Change " + kind_word(x.kind) + " on " + panel + " to " + kind_word(y.kind);
    if (x.color != y.color) return "Change colour of " + what;
    if (x.width != y.width) return "Change width of " + what;
    if (x.fill != y.fill) return "Change fill of " + what;
    const bool same_size = std::abs((x.x2 - x.x1) - (y.x2 - y.x1)) < 1e-9 && std::abs((x.y2 - x.y1) - (y.y2 - y.y1)) < 1e-9;
    return (same_size ? "Move " : "Resize ") + what;
}

}  // namespace

TypedNumber boundary_width_setting(std::string text) {
    const long long v = figure_line_width(text);
    return {std::move(text), v};
}

TypedNumber scale_bar_length_setting(std::string text) {
    const long long v = scale_bar_length_from_text(text);
    return {std::move(text), v};
}

TypedNumber scale_bar_height_setting(std::string text) {
    const long long v = scale_bar_height_from_text(text);
    return {std::move(text), v};
}

TypedNumber export_dpi_setting(std::string text) {
    const long long v = export_dpi_from_text(text);
    return {std::move(text), v};
}

ColourSetting ink_colour_setting(std::string text) {
    const Rgb rgb = _hex_to_rgb(Value(text));
    return {std::move(text), rgb};
}

ColourSetting background_colour_setting(std::string text) {
    const Rgb rgb = figure_background_rgb(text);
    return {std::move(text), rgb};
}

std::string_view corner_label(Corner c) { return CORNERS[corner_index(c)]; }

std::string_view corner_key(Corner c) { return CORNER_KEYS[corner_index(c)]; }

std::optional<Corner> corner_of_label(std::string_view label) {
    for (const Corner c : kCorners)
        if (corner_label(c) == label) return c;
    return std::nullopt;
}

std::optional<SizeI> PanelContent::display_size() const {
    if (!image) return std::nullopt;
    if (!crop) return SizeI{image->width(), image->height()};
    return SizeI{crop->width, crop->height};
}

std::optional<RgbImage> PanelContent::display_region() const {
    if (!image) return std::nullopt;
    if (!crop || large_size) return *image;  // a large picture holds its region alone
    return crop_with_black(*image, crop->x, crop->y, crop->width, crop->height);
}

PanelContent loaded_panel(std::string path, RgbImage image, std::optional<double> file_pixel_size_um) {
    PanelContent p;
    p.crop = CropRect{0, 0, image.width(), image.height()};
    p.image = std::make_shared<const RgbImage>(std::move(image));
    p.path = std::move(path);
    p.file_pixel_size_um = file_pixel_size_um;
    p.pixel_size_um = file_pixel_size_um;
    return p;
}

PanelContent with_picture(PanelContent p, std::string path, RgbImage image,
                          std::optional<double> file_pixel_size_um) {
    if (!p.crop) p.crop = CropRect{0, 0, image.width(), image.height()};
    p.image = std::make_shared<const RgbImage>(std::move(image));
    p.path = std::move(path);
    p.file_pixel_size_um = file_pixel_size_um;
    if (!p.pixel_size_um && !p.uncalibrated) p.pixel_size_um = file_pixel_size_um;
    return p;
}

PanelContent with_pixel_size(PanelContent p, std::optional<double> pixel_size_um) {
    p.pixel_size_um = pixel_size_um;
    p.uncalibrated = !pixel_size_um && p.file_pixel_size_um.has_value();
    return p;
}

std::optional<ScaleBarPanels> scale_bar_panels_setting(std::string_view text, int panel_count) {
    const std::string t = trim(text);
    std::string lower = t;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (lower == "all") return ScaleBarPanels{true, {}};
    ScaleBarPanels out;
    std::size_t start = 0;
    while (start <= t.size()) {
        const std::size_t comma = std::min(t.find(',', start), t.size());
        const std::string letter = trim(std::string_view(t).substr(start, comma - start));
        const int index = scale_bar_panel_index(letter, panel_count);
        if (letter.empty() || index >= panel_count || _panel_label(index) != letter) return std::nullopt;
        if (std::find(out.listed.begin(), out.listed.end(), index) == out.listed.end()) out.listed.push_back(index);
        start = comma + 1;
    }
    std::sort(out.listed.begin(), out.listed.end());
    return out;
}

std::string scale_bar_panels_text(const ScaleBarPanels& panels) {
    if (panels.all) return "all";
    std::string out;
    for (const int i : panels.listed) out += (out.empty() ? "" : ",") + _panel_label(i);
    return out;
}

HeaderText header_setting(GridSpan span, std::string text) { return {span, first_chars(text, kMaxTextChars)}; }

std::vector<HeaderText> with_header(std::vector<HeaderText> headers, HeaderText header) {
    const auto same = std::find_if(headers.begin(), headers.end(),
                                   [&](const HeaderText& h) { return h.span == header.span; });
    if (same != headers.end()) {
        *same = std::move(header);
    } else {
        headers.push_back(std::move(header));
    }
    std::stable_sort(headers.begin(), headers.end(),
                     [](const HeaderText& a, const HeaderText& b) { return a.span.first < b.span.first; });
    return headers;
}

PanelText panel_text_setting(TextPlace place, std::string text) {
    PanelText t;
    t.place = place;
    t.text = first_chars(text, kMaxTextChars);
    return t;
}

std::vector<std::string> channel_names_setting(std::vector<std::string> names) {
    if (names.size() > static_cast<std::size_t>(kMaxChannels)) names.resize(static_cast<std::size_t>(kMaxChannels));
    for (std::string& n : names) n = first_chars(trim(n), kMaxTextChars);
    return names;
}

PanelView view_of(const PanelContent& p) {
    PanelView v;
    v.series = p.series;
    if (p.crop) v.crop = std::array<int, 4>{p.crop->x, p.crop->y, p.crop->width, p.crop->height};
    v.display = p.display;
    v.window_from_crop = p.window_from_crop;
    v.merge_colours = p.merge_colours;
    return v;
}

PanelContent with_shown_file(PanelContent p, std::string path, ShownFile shown) {
    const SizeI whole = shown.large_size.value_or(SizeI{shown.picture.width(), shown.picture.height()});
    if (!p.crop) p.crop = CropRect{0, 0, whole.width, whole.height};
    const std::optional<double> file_states =
        shown.pixel_size ? std::optional<double>(shown.pixel_size->x_um) : std::nullopt;
    p.image = std::make_shared<const RgbImage>(std::move(shown.picture));
    p.path = std::move(path);
    p.file_pixel_size_um = file_states;
    if (!p.pixel_size_um && !p.uncalibrated) p.pixel_size_um = file_states;
    p.file_data = shown.data_shape;
    p.large_size = shown.large_size;
    p.file_channel_names = std::move(shown.channel_names);
    p.file_series = std::move(shown.series);
    p.shown_display = std::move(shown.display);
    return p;
}

int panel_count(const FigureSettings& s) {
    return static_cast<int>(grid_panels(s.cols, s.rows, s.cells.spans).size());
}

namespace {

// The panel of `panels` whose cells hold cell (c, r), or -1.
int panel_at(const std::vector<CellSpan>& panels, int c, int r) {
    for (std::size_t k = 0; k < panels.size(); ++k) {
        const CellSpan& p = panels[k];
        if (c >= p.col && c < p.col + p.cols && r >= p.row && r < p.row + p.rows) return static_cast<int>(k);
    }
    return -1;
}

bool inside(const CellSpan& outer, const CellSpan& inner) {
    return inner.col >= outer.col && inner.row >= outer.row && inner.col + inner.cols <= outer.col + outer.cols &&
           inner.row + inner.rows <= outer.row + outer.rows;
}

bool meets(const CellSpan& a, const CellSpan& b) {
    return a.col < b.col + b.cols && b.col < a.col + a.cols && a.row < b.row + b.rows && b.row < a.row + a.rows;
}

}  // namespace

Figure with_spans(const Figure& f, std::vector<CellSpan> spans) {
    const int cols = f.settings.cols, rows = f.settings.rows;
    const std::vector<CellSpan> before = grid_panels(cols, rows, f.settings.cells.spans);
    Figure out = f;
    out.settings.cells.spans = usable_spans(cols, rows, std::move(spans));
    const std::vector<CellSpan> after = grid_panels(cols, rows, out.settings.cells.spans);
    out.panels.assign(after.size(), PanelContent{});
    // Where each panel went: its top-left cell's panel now.
    std::vector<int> moved(before.size(), -1);
    for (std::size_t i = 0; i < before.size() && i < f.panels.size(); ++i) {
        const int to = panel_at(after, before[i].col, before[i].row);
        moved[i] = to;
        if (to < 0) continue;
        PanelContent& slot = out.panels[static_cast<std::size_t>(to)];
        const bool own = after[static_cast<std::size_t>(to)].col == before[i].col &&
                         after[static_cast<std::size_t>(to)].row == before[i].row;
        // The panel that keeps its own cell comes first; another fills it only while empty.
        if (own || !slot.has_reference()) {
            if (own || f.panels[i].has_reference()) slot = f.panels[i];
        }
    }
    if (f.settings.scale_bar_panel >= 0 && static_cast<std::size_t>(f.settings.scale_bar_panel) < moved.size()) {
        out.settings.scale_bar_panel = std::max(0, moved[static_cast<std::size_t>(f.settings.scale_bar_panel)]);
    } else {
        out.settings.scale_bar_panel = 0;
    }
    std::vector<std::vector<int>> links;
    for (const std::vector<int>& group : f.display_links) {
        std::vector<int> kept;
        for (const int i : group) {
            if (i < 0 || static_cast<std::size_t>(i) >= moved.size() || moved[static_cast<std::size_t>(i)] < 0) continue;
            // Only a panel whose content came along keeps its link.
            const int to = moved[static_cast<std::size_t>(i)];
            if (out.panels[static_cast<std::size_t>(to)] == f.panels[static_cast<std::size_t>(i)]) kept.push_back(to);
        }
        links.push_back(std::move(kept));
    }
    out.display_links = normalized_links(std::move(links), static_cast<int>(out.panels.size()));
    return out;
}

std::optional<Figure> with_cells_merged(const Figure& f, CellSpan cells) {
    const int cols = f.settings.cols, rows = f.settings.rows;
    if (cells.cols < 1 || cells.rows < 1 || (cells.cols == 1 && cells.rows == 1)) return std::nullopt;
    if (cells.col < 0 || cells.row < 0 || cells.col + cells.cols > cols || cells.row + cells.rows > rows) return std::nullopt;
    std::vector<CellSpan> spans;
    for (const CellSpan& s : f.settings.cells.spans) {
        if (s == cells) return std::nullopt;
        if (inside(cells, s)) continue;  // absorbed
        if (meets(cells, s)) return std::nullopt;
        spans.push_back(s);
    }
    spans.push_back(cells);
    return with_spans(f, std::move(spans));
}

std::optional<Figure> with_cell_split(const Figure& f, int panel) {
    const std::vector<CellSpan> panels = grid_panels(f.settings.cols, f.settings.rows, f.settings.cells.spans);
    if (panel < 0 || static_cast<std::size_t>(panel) >= panels.size()) return std::nullopt;
    const CellSpan target = panels[static_cast<std::size_t>(panel)];
    if (target.cols == 1 && target.rows == 1) return std::nullopt;
    std::vector<CellSpan> spans;
    for (const CellSpan& s : f.settings.cells.spans)
        if (!(s == target)) spans.push_back(s);
    return with_spans(f, std::move(spans));
}

CellSpan cells_spanning(const FigureSettings& s, int a, int b) {
    const std::vector<CellSpan> panels = grid_panels(s.cols, s.rows, s.cells.spans);
    const auto at = [&](int i) {
        return panels[static_cast<std::size_t>(std::clamp(i, 0, static_cast<int>(panels.size()) - 1))];
    };
    const CellSpan pa = at(a), pb = at(b);
    int c0 = std::min(pa.col, pb.col), r0 = std::min(pa.row, pb.row);
    int c1 = std::max(pa.col + pa.cols, pb.col + pb.cols), r1 = std::max(pa.row + pa.rows, pb.row + pb.rows);
    for (bool grew = true; grew;) {
        grew = false;
        for (const CellSpan& p : panels) {
            if (!meets({c0, r0, c1 - c0, r1 - r0}, p)) continue;
            const int nc0 = std::min(c0, p.col), nr0 = std::min(r0, p.row);
            const int nc1 = std::max(c1, p.col + p.cols), nr1 = std::max(r1, p.row + p.rows);
            if (nc0 != c0 || nr0 != r0 || nc1 != c1 || nr1 != r1) {
                c0 = nc0, r0 = nr0, c1 = nc1, r1 = nr1;
                grew = true;
            }
        }
    }
    return {c0, r0, c1 - c0, r1 - r0};
}

std::vector<int> panels_lost_by_merge(const Figure& f, CellSpan cells) {
    const std::vector<CellSpan> panels = grid_panels(f.settings.cols, f.settings.rows, f.settings.cells.spans);
    std::vector<int> held;
    int corner = -1;
    for (std::size_t i = 0; i < panels.size() && i < f.panels.size(); ++i) {
        if (!inside(cells, panels[i]) || !f.panels[i].has_reference()) continue;
        held.push_back(static_cast<int>(i));
        if (panels[i].col == cells.col && panels[i].row == cells.row) corner = static_cast<int>(i);
    }
    // The panel of the top-left cell keeps its content, or else the first that has some.
    const int keep = corner >= 0 ? corner : held.empty() ? -1 : held.front();
    std::erase(held, keep);
    return held;
}

DisplaySettings channel_alone(DisplaySettings merge, int channel, bool grey) {
    for (std::size_t k = 0; k < merge.channels.size(); ++k) {
        ChannelDisplay& c = merge.channels[k];
        c.active = static_cast<int>(k) == channel;
        if (c.active && grey) c.lut = NamedLut::grays;
    }
    return merge;
}

std::optional<Figure> with_split_pieces(const Figure& f, int panel, std::vector<PanelContent> pieces) {
    const int n = static_cast<int>(pieces.size());
    if (panel < 0 || static_cast<std::size_t>(panel) >= f.panels.size() || n == 0) return std::nullopt;
    constexpr int kMaxRows = 12;
    for (Figure g = f;; ++g.settings.rows) {
        if (g.settings.rows > kMaxRows) return std::nullopt;
        g.panels.resize(static_cast<std::size_t>(panel_count(g.settings)));
        const std::vector<CellSpan> cells = grid_panels(g.settings.cols, g.settings.rows, g.settings.cells.spans);
        const auto empty = [&](int i) { return !g.panels[static_cast<std::size_t>(i)].has_reference(); };
        std::vector<int> places{panel};
        // The rest of its row, when every one of them is free.
        for (int i = panel + 1; i < static_cast<int>(cells.size()) && static_cast<int>(places.size()) < n; ++i) {
            if (cells[static_cast<std::size_t>(i)].row != cells[static_cast<std::size_t>(panel)].row || !empty(i)) break;
            places.push_back(i);
        }
        if (static_cast<int>(places.size()) < n) {
            places = {panel};
            for (int i = panel + 1; i < static_cast<int>(cells.size()) && static_cast<int>(places.size()) < n; ++i) {
                if (empty(i)) places.push_back(i);
            }
        }
        if (static_cast<int>(places.size()) < n) continue;
        for (int k = 0; k < n; ++k) g.panels[static_cast<std::size_t>(places[static_cast<std::size_t>(k)])] = std::move(pieces[static_cast<std::size_t>(k)]);
        // The panel's old links go; the pieces keep one display.
        g = without_link(std::move(g), panel);
        return with_link(std::move(g), places);
    }
}

std::vector<std::vector<int>> normalized_links(std::vector<std::vector<int>> links, int panels) {
    std::vector<std::vector<int>> out;
    std::vector<bool> taken(static_cast<std::size_t>(std::max(panels, 0)), false);
    for (std::vector<int>& group : links) {
        std::vector<int> kept;
        std::sort(group.begin(), group.end());
        for (const int i : group) {
            if (i < 0 || i >= panels || taken[static_cast<std::size_t>(i)]) continue;
            taken[static_cast<std::size_t>(i)] = true;
            kept.push_back(i);
        }
        if (kept.size() >= 2) {
            out.push_back(std::move(kept));
        } else {
            for (const int i : kept) taken[static_cast<std::size_t>(i)] = false;
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<int> display_group(const Figure& f, int panel) {
    for (const std::vector<int>& group : f.display_links)
        if (std::find(group.begin(), group.end(), panel) != group.end()) return group;
    return {panel};
}

Figure with_link(Figure f, const std::vector<int>& panels) {
    std::vector<int> joined;
    std::vector<std::vector<int>> rest;
    for (std::vector<int>& group : f.display_links) {
        const bool meets = std::any_of(group.begin(), group.end(), [&](int i) {
            return std::find(panels.begin(), panels.end(), i) != panels.end();
        });
        if (meets) {
            joined.insert(joined.end(), group.begin(), group.end());
        } else {
            rest.push_back(std::move(group));
        }
    }
    for (const int i : panels)
        if (std::find(joined.begin(), joined.end(), i) == joined.end()) joined.push_back(i);
    rest.push_back(std::move(joined));
    f.display_links = normalized_links(std::move(rest), static_cast<int>(f.panels.size()));
    return f;
}

Figure without_link(Figure f, int panel) {
    for (std::vector<int>& group : f.display_links) group.erase(std::remove(group.begin(), group.end(), panel), group.end());
    f.display_links = normalized_links(std::move(f.display_links), static_cast<int>(f.panels.size()));
    return f;
}

Figure with_panels_swapped(Figure f, int a, int b) {
    const int n = static_cast<int>(f.panels.size());
    if (a < 0 || b < 0 || a >= n || b >= n || a == b) return f;
    std::swap(f.panels[static_cast<std::size_t>(a)], f.panels[static_cast<std::size_t>(b)]);
    // Insets keep showing the picture they showed, wherever it went.
    for (PanelContent& p : f.panels)
        if (p.inset) p.inset->source = p.inset->source == a ? b : p.inset->source == b ? a : p.inset->source;
    for (std::vector<int>& group : f.display_links)
        for (int& i : group) i = i == a ? b : i == b ? a : i;
    f.display_links = normalized_links(std::move(f.display_links), n);
    return f;
}

namespace {

// Channels the panel's data has: its display's, else the file's, else as many as were named.
std::size_t channel_count(const PanelContent& p) {
    if (p.display && !p.display->channels.empty()) return p.display->channels.size();
    if (p.file_data) return static_cast<std::size_t>(std::max(1, p.file_data->channels));
    return p.channel_names.size();
}

// The window a panel shows channel c under: its own, or none for the automatic one.
std::optional<DisplayWindow> window_of(const PanelContent& p, std::size_t c) {
    if (!p.display || c >= p.display->channels.size()) return std::nullopt;
    return p.display->channels[c].window;
}

bool channel_shown(const PanelContent& p, std::size_t c) {
    return !p.display || c >= p.display->channels.size() || p.display->channels[c].active;
}

// True when two panels show channels a and b under one window.
bool same_window(const PanelContent& p, std::size_t a, const PanelContent& q, std::size_t b) {
    const auto wp = window_of(p, a), wq = window_of(q, b);
    if (wp && wq) return *wp == *wq;
    if (wp || wq) return false;
    // Both automatic: the same only for the same plane of one file, counted whole.
    const auto plane = [](const PanelContent& x) {
        return x.display ? std::tuple(x.display->z, x.display->t, x.display->projection)
                         : std::tuple(-1, 0, std::optional<Projection>());
    };
    return p.path == q.path && p.series == q.series && plane(p) == plane(q) && !p.window_from_crop && !q.window_from_crop;
}

}  // namespace

std::vector<std::string> channel_names_of(const PanelContent& p) {
    std::vector<std::string> out;
    const std::size_t n = channel_count(p);
    for (std::size_t k = 0; k < n; ++k) {
        if (k < p.channel_names.size() && !p.channel_names[k].empty()) {
            out.push_back(p.channel_names[k]);
        } else if (k < p.file_channel_names.size() && !p.file_channel_names[k].empty()) {
            out.push_back(p.file_channel_names[k]);
        } else {
            out.push_back("Channel " + std::to_string(k + 1));
        }
    }
    return out;
}

std::vector<std::string> display_warnings(const Figure& f) {
    std::vector<std::string> out;
    const auto data = [](const PanelContent& p) { return !p.path.empty() && p.file_data.has_value(); };
    for (std::size_t i = 0; i < f.panels.size(); ++i) {
        const PanelContent& p = f.panels[i];
        if (!data(p)) continue;
        const std::vector<int> group = display_group(f, static_cast<int>(i));
        for (std::size_t j = i + 1; j < f.panels.size(); ++j) {
            const PanelContent& q = f.panels[j];
            if (!data(q) || std::find(group.begin(), group.end(), static_cast<int>(j)) != group.end()) continue;
            const std::string pair = "Panels " + _panel_label(static_cast<int>(i)) + " and " + _panel_label(static_cast<int>(j));
            if (p.path == q.path && p.series == q.series) {
                const std::size_t n = static_cast<std::size_t>(std::min(p.file_data->channels, q.file_data->channels));
                for (std::size_t c = 0; c < n; ++c) {
                    if (channel_shown(p, c) && channel_shown(q, c) && !same_window(p, c, q, c)) {
                        out.push_back(pair + " show the same file under different windows.");
                        break;
                    }
                }
                continue;
            }
            for (std::size_t a = 0; a < p.file_channel_names.size(); ++a) {
                const std::string& name = p.file_channel_names[a];
                if (name.empty()) continue;
                const auto at = std::find(q.file_channel_names.begin(), q.file_channel_names.end(), name);
                if (at == q.file_channel_names.end()) continue;
                const auto b = static_cast<std::size_t>(at - q.file_channel_names.begin());
                if (channel_shown(p, a) && channel_shown(q, b) && !same_window(p, a, q, b)) {
                    out.push_back(pair + " show the same channel \u201c" + name + "\u201d under different windows.");
                    break;
                }
            }
        }
    }
    return out;
}

std::string filled_text(const std::string& text, const PanelContent& p) {
    if (text.find('{') == std::string::npos) return text;
    const auto channels = [&] {
        const std::vector<std::string> names = channel_names_of(p);
        std::string out;
        for (std::size_t k = 0; k < names.size(); ++k) {
            // A display shows its active channels; without one every channel is shown.
            if (p.display && k < p.display->channels.size() && !p.display->channels[k].active) continue;
            out += (out.empty() ? "" : " / ") + names[k];
        }
        return out;
    };
    const auto plane = [&](char axis) -> std::string {
        if (!p.file_data) return {};
        const int count = axis == 'z' ? p.file_data->slices : p.file_data->frames;
        if (count <= 1) return {};
        const int at = axis == 'z' ? (p.display ? p.display->z : default_slice(count)) : (p.display ? p.display->t : 0);
        return std::string(1, axis) + " " + std::to_string(at + 1) + "/" + std::to_string(count);
    };
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto is = [&](std::string_view name) { return text.compare(i, name.size(), name) == 0; };
        if (is("{file}")) {
            if (!p.path.empty()) {
                const std::u8string stem = std::filesystem::path(p.path).stem().u8string();
                out.append(stem.begin(), stem.end());
            }
            i += 6;
        } else if (is("{channels}")) {
            out += channels();
            i += 10;
        } else if (is("{z}") || is("{t}")) {
            out += plane(text[i + 1]);
            i += 3;
        } else {
            out += text[i++];
        }
    }
    return first_chars(out, kMaxTextChars);
}

FigureSettings figure_settings_of(const LayoutSettings& l) {
    FigureSettings s;
    s.cols = l.cols;
    s.rows = l.rows;
    s.boundary_color = ink_colour_setting(l.boundary_color);
    s.boundary_width = boundary_width_setting(l.boundary_width);
    s.background_color = background_colour_setting(l.background_color);
    s.labels_visible = l.labels_visible;
    s.label_color = ink_colour_setting(l.label_color);
    s.label_corner = corner_or(l.label_corner, Corner::TopLeft);
    s.scale_bar_enabled = l.scale_bar_enabled;
    s.cells = l.cells;
    s.cells.spans = usable_spans(s.cols, s.rows, l.cells.spans);
    // A letter that names no panel of the grid is the first panel.
    const int n = panel_count(s);
    s.scale_bar_panel = scale_bar_panel_index(l.scale_bar_panel, n);
    if (_panel_label(s.scale_bar_panel) != l.scale_bar_panel) s.scale_bar_panel = 0;
    s.scale_bar_length = scale_bar_length_setting(l.scale_bar_length);
    s.scale_bar_height = scale_bar_height_setting(l.scale_bar_height);
    s.scale_bar_label = l.scale_bar_label;
    s.scale_bar_corner = corner_or(l.scale_bar_corner, Corner::BottomRight);
    s.export_format = l.export_format;
    s.export_dpi = export_dpi_setting(std::to_string(l.export_dpi));
    s.print = l.print;
    const LayoutWords& w = l.words;
    s.column_headers = w.column_headers;
    s.row_headers = w.row_headers;
    s.row_headers_turned = w.row_headers_turned;
    s.header_size = w.header_size;
    s.header_color = ink_colour_setting(w.header_color);
    s.header_bold = w.header_bold;
    s.letter_style = w.letter_style;
    s.bold_letters = w.bold_letters;
    s.font = w.font;
    // Panels that name no panel of the grid: the one panel, as a bar's letter would.
    if (!w.scale_bar_panels.empty()) s.scale_bar_panels = scale_bar_panels_setting(w.scale_bar_panels, n).value_or(ScaleBarPanels{});
    if (!w.scale_bar_color.empty()) s.scale_bar_color = ink_colour_setting(w.scale_bar_color);
    return s;
}

FigureSettings normalized_settings(FigureSettings s) {
    s.boundary_width = boundary_width_setting(trimmed_or(s.boundary_width.text, kDefaultBoundaryWidth));
    s.scale_bar_length =
        scale_bar_length_setting(trimmed_or(s.scale_bar_length.text, kDefaultScaleBarLength));
    s.scale_bar_height =
        scale_bar_height_setting(trimmed_or(s.scale_bar_height.text, kDefaultScaleBarHeight));
    s.scale_bar_label = trimmed_or(s.scale_bar_label, kDefaultScaleBarLabel);
    s.cells.spans = usable_spans(s.cols, s.rows, std::move(s.cells.spans));
    if (s.scale_bar_panel < 0 || s.scale_bar_panel >= panel_count(s)) s.scale_bar_panel = 0;
    // Listed bar panels are the grid's; none left is the one panel.
    std::erase_if(s.scale_bar_panels.listed, [&](int i) { return i < 0 || i >= panel_count(s); });
    return s;
}

Figure figure_with_empty_grid(FigureSettings settings,
                              std::optional<std::pair<double, double>> scale_bar_pos_frac) {
    Figure f;
    f.settings = std::move(settings);
    f.panels.assign(static_cast<std::size_t>(panel_count(f.settings)), PanelContent{});
    f.scale_bar_pos_frac = scale_bar_pos_frac;
    return f;
}

Figure figure_in_grid(Figure f, GridSize grid) {
    f.settings.cols = grid.cols;
    f.settings.rows = grid.rows;
    f.settings.cells.spans = usable_spans(grid.cols, grid.rows, std::move(f.settings.cells.spans));
    f.panels.resize(static_cast<std::size_t>(panel_count(f.settings)));
    if (f.settings.scale_bar_panel >= panel_count(f.settings)) f.settings.scale_bar_panel = 0;
    return f;
}

LayoutSettings layout_settings_of(const FigureSettings& s, GridSize fields,
                                  std::string window_geometry) {
    LayoutFieldValues f;
    f.window_geometry = std::move(window_geometry);
    f.cols = Value(fields.cols);
    f.rows = Value(fields.rows);
    f.boundary_color = s.boundary_color.text;
    f.boundary_width = Value(s.boundary_width.text);
    f.background_color = Value(s.background_color.text);
    f.labels_visible = s.labels_visible;
    f.label_color = s.label_color.text;
    f.label_corner = Value(std::string(corner_label(s.label_corner)));
    f.scale_bar_enabled = s.scale_bar_enabled;
    f.scale_bar_panel = Value(_panel_label(s.scale_bar_panel));
    f.scale_bar_length = Value(s.scale_bar_length.text);
    f.scale_bar_height = Value(s.scale_bar_height.text);
    f.scale_bar_label = Value(s.scale_bar_label);
    f.scale_bar_corner = Value(std::string(corner_label(s.scale_bar_corner)));
    f.export_format = Value(s.export_format);
    f.export_dpi = Value(s.export_dpi.text);
    f.print = s.print;
    f.cells = s.cells;
    copy_words(s, f.words);
    f.words.scale_bar_panels = scale_bar_panels_text(s.scale_bar_panels);
    return layout_settings_from_fields(f);
}

FigureDocument figure_document_of(const Figure& f, std::string window_geometry) {
    FigureDocument d;
    d.layout = layout_settings_of(f.settings, grid_of(f), std::move(window_geometry));
    d.scale_bar_pos_frac = f.scale_bar_pos_frac;
    d.scale_bar_label_exact = f.settings.scale_bar_label;
    for (std::size_t i = 0; i < f.panels.size(); ++i) {
        if (f.panels[i].texts.empty()) continue;
        d.texts.resize(i + 1);
        for (const PanelText& t : f.panels[i].texts) {
            d.texts[i].push_back({t.place, t.text, t.size,
                                  t.color ? std::optional<std::string>(t.color->text) : std::nullopt, t.outline});
        }
    }
    for (const PanelContent& p : f.panels) {
        if (p.path.empty()) {
            d.panels.emplace_back();
            continue;
        }
        // A missing picture keeps its reference as it was read.
        FigurePanel fp;
        fp.path = resolve_image_path(p.path, ".");
        const SizeI size = p.large_size ? *p.large_size : p.image ? SizeI{p.image->width(), p.image->height()} : SizeI{};
        const bool whole = p.image && p.crop && *p.crop == CropRect{0, 0, size.width, size.height};
        if (p.crop && !whole) {
            fp.crop = std::array<int, 4>{p.crop->x, p.crop->y, p.crop->width, p.crop->height};
        }
        fp.pixel_size_um = p.pixel_size_um;
        fp.uncalibrated = !p.pixel_size_um && p.uncalibrated;
        fp.display = p.display;
        fp.channel_names = p.channel_names;
        fp.series = p.series;
        fp.window_from_crop = p.window_from_crop;
        // Written where the colours depend on it: merged data, or a picture not found now.
        const bool merged = p.file_data && p.file_data->channels > 1 && !p.file_data->rgb;
        if (p.file_data ? merged : p.missing()) fp.merge_colours = p.merge_colours;
        fp.marks = p.marks;
        fp.inset = p.inset;
        fp.colour_bar = p.colour_bar;
        fp.nearest = p.nearest;
        d.panels.push_back(std::move(fp));
    }
    for (const std::vector<int>& group : f.display_links) {
        // Only panels that are saved can be linked in the file.
        std::vector<int> kept;
        for (const int i : group)
            if (i >= 0 && static_cast<std::size_t>(i) < d.panels.size() && d.panels[static_cast<std::size_t>(i)]) kept.push_back(i);
        if (kept.size() >= 2) d.display_links.push_back(std::move(kept));
    }
    if (f.settings.mark_color != kDefaultMarkColor) d.mark_color = f.settings.mark_color;
    d.mark_width = f.settings.mark_width;
    return d;
}

Figure figure_of_document(const FigureDocument& doc) {
    Figure f = figure_with_empty_grid(figure_settings_of(doc.layout), doc.scale_bar_pos_frac);
    f.settings.scale_bar_label = drawn_scale_bar_label(doc);
    for (std::size_t i = 0; i < f.panels.size() && i < doc.texts.size(); ++i) {
        for (const FigurePanelText& t : doc.texts[i]) {
            PanelText pt = panel_text_setting(t.place, t.text);
            pt.size = t.size;
            if (t.color) pt.color = ink_colour_setting(*t.color);
            pt.outline = t.outline;
            f.panels[i].texts.push_back(std::move(pt));
        }
    }
    const std::size_t n = std::min(f.panels.size(), doc.panels.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (!doc.panels[i]) continue;
        const FigurePanel& fp = *doc.panels[i];
        PanelContent& p = f.panels[i];
        p.path = fp.path;
        if (fp.crop) p.crop = CropRect{(*fp.crop)[0], (*fp.crop)[1], (*fp.crop)[2], (*fp.crop)[3]};
        p.pixel_size_um = fp.pixel_size_um;
        p.uncalibrated = !fp.pixel_size_um && fp.uncalibrated;
        p.display = fp.display;
        p.channel_names = fp.channel_names;
        p.series = fp.series;
        p.window_from_crop = fp.window_from_crop;
        p.merge_colours = fp.merge_colours;
        p.marks = fp.marks;
        p.inset = fp.inset;
        p.colour_bar = fp.colour_bar;
        p.nearest = fp.nearest;
    }
    std::vector<std::vector<int>> links;
    for (const std::vector<int>& group : doc.display_links) {
        std::vector<int> kept;
        for (const int i : group)
            if (i >= 0 && static_cast<std::size_t>(i) < n && doc.panels[static_cast<std::size_t>(i)]) kept.push_back(i);
        links.push_back(std::move(kept));
    }
    f.display_links = normalized_links(std::move(links), static_cast<int>(f.panels.size()));
    if (doc.mark_color) f.settings.mark_color = *doc.mark_color;
    f.settings.mark_width = doc.mark_width;
    return with_insets_followed(std::move(f));
}

std::vector<int> insets_of(const Figure& f, int source) {
    std::vector<int> out;
    for (std::size_t i = 0; i < f.panels.size(); ++i) {
        const auto& inset = f.panels[i].inset;
        if (inset && inset->source == source && static_cast<int>(i) != source) out.push_back(static_cast<int>(i));
    }
    return out;
}

Figure with_insets_followed(Figure f) {
    const int n = static_cast<int>(f.panels.size());
    for (int i = 0; i < n; ++i) {
        PanelContent& p = f.panels[static_cast<std::size_t>(i)];
        if (!p.inset || p.inset->source < 0 || p.inset->source >= n || p.inset->source == i) continue;
        const PanelContent& s = f.panels[static_cast<std::size_t>(p.inset->source)];
        if (s.path.empty() || s.inset) continue;
        p.path = s.path;
        p.pixel_size_um = s.pixel_size_um;
        p.uncalibrated = s.uncalibrated;
        p.file_pixel_size_um = s.file_pixel_size_um;
        p.file_data = s.file_data;
        p.file_channel_names = s.file_channel_names;
        p.merge_colours = s.merge_colours;
        const std::vector<int> group = display_group(f, i);
        const bool linked = std::find(group.begin(), group.end(), p.inset->source) != group.end();
        if (linked || (!p.image && s.image && s.display == p.display)) {
            p.image = s.image;
            p.display = s.display;
            p.shown_display = s.shown_display;
        }
        if (!p.crop && s.image) p.crop = CropRect{0, 0, s.image->width(), s.image->height()};
    }
    return f;
}

Figure with_inset(Figure f, int panel, int source, CropRect region) {
    const int n = static_cast<int>(f.panels.size());
    if (panel < 0 || panel >= n || source < 0 || source >= n || panel == source) return f;
    PanelContent& p = f.panels[static_cast<std::size_t>(panel)];
    InsetLink link = p.inset && p.inset->source == source ? *p.inset : InsetLink{};
    link.source = source;
    const bool was_other = !p.inset || p.path != f.panels[static_cast<std::size_t>(source)].path;
    p.inset = link;
    p.crop = region;
    // A panel that was something else shows the source's picture now, in step with it.
    if (was_other) {
        p.image.reset();
        p.display.reset();
        f = with_link(without_link(std::move(f), panel), {source, panel});
    }
    return with_insets_followed(std::move(f));
}

Figure without_inset(Figure f, int panel) {
    if (panel >= 0 && static_cast<std::size_t>(panel) < f.panels.size()) f.panels[static_cast<std::size_t>(panel)].inset.reset();
    return f;
}

bool inset_linked(const Figure& f, int panel) {
    if (panel < 0 || static_cast<std::size_t>(panel) >= f.panels.size()) return false;
    const auto& link = f.panels[static_cast<std::size_t>(panel)].inset;
    if (!link) return false;
    const std::vector<int> group = display_group(f, panel);
    return std::find(group.begin(), group.end(), link->source) != group.end();
}

std::optional<ChannelDisplay> colour_bar_channel(const PanelContent& p) {
    if (!p.colour_bar) return std::nullopt;
    const std::optional<DisplaySettings>& d = p.shown_display ? p.shown_display : p.display;
    if (!d) return std::nullopt;
    int k = p.colour_bar->channel;
    if (k < 0) {
        for (std::size_t c = 0; c < d->channels.size(); ++c) {
            if (d->channels[c].active) {
                k = static_cast<int>(c);
                break;
            }
        }
    }
    if (k < 0 || static_cast<std::size_t>(k) >= d->channels.size()) return std::nullopt;
    const ChannelDisplay& ch = d->channels[static_cast<std::size_t>(k)];
    if (!ch.window || !is_usable_window(*ch.window)) return std::nullopt;
    return ch;
}

namespace {

// What the plan draws over panel i: its marks, the boxes of its insets and its colour bar.
PanelMarks panel_marks_of(const Figure& f, std::size_t i) {
    const PanelContent& p = f.panels[i];
    PanelMarks m;
    if (p.crop) {
        m.origin_x = p.crop->x;
        m.origin_y = p.crop->y;
    }
    m.marks = p.marks;
    for (const int k : insets_of(f, static_cast<int>(i))) {
        const PanelContent& inset = f.panels[static_cast<std::size_t>(k)];
        if (!inset.crop || inset.path != p.path) continue;
        const CropRect& r = *inset.crop;
        m.inset_boxes.push_back({static_cast<double>(r.x), static_cast<double>(r.y), static_cast<double>(r.width),
                                 static_cast<double>(r.height),
                                 inset.inset->letter_shown ? styled_letter(k, f.settings.letter_style) : std::string(),
                                 inset.inset->color, inset.inset->width, k});
    }
    if (const auto channel = colour_bar_channel(p)) {
        m.colour_bar = ColourBarRequest{p.colour_bar->side, *channel, p.colour_bar->thickness, p.colour_bar->length};
    }
    return m;
}

// The request; a panel's pixel size counts where it has a picture of the given size.
FigureRequest request_for(const Figure& f, GridSize grid, const std::vector<std::optional<SizeI>>& sizes) {
    const FigureSettings& s = f.settings;
    FigureRequest r;
    r.cols = grid.cols;
    r.rows = grid.rows;
    r.background_color = s.background_color.text;
    r.boundary_color = s.boundary_color.text;
    r.boundary_width_text = s.boundary_width.text;
    r.label_color = s.label_color.text;
    r.labels_shown = s.labels_visible;
    r.label_corner = std::string(corner_key(s.label_corner));
    r.scale_bar_shown = s.scale_bar_enabled;
    r.scale_bar_panel = _panel_label(s.scale_bar_panel);
    r.scale_bar_length_text = s.scale_bar_length.text;
    r.scale_bar_height_text = s.scale_bar_height.text;
    r.scale_bar_label = s.scale_bar_label;
    r.scale_bar_corner = std::string(corner_key(s.scale_bar_corner));
    r.scale_bar_pos_frac = f.scale_bar_pos_frac;
    r.print = s.print;
    r.dpi = static_cast<int>(s.export_dpi.value);
    r.cells = s.cells;
    r.cells.spans = usable_spans(grid.cols, grid.rows, s.cells.spans);
    copy_words(s, r);
    r.scale_bar_all = s.scale_bar_panels.all;
    r.scale_bar_list = s.scale_bar_panels.listed;
    r.mark_color = s.mark_color;
    r.mark_width = s.mark_width;
    for (std::size_t i = 0; i < f.panels.size(); ++i) {
        const PanelContent& p = f.panels[i];
        r.content_names.push_back(p.path);
        const bool sized = i < sizes.size() && sizes[i].has_value();
        r.pixel_sizes_um.push_back(sized ? p.pixel_size_um : std::nullopt);
        r.nearest.push_back(p.nearest);
        r.inset_of.push_back(p.inset ? std::optional<int>(p.inset->source) : std::nullopt);
        r.panel_marks.push_back(panel_marks_of(f, i));
        if (p.texts.empty()) continue;
        r.panel_texts.resize(i + 1);
        for (const PanelText& t : p.texts) {
            r.panel_texts[i].push_back({t.place, filled_text(t.text, p), t.size, t.color ? t.color->text : std::string(),
                                        t.outline});
        }
    }
    return r;
}

}  // namespace

FigureRequest figure_request_of(const Figure& f, GridSize grid) { return request_for(f, grid, panel_sizes(f)); }

std::vector<std::optional<SizeI>> panel_sizes(const Figure& f) {
    std::vector<std::optional<SizeI>> sizes;
    sizes.reserve(f.panels.size());
    for (const PanelContent& p : f.panels) sizes.push_back(p.display_size());
    return sizes;
}

std::vector<std::optional<PanelRegion>> panel_regions(const Figure& f) {
    std::vector<std::optional<PanelRegion>> regions;
    regions.reserve(f.panels.size());
    for (const PanelContent& p : f.panels) {
        if (!p.image) {
            regions.emplace_back();
            continue;
        }
        if (p.large_size) {
            // A slide holds its region alone, reduced: it stands for the crop.
            const CropRect r = p.crop.value_or(CropRect{0, 0, p.large_size->width, p.large_size->height});
            regions.push_back(PanelRegion{p.image, 0, 0, p.image->width(), p.image->height(), SizeI{r.width, r.height}});
            continue;
        }
        const CropRect r = p.crop.value_or(CropRect{0, 0, p.image->width(), p.image->height()});
        regions.push_back(PanelRegion{p.image, r.x, r.y, r.width, r.height});
    }
    return regions;
}

FigureSource figure_source_of(const Figure& f, GridSize grid, const FileName& file_name) {
    // The pictures are shared, not copied: each region is read in place as its grid row is written.
    FigureSource source;
    source.regions = panel_regions(f);
    source.sizes = panel_sizes(f);
    source.settings = request_for(f, grid, source.sizes);
    if (std::any_of(f.panels.begin(), f.panels.end(), [](const PanelContent& p) { return p.large_size.has_value(); })) {
        // The export reads slides from their files, at the level each cell needs.
        for (std::size_t i = 0; i < f.panels.size(); ++i)
            if (f.panels[i].large_size) source.regions[i].reset();
        auto panels = std::make_shared<const std::vector<PanelContent>>(f.panels);
        for (const PanelContent& p : f.panels) source.by_level.push_back(p.has_image() && p.large_size.has_value());
        source.load_level = [panels, file_name](std::size_t i, SizeI box) {
            const PanelContent& p = (*panels)[i];
            return load_level_picture(file_name ? file_name(p.path) : p.path, view_of(p), box);
        };
    }
    return source;
}

FigureSource figure_source_of(const Figure& f, GridSize grid, std::vector<std::optional<SizeI>> sizes,
                              PanelLoader load) {
    FigureSource source;
    source.settings = request_for(f, grid, sizes);
    source.sizes = std::move(sizes);
    source.load = std::move(load);
    return source;
}

FigurePlan figure_plan_of(const Figure& f, GridSize grid, const TextMeasurer& measure) {
    return plan_figure(figure_request_of(f, grid), panel_sizes(f), measure);
}

bool has_any_image(const Figure& f) {
    return std::any_of(f.panels.begin(), f.panels.end(),
                       [](const PanelContent& p) { return p.has_image(); });
}

bool has_any_reference(const Figure& f) {
    return std::any_of(f.panels.begin(), f.panels.end(),
                       [](const PanelContent& p) { return p.has_reference(); });
}

int reference_count(const Figure& f) {
    return static_cast<int>(std::count_if(f.panels.begin(), f.panels.end(),
                                          [](const PanelContent& p) { return p.has_reference(); }));
}

int reference_cell_size(const Figure& f) {
    int max_dim = 0;
    for (const PanelContent& p : f.panels) {
        if (const auto s = p.display_size()) max_dim = std::max({max_dim, s->width, s->height});
    }
    return max_dim > 0 ? max_dim : 400;
}

std::string describe_settings_change(const FigureSettings& before, const FigureSettings& after) {
    const std::vector<SettingName> names = settings_changed(before, after);
    if (names.empty()) return {};
    // A journal chosen brings its width and DPI with it: the choice names the whole change.
    if (before.print.journal != after.print.journal && !after.print.journal.empty())
        return describe_print_change(before.print, after.print);
    if (names.size() == 1) return names.front().alone;
    std::vector<std::string> shorts;
    for (const SettingName& n : names) shorts.push_back(n.short_name);
    return "Change " + listed(shorts);
}

std::string describe_change(const Figure& before, const Figure& after) {
    const std::string settings = describe_settings_change(before.settings, after.settings);
    std::vector<std::size_t> changed;
    const bool same_count = before.panels.size() == after.panels.size();
    if (same_count) {
        for (std::size_t i = 0; i < after.panels.size(); ++i)
            if (!same_panel(before.panels[i], after.panels[i])) changed.push_back(i);
    }
    const auto letter = [](std::size_t i) { return _panel_label(static_cast<int>(i)); };
    // What happened to the panels, when they kept their places.
    std::string panels;
    if (changed.size() == 2 && same_panel(before.panels[changed[0]], after.panels[changed[1]]) &&
        same_panel(before.panels[changed[1]], after.panels[changed[0]])) {
        panels = "Swap " + letter(changed[0]) + " and " + letter(changed[1]);
    } else if (changed.size() == 1) {
        const std::size_t i = changed.front();
        const PanelContent& a = before.panels[i];
        const PanelContent& b = after.panels[i];
        const bool remapped_only = a.crop == b.crop && a.display == b.display && a.series == b.series;
        if (a.inset && b.inset && a.inset->source == b.inset->source && a.inset != b.inset) {
            panels = a.inset->letter_shown != b.inset->letter_shown
                         ? (b.inset->letter_shown ? "Show " : "Hide ") + std::string("letter of inset ") + letter(i)
                         : "Change box of inset " + letter(i);
        } else if (a.inset != b.inset) {
            panels = !b.inset ? "Make " + letter(i) + " a panel of its own"
                              : "Make " + letter(i) + " an inset of " + letter(static_cast<std::size_t>(b.inset->source));
        } else if (a.path != b.path || (a.image != b.image && remapped_only)) {
            panels = b.has_reference() ? "Load image into " + letter(i) : "Clear " + letter(i);
        } else if (a.series != b.series) {
            panels = "Show picture " + std::to_string(b.series + 1) + " in " + letter(i);
        } else if (a.crop != b.crop && b.inset) {
            const bool resized = !a.crop || !b.crop || a.crop->width != b.crop->width || a.crop->height != b.crop->height;
            panels = (resized ? "Resize box of inset " : "Move box of inset ") + letter(i);
        } else if (a.crop != b.crop) {
            panels = "Crop " + letter(i);
        } else if (a.marks != b.marks) {
            panels = mark_change_name(a.marks, b.marks, letter(i));
        } else if (a.colour_bar != b.colour_bar) {
            panels = !a.colour_bar ? "Add colour bar to " + letter(i)
                     : !b.colour_bar ? "Remove colour bar from " + letter(i)
                                     : "Change colour bar of " + letter(i);
        } else if (a.nearest != b.nearest) {
            panels = b.nearest ? "Enlarge " + letter(i) + " without smoothing" : "Smooth " + letter(i);
        } else if (a.display != b.display) {
            panels = "Adjust display of " + letter(i);
        } else if (a.texts != b.texts) {
            panels = b.texts.size() > a.texts.size()   ? "Add text to " + letter(i)
                     : b.texts.size() < a.texts.size() ? "Remove text from " + letter(i)
                                                       : "Change text of " + letter(i);
        } else if (a.channel_names != b.channel_names) {
            panels = "Rename channels of " + letter(i);
        } else if (!b.pixel_size_um && a.pixel_size_um) {
            panels = "Clear pixel size of " + letter(i);
        } else {
            panels = "Set pixel size of " + letter(i);
        }
    } else if (!changed.empty()) {
        std::vector<std::string> letters;
        for (const std::size_t i : changed) letters.push_back(letter(i));
        // Only their displays (and the pictures mapped through them) changed.
        const bool displays = std::all_of(changed.begin(), changed.end(), [&](std::size_t i) {
            PanelContent a = before.panels[i];
            a.display = after.panels[i].display;
            a.image = after.panels[i].image;
            return same_panel(a, after.panels[i]);
        });
        panels = (displays ? "Adjust display of " : "Change panels ") + listed(letters);
    }
    // A new inset is linked with its source as it is made: the inset names the step.
    const bool new_inset = changed.size() == 1 && after.panels[changed[0]].inset &&
                           !before.panels[changed[0]].inset;
    if (same_count && before.display_links != after.display_links && !new_inset) {
        // A new group names its panels; otherwise the panels that left theirs.
        for (const std::vector<int>& group : after.display_links) {
            // A group that only lost panels links nobody.
            const bool grew = std::any_of(group.begin(), group.end(), [&](int i) {
                const std::vector<int> was = display_group(before, i);
                return !std::includes(was.begin(), was.end(), group.begin(), group.end());
            });
            if (!grew) continue;
            std::vector<std::string> letters;
            for (const int i : group) letters.push_back(letter(static_cast<std::size_t>(i)));
            panels = "Link displays of " + listed(letters);
            break;
        }
        if (panels.empty() || panels.rfind("Link", 0) != 0) {
            std::vector<std::string> left;
            for (const std::vector<int>& group : before.display_links)
                for (const int i : group)
                    if (display_group(after, i).size() == 1) left.push_back(letter(static_cast<std::size_t>(i)));
            if (!left.empty() && changed.empty()) panels = "Unlink display of " + listed(left);
        }
    }
    if (!same_count) return settings.empty() ? "Change grid" : settings;
    if (!panels.empty() && !settings.empty()) return settings + " and " + lower_first(panels);
    if (!panels.empty()) return panels;
    // A setting that puts the bar back in its corner names the setting.
    if (!settings.empty()) return settings;
    if (before.scale_bar_pos_frac != after.scale_bar_pos_frac) return "Move scale bar";
    return {};
}

}  // namespace velkaro
