// velkaro-render: composes a figure from image files without the GUI, for scripted and
// reproducible figures. The options read their values with the same coercions as the
// toolbar fields, so a value that the window would accept means the same thing here.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <csignal>
#include <cstdio>
#include <exception>
#include <fstream>
#include <filesystem>
#include <functional>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "velkaro/cli/display_options.h"
#include "velkaro/cli/journal_options.h"
#include "velkaro/cli/panel_spec.h"
#include "velkaro/state/figure.h"
#include "velkaro/cli/print_options.h"
#include "velkaro/figure/annotation.h"
#include "velkaro/figure/compositor.h"
#include "velkaro/figure/export_file.h"
#include "velkaro/figure/export_metadata.h"
#include "velkaro/figure/print_density.h"
#include "velkaro/figure/scale_bar_calibration.h"
#include "velkaro/figure/scale_bar_geometry.h"
#include "velkaro/figure/streamed_export.h"
#include "velkaro/image/codec.h"
#include "velkaro/image/colour_vision.h"
#include "velkaro/image/file_hash.h"
#include "velkaro/image/panel_source.h"
#include "velkaro/image/parallel.h"
#include "velkaro/image/atomic_file.h"
#include "velkaro/image/temporary_files.h"
#include "velkaro/files/coerce.h"
#include "velkaro/files/figure_document.h"
#include "velkaro/files/journal_presets.h"
#include "velkaro/files/settings_document.h"
#include "velkaro/files/settings_files.h"
#include "velkaro/state/figure_check.h"
#include "velkaro/state/provenance.h"
#include "velkaro/base/value.h"

namespace velkaro {
namespace {

constexpr const char* kUsage =
    "usage: velkaro-render [options] -o OUT PANEL...\n"
    "       velkaro-render [options] --figure FILE.velkaro -o OUT\n"
    "       velkaro-render [options] --save-layout FILE\n"
    "       velkaro-render [options] --save-figure FILE.velkaro [-o OUT] PANEL...\n"
    "       velkaro-render --journal list\n"
    "       velkaro-render --verify FIGURE";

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
                       --format extension. An existing file is replaced; a folder, a named
                       pipe or a device of that name is not. The written path is printed. PDF and SVG files keep the letters and the scale bar label as
                       text, the lines and the bar as shapes, and each picture losslessly.
  --check              check the figure against its journal (--journal) or, without one, the
                       general rules: text at least 5 pt, lines at least 0.25 pt,
                       photographs at least 300 DPI at their printed size and enlarged at
                       most 2x, the journal's height and file size, a scale bar whose length
                       is a guess, missing pictures, merges whose channel colours look alike
                       to readers with a colour-vision deficiency, JPEG for a figure with
                       letters and lines. One finding a line on standard output, each naming
                       its panel or mark and what to change, and nothing else there. Exit 0
                       without findings, 3 with. No -o needed; with -o the figure is written
                       first, so that its file size counts.
  --verify FIGURE      check an exported figure (.png, .tif, .jpg, .pdf, .svg) against the
                       figure its metadata names: every export carries its figure document,
                       each picture's SHA-256, crop, plane, display and how it was placed and
                       resampled. Each source's hash is checked, then the figure is rendered
                       again and compared; one line each on standard output. Exit 0 when the
                       file is identical, 3 when a source changed or is missing or the file
                       differs. No -o needed.
  --simulate VISION    write the figure as a reader with a colour-vision deficiency sees it:
                       protanopia, deuteranopia, tritanopia (or normal, the default); the
                       colours are simulated in linear RGB (Machado, Oliveira and Fernandes
                       2009, full severity)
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
  --journal NAME       a journal's column: its width, its DPI for photographs and its rules
                       for the check, such as nature-1col, nature-2col, science-1col,
                       cell-1col or plos-2col; "--journal list" prints every name with its
                       width. The table is journals.json in share/velkaro (or beside the
                       program); one in ~/.velkaro adds to it and replaces entries of the
                       same name. A --width or --dpi after it still counts.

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
                           green, blue, cyan, magenta, yellow, hot or cubehelix, or a colour
                           #rrggbb (a ramp from black)
  --channels A=1:magenta,2:green  the channels merged (their colours added) with their
                           tables; a channel without a table keeps its own; A=2 shows channel
                           2 alone. Magenta and green, or two of the Okabe-Ito colours
                           #E69F00 #56B4E9 #009E73 #F0E442 #0072B2 #D55E00 #CC79A7, stay apart
                           for readers with a colour-vision deficiency; red and green do not
  --plane A=z5,t1          the slice and the time point shown (default: the middle slice of
                           the first time point)
  --invert A, --invert A:2 every channel of panel A inverted, or channel 2
  Every display option is repeatable; --save-figure keeps what they set.

  -h, --help               show this help
  --version                show the version

Exit status: 0 when the figure (and the layout) was written, 1 when a layout could not be
read or written or the figure could not be made or written (the reason on standard error),
2 for a usage error, 3 for findings of --check and for --verify of a file that differs
from its figure.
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
    bool list_journals = false;
    std::optional<std::string> verify;
    bool check = false;
    ColourVision simulate = ColourVision::normal;
    bool help = false;
    bool version = false;
};

// What the options describe: the figure (its settings, the dragged scale bar and, from a figure
// file, its panels), as the window would hold it.
struct Described {
    Figure figure;
    // The scale bar's panel as given; it names a panel once the grid is known.
    std::string scale_bar_letter{kDefaultScaleBarPanel};
    // The window geometry of a layout or figure file read, written back by --save-layout.
    std::string window_geometry;
    // The panels of a figure file, when one was read (the panel arguments override them).
    std::optional<std::vector<std::optional<FigurePanel>>> figure_panels;
};

// The toolbar's read rule: a blank entry falls back to the field's stored value, which is the
// layout's value or the field's initial value.
std::string entry_text(const std::string& typed, const std::string& stored) {
    return trim(typed).empty() ? stored : typed;
}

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

// --verify FIGURE: an exported file checked against the figure it names.
std::string parse_verify_option(const std::string& v) {
    if (trim(v).empty()) throw UsageError("--verify needs an exported figure (.png, .tif, .jpg, .pdf or .svg)");
    return v;
}

// --simulate VISION: the figure written as such a reader sees it.
ColourVision parse_simulate_option(const std::string& v) {
    const std::optional<ColourVision> vision = colour_vision_from_name(trim(v));
    if (!vision) {
        throw UsageError("--simulate needs normal, protanopia, deuteranopia or tritanopia, not \"" + v + "\"");
    }
    return *vision;
}

// --journal NAME, applied in order with the other settings; "list" asks for the table.
void parse_journal_option(const std::string& v, Options& o) {
    if (trim(v) == kJournalListValue) {
        o.list_journals = true;
        return;
    }
    if (trim(v).empty()) throw UsageError("--journal needs a journal's name (--journal list names them)");
    o.settings.push_back({std::string(kJournalOption), v});
}

// An option that names one file: a second one is a mistake, not an override.
void once(std::optional<std::string>& slot, const std::string& name, std::string value) {
    if (slot) throw UsageError(name + " is given twice (" + *slot + " and " + value + "); give one file");
    slot = std::move(value);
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
            once(o.output, "-o", value());
        } else if (name == "--layout") {
            once(o.layout, name, value());
        } else if (name == "--save-layout") {
            once(o.save_layout, name, value());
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
        } else if (name == kJournalOption) {
            parse_journal_option(value(), o);
        } else if (name == "--simulate") {
            o.simulate = parse_simulate_option(value());
        } else if (name == "--verify") {
            o.verify = parse_verify_option(value());
        } else if (name == "--check") {
            flag();
            o.check = true;
        } else if (name == "--figure") {
            once(o.figure, name, value());
        } else if (name == "--save-figure") {
            once(o.save_figure, name, value());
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
    if (o.help || o.version || o.list_journals || o.verify) return o;
    if (!o.output && !o.save_layout && !o.save_figure && !o.check) {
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

// The journal table, read when an option needs it; what was wrong in it is said on standard
// error, and the rest is used.
const std::vector<JournalPreset>& journal_presets() {
    static const JournalTable table = [] {
        JournalTable t = program_journal_table(config_dir());
        for (const std::string& problem : t.problems) std::fprintf(stderr, "velkaro-render: warning: %s\n", problem.c_str());
        return t;
    }();
    return table.presets;
}

// One option over the figure so far, read by the rule of the field it stands for.
void apply_option(const SettingOption& opt, Described& out) {
    FigureSettings& s = out.figure.settings;
    const std::string& name = opt.name;
    const std::string& v = opt.value;
    if (name == "--format") {
        s.export_format = _export_format_normalized(Value(v));
    } else if (name == "--cols") {
        s.cols = _parse_layout_dim(Value(v), kDefaultCols);
    } else if (name == "--rows") {
        s.rows = _parse_layout_dim(Value(v), kDefaultRows);
    } else if (name == "--background") {
        s.background_color = background_colour_setting(_color_hex(Value(v), std::string(kDefaultBackgroundColor)));
    } else if (name == "--boundary-color") {
        s.boundary_color = ink_colour_setting(_color_hex(Value(v), std::string(kDefaultBoundaryColor)));
    } else if (name == "--boundary-width") {
        s.boundary_width = boundary_width_setting(entry_text(v, s.boundary_width.text));
    } else if (name == "--label-color") {
        s.label_color = ink_colour_setting(_color_hex(Value(v), std::string(kDefaultLabelColor)));
    } else if (name == "--no-labels" || name == "--labels") {
        s.labels_visible = name == "--labels";
    } else if (name == "--label-corner") {
        s.label_corner = *corner_of_label(_corner_from_settings(Value(v), std::string(kDefaultLabelCorner)));
    } else if (name == "--scale-bar" || name == "--no-scale-bar") {
        s.scale_bar_enabled = name == "--scale-bar";
    } else if (name == "--scale-bar-panel") {
        out.scale_bar_letter = _nonempty_str(Value(v), std::string(kDefaultScaleBarPanel));
    } else if (name == "--scale-bar-length") {
        s.scale_bar_length = scale_bar_length_setting(entry_text(v, s.scale_bar_length.text));
    } else if (name == "--scale-bar-height") {
        s.scale_bar_height = scale_bar_height_setting(entry_text(v, s.scale_bar_height.text));
    } else if (name == "--scale-bar-label") {
        // An empty label draws no text; a saved layout cannot hold one and keeps the default,
        // as the window saves an empty Label field.
        s.scale_bar_label = v;
    } else if (name == "--scale-bar-corner") {
        s.scale_bar_corner = *corner_of_label(_corner_from_settings(Value(v), std::string(kDefaultScaleBarCorner)));
    } else if (name == "--scale-bar-pos") {
        out.figure.scale_bar_pos_frac = parse_position(v);
    } else if (name == "--dpi") {
        s.export_dpi = export_dpi_setting(v);
    } else if (name == kJournalOption) {
        try {
            apply_journal_option(v, journal_presets(), s);
        } catch (const JournalOptionError& e) {
            throw UsageError(e.what());
        }
    } else if (is_print_option(name)) {
        const std::optional<double> width = s.print.width_mm;
        apply_print_option(name, v, s.print);
        // Another width is no longer the journal's.
        if (s.print.width_mm != width) s.print.journal.clear();
    }
}

std::string geometry_text(const Value& v) { return v.is_string() ? v.get<std::string>() : std::string(); }

Described described_by(const Options& o) {
    Described d;
    if (o.layout) {
        std::string reason;
        const std::optional<Value> doc = load_settings_file(*o.layout, &reason);
        if (!doc) {
            throw Failure("Could not read layout from that file.\n" + *o.layout + ": " + reason);
        }
        const LayoutSettings layout = read_layout_settings(*doc);
        d.figure.settings = figure_settings_of(layout);
        d.scale_bar_letter = layout.scale_bar_panel;
        d.window_geometry = geometry_text(layout.window_geometry);
    }
    if (o.figure) {
        std::string reason;
        const std::optional<FigureReadResult> read = load_figure_file(*o.figure, &reason);
        if (!read) {
            throw Failure("Could not read the figure from that file.\n" + *o.figure + ": " + reason);
        }
        for (const std::string& problem : read->problems) {
            std::fprintf(stderr, "velkaro-render: %s: %s\n", o.figure->c_str(), problem.c_str());
        }
        d.figure = figure_of_document(read->doc);
        d.scale_bar_letter = read->doc.layout.scale_bar_panel;
        d.window_geometry = geometry_text(read->doc.layout.window_geometry);
        d.figure_panels = read->doc.panels;
    }
    for (const SettingOption& opt : o.settings) apply_option(opt, d);
    // The letter names a panel of the grid as it ends up, else the first one.
    FigureSettings& s = d.figure.settings;
    const int cells = s.cols * s.rows;
    s.scale_bar_panel = scale_bar_panel_index(d.scale_bar_letter, cells);
    if (_panel_label(s.scale_bar_panel) != d.scale_bar_letter) s.scale_bar_panel = 0;
    return d;
}

// The panels to render, in panel order: the arguments when there are any, else the figure
// file's. Their pixel sizes are settled when their files are opened (panel_source).
std::vector<PanelContent> panels_of(const Options& o, const Described& d) {
    std::vector<PanelContent> out;
    if (!o.panels.empty() || !d.figure_panels) {
        for (const PanelSpec& arg : o.panels) {
            PanelContent p;
            if (!arg.empty) {
                p.path = arg.path;
                p.display = arg.display;
                if (arg.rect) {
                    const std::array<long long, 4> r = arg.rect.value();
                    p.crop = CropRect{static_cast<int>(r[0]), static_cast<int>(r[1]), static_cast<int>(r[2]),
                                      static_cast<int>(r[3])};
                }
            }
            out.push_back(std::move(p));
        }
        return out;
    }
    // A figure file's panels, with what the window had set on them.
    out = d.figure.panels;
    out.resize(d.figure_panels->size());
    return out;
}

// The display options applied to the panels they name (see apply_display_options).
void with_display_options(std::vector<PanelContent>& panels, const std::vector<DisplayOption>& options) {
    if (options.empty()) return;
    std::vector<PanelSpec> specs(panels.size());
    for (std::size_t i = 0; i < panels.size(); ++i) {
        specs[i].empty = panels[i].path.empty();
        specs[i].path = panels[i].path;
        specs[i].display = panels[i].display;
        specs[i].merge_colours = panels[i].merge_colours;
    }
    apply_display_options(specs, options);
    for (std::size_t i = 0; i < panels.size(); ++i) panels[i].display = specs[i].display;
}

// The pixel size a panel uses, given what its file states: the figure file's (null is the
// file's own), none with --no-calibration, what --pixel-size gives above all.
std::optional<double> pixel_size_of(std::size_t i, const PanelContent& p, std::optional<double> file_states,
                                    bool from_figure, const Options& o) {
    std::optional<double> um = file_states;
    if (from_figure) um = p.pixel_size_um ? p.pixel_size_um : p.uncalibrated ? std::nullopt : file_states;
    if (o.no_calibration) um.reset();
    for (const auto& [letter, given] : o.pixel_sizes)
        if (letter == _panel_label(static_cast<int>(i))) um = given;
    return um;
}

// The figure file the options describe: paths made absolute, one entry per cell of the grid.
// Pixel sizes: the figure file's (unless --no-calibration), then every --pixel-size; a panel
// without one records what its file states, or that it is not used.
FigureDocument figure_document_for(const Described& d, const std::vector<PanelContent>& panels,
                                   bool panels_from_figure, const Options& o) {
    Figure f = d.figure;
    const std::size_t cells = static_cast<std::size_t>(f.settings.cols) * static_cast<std::size_t>(f.settings.rows);
    f.panels.assign(cells, PanelContent{});
    for (std::size_t i = 0; i < cells && i < panels.size(); ++i) {
        if (panels[i].path.empty()) continue;
        PanelContent p;
        p.path = panels[i].path;
        p.crop = panels[i].crop;
        p.display = panels[i].display;
        p.merge_colours = panels[i].merge_colours;
        if (panels_from_figure) {
            p.pixel_size_um = panels[i].pixel_size_um;
            p.uncalibrated = panels[i].uncalibrated;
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
        try {
            // Whether the file is merged data, whose colours the figure file keeps; a picture's
            // colours are its own, and nothing is written for them.
            p.file_data = data_shape_of(read_image_info(resolve_image_path(p.path, ".")));
            if (!p.file_data) p.merge_colours = MergeColours::red_green;
        } catch (const std::exception&) {
            // Not readable now: the colours are kept as a missing picture's are.
        }
        if (!p.pixel_size_um && !p.uncalibrated) {
            try {
                std::optional<PixelSize> calibration;
                image_size(resolve_image_path(p.path, "."), &calibration);
                // --no-calibration records a size the file states as not used.
                if (calibration && o.no_calibration) p.uncalibrated = true;
                if (calibration && !o.no_calibration) p.pixel_size_um = calibration->x_um;
            } catch (const std::exception&) {
                // Not readable now: null keeps "what the file states" for when it is.
            }
        }
        f.panels[i] = std::move(p);
    }
    return figure_document_of(f, d.window_geometry);
}

// (x, y, w, h) of a panel's crop, none for the whole picture.
std::optional<std::array<int, 4>> crop_of(const PanelContent& p) {
    if (!p.crop) return std::nullopt;
    return std::array<int, 4>{p.crop->x, p.crop->y, p.crop->width, p.crop->height};
}

// A panel's picture: decoded, shown through its display and cropped; what lies outside the
// picture is black.
RgbImage load_panel(const PanelContent& p) {
    try {
        return load_panel_picture(p.path, crop_of(p), p.display, p.merge_colours);
    } catch (const std::bad_alloc&) {
        throw PanelLoadError(p.path + ": not enough memory to open the image");
    }
}

// The figure's source: the size of every panel from the files' headers (or the crop), the
// pictures themselves decoded only when their grid row is written. Every file is opened here,
// so a missing or unreadable one is reported before anything is written.
FigureSource panel_source(Figure figure, bool from_figure, const Options& o) {
    std::vector<std::optional<SizeI>> sizes;
    for (std::size_t i = 0; i < figure.panels.size(); ++i) {
        PanelContent& p = figure.panels[i];
        if (p.path.empty()) {
            sizes.push_back(std::nullopt);
            continue;
        }
        try {
            std::optional<PixelSize> calibration;
            const ImageSize size = image_size(p.path, &calibration);
            if (p.display) {
                const std::string note = plane_beyond_file(*p.display, read_image_info(p.path));
                if (!note.empty()) {
                    std::fprintf(stderr, "velkaro-render: warning: Panel %s: %s\n",
                                 _panel_label(static_cast<int>(i)).c_str(), note.c_str());
                }
            }
            p.pixel_size_um = pixel_size_of(i, p, calibration ? std::optional<double>(calibration->x_um) : std::nullopt,
                                            from_figure, o);
            if (p.crop) {
                const CropRect& r = *p.crop;
                if (static_cast<std::uint64_t>(r.width) * static_cast<std::uint64_t>(r.height) > kMaxDecodePixels) {
                    throw ImageError(p.path + ": the crop rectangle is too large (" + std::to_string(r.width) +
                                     " x " + std::to_string(r.height) + " pixels)");
                }
                sizes.push_back(SizeI{r.width, r.height});
            } else {
                sizes.push_back(SizeI{size.width, size.height});
            }
        } catch (const std::exception& e) {
            // The first panel that cannot be opened, in panel order, is the one reported.
            throw Failure(std::string("Could not open image:\n") + e.what());
        }
    }
    const GridSize grid = grid_of(figure);
    auto panels = std::make_shared<const std::vector<PanelContent>>(figure.panels);
    FigureSource source =
        figure_source_of(figure, grid, std::move(sizes), [panels](std::size_t i) { return load_panel((*panels)[i]); });
    // Pictures are read straight from their files as the figure's rows need them.
    source.open_rows = [panels](std::size_t i) -> std::unique_ptr<RowReader> {
        const PanelContent& p = (*panels)[i];
        try {
            return open_panel_rows(p.path, crop_of(p), p.display, p.merge_colours);
        } catch (const std::bad_alloc&) {
            throw PanelLoadError(p.path + ": not enough memory to open the image");
        }
    };
    return source;
}

// Writes the figure to path (its encoder chosen by the suffix) and gives its plan as a reader with `vision` sees
// it, with what `metadata` gives in the file's metadata; what a journal would object to is
// said on standard error when `warn`, and the figure is written all the same. Throws Failure.
FigurePlan write_figure(Figure figure, bool from_figure, const Options& o, const std::string& path, int dpi,
                        ColourVision vision, const std::function<std::string(const FigurePlan&)>& metadata, bool warn) {
    StreamedFigure streamed(panel_source(std::move(figure), from_figure, o));
    if (warn) {
        for (const std::string& warning : print_warnings(streamed.plan())) {
            std::fprintf(stderr, "velkaro-render: warning: %s\n", warning.c_str());
        }
        if (const auto guessed = guessed_scale_bar_panel(streamed.plan())) {
            const std::string letter = _panel_label(*guessed);
            std::fprintf(stderr, "velkaro-render: warning: %s Give it one with --pixel-size %s=...\n",
                         guessed_scale_bar_message(letter).c_str(), letter.c_str());
        }
    }
    streamed.set_colour_vision(vision);
    streamed.set_figure_metadata(metadata);
    try {
        streamed.write(path, dpi);
    } catch (const WriteError& e) {
        throw Failure(export_error_message(e));
    } catch (const PanelLoadError& e) {
        throw Failure(std::string("Could not open image:\n") + e.what());
    }
    return streamed.plan();
}

// The exit status of --verify: the file is the figure it names rendered again.
constexpr int kVerifyDiffers = 3;

// Where two raster files of the same kind differ, in a sentence; empty when their pixels agree.
std::string pixel_difference(const std::string& a, const std::string& b) {
    const RgbImage x = decode_image(a), y = decode_image(b);
    if (x.width() != y.width() || x.height() != y.height()) {
        return "the figure rendered again is " + std::to_string(y.width()) + " \u00d7 " + std::to_string(y.height()) +
               " pixels, the file " + std::to_string(x.width()) + " \u00d7 " + std::to_string(x.height());
    }
    long long differ = 0;
    int fx = -1, fy = -1;
    for (int yy = 0; yy < x.height(); ++yy) {
        for (int xx = 0; xx < x.width(); ++xx) {
            if (x.pixel(xx, yy) == y.pixel(xx, yy)) continue;
            if (differ++ == 0) fx = xx, fy = yy;
        }
    }
    if (differ == 0) return {};
    return std::to_string(differ) + " of " + std::to_string(static_cast<long long>(x.width()) * x.height()) +
           " pixels differ from the figure rendered again, the first at (" + std::to_string(fx) + ", " +
           std::to_string(fy) + ")";
}

// Reads the figure an export names, checks each picture's file by its SHA-256 and renders the
// figure again: 0 when the file is what it renders, kVerifyDiffers (one line each on standard
// output for what differs) when a source changed or is missing or the file differs, 1 when the
// file names no figure.
int run_verify(const std::string& file, char* argv0) {
    std::string reason;
    const std::optional<std::string> text = read_figure_metadata(file, &reason);
    if (!text) throw Failure("Could not verify " + file + ": " + reason + ".");
    const std::optional<ExportedFigure> exported = read_provenance(*text, file, &reason);
    if (!exported) throw Failure("Could not verify " + file + ": " + reason + ".");

    bool sources_agree = true;
    for (const ExportedFigure::Picture& p : exported->pictures) {
        const std::string letter = _panel_label(static_cast<int>(p.panel));
        std::error_code ec;
        if (p.file.sha256.empty()) {
            std::printf("%s: %s could not be read when the figure was exported\n", letter.c_str(), p.stored.c_str());
            sources_agree = false;
            continue;
        }
        if (!std::filesystem::is_regular_file(p.path, ec)) {
            std::printf("%s: %s is missing (looked for %s)\n", letter.c_str(), p.stored.c_str(), p.path.c_str());
            sources_agree = false;
            continue;
        }
        const std::string now = file_sha256(p.path);
        if (now != p.file.sha256) {
            std::printf("%s: %s has changed: its SHA-256 is %s, the figure names %s\n", letter.c_str(), p.stored.c_str(),
                        now.c_str(), p.file.sha256.c_str());
            sources_agree = false;
        } else {
            std::printf("%s: %s is unchanged (SHA-256 %s)\n", letter.c_str(), p.stored.c_str(), now.c_str());
        }
    }
    if (!sources_agree) {
        std::printf("%s differs from the figure it was made from.\n", file.c_str());
        return kVerifyDiffers;
    }

    // Rendered again into a file of the same kind, with the same metadata.
    codec_init(argv0);
    const std::filesystem::path again =
        std::filesystem::temp_directory_path() /
        ("velkaro-verify-" + std::to_string(::getpid()) + path_suffix(std::filesystem::path(file).filename().string()));
    struct Remove {
        std::filesystem::path p;
        ~Remove() {
            std::error_code ec;
            std::filesystem::remove(p, ec);
        }
    } remove{again};
    Figure figure = figure_of_document(exported->doc);
    if (exported->panels_drawn) figure.panels.resize(*exported->panels_drawn);
    const std::string metadata = *text;
    write_figure(figure, true, Options{}, again.string(), exported->doc.layout.export_dpi, exported->vision,
                 [&metadata](const FigurePlan&) { return metadata; }, false);
    std::error_code ec;
    const bool same_size = std::filesystem::file_size(again, ec) == std::filesystem::file_size(file, ec);
    bool same = same_size;
    if (same) {
        std::ifstream a(file, std::ios::binary), b(again, std::ios::binary);
        std::vector<char> x(std::size_t{1} << 20), y(x.size());
        while (same && a && b) {
            a.read(x.data(), static_cast<std::streamsize>(x.size()));
            b.read(y.data(), static_cast<std::streamsize>(y.size()));
            same = a.gcount() == b.gcount() && std::equal(x.begin(), x.begin() + a.gcount(), y.begin());
        }
    }
    if (same) {
        std::printf("%s is identical to its figure rendered again.\n", file.c_str());
        return 0;
    }
    const ExportEncoder encoder = export_encoder_for_path(file);
    const std::string pixels = is_vector_encoder(encoder) ? std::string() : pixel_difference(file, again.string());
    if (!pixels.empty()) {
        std::printf("%s: %s.\n", file.c_str(), pixels.c_str());
    } else if (is_vector_encoder(encoder)) {
        std::printf("%s differs from its figure rendered again.\n", file.c_str());
    } else {
        std::printf("%s: the pixels are those of its figure rendered again, other bytes of the file differ.\n",
                    file.c_str());
    }
    return kVerifyDiffers;
}

// The exit status of --check when there are findings.
constexpr int kCheckFindings = 3;

// --check: the figure as the options describe it checked against its journal (or the general
// rules), one finding a line on standard output and nothing else there. A picture that cannot
// be opened is a finding, not a failure. With -o the figure is written first (without its
// path on standard output), so that its file size counts.
int run_check(const Described& described, std::vector<PanelContent> panels, bool from_figure, const Options& o,
              char* argv0) {
    codec_init(argv0);
    Figure figure = described.figure;
    figure.panels = std::move(panels);
    Figure drawn = figure;
    bool any = false;
    for (std::size_t i = 0; i < figure.panels.size(); ++i) {
        PanelContent& p = figure.panels[i];
        if (p.path.empty()) continue;
        try {
            p.file_data = data_shape_of(read_image_info(p.path));
            // The check asks only whether a panel has its picture; the pixels stay in the file.
            p.image = std::make_shared<const RgbImage>();
            any = true;
        } catch (const std::exception&) {
            drawn.panels[i] = PanelContent{};  // missing: drawn empty, and said
        }
    }
    std::optional<std::uint64_t> bytes;
    FigurePlan plan;
    if (!any) {
        plan = plan_figure(figure_request_of(drawn), std::vector<std::optional<SizeI>>(drawn.panels.size()),
                           font_text_measurer());
    } else if (o.output) {
        const std::string path = apply_export_suffix(*o.output, figure.settings.export_format);
        Described exported = described;
        exported.window_geometry.clear();
        const auto metadata = [&exported, &drawn, from_figure, &o, &path](const FigurePlan& pl) {
            const FigureDocument doc = figure_document_for(exported, drawn.panels, from_figure, o);
            return provenance_text(doc, pl, source_files(doc), path, o.simulate);
        };
        plan = write_figure(drawn, from_figure, o, path, static_cast<int>(figure.settings.export_dpi.value), o.simulate,
                            metadata, false);
        std::error_code ec;
        bytes = std::filesystem::file_size(path, ec);
        if (ec) bytes.reset();
    } else {
        plan = StreamedFigure(panel_source(drawn, from_figure, o)).plan();
    }
    const std::vector<Finding> findings = check_figure(CheckInput{figure, plan, journal_presets(), bytes});
    for (const Finding& f : findings) std::printf("%s\n", finding_line(f).c_str());
    return findings.empty() ? 0 : kCheckFindings;
}

int run(int argc, char** argv) {
    // Beyond a file-size limit the write fails with "File too large" and removes its temporary
    // file, instead of the signal killing the program silently.
    std::signal(SIGXFSZ, SIG_IGN);
    // An interrupted export leaves no temporary file behind.
    remove_temporaries_on_termination_signals();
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
    if (o.list_journals) {
        std::fputs(journal_list_text(journal_presets()).c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (o.verify) {
        try {
            const int status = run_verify(*o.verify, argc > 0 ? argv[0] : nullptr);
            return std::fflush(stdout) == 0 ? status : 1;
        } catch (const Failure& e) {
            std::fprintf(stderr, "%s\n", e.what());
        } catch (const std::exception& e) {
            std::fprintf(stderr, "Could not verify %s: %s\n", o.verify->c_str(), e.what());
        }
        return 1;
    }
    try {
        Described described_options;
        try {
            described_options = described_by(o);
        } catch (const UsageError& e) {
            std::fprintf(stderr, "velkaro-render: %s\n%s\nTry 'velkaro-render --help'.\n", e.what(), kUsage);
            return 2;
        }
        const Described& described = described_options;
        const FigureSettings& settings = described.figure.settings;
        // The grid is known only now (a layout file may set it): a panel without a cell would
        // be dropped silently.
        const std::size_t cells = static_cast<std::size_t>(settings.cols) * static_cast<std::size_t>(settings.rows);
        if (o.panels.size() > cells) {
            std::fprintf(stderr,
                         "velkaro-render: %zu panels given for a %d x %d grid of %zu cells; set "
                         "--cols and --rows for more\n%s\nTry 'velkaro-render --help'.\n",
                         o.panels.size(), settings.cols, settings.rows, cells, kUsage);
            return 2;
        }
        if (o.save_layout) {
            try {
                save_settings_file(*o.save_layout,
                                   layout_settings_of(settings, grid_of(described.figure), described.window_geometry));
            } catch (const WriteError& e) {
                throw Failure(std::string("Could not save layout to that file.\n") + e.what());
            }
            std::printf("%s\n", o.save_layout->c_str());
        }
        std::vector<PanelContent> panels = panels_of(o, described);
        try {
            with_display_options(panels, o.display_options);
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
        const bool from_figure = o.panels.empty() && described.figure_panels.has_value();
        if (o.save_figure) {
            try {
                save_figure_file(*o.save_figure, figure_document_for(described, panels, from_figure, o));
            } catch (const WriteError& e) {
                throw Failure(std::string("Could not save the figure to that file.\n") + e.what());
            }
            std::printf("%s\n", o.save_figure->c_str());
        }
        if (o.check) {
            const int status = run_check(described, panels, from_figure, o, argc > 0 ? argv[0] : nullptr);
            return std::fflush(stdout) == 0 ? status : 1;
        }
        if (!o.output) return std::fflush(stdout) == 0 ? 0 : 1;
        if (std::none_of(panels.begin(), panels.end(), [](const PanelContent& p) { return !p.path.empty(); })) {
            throw Failure("Add at least one image to a panel to export.");
        }
        codec_init(argc > 0 ? argv[0] : nullptr);
        const std::string path = apply_export_suffix(*o.output, settings.export_format);
        Figure figure = described.figure;
        figure.panels = panels;
        // The export names the figure it was made from: the figure file --save-figure would
        // write, each picture's hash, and how it was placed.
        Described exported = described;
        exported.window_geometry.clear();
        const auto metadata = [&exported, &panels, from_figure, &o, &path](const FigurePlan& plan) {
            const FigureDocument doc = figure_document_for(exported, panels, from_figure, o);
            return provenance_text(doc, plan, source_files(doc), path, o.simulate);
        };
        write_figure(std::move(figure), from_figure, o, path, static_cast<int>(settings.export_dpi.value), o.simulate,
                     metadata, true);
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
