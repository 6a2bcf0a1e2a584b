// velkaro-render: composes a figure from image files without the GUI, for scripted and
// reproducible figures. The options read their values with the same coercions as the
// toolbar fields, so a value that the window would accept means the same thing here.
#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <csignal>
#include <cstdio>
#include <exception>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "velkaro/cli/display_options.h"
#include "velkaro/cli/panel_spec.h"
#include "velkaro/cli/print_options.h"
#include "velkaro/figure/annotation.h"
#include "velkaro/figure/compositor.h"
#include "velkaro/figure/export_file.h"
#include "velkaro/figure/print_density.h"
#include "velkaro/figure/scale_bar_calibration.h"
#include "velkaro/figure/scale_bar_geometry.h"
#include "velkaro/figure/streamed_export.h"
#include "velkaro/image/codec.h"
#include "velkaro/image/panel_source.h"
#include "velkaro/image/parallel.h"
#include "velkaro/image/atomic_file.h"
#include "velkaro/settings/coerce.h"
#include "velkaro/settings/figure_document.h"
#include "velkaro/settings/settings_document.h"
#include "velkaro/settings/value.h"

namespace velkaro {
namespace {

constexpr const char* kUsage =
    "usage: velkaro-render [options] -o OUT PANEL...\n"
    "       velkaro-render [options] --figure FILE.velkaro -o OUT\n"
    "       velkaro-render [options] --save-layout FILE\n"
    "       velkaro-render [options] --save-figure FILE.velkaro [-o OUT] PANEL...";

constexpr const char* kHelp = R"(Usage: velkaro-render [options] -o OUT PANEL...
  or:  velkaro-render [options] --figure FILE.velkaro -o OUT
  or:  velkaro-render [options] --save-layout FILE
  or:  velkaro-render [options] --save-figure FILE.velkaro [-o OUT] PANEL...

Composes a figure of square panels from image files and writes it as PNG, JPEG, TIFF, PDF
or SVG.

Panels, in panel order (row by row, starting at A):
  PATH                 an image file (JPEG, PNG, TIFF, GIF, BMP, HEIC/HEIF when available)
  PATH@X,Y,W,H         the W x H region of the image whose top-left pixel is (X, Y); parts of
                       the region outside the image are black
  -                    an empty panel
  Use -- before panels whose names begin with a dash. More panels than the grid has cells
  is a usage error.

Output:
  -o, --output OUT     the file to write. Its suffix chooses the encoder (.png; .jpg or .jpeg
                       at quality 95; .tif or .tiff with LZW; .pdf; .svg), in any case.
                       Another suffix is replaced by, and a missing one completed with, the
                       --format extension. An existing file is replaced. The written path is
                       printed. PDF and SVG files keep the letters and the scale bar label as
                       text, the lines and the bar as shapes, and each picture losslessly.
  --format FORMAT      PNG, JPEG, TIFF, PDF or SVG (also jpg, tif; any case; default PNG).
                       Anything else means PNG.
  --dpi N              print resolution recorded in the file, 1 to 10000 (default 300;
                       anything else gives 300); a PDF or SVG page is the figure's pixels at
                       this resolution

Print size (the figure at a journal's width instead of its pictures' natural size):
  --width WIDTH        the figure's width: 20 to 500 mm, such as 89mm, 120mm, 183mm, 18.3cm
                       or 7.2in (a number alone is mm); with --dpi it gives the figure's
                       pixels. Every picture is resampled once, straight to its final size.
                       "natural" (the default) sizes the figure by its largest picture.
  --letter-size PT     panel letters in points at that width (default 8pt)
  --label-size PT      the scale bar label in points (default 6pt)
  --bar-thickness PT   the scale bar's thickness in points (default 2pt)
  --line-width PT      the boundary lines in points (default 0.5pt)
                       The sizes in points count only with --width (and are kept in saved
                       layouts); lettering below 5 pt, lines below 0.25 pt and pictures
                       enlarged more than 2x are reported on standard error as warnings, and
                       the figure is written all the same.

Layout files (the JSON documents of 'Save layout...' and 'Load layout...' in the window):
  --layout FILE        take every setting from FILE, read exactly as the window loads it;
                       the other options, wherever they stand, override it
  --save-layout FILE   write the layout that the options (and --layout) describe to FILE;
                       without -o nothing else is done. The written path is printed.

Figure files (the .velkaro files of 'Save figure' and 'Open figure...' in the window):
  --figure FILE        take the settings, the panels' images and crops and the dragged scale
                       bar position from FILE; the figure comes out exactly as the window
                       exports it. Other options override the file's settings; PANEL
                       arguments, when given, replace its panels. Not with --layout.
  --save-figure FILE   write a figure file of the settings and panels that the options (and
                       --figure) describe; with -o the figure is rendered as well. The
                       written path is printed.

Layout:
  --cols N, --rows N   grid columns and rows, 1 to 12 (default 2 each). The first number in
                       the text counts (3x gives 3); no number gives 2.

Colours (#rrggbb; a value that is not a colour gives the default):
  --background COLOUR      background of empty space (default #ffffff)
  --boundary-color COLOUR  lines along every cell edge (default #000000)
  --boundary-width N       line width 1 to 100 (default 2; not a whole number gives 2;
                           empty keeps the value of --layout)
  --label-color COLOUR     panel letters, scale bar and its text (default #000000)

Panel letters:
  --no-labels              do not draw the panel letters
  --labels                 draw them (the default; overrides a layout without them)
  --label-corner CORNER    Top-left, Top-right, Bottom-left or Bottom-right (default
                           Top-left; anything else gives the default)

Scale bar:
  --scale-bar              draw the scale bar
  --no-scale-bar           do not draw it (the default; overrides a layout with one)
  --scale-bar-panel LETTER the panel that carries it (default A; a letter that names no
                           panel gives A)
  --scale-bar-length N     length in figure pixels (default 50; at least 5, at most the
                           panel's image width; empty keeps the value of --layout)
  --scale-bar-height N     height in figure pixels (default 12; at least 2; empty keeps the
                           value of --layout)
  --scale-bar-label TEXT   the text under the bar (default "10 µm"; empty for none)
  --scale-bar-corner CORNER  corner as for --label-corner (default Bottom-right)
  --scale-bar-pos FX,FY    place the bar's top-left corner at these fractions (0 to 1) of
                           its panel's image instead of in a corner


Calibration (the scale bar is exactly as long as its label says, such as "10 µm", when its
panel's pixel size is known; TIFFs from imaging software state it):
  --pixel-size LETTER=SIZE  the pixel size of that panel, overriding its file: a number and
                           an optional unit (nm, um, µm, mm, cm, m; none means µm), such as
                           A=0.325um or B=65nm; repeatable
  --no-calibration         ignore the pixel sizes the files state (--pixel-size still holds)

Display of microscope data (16-bit, float, channels, stacks; channels, z and t count from 1).
A panel whose samples have more than 8 bits gets a window that saturates 0.35 % of its pixels
unless --display or its figure file gives one; 8-bit pictures are shown as they are:
  --display A=START,END[,GAMMA]  the window of every channel of panel A, in data values:
                           START is black, END full colour; GAMMA 0.1 to 10 (default 1)
  --display A:2=START,END[,GAMMA]  the same for channel 2 of panel A
  --lut A=TABLE            the colour table of a panel that shows one channel: grays, red,
                           green, blue, cyan, magenta, yellow, hot or cubehelix
  --channels A=1:red,2:green  the channels merged (their colours added) with their tables;
                           a channel without a table keeps its own; A=2 shows channel 2 alone
  --plane A=z5,t1          the slice and the time point shown (default: the middle slice of
                           the first time point)
  --invert A, --invert A:2 every channel of panel A inverted, or channel 2
  Every display option is repeatable; --save-figure keeps what they set.

  -h, --help               show this help
  --version                show the version

Exit status: 0 when the figure (and the layout) was written, 1 when a layout could not be
read or written or the figure could not be made or written (the reason on standard error),
2 for a usage error.
)";

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A settings option as given; applied after the layout, in command-line order.
struct SettingOption {
    std::string name;
    std::string value;
};

struct Options {
    std::vector<SettingOption> settings;
    std::optional<std::string> layout;
    std::optional<std::string> save_layout;
    std::optional<std::string> figure;
    std::optional<std::string> save_figure;
    std::optional<std::string> output;
    std::vector<PanelSpec> panels;
    std::vector<std::pair<std::string, double>> pixel_sizes;  // panel letter, µm per pixel
    std::vector<DisplayOption> display_options;
    bool no_calibration = false;
    bool help = false;
    bool version = false;
};

// What the options describe: the document for --save-layout and the figure's settings.
struct Settings {
    LayoutSettings document;
    FigureRequest request;
    std::string format = "PNG";
    // The panels of a figure file, when one was read (the panel arguments override them).
    std::optional<std::vector<std::optional<FigurePanel>>> figure_panels;
};

// The toolbar's read rule: a blank entry falls back to the field's stored value, which is the
// layout's value or the field's initial value.
std::string entry_text(const std::string& typed, const std::string& stored) {
    return trim(typed).empty() ? stored : typed;
}

std::string corner_key(const std::string& label) { return _corner_key_from_label(label); }

std::optional<double> parse_real(std::string_view s) {
    const std::string t = trim(s);
    if (t.empty()) return std::nullopt;
    double v = 0;
    const char* first = t.data();
    if (*first == '+') ++first;
    const auto res = std::from_chars(first, t.data() + t.size(), v);
    if (res.ec != std::errc() || res.ptr != t.data() + t.size() || std::isnan(v)) {
        return std::nullopt;
    }
    return v;
}

// Splits "a,b,…" into exactly n parts, or nothing.
std::optional<std::vector<std::string>> split_commas(std::string_view s, std::size_t n) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = s.find(',', start);
        parts.emplace_back(s.substr(start, comma == std::string_view::npos ? std::string_view::npos
                                                                           : comma - start));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    if (parts.size() != n) return std::nullopt;
    return parts;
}

std::pair<double, double> parse_position(const std::string& v) {
    const auto parts = split_commas(v, 2);
    std::optional<double> fx, fy;
    if (parts) {
        fx = parse_real((*parts)[0]);
        fy = parse_real((*parts)[1]);
    }
    if (!fx || !fy) throw UsageError("--scale-bar-pos needs two numbers FX,FY, not " + v);
    return {std::clamp(*fx, 0.0, 1.0), std::clamp(*fy, 0.0, 1.0)};
}

PanelSpec parse_panel_argument(const std::string& arg) {
    try {
        return parse_panel(arg);
    } catch (const PanelSpecError& e) {
        throw UsageError(e.what());
    }
}

constexpr std::array<std::string_view, 17> kValueOptions = {
    "--format",          "--cols",           "--rows",           "--background",
    "--boundary-color",  "--boundary-width", "--label-color",    "--label-corner",
    "--scale-bar-panel", "--scale-bar-length", "--scale-bar-height", "--scale-bar-label",
    "--scale-bar-corner", "--scale-bar-pos", "--layout",         "--save-layout",
    "--dpi",
};
constexpr std::array<std::string_view, 4> kFlagOptions = {"--no-labels", "--labels", "--scale-bar",
                                                           "--no-scale-bar"};

template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

Options parse_arguments(int argc, char** argv) {
    Options o;
    bool only_panels = false;
    std::vector<std::string> args(argv + 1, argv + argc);
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        if (only_panels || arg == "-" || arg.empty() || arg[0] != '-') {
            o.panels.push_back(parse_panel_argument(arg));
            continue;
        }
        if (arg == "--") {
            only_panels = true;
            continue;
        }
        std::string name = arg;
        std::optional<std::string> inline_value;
        if (arg.rfind("--", 0) == 0) {
            const std::size_t eq = arg.find('=');
            if (eq != std::string::npos) {
                name = arg.substr(0, eq);
                inline_value = arg.substr(eq + 1);
            }
        }
        auto value = [&]() -> std::string {
            if (inline_value) return *inline_value;
            if (i + 1 >= args.size()) throw UsageError("option " + name + " needs a value");
            return args[++i];
        };
        auto flag = [&] {
            if (inline_value) throw UsageError("option " + name + " takes no value");
        };
        if (name == "-h" || name == "--help") {
            flag();
            o.help = true;
        } else if (name == "--version") {
            flag();
            o.version = true;
        } else if (name == "-o" || name == "--output") {
            o.output = value();
        } else if (name == "--layout") {
            o.layout = value();
        } else if (name == "--save-layout") {
            o.save_layout = value();
        } else if (name == "--pixel-size") {
            const std::string v = value();
            const std::size_t eq = v.find('=');
            const auto um = eq == std::string::npos ? std::nullopt : parse_pixel_size_um(v.substr(eq + 1));
            if (eq == 0 || !um) {
                throw UsageError("--pixel-size needs LETTER=SIZE with a size above 0 and at most "
                                 "1 m, such as A=0.325um, not " + v);
            }
            o.pixel_sizes.emplace_back(trim(v.substr(0, eq)), *um);
        } else if (name == "--no-calibration") {
            flag();
            o.no_calibration = true;
        } else if (is_display_option(name)) {
            try {
                o.display_options.push_back(parse_display_option(name, value()));
            } catch (const DisplayOptionError& e) {
                throw UsageError(e.what());
            }
        } else if (name == "--figure") {
            o.figure = value();
        } else if (name == "--save-figure") {
            o.save_figure = value();
        } else if (is_print_option(name)) {
            const std::string v = value();
            // Checked now, so that a malformed size is a usage error before any file.
            try {
                PrintSettings scratch;
                apply_print_option(name, v, scratch);
            } catch (const PrintOptionError& e) {
                throw UsageError(e.what());
            }
            o.settings.push_back({name, v});
        } else if (one_of(kValueOptions, name)) {
            const std::string v = value();
            // Checked now, so that a malformed position is a usage error before any file.
            if (name == "--scale-bar-pos") parse_position(v);
            o.settings.push_back({name, v});
        } else if (one_of(kFlagOptions, name)) {
            flag();
            o.settings.push_back({name, {}});
        } else {
            throw UsageError("unknown option " + name);
        }
    }
    if (o.help || o.version) return o;
    if (!o.output && !o.save_layout && !o.save_figure) {
        throw UsageError("no output file (-o OUT)");
    }
    if (o.figure && o.layout) throw UsageError("--figure and --layout cannot be combined");
    if (o.figure && trim(*o.figure).empty()) throw UsageError("the figure file name is empty");
    if (o.save_figure && trim(*o.save_figure).empty()) {
        throw UsageError("the figure file name to save is empty");
    }
    if (o.output && trim(*o.output).empty()) throw UsageError("the output file name is empty");
    if (o.output && o.output->back() == '/') {
        throw UsageError("the output names a folder: " + *o.output);
    }
    if (o.save_layout && trim(*o.save_layout).empty()) {
        throw UsageError("the layout file name is empty");
    }
    return o;
}

// The figure settings of a layout document, as the window would hand them to the export.
FigureRequest request_from_layout(const LayoutSettings& s) {
    FigureRequest r;
    r.cols = s.cols;
    r.rows = s.rows;
    r.background_color = s.background_color;
    r.boundary_color = s.boundary_color;
    r.boundary_width_text = s.boundary_width;
    r.label_color = s.label_color;
    r.labels_shown = s.labels_visible;
    r.label_corner = corner_key(s.label_corner);
    r.scale_bar_shown = s.scale_bar_enabled;
    r.scale_bar_panel = s.scale_bar_panel;
    r.scale_bar_length_text = s.scale_bar_length;
    r.scale_bar_height_text = s.scale_bar_height;
    r.scale_bar_label = s.scale_bar_label;
    r.scale_bar_corner = corner_key(s.scale_bar_corner);
    r.print = s.print;
    r.dpi = s.export_dpi;
    return r;
}

// One option over the settings so far: the figure takes the value as the toolbar field would
// hold it, the document as the window would save it.
void apply_option(const SettingOption& opt, Settings& out) {
    LayoutSettings& d = out.document;
    FigureRequest& r = out.request;
    const std::string& name = opt.name;
    const std::string& v = opt.value;
    if (name == "--format") {
        out.format = d.export_format = _export_format_normalized(Value(v));
    } else if (name == "--cols") {
        r.cols = d.cols = _parse_layout_dim(Value(v), kDefaultCols);
    } else if (name == "--rows") {
        r.rows = d.rows = _parse_layout_dim(Value(v), kDefaultRows);
    } else if (name == "--background") {
        r.background_color = d.background_color =
            _color_hex(Value(v), std::string(kDefaultBackgroundColor));
    } else if (name == "--boundary-color") {
        r.boundary_color = d.boundary_color = _color_hex(Value(v), std::string(kDefaultBoundaryColor));
    } else if (name == "--boundary-width") {
        r.boundary_width_text = entry_text(v, d.boundary_width);
        d.boundary_width = _nonempty_str(Value(v), d.boundary_width);
    } else if (name == "--label-color") {
        r.label_color = d.label_color = _color_hex(Value(v), std::string(kDefaultLabelColor));
    } else if (name == "--no-labels" || name == "--labels") {
        r.labels_shown = d.labels_visible = name == "--labels";
    } else if (name == "--label-corner") {
        d.label_corner = _corner_from_settings(Value(v), std::string(kDefaultLabelCorner));
        r.label_corner = corner_key(d.label_corner);
    } else if (name == "--scale-bar" || name == "--no-scale-bar") {
        r.scale_bar_shown = d.scale_bar_enabled = name == "--scale-bar";
    } else if (name == "--scale-bar-panel") {
        r.scale_bar_panel = v;
        d.scale_bar_panel = _nonempty_str(Value(v), std::string(kDefaultScaleBarPanel));
    } else if (name == "--scale-bar-length") {
        r.scale_bar_length_text = entry_text(v, d.scale_bar_length);
        d.scale_bar_length = _nonempty_str(Value(v), d.scale_bar_length);
    } else if (name == "--scale-bar-height") {
        r.scale_bar_height_text = entry_text(v, d.scale_bar_height);
        d.scale_bar_height = _nonempty_str(Value(v), d.scale_bar_height);
    } else if (name == "--scale-bar-label") {
        // An empty label draws no text; a saved layout cannot hold one and keeps the default,
        // as the window saves an empty Label field.
        r.scale_bar_label = v;
        d.scale_bar_label = _nonempty_str(Value(v), std::string(kDefaultScaleBarLabel));
    } else if (name == "--scale-bar-corner") {
        d.scale_bar_corner = _corner_from_settings(Value(v), std::string(kDefaultScaleBarCorner));
        r.scale_bar_corner = corner_key(d.scale_bar_corner);
    } else if (name == "--scale-bar-pos") {
        r.scale_bar_pos_frac = parse_position(v);
    } else if (name == "--dpi") {
        r.dpi = d.export_dpi = export_dpi_from_text(v);
    } else if (is_print_option(name)) {
        apply_print_option(name, v, d.print);
        r.print = d.print;
    }
}

Settings settings_of(const Options& o) {
    Settings s;
    if (o.layout) {
        std::string reason;
        const std::optional<Value> doc = load_settings_file(*o.layout, &reason);
        if (!doc) {
            throw Failure("Could not read layout from that file.\n" + *o.layout + ": " + reason);
        }
        s.document = read_layout_settings(*doc);
        s.request = request_from_layout(s.document);
        s.format = s.document.export_format;
    }
    if (o.figure) {
        std::string reason;
        const std::optional<FigureReadResult> read = load_figure_file(*o.figure, &reason);
        if (!read) {
            throw Failure("Could not read the figure from that file.\n" + *o.figure + ": " +
                          reason);
        }
        for (const std::string& problem : read->problems) {
            std::fprintf(stderr, "velkaro-render: %s: %s\n", o.figure->c_str(), problem.c_str());
        }
        s.document = read->doc.layout;
        s.request = request_from_layout(s.document);
        s.request.scale_bar_pos_frac = read->doc.scale_bar_pos_frac;
        s.format = s.document.export_format;
        s.figure_panels = read->doc.panels;
    }
    for (const SettingOption& opt : o.settings) apply_option(opt, s);
    return s;
}

// The panels to render: the arguments when there are any, else the figure file's.
std::vector<PanelSpec> panels_of(const Options& o, const Settings& s) {
    if (!o.panels.empty() || !s.figure_panels) return o.panels;
    std::vector<PanelSpec> out;
    for (const auto& p : *s.figure_panels) {
        PanelSpec panel;
        if (p) {
            panel.empty = false;
            panel.path = p->path;
            if (p->crop) panel.rect = std::array<long long, 4>{(*p->crop)[0], (*p->crop)[1],
                                                              (*p->crop)[2], (*p->crop)[3]};
            panel.display = p->display;
        }
        out.push_back(std::move(panel));
    }
    return out;
}

// The figure file the options describe: paths made absolute, one entry per cell of the grid.
// Each panel records the pixel size it is drawn with: every --pixel-size, else (unless
// --no-calibration) the figure file's, else what the image file states. An image that cannot
// be read now keeps null, which means the same.
FigureDocument figure_of(const Settings& s, const std::vector<PanelSpec>& panels,
                         bool panels_from_figure, const Options& o) {
    FigureDocument d;
    d.layout = s.document;
    d.scale_bar_pos_frac = s.request.scale_bar_pos_frac;
    const std::size_t cells =
        static_cast<std::size_t>(d.layout.cols) * static_cast<std::size_t>(d.layout.rows);
    for (std::size_t i = 0; i < cells; ++i) {
        if (i >= panels.size() || panels[i].empty) {
            d.panels.emplace_back();
            continue;
        }
        FigurePanel p;
        p.path = resolve_image_path(panels[i].path, ".");
        if (panels[i].rect) {
            const auto& r = *panels[i].rect;
            p.crop = std::array<int, 4>{static_cast<int>(r[0]), static_cast<int>(r[1]),
                                        static_cast<int>(r[2]), static_cast<int>(r[3])};
        }
        p.display = panels[i].display;
        if (panels_from_figure && i < s.figure_panels->size() && (*s.figure_panels)[i]) {
            p.pixel_size_um = (*s.figure_panels)[i]->pixel_size_um;
            p.uncalibrated = (*s.figure_panels)[i]->uncalibrated;
        }
        if (o.no_calibration) p.pixel_size_um.reset();
        bool given = false;
        for (const auto& [letter, um] : o.pixel_sizes) {
            if (letter == _panel_label(static_cast<int>(i))) {
                p.pixel_size_um = um;
                given = true;
            }
        }
        if (given) p.uncalibrated = false;
        if (!p.pixel_size_um && !p.uncalibrated) {
            try {
                std::optional<PixelSize> calibration;
                image_size(p.path, &calibration);
                // --no-calibration records a size the file states as not used.
                if (calibration && o.no_calibration) p.uncalibrated = true;
                if (calibration && !o.no_calibration) p.pixel_size_um = calibration->x_um;
            } catch (const std::exception&) {
                // Not readable now: null keeps "what the file states" for when it is.
            }
        }
        d.panels.push_back(std::move(p));
    }
    return d;
}

// A panel's picture: decoded, shown through its display and cropped; what lies outside the
// picture is black.
RgbImage load_panel(const PanelSpec& p) {
    try {
        std::optional<std::array<int, 4>> crop;
        if (p.rect) {
            const auto& r = *p.rect;
            crop = std::array<int, 4>{static_cast<int>(r[0]), static_cast<int>(r[1]),
                                      static_cast<int>(r[2]), static_cast<int>(r[3])};
        }
        return load_panel_picture(p.path, crop, p.display);
    } catch (const std::bad_alloc&) {
        throw PanelLoadError(p.path + ": not enough memory to open the image");
    }
}

// The figure's source: the size of every panel from the files' headers (or the crop), the
// pictures themselves decoded only when their grid row is written. Every file is opened here,
// so a missing or unreadable one is reported before anything is written.
FigureSource panel_source(const std::vector<PanelSpec>& panels, FigureRequest settings) {
    FigureSource source;
    settings.pixel_sizes_um.clear();
    for (const PanelSpec& p : panels) {
        settings.content_names.push_back(p.empty ? std::string() : p.path);
        if (p.empty) {
            source.sizes.push_back(std::nullopt);
            continue;
        }
        try {
            std::optional<PixelSize> calibration;
            const ImageSize size = image_size(p.path, &calibration);
            settings.pixel_sizes_um.resize(source.sizes.size() + 1);
            if (calibration) settings.pixel_sizes_um.back() = calibration->x_um;
            if (p.rect) {
                const auto& r = *p.rect;
                if (static_cast<std::uint64_t>(r[2]) * static_cast<std::uint64_t>(r[3]) >
                    kMaxDecodePixels) {
                    throw ImageError(p.path + ": the crop rectangle is too large (" +
                                     std::to_string(r[2]) + " x " + std::to_string(r[3]) +
                                     " pixels)");
                }
                source.sizes.push_back(SizeI{static_cast<int>(r[2]), static_cast<int>(r[3])});
            } else {
                source.sizes.push_back(SizeI{size.width, size.height});
            }
        } catch (const std::exception& e) {
            // The first panel that cannot be opened, in panel order, is the one reported.
            throw Failure(std::string("Could not open image:\n") + e.what());
        }
    }
    settings.contents.clear();
    settings.pixel_sizes_um.resize(panels.size());
    source.settings = std::move(settings);
    source.load = [panels](std::size_t i) { return load_panel(panels[i]); };
    // Pictures are read straight from their files as the figure's rows need them.
    source.open_rows = [panels](std::size_t i) -> std::unique_ptr<RowReader> {
        const PanelSpec& p = panels[i];
        std::optional<ImageRegion> crop;
        if (p.rect) {
            const auto& r = *p.rect;
            crop = ImageRegion{static_cast<int>(r[0]), static_cast<int>(r[1]), static_cast<int>(r[2]),
                            static_cast<int>(r[3])};
        }
        try {
            return open_panel_rows(p.path, crop, p.display);
        } catch (const std::bad_alloc&) {
            throw PanelLoadError(p.path + ": not enough memory to open the image");
        }
    };
    return source;
}

int run(int argc, char** argv) {
    // Beyond a file-size limit the write fails with "File too large" and removes its temporary
    // file, instead of the signal killing the program silently.
    std::signal(SIGXFSZ, SIG_IGN);
    Options o;
    try {
        o = parse_arguments(argc, argv);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "velkaro-render: %s\n%s\nTry 'velkaro-render --help'.\n", e.what(),
                     kUsage);
        return 2;
    }
    if (o.help) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (o.version) {
        std::fputs("velkaro-render " VELKARO_VERSION "\n", stdout);
        return 0;
    }
    try {
        Settings settings = settings_of(o);
        // The grid is known only now (a layout file may set it): a panel without a cell would
        // be dropped silently.
        const std::size_t cells = static_cast<std::size_t>(settings.request.cols) *
                                  static_cast<std::size_t>(settings.request.rows);
        if (o.panels.size() > cells) {
            std::fprintf(stderr,
                         "velkaro-render: %zu panels given for a %d x %d grid of %zu cells; set "
                         "--cols and --rows for more\n%s\nTry 'velkaro-render --help'.\n",
                         o.panels.size(), settings.request.cols, settings.request.rows, cells,
                         kUsage);
            return 2;
        }
        if (o.save_layout) {
            try {
                save_settings_file(*o.save_layout, settings.document);
            } catch (const WriteError& e) {
                throw Failure(std::string("Could not save layout to that file.\n") + e.what());
            }
            std::printf("%s\n", o.save_layout->c_str());
        }
        std::vector<PanelSpec> panels = panels_of(o, settings);
        try {
            apply_display_options(panels, o.display_options);
        } catch (const DisplayOptionError& e) {
            std::fprintf(stderr, "velkaro-render: %s\n%s\nTry 'velkaro-render --help'.\n", e.what(), kUsage);
            return 2;
        } catch (const ImageError& e) {
            throw Failure(std::string("Could not open image:\n") + e.what());
        }
        for (const auto& [letter, um] : o.pixel_sizes) {
            const int n = static_cast<int>(panels.size());
            const int index = scale_bar_panel_index(letter, n);
            if (index >= n || _panel_label(index) != letter) {
                std::fprintf(stderr,
                             "velkaro-render: --pixel-size names no panel: %s\n%s\nTry "
                             "'velkaro-render --help'.\n",
                             letter.c_str(), kUsage);
                return 2;
            }
        }
        if (o.save_figure) {
            const bool from_figure = o.panels.empty() && settings.figure_panels.has_value();
            try {
                save_figure_file(*o.save_figure, figure_of(settings, panels, from_figure, o));
            } catch (const WriteError& e) {
                throw Failure(std::string("Could not save the figure to that file.\n") + e.what());
            }
            std::printf("%s\n", o.save_figure->c_str());
        }
        if (!o.output) return std::fflush(stdout) == 0 ? 0 : 1;
        if (std::none_of(panels.begin(), panels.end(), [](const PanelSpec& p) { return !p.empty; })) {
            throw Failure("Add at least one image to a panel to export.");
        }
        codec_init(argc > 0 ? argv[0] : nullptr);
        const std::string path = apply_export_suffix(*o.output, settings.format);
        FigureSource source = panel_source(panels, std::move(settings.request));
        std::vector<std::optional<double>>& pixel_sizes = source.settings.pixel_sizes_um;
        // A figure file's panels carry the pixel sizes the window had; null is the file's own.
        if (o.panels.empty() && settings.figure_panels) {
            for (std::size_t i = 0; i < panels.size() && i < settings.figure_panels->size(); ++i) {
                if (const auto& fp = (*settings.figure_panels)[i]) {
                    pixel_sizes[i] = pixel_size_in_use(*fp, pixel_sizes[i]);
                }
            }
        }
        if (o.no_calibration) pixel_sizes.assign(panels.size(), std::nullopt);
        for (const auto& [letter, um] : o.pixel_sizes) {
            pixel_sizes[static_cast<std::size_t>(
                scale_bar_panel_index(letter, static_cast<int>(panels.size())))] = um;
        }
        StreamedFigure figure(std::move(source));
        // What a journal would object to is said, and the figure is written all the same.
        for (const std::string& warning : print_warnings(figure.plan())) {
            std::fprintf(stderr, "velkaro-render: warning: %s\n", warning.c_str());
        }
        try {
            figure.write(path, settings.document.export_dpi);
        } catch (const WriteError& e) {
            throw Failure(export_error_message(e));
        } catch (const PanelLoadError& e) {
            throw Failure(std::string("Could not open image:\n") + e.what());
        }
        std::printf("%s\n", path.c_str());
        return std::fflush(stdout) == 0 ? 0 : 1;
    } catch (const Failure& e) {
        std::fprintf(stderr, "%s\n", e.what());
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "Not enough memory to compose the figure.\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
    }
    return 1;
}

}  // namespace
}  // namespace velkaro

int main(int argc, char** argv) { return velkaro::run(argc, argv); }
