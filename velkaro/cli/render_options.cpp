#include "velkaro/cli/render_options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <string_view>

#include "velkaro/base/value.h"
#include "velkaro/cli/journal_options.h"
#include "velkaro/cli/mark_options.h"
#include "velkaro/cli/print_options.h"
#include "velkaro/figure/annotation.h"
#include "velkaro/figure/export_file.h"
#include "velkaro/figure/scale_bar_calibration.h"
#include "velkaro/files/coerce.h"
#include "velkaro/files/settings_document.h"

namespace velkaro {

const char* const kRenderUsage =
    "usage: velkaro-render [options] -o OUT PANEL...\n"
    "       velkaro-render [options] --figure FILE.velkaro -o OUT\n"
    "       velkaro-render [options] --save-layout FILE\n"
    "       velkaro-render [options] --save-figure FILE.velkaro [-o OUT] PANEL...";

namespace {

constexpr const char* kIntro =
    "Usage: velkaro-render [options] -o OUT PANEL...\n"
    "  or:  velkaro-render [options] --figure FILE.velkaro -o OUT\n"
    "  or:  velkaro-render [options] --save-layout FILE\n"
    "  or:  velkaro-render [options] --save-figure FILE.velkaro [-o OUT] PANEL...\n"
    "  or:  velkaro-render [options] --check [-o OUT] PANEL...\n"
    "  or:  velkaro-render --verify FIGURE\n"
    "  or:  velkaro-render --journal list\n"
    "\n"
    "Composes a figure of panels from image files and writes it as PNG, JPEG, TIFF, PDF\n"
    "or SVG.\n";

constexpr const char* kExitStatus =
    "Exit status: 0 when the figure (and the layout) was written, 1 when a layout could not be\n"
    "read or written or the figure could not be made or written (the reason on standard error),\n"
    "2 for a usage error, 3 for findings of --check and for --verify of a file that differs\n"
    "from its figure.\n";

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

std::pair<std::string, double> parse_pixel_size(const std::string& v) {
    const std::size_t eq = v.find('=');
    const auto um = eq == std::string::npos ? std::nullopt : parse_pixel_size_um(v.substr(eq + 1));
    if (eq == 0 || !um) {
        throw UsageError("--pixel-size needs LETTER=SIZE with a size above 0 and at most "
                         "1 m, such as A=0.325um, not " + v);
    }
    return {trim(v.substr(0, eq)), *um};
}

FigureSettings& settings_of(Described& d) { return d.figure.settings; }

CellShape parse_cell_shape_flag(const std::string& v) {
    if (const auto shape = parse_cell_shape(v)) return *shape;
    throw UsageError("--cell-shape needs square, first or a ratio W:H such as 4:3, not " + v);
}

FigureLength parse_length_flag(const char* name, const std::string& v) {
    if (const auto length = parse_figure_length(v)) return *length;
    throw UsageError(std::string(name) + " needs a length of 0 or more: pixels (20), mm (2mm) or pt (6pt), at most " +
                     "10000 px or 100 mm, not " + v);
}

CellLines parse_lines_flag(const std::string& v) {
    if (const auto lines = parse_cell_lines(v)) return *lines;
    throw UsageError("--lines needs around or none, not " + v);
}

// "A=2x2": the letter, the columns and the rows.
std::pair<std::string, std::pair<int, int>> parse_span_flag(const std::string& v) {
    const std::size_t eq = v.find('=');
    const std::string size = eq == std::string::npos ? std::string() : trim(v.substr(eq + 1));
    const std::size_t x = size.find_first_of("xX");
    const auto cols = x == std::string::npos ? std::nullopt : parse_whole_number(size.substr(0, x));
    const auto rows = x == std::string::npos ? std::nullopt : parse_whole_number(size.substr(x + 1));
    const std::string letter = eq == std::string::npos ? std::string() : trim(v.substr(0, eq));
    if (letter.empty() || !cols || !rows || *cols < 1 || *rows < 1 || *cols > 12 || *rows > 12) {
        throw UsageError("--span needs LETTER=COLSxROWS with 1 to 12 columns and rows, such as A=2x2, not " + v);
    }
    return {letter, {static_cast<int>(*cols), static_cast<int>(*rows)}};
}

ColourVision parse_simulate(const std::string& v) {
    const std::optional<ColourVision> vision = colour_vision_from_name(trim(v));
    if (!vision) {
        throw UsageError("--simulate needs normal, protanopia, deuteranopia or tritanopia, not \"" + v + "\"");
    }
    return *vision;
}

using Apply = void (*)(const std::string& value, Described& out);

// Every flag of velkaro-render, in the order of the help. A flag is one declaration here: its
// section, its lines of help, and what it does with its value.
void declare_flags(OptionTable& t, RenderOptions& o) {
    // A flag that changes a setting: kept in command-line order and applied over the layout or
    // figure file. It is tried at once on a scratch figure, so that a value its rule refuses is
    // a usage error before any file is read.
    const auto setting = [&o](Apply apply) {
        return [&o, apply](const std::string& v) {
            Described scratch;
            apply(v, scratch);
            o.settings.push_back({v, apply});
        };
    };
    const auto setting_flag = [&o](Apply apply) {
        return [&o, apply] { o.settings.push_back({{}, apply}); };
    };
    // A flag that names one file: a second one is a mistake, not an override.
    const auto file = [](std::optional<std::string>& slot, const char* name) {
        return [&slot, name](const std::string& v) {
            if (slot) throw UsageError(std::string(name) + " is given twice (" + *slot + " and " + v + "); give one file");
            slot = v;
        };
    };
    const auto display = [&o](const char* name) {
        return [&o, name](const std::string& v) { o.display_options.push_back(parse_display_option(name, v)); };
    };

    t.section("Panels, in panel order (row by row, starting at A):\n",
              "  PATH                 an image file (JPEG, PNG, TIFF, GIF, BMP, HEIC/HEIF when available)\n"
              "  PATH@X,Y,W,H         the W x H region of the image whose top-left pixel is (X, Y); parts of\n"
              "                       the region outside the image are black\n"
              "  -                    an empty panel\n"
              "  Use -- before panels whose names begin with a dash. More panels than the grid has cells\n"
              "  is a usage error.\n");

    const auto output = t.section("Output:\n");
    t.value(output, "-o,--output",
            "  -o, --output OUT     the file to write. Its suffix chooses the encoder (.png; .jpg or .jpeg\n"
            "                       at quality 95; .tif or .tiff with LZW; .pdf; .svg), in any case.\n"
            "                       Another suffix is replaced by, and a missing one completed with, the\n"
            "                       --format extension. An existing file is replaced; a folder, a named\n"
            "                       pipe or a device of that name is not. The written path is printed. PDF\n"
            "                       and SVG files keep the letters and the scale bar label as text, the\n"
            "                       lines and the bar as shapes, and each picture without loss at the size\n"
            "                       it has in the figure: the PNG export's pixels (at --width,\n"
            "                       every picture resampled to its printed size at --dpi).\n",
            file(o.output, "-o"));
    t.value(output, "--format",
            "  --format FORMAT      PNG, JPEG, TIFF, PDF or SVG (also jpg, tif; any case; default PNG).\n"
            "                       Anything else means PNG.\n",
            setting([](const std::string& v, Described& d) {
                settings_of(d).export_format = _export_format_normalized(Value(v));
            }));
    t.value(output, "--dpi",
            "  --dpi N              print resolution recorded in the file, 1 to 10000 (default 300;\n"
            "                       anything else gives 300); a PDF or SVG page is the figure's pixels at\n"
            "                       this resolution\n",
            setting([](const std::string& v, Described& d) { settings_of(d).export_dpi = export_dpi_setting(v); }));
    t.flag(output, "--check",
           "  --check              check the figure against its journal (--journal) or, without one, the\n"
           "                       general rules: text at least 5 pt, lines at least 0.25 pt,\n"
           "                       photographs at least 300 DPI at their printed size and enlarged at\n"
           "                       most 2x, the journal's height and file size, a scale bar whose length\n"
           "                       is a guess, missing pictures, merges whose channel colours look alike\n"
           "                       to readers with a colour-vision deficiency, JPEG for a figure with\n"
           "                       letters and lines. One finding a line on standard output, each naming\n"
           "                       its panel or mark and what to change, and nothing else there. Exit 0\n"
           "                       without findings, 3 with. No -o needed; with -o the figure is written\n"
           "                       first, so that its file size counts.\n",
           [&o] { o.check = true; });
    t.value(output, "--verify",
            "  --verify FIGURE      check an exported figure (.png, .tif, .jpg, .pdf, .svg) against the\n"
            "                       figure its metadata names: every export carries its figure document,\n"
            "                       each picture's SHA-256, crop, plane, display and how it was placed and\n"
            "                       resampled. Each source's hash is checked, then the figure is rendered\n"
            "                       again and compared; one line each on standard output. Exit 0 when the\n"
            "                       file is identical, 3 when a source changed or is missing or the file\n"
            "                       differs. No -o needed.\n",
            [&o](const std::string& v) {
                if (trim(v).empty()) throw UsageError("--verify needs an exported figure (.png, .tif, .jpg, .pdf or .svg)");
                o.verify = v;
            });
    t.value(output, "--simulate",
            "  --simulate VISION    write the figure as a reader with a colour-vision deficiency sees it:\n"
            "                       protanopia, deuteranopia, tritanopia (or normal, the default); the\n"
            "                       colours are simulated in linear RGB (Machado, Oliveira and Fernandes\n"
            "                       2009, full severity)\n",
            [&o](const std::string& v) { o.simulate = parse_simulate(v); });

    const auto print =
        t.section("Print size (the figure at a journal's width instead of its pictures' natural size):\n");
    t.value(print, "--width",
            "  --width WIDTH        the figure's width: 20 to 500 mm, such as 89mm, 120mm, 183mm, 18.3cm\n"
            "                       or 7.2in (a number alone is mm); with --dpi it gives the figure's\n"
            "                       pixels. Every picture is resampled once, straight to its final size.\n"
            "                       \"natural\" (the default) sizes the figure by its largest picture.\n",
            setting([](const std::string& v, Described& d) {
                PrintSettings& print = settings_of(d).print;
                const std::optional<double> width = print.width_mm;
                apply_print_option("--width", v, print);
                // Another width is no longer the journal's.
                if (print.width_mm != width) print.journal.clear();
            }));
    t.value(print, "--letter-size", "  --letter-size PT     panel letters in points at that width (default 8pt)\n",
            setting([](const std::string& v, Described& d) {
                apply_print_option("--letter-size", v, settings_of(d).print);
            }));
    t.value(print, "--label-size", "  --label-size PT      the scale bar label in points (default 6pt)\n",
            setting([](const std::string& v, Described& d) {
                apply_print_option("--label-size", v, settings_of(d).print);
            }));
    t.value(print, "--bar-thickness", "  --bar-thickness PT   the scale bar's thickness in points (default 2pt)\n",
            setting([](const std::string& v, Described& d) {
                apply_print_option("--bar-thickness", v, settings_of(d).print);
            }));
    t.value(print, "--line-width",
            "  --line-width PT      the boundary lines in points (default 0.5pt)\n"
            "                       The sizes in points count only with --width (and are kept in saved\n"
            "                       layouts); lettering below 5 pt, lines below 0.25 pt and pictures\n"
            "                       enlarged more than 2x are reported on standard error as warnings, and\n"
            "                       the figure is written all the same.\n",
            setting([](const std::string& v, Described& d) {
                apply_print_option("--line-width", v, settings_of(d).print);
            }));
    t.value(print, std::string(kJournalOption),
            "  --journal NAME       a journal's column: its width, its DPI for photographs and its rules\n"
            "                       for the check, such as nature-1col, nature-2col, science-1col,\n"
            "                       cell-1col or plos-2col; \"--journal list\" prints every name with its\n"
            "                       width. The table is journals.json in share/velkaro (or beside the\n"
            "                       program); one in ~/.velkaro adds to it and replaces entries of the\n"
            "                       same name. A --width or --dpi after it still counts.\n",
            [&o, journal = setting([](const std::string& v, Described& d) {
                 apply_journal_option(v, program_journal_presets(), settings_of(d));
             })](const std::string& v) {
                if (trim(v) == kJournalListValue) {
                    o.list_journals = true;
                    return;
                }
                if (trim(v).empty()) throw UsageError("--journal needs a journal's name (--journal list names them)");
                journal(v);
            });

    const auto layouts =
        t.section("Layout files (the JSON documents of 'Save layout...' and 'Load layout...' in the window):\n");
    t.value(layouts, "--layout",
            "  --layout FILE        take every setting from FILE, read exactly as the window loads it;\n"
            "                       the other options, wherever they stand, override it\n",
            file(o.layout, "--layout"));
    t.value(layouts, "--save-layout",
            "  --save-layout FILE   write the layout that the options (and --layout) describe to FILE;\n"
            "                       without -o nothing else is done. The written path is printed.\n",
            file(o.save_layout, "--save-layout"));

    const auto figures =
        t.section("Figure files (the .velkaro files of 'Save figure' and 'Open figure...' in the window):\n");
    t.value(figures, "--figure",
            "  --figure FILE        take the settings, the panels' images and crops and the dragged scale\n"
            "                       bar position from FILE; the figure comes out exactly as the window\n"
            "                       exports it. Other options override the file's settings; PANEL\n"
            "                       arguments, when given, replace its panels. Not with --layout.\n",
            file(o.figure, "--figure"));
    t.value(figures, "--save-figure",
            "  --save-figure FILE   write a figure file of the settings and panels that the options (and\n"
            "                       --figure) describe; with -o the figure is rendered as well. The\n"
            "                       written path is printed.\n",
            file(o.save_figure, "--save-figure"));

    const auto grid = t.section("Layout:\n");
    t.value(grid, "--cols",
            "  --cols N, --rows N   grid columns and rows, 1 to 12 (default 2 each). The first number in\n"
            "                       the text counts (3x gives 3); no number gives 2.\n",
            setting([](const std::string& v, Described& d) {
                settings_of(d).cols = _parse_layout_dim(Value(v), kDefaultCols);
            }));
    t.value(grid, "--rows", "", setting([](const std::string& v, Described& d) {
                settings_of(d).rows = _parse_layout_dim(Value(v), kDefaultRows);
            }));
    t.value(grid, "--cell-shape",
            "  --cell-shape SHAPE   square (the default), first (the shape of the first picture) or a\n"
            "                       ratio W:H such as 4:3, 3:4, 16:9 or 1.85:1. At natural size the cells\n"
            "                       are the smallest of the shape that hold every picture at its size\n",
            setting([](const std::string& v, Described& d) { settings_of(d).cells.shape = parse_cell_shape_flag(v); }));
    t.value(grid, "--gap",
            "  --gap LENGTH         space between the cells, in the background colour: pixels (20),\n"
            "                       millimetres (2mm) or points (6pt) at the DPI (default 0)\n",
            setting([](const std::string& v, Described& d) { settings_of(d).cells.gap = parse_length_flag("--gap", v); }));
    t.value(grid, "--margin", "  --margin LENGTH      space around the grid, as for --gap (default 0)\n",
            setting([](const std::string& v, Described& d) {
                settings_of(d).cells.margin = parse_length_flag("--margin", v);
            }));
    t.value(grid, "--lines", "  --lines around|none  the boundary lines around each cell (the default), or none\n",
            setting([](const std::string& v, Described& d) { settings_of(d).cells.lines = parse_lines_flag(v); }));
    t.value(grid, "--span",
            "  --span LETTER=CxR    panel LETTER covers C columns and R rows from its cell, such as\n"
            "                       A=2x2; the cells under it are no panels of their own, and the\n"
            "                       panels are lettered in reading order. Repeatable; replaces the\n"
            "                       merged cells of --layout or --figure\n",
            setting([](const std::string& v, Described& d) { d.span_letters.push_back(parse_span_flag(v)); }));

    const auto colours = t.section("Colours (#rrggbb; a value that is not a colour gives the default):\n");
    t.value(colours, "--background", "  --background COLOUR      background of empty space (default #ffffff)\n",
            setting([](const std::string& v, Described& d) {
                settings_of(d).background_color =
                    background_colour_setting(_color_hex(Value(v), std::string(kDefaultBackgroundColor)));
            }));
    t.value(colours, "--boundary-color", "  --boundary-color COLOUR  lines along every cell edge (default #000000)\n",
            setting([](const std::string& v, Described& d) {
                settings_of(d).boundary_color =
                    ink_colour_setting(_color_hex(Value(v), std::string(kDefaultBoundaryColor)));
            }));
    t.value(colours, "--boundary-width",
            "  --boundary-width N       line width 1 to 100 (default 2; not a whole number gives 2;\n"
            "                           empty keeps the value of --layout)\n",
            setting([](const std::string& v, Described& d) {
                FigureSettings& s = settings_of(d);
                s.boundary_width = boundary_width_setting(entry_text(v, s.boundary_width.text));
            }));
    t.value(colours, "--label-color",
            "  --label-color COLOUR     panel letters, scale bar and its text (default #000000)\n",
            setting([](const std::string& v, Described& d) {
                settings_of(d).label_color = ink_colour_setting(_color_hex(Value(v), std::string(kDefaultLabelColor)));
            }));

    const auto letters = t.section("Panel letters:\n");
    t.flag(letters, "--no-labels", "  --no-labels              do not draw the panel letters\n",
           setting_flag([](const std::string&, Described& d) { settings_of(d).labels_visible = false; }));
    t.flag(letters, "--labels", "  --labels                 draw them (the default; overrides a layout without them)\n",
           setting_flag([](const std::string&, Described& d) { settings_of(d).labels_visible = true; }));
    t.value(letters, "--label-corner",
            "  --label-corner CORNER    Top-left, Top-right, Bottom-left or Bottom-right (default\n"
            "                           Top-left; anything else gives the default)\n",
            setting([](const std::string& v, Described& d) {
                settings_of(d).label_corner =
                    *corner_of_label(_corner_from_settings(Value(v), std::string(kDefaultLabelCorner)));
            }));

    t.value(letters, "--letter-style",
            "  --letter-style STYLE     A, a, (a) or A. (default A): the letters as a journal asks for them\n",
            setting([](const std::string& v, Described& d) { settings_of(d).letter_style = parse_letter_style_option(v); }));
    t.flag(letters, "--bold-letters", "  --bold-letters           draw the letters in the bold face\n",
           setting_flag([](const std::string&, Described& d) { settings_of(d).bold_letters = true; }));
    t.value(letters, "--font",
            "  --font FAMILY            the family of every text of the figure: \"DejaVu Sans\" (the\n"
            "                           default) or \"Liberation Sans\" (the widths of Arial and Helvetica);\n"
            "                           both come with Velkaro, and PDF and SVG files carry the one used\n",
            setting([](const std::string& v, Described& d) { settings_of(d).font = parse_font_option(v); }));

    const auto headers =
        t.section("Headers (texts over the grid's columns and beside its rows, in bands outside the grid; at\n"
                  "natural size the figure grows by them, at a --width they are inside it and the cells shrink):\n");
    t.value(headers, "--column-header",
            "  --column-header COLUMNS=TEXT  a header over a column (1=DAPI) or a run of columns (2-3=Merge,\n"
            "                           with a thin rule under it), counted from 1; repeatable\n",
            setting([](const std::string& v, Described& d) {
                FigureSettings& s = settings_of(d);
                s.column_headers = with_header(s.column_headers, parse_header_option("--column-header", v));
            }));
    t.value(headers, "--row-header",
            "  --row-header ROWS=TEXT   a header beside a row (1=Control) or a run of rows; repeatable\n",
            setting([](const std::string& v, Described& d) {
                FigureSettings& s = settings_of(d);
                s.row_headers = with_header(s.row_headers, parse_header_option("--row-header", v));
            }));
    t.value(headers, "--row-headers",
            "  --row-headers level|turned  row headers read upwards (turned, the default) or level\n",
            setting([](const std::string& v, Described& d) {
                settings_of(d).row_headers_turned = parse_row_headers_option(v);
            }));
    t.value(headers, "--header-size",
            "  --header-size SIZE       8pt, or 40px (default: the letters' size)\n",
            setting([](const std::string& v, Described& d) {
                settings_of(d).header_size = parse_text_size_option("--header-size", v);
            }));
    t.value(headers, "--header-color", "  --header-color COLOUR    the headers and their rules (default #000000)\n",
            setting([](const std::string& v, Described& d) {
                settings_of(d).header_color = ink_colour_setting(_color_hex(Value(v), std::string(kDefaultHeaderColor)));
            }));
    t.flag(headers, "--bold-headers", "  --bold-headers           draw the headers in the bold face\n",
           setting_flag([](const std::string&, Described& d) { settings_of(d).header_bold = true; }));

    const auto texts =
        t.section("Texts on panels (placeholders filled from the panel: {file}, the file's name without its\n"
                  "suffix; {channels}, the names of the channels shown; {z} and {t}, such as \"z 3/5\"):\n");
    t.value(texts, "--text",
            "  --text LETTER:PLACE=TEXT  a text on that panel at one of nine places: top-left, top,\n"
            "                           top-right, left, centre, right, bottom-left, bottom or bottom-right;\n"
            "                           texts at one place stack in order, and make room for the letter\n"
            "                           and the scale bar; repeatable\n",
            [&o](const std::string& v) { o.texts.push_back(parse_text_option(v)); });
    t.value(texts, "--text-size", "  --text-size SIZE         of every --text: 7pt, or 30px (default: the scale bar label's)\n",
            [&o](const std::string& v) { o.text_size = parse_text_size_option("--text-size", v); });
    t.value(texts, "--text-color", "  --text-color COLOUR      of every --text (default: the letters' colour)\n",
            [&o](const std::string& v) {
                const std::string c = _color_hex(Value(v), "");
                if (c.empty()) {
                    o.text_color.reset();
                } else {
                    o.text_color = ink_colour_setting(c);
                }
            });
    t.flag(texts, "--text-outline", "  --text-outline           every --text with the letters' contrasting outline\n",
           [&o] { o.text_outline = true; });
    t.value(texts, "--channel-names",
            "  --channel-names LETTER=NAME,NAME  the names of that panel's channels, from the first (an\n"
            "                           empty name keeps the file's); they fill {channels}; repeatable\n",
            [&o](const std::string& v) { o.channel_names.push_back(parse_channel_names_option(v)); });

    const auto bar = t.section("Scale bar:\n");
    t.flag(bar, "--scale-bar", "  --scale-bar              draw the scale bar\n",
           setting_flag([](const std::string&, Described& d) { settings_of(d).scale_bar_enabled = true; }));
    t.flag(bar, "--no-scale-bar",
           "  --no-scale-bar           do not draw it (the default; overrides a layout with one)\n",
           setting_flag([](const std::string&, Described& d) { settings_of(d).scale_bar_enabled = false; }));
    t.value(bar, "--scale-bar-panel",
            "  --scale-bar-panel LETTER the panel that carries it (default A; a letter that names no\n"
            "                           panel gives A)\n",
            setting([](const std::string& v, Described& d) {
                d.scale_bar_letter = _nonempty_str(Value(v), std::string(kDefaultScaleBarPanel));
            }));
    t.value(bar, "--scale-bar-length",
            "  --scale-bar-length N     length in figure pixels (default 50; at least 5, at most the\n"
            "                           panel's image width; empty keeps the value of --layout)\n",
            [&o, apply = setting([](const std::string& v, Described& d) {
                 FigureSettings& s = settings_of(d);
                 s.scale_bar_length = scale_bar_length_setting(entry_text(v, s.scale_bar_length.text));
             })](const std::string& v) {
                apply(v);
                if (!trim(v).empty()) o.scale_bar_length_given = trim(v);
            });
    t.value(bar, "--scale-bar-height",
            "  --scale-bar-height N     height in figure pixels (default 12; at least 2; empty keeps the\n"
            "                           value of --layout)\n",
            setting([](const std::string& v, Described& d) {
                FigureSettings& s = settings_of(d);
                s.scale_bar_height = scale_bar_height_setting(entry_text(v, s.scale_bar_height.text));
            }));
    t.value(bar, "--scale-bar-label",
            "  --scale-bar-label TEXT   the text under the bar (default \"10 µm\"; empty for none)\n",
            // An empty label draws no text; a saved layout cannot hold one and keeps the default,
            // as the window saves an empty Label field.
            setting([](const std::string& v, Described& d) { settings_of(d).scale_bar_label = v; }));
    t.value(bar, "--scale-bar-corner",
            "  --scale-bar-corner CORNER  corner as for --label-corner (default Bottom-right)\n",
            setting([](const std::string& v, Described& d) {
                settings_of(d).scale_bar_corner =
                    *corner_of_label(_corner_from_settings(Value(v), std::string(kDefaultScaleBarCorner)));
            }));
    t.value(bar, "--scale-bar-panels",
            "  --scale-bar-panels all|LETTERS  a bar on every panel with a pixel size (all; each bar\n"
            "                           exactly as long as the label says in its own panel; a panel\n"
            "                           without one gets none, and is named in a warning), or on the\n"
            "                           panels listed (A,C), instead of --scale-bar-panel's alone\n",
            setting([](const std::string& v, Described& d) { d.scale_bar_panels = parse_scale_bar_panels_option(v); }));
    t.value(bar, "--scale-bar-color",
            "  --scale-bar-color COLOUR the bars and their labels (default: the letters' colour)\n",
            setting([](const std::string& v, Described& d) {
                const std::string c = _color_hex(Value(v), "");
                if (c.empty()) {
                    settings_of(d).scale_bar_color.reset();
                } else {
                    settings_of(d).scale_bar_color = ink_colour_setting(c);
                }
            }));
    t.value(bar, "--scale-bar-pos",
            "  --scale-bar-pos FX,FY    place the bar's top-left corner at these fractions (0 to 1) of\n"
            "                           its panel's image instead of in a corner\n",
            setting([](const std::string& v, Described& d) { d.figure.scale_bar_pos_frac = parse_position(v); }));

    const auto calibration =
        t.section("\n"
                  "Calibration (the scale bar is exactly as long as its label says, such as \"10 µm\", when its\n"
                  "panel's pixel size is known; TIFFs from imaging software state it):\n");
    t.value(calibration, "--pixel-size",
            "  --pixel-size LETTER=SIZE  the pixel size of that panel, overriding its file: a number and\n"
            "                           an optional unit (nm, um, µm, mm, cm, m; none means µm), such as\n"
            "                           A=0.325um or B=65nm; repeatable\n",
            [&o](const std::string& v) { o.pixel_sizes.push_back(parse_pixel_size(v)); });
    t.flag(calibration, "--no-calibration",
           "  --no-calibration         ignore the pixel sizes the files state (--pixel-size still holds)\n",
           [&o] { o.no_calibration = true; });

    const auto microscopy =
        t.section("Display of microscope data (16-bit, float, channels, stacks; channels, z and t count from 1).\n"
                  "A panel whose samples have more than 8 bits gets a window that saturates 0.35 % of its pixels\n"
                  "unless --display or its figure file gives one; 8-bit pictures are shown as they are:\n",
                  "  Every display option is repeatable; --save-figure keeps what they set. A crop of data (PATH@…)\n"
                  "  gets its automatic windows from the cropped region. Panels of one file, or channels of one\n"
                  "  name, shown under different windows are reported as a warning.\n");
    t.value(microscopy, "--display",
            "  --display A=START,END[,GAMMA]  the window of every channel of panel A, in data values:\n"
            "                           START is black, END full colour; GAMMA 0.1 to 10 (default 1)\n"
            "  --display A:2=START,END[,GAMMA]  the same for channel 2 of panel A\n",
            display("--display"));
    t.value(microscopy, "--lut",
            "  --lut A=TABLE            the colour table of a panel that shows one channel: grays, red,\n"
            "                           green, blue, cyan, magenta, yellow, hot, cubehelix, viridis,\n"
            "                           magma or hilo (grays with the lowest level blue, the highest\n"
            "                           red), or a colour #rrggbb (a ramp from black)\n",
            display("--lut"));
    t.value(microscopy, "--channels",
            "  --channels A=1:magenta,2:green  the channels merged (their colours added) with their\n"
            "                           tables; a channel without a table keeps its own; A=2 shows channel\n"
            "                           2 alone. Magenta and green, or two of the Okabe-Ito colours\n"
            "                           #E69F00 #56B4E9 #009E73 #F0E442 #0072B2 #D55E00 #CC79A7, stay apart\n"
            "                           for readers with a colour-vision deficiency; red and green do not\n",
            display("--channels"));
    t.value(microscopy, "--plane",
            "  --plane A=z5,t1          the slice and the time point shown (default: the middle slice of\n"
            "                           the first time point)\n",
            display("--plane"));
    t.value(microscopy, "--invert", "  --invert A, --invert A:2 every channel of panel A inverted, or channel 2\n",
            display("--invert"));
    t.value(microscopy, "--project",
            "  --project A=max          a projection of every slice of the time point shown instead of one\n"
            "                           slice: max, mean, min or sum of each channel's samples (max and min\n"
            "                           in the data's type, sum and mean as floats); A=max:3-10 projects\n"
            "                           slices 3 to 10\n",
            display("--project"));
    t.value(microscopy, "--series",
            "  --series A=2             the second picture of a file that holds several (the positions or\n"
            "                           wells of an OME-TIFF, pages of other sizes); default the first\n",
            [&o](const std::string& v) { o.series.push_back(parse_series_option(v)); });
    t.value(microscopy, "--link-display",
            "  --link-display A,B,C     one display for panels that are compared: every panel of the group\n"
            "                           shows the first one's windows, gamma, invert and tables, and a window\n"
            "                           it leaves automatic is counted over all their pixels together;\n"
            "                           repeatable for other groups. --save-figure keeps them linked.\n",
            [&o](const std::string& v) { o.display_links.push_back(parse_link_option(v)); });

    const auto marks = t.section(
        "\n"
        "Marks on the pictures (coordinates in the picture's own pixels; each flag repeatable; a mark\n"
        "may be followed by its colour and width, such as A=10,10,80,40,#ff0000,2pt):\n",
        "  WIDTH is pixels of the figure (2) or points (1pt). --save-figure keeps every mark.\n");
    const auto mark = [&o](const char* name) {
        return [&o, name](const std::string& v) { o.mark_options.push_back(parse_mark_option(name, v)); };
    };
    t.value(marks, "--arrow",
            "  --arrow A=X1,Y1,X2,Y2    an arrow on panel A from (X1, Y1) to its head at (X2, Y2)\n",
            mark("--arrow"));
    t.value(marks, "--double-arrow", "  --double-arrow A=X1,Y1,X2,Y2  an arrow with a head at both ends\n",
            mark("--double-arrow"));
    t.value(marks, "--line", "  --line A=X1,Y1,X2,Y2     a line\n", mark("--line"));
    t.value(marks, "--rect", "  --rect A=X,Y,W,H         a rectangle, its top-left corner at (X, Y)\n", mark("--rect"));
    t.value(marks, "--ellipse", "  --ellipse A=X,Y,W,H      the ellipse in that rectangle\n", mark("--ellipse"));
    t.value(marks, "--mark-color",
            "  --mark-color #rrggbb     the colour of marks and inset boxes without their own (default\n"
            "                           #ffff00)\n",
            setting([](const std::string& v, Described& d) {
                const std::string c = trim(v);
                if (c.size() != 7 || c[0] != '#' || c.find_first_not_of("0123456789abcdefABCDEF", 1) != std::string::npos) {
                    throw UsageError("--mark-color needs a colour #rrggbb, not " + v);
                }
                settings_of(d).mark_color = _hex_to_rgb(Value(c));
            }));
    t.value(marks, "--mark-width",
            "  --mark-width WIDTH       their width (default 1pt at a print width, 3 at the natural size)\n",
            setting([](const std::string& v, Described& d) {
                const auto w = parse_mark_width(v);
                if (!w) throw UsageError("--mark-width needs a width such as 2 (pixels) or 1pt, not " + v);
                settings_of(d).mark_width = w;
            }));
    t.value(marks, "--inset",
            "  --inset B=A@X,Y,W,H      panel B (given as - among the panels) shows that region of panel\n"
            "                           A's picture, with A's display and pixel size; A shows a box around\n"
            "                           it with B's letter. \"{zoom}\" in B's texts is its enlargement (4\u00d7)\n",
            mark("--inset"));
    t.value(marks, "--colour-bar",
            "  --colour-bar A, --colour-bar A=bottom  the colour bar of a panel shown through a colour\n"
            "                           table, at its right edge (or its bottom), ticks in data values\n",
            mark("--colour-bar"));
    t.value(marks, "--nearest",
            "  --nearest B              enlarge panel B without smoothing, by the largest whole factor\n"
            "                           that fits its cell: each picture pixel a square block\n",
            mark("--nearest"));

    const auto program = t.section("");
    t.flag(program, "-h,--help", "  -h, --help               show this help\n", [&o] { o.help = true; });
    t.flag(program, "--version", "  --version                show the version\n", [&o] { o.version = true; });
}

// What the flags say together, checked once they are all known.
void check_together(const RenderOptions& o) {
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
}

}  // namespace

RenderOptions parse_render_arguments(const std::vector<std::string>& args) {
    RenderOptions o;
    OptionTable table(kIntro, kExitStatus);
    declare_flags(table, o);
    for (const std::string& panel : table.parse(args)) {
        try {
            o.panels.push_back(parse_panel(panel));
        } catch (const PanelSpecError& e) {
            throw UsageError(e.what());
        }
    }
    if (o.help || o.version || o.list_journals || o.verify) return o;
    check_together(o);
    return o;
}

void place_spans(Described& d) {
    if (d.span_letters.empty()) return;
    FigureSettings& s = d.figure.settings;
    try {
        s.cells.spans = spans_of_letters(s.cols, s.rows, d.span_letters);
    } catch (const std::invalid_argument& e) {
        throw UsageError(std::string("--span: ") + e.what());
    }
}

void apply_settings(const RenderOptions& o, Described& out) {
    for (const SettingOption& s : o.settings) s.apply(s.value, out);
}

std::string render_help() {
    RenderOptions unused;
    OptionTable table(kIntro, kExitStatus);
    declare_flags(table, unused);
    return table.help();
}

}  // namespace velkaro
