// velkaro-render: composes a figure from image files without the GUI, for scripted and
// reproducible figures. The options read their values with the same coercions as the
// toolbar fields, so a value that the window would accept means the same thing here.
#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "velkaro/figure/annotation.h"
#include "velkaro/figure/compositor.h"
#include "velkaro/figure/export_file.h"
#include "velkaro/image/codec.h"
#include "velkaro/image/parallel.h"
#include "velkaro/settings/coerce.h"
#include "velkaro/settings/value.h"

namespace velkaro {
namespace {

constexpr const char* kUsage = "usage: velkaro-render [options] -o OUT PANEL...";

constexpr const char* kHelp = R"(usage: velkaro-render [options] -o OUT PANEL...

Composes a figure of square panels from image files and writes it as PNG, JPEG or TIFF.

Panels, in panel order (row by row, starting at A):
  PATH                 an image file (JPEG, PNG, TIFF, GIF, BMP, HEIC/HEIF when available)
  PATH@X,Y,W,H         the W x H region of the image whose top-left pixel is (X, Y); parts of
                       the region outside the image are black
  -                    an empty panel
  Use -- before panels whose names begin with a dash.

Output:
  -o, --output OUT     the file to write. Its suffix chooses the encoder (.png; .jpg or .jpeg
                       at quality 95; .tif or .tiff with LZW), in any case. Another suffix is
                       replaced by, and a missing one completed with, the --format extension.
                       An existing file is replaced. The written path is printed.
  --format FORMAT      PNG, JPEG or TIFF (also jpg, tif; any case; default PNG). Anything
                       else means PNG.

Layout:
  --cols N, --rows N   grid columns and rows, 1 to 12 (default 2 each). The first number in
                       the text counts (3x gives 3); no number gives 2.

Colours (#rrggbb; a value that is not a colour gives the default):
  --background COLOUR      background of empty space (default #ffffff)
  --boundary-color COLOUR  lines along every cell edge (default #000000)
  --boundary-width N       line width 1 to 100 (default 2; not a whole number gives 2)
  --label-color COLOUR     panel letters, scale bar and its text (default #000000)

Panel letters:
  --no-labels              do not draw the panel letters
  --label-corner CORNER    Top-left, Top-right, Bottom-left or Bottom-right (default
                           Top-left; anything else gives the default)

Scale bar:
  --scale-bar              draw the scale bar
  --scale-bar-panel LETTER the panel that carries it (default A; a letter that names no
                           panel gives A)
  --scale-bar-length N     length in figure pixels (default 50; at least 5, at most the
                           panel's image width)
  --scale-bar-height N     height in figure pixels (default 12; at least 2)
  --scale-bar-label TEXT   the text under the bar (default "10 µm"; empty for none)
  --scale-bar-corner CORNER  corner as for --label-corner (default Bottom-right)
  --scale-bar-pos FX,FY    place the bar's top-left corner at these fractions (0 to 1) of
                           its panel's image instead of in a corner

  -h, --help               show this help

Exit status: 0 when the figure was written, 1 when it could not be made or written (the
reason on standard error), 2 for a usage error.
)";

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct PanelSpec {
    bool empty = true;
    std::string path;
    std::optional<std::array<long long, 4>> rect;
};

struct Options {
    FigureRequest request;
    std::string output;
    std::string format = "PNG";
    std::vector<PanelSpec> panels;
    bool help = false;
};

// The toolbar's read rule: a blank entry falls back to the field's stored value, which for
// these fields is its initial value.
std::string entry_text(const std::string& typed, const std::string& initial) {
    return trim(typed).empty() ? initial : typed;
}

std::string corner_key(const std::string& label, const std::string& default_label) {
    return _corner_key_from_label(_corner_from_settings(Value(label), default_label));
}

std::optional<long long> parse_int(std::string_view s) { return parse_whole_number(s); }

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

PanelSpec parse_panel(const std::string& arg) {
    PanelSpec p;
    if (arg == "-") return p;
    p.empty = false;
    p.path = arg;
    // PATH@X,Y,W,H: the crop is the part after the last '@' when it reads as four integers;
    // otherwise the whole argument is the path.
    const std::size_t at = arg.rfind('@');
    if (at == std::string::npos) return p;
    const auto parts = split_commas(std::string_view(arg).substr(at + 1), 4);
    if (!parts) return p;
    std::array<long long, 4> r{};
    for (std::size_t i = 0; i < 4; ++i) {
        const auto v = parse_int((*parts)[i]);
        if (!v) return p;
        r[i] = *v;
    }
    if (r[2] < 1 || r[3] < 1) {
        throw UsageError("the crop rectangle of " + arg + " needs a width and height of at least 1");
    }
    constexpr long long kLimit = 1LL << 30;
    if (std::llabs(r[0]) > kLimit || std::llabs(r[1]) > kLimit || r[2] > kLimit || r[3] > kLimit) {
        throw UsageError("the crop rectangle of " + arg + " is out of range");
    }
    p.path = arg.substr(0, at);
    p.rect = r;
    return p;
}

Options parse_arguments(int argc, char** argv) {
    Options o;
    bool have_output = false;
    bool only_panels = false;
    std::vector<std::string> args(argv + 1, argv + argc);
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        if (only_panels || arg == "-" || arg.empty() || arg[0] != '-') {
            o.panels.push_back(parse_panel(arg));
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
        FigureRequest& r = o.request;
        if (name == "-h" || name == "--help") {
            flag();
            o.help = true;
        } else if (name == "-o" || name == "--output") {
            o.output = value();
            have_output = true;
        } else if (name == "--format") {
            o.format = _export_format_normalized(Value(value()));
        } else if (name == "--cols") {
            r.cols = _parse_layout_dim(Value(value()), 2);
        } else if (name == "--rows") {
            r.rows = _parse_layout_dim(Value(value()), 2);
        } else if (name == "--background") {
            r.background_color = _color_hex(Value(value()), "#ffffff");
        } else if (name == "--boundary-color") {
            r.boundary_color = _color_hex(Value(value()), "#000000");
        } else if (name == "--boundary-width") {
            r.boundary_width_text = entry_text(value(), "2");
        } else if (name == "--label-color") {
            r.label_color = _color_hex(Value(value()), "#000000");
        } else if (name == "--no-labels") {
            flag();
            r.labels_shown = false;
        } else if (name == "--label-corner") {
            r.label_corner = corner_key(value(), "Top-left");
        } else if (name == "--scale-bar") {
            flag();
            r.scale_bar_shown = true;
        } else if (name == "--scale-bar-panel") {
            r.scale_bar_panel = value();
        } else if (name == "--scale-bar-length") {
            r.scale_bar_length_text = entry_text(value(), "50");
        } else if (name == "--scale-bar-height") {
            r.scale_bar_height_text = entry_text(value(), "12");
        } else if (name == "--scale-bar-label") {
            r.scale_bar_label = value();
        } else if (name == "--scale-bar-corner") {
            r.scale_bar_corner = corner_key(value(), "Bottom-right");
        } else if (name == "--scale-bar-pos") {
            const std::string v = value();
            const auto parts = split_commas(v, 2);
            std::optional<double> fx, fy;
            if (parts) {
                fx = parse_real((*parts)[0]);
                fy = parse_real((*parts)[1]);
            }
            if (!fx || !fy) throw UsageError("--scale-bar-pos needs two numbers FX,FY, not " + v);
            r.scale_bar_pos_frac = std::make_pair(std::clamp(*fx, 0.0, 1.0), std::clamp(*fy, 0.0, 1.0));
        } else {
            throw UsageError("unknown option " + name);
        }
    }
    if (!o.help && !have_output) throw UsageError("no output file (-o OUT)");
    if (!o.help && trim(o.output).empty()) throw UsageError("the output file name is empty");
    return o;
}

// Decodes the panels on all cores. Each decoded picture is cropped and released at once, so
// only the regions that go into the figure stay in memory.
std::vector<std::optional<RgbImage>> decode_panels(const std::vector<PanelSpec>& panels) {
    std::vector<std::optional<RgbImage>> contents(panels.size());
    std::vector<std::string> errors(panels.size());
    std::vector<std::size_t> todo;
    for (std::size_t i = 0; i < panels.size(); ++i)
        if (!panels[i].empty) todo.push_back(i);
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t k = next++; k < todo.size(); k = next++) {
            const std::size_t i = todo[k];
            const PanelSpec& p = panels[i];
            try {
                RgbImage img = decode_image(p.path);
                if (p.rect) {
                    const auto& r = *p.rect;
                    if (static_cast<std::uint64_t>(r[2]) * static_cast<std::uint64_t>(r[3]) >
                        kMaxDecodePixels) {
                        throw ImageError(p.path + ": the crop rectangle is too large (" +
                                         std::to_string(r[2]) + " x " + std::to_string(r[3]) +
                                         " pixels)");
                    }
                    const bool whole = r[0] == 0 && r[1] == 0 && r[2] == img.width() &&
                                       r[3] == img.height();
                    if (!whole) {
                        img = crop_with_black(img, static_cast<int>(r[0]), static_cast<int>(r[1]),
                                              static_cast<int>(r[2]), static_cast<int>(r[3]));
                    }
                }
                contents[i] = std::move(img);
            } catch (const std::bad_alloc&) {
                errors[i] = p.path + ": not enough memory to open the image";
            } catch (const std::exception& e) {
                errors[i] = e.what();
            }
        }
    };
    const unsigned threads = std::min<unsigned>(worker_count(), static_cast<unsigned>(todo.size()));
    {
        std::vector<std::jthread> pool;
        for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
        work();
    }
    for (const std::string& e : errors)
        if (!e.empty()) throw Failure("Could not open image:\n" + e);
    return contents;
}

int run(int argc, char** argv) {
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
    try {
        if (std::none_of(o.panels.begin(), o.panels.end(), [](const PanelSpec& p) { return !p.empty; })) {
            throw Failure("Add at least one image to a panel to export.");
        }
        codec_init(argc > 0 ? argv[0] : nullptr);
        o.request.contents = decode_panels(o.panels);
        const std::string path = apply_export_suffix(o.output, o.format);
        RgbImage figure = _compose_figure(std::move(o.request));
        try {
            write_figure_file(figure, path);
        } catch (const WriteError& e) {
            throw Failure(export_error_message(e));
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
