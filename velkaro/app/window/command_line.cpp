#include "velkaro/app/window/command_line.h"

#include <algorithm>
#include <string_view>
#include <tuple>

#include "velkaro/app/panels/drop_paths.h"
#include "velkaro/files/figure_document.h"

namespace velkaro {
namespace {

constexpr std::string_view kHelp = R"(Usage: velkaro [OPTION]... [FILE]...
Assemble multi-panel figures: a grid of square panels with one image each, panel letters, a
scale bar, boundary lines and a background, exported as one PNG, JPEG, TIFF, PDF or SVG
file. PDF and SVG keep the letters and the scale bar label as text, the lines and the bar as
shapes, and each picture without loss at the size it has in the figure: the PNG export's
pixels (at a print width, every picture resampled to its printed size at the DPI).

Without FILE the window opens as it was left. A FILE ending in .velkaro, or a figure file
under another name, opens that figure. Image files (TIFF, JPEG, PNG, BMP, GIF, HEIC/HEIF) fill the panels in the order given; when
there are more images than panels, the grid grows to hold them (up to 12 x 12). Files that
cannot be opened are named in one message once the window is up.

  -h, --help     display this help and exit
      --version  output version information and exit
  --             every argument after this one is a file, also when it begins with '-'

Each 'velkaro' opens a window of its own: a second 'velkaro FILE' while one runs opens FILE
in a second, independent window. The window that closes last leaves its settings for the next
start.

Settings, the window's size and place and the list of recent figures are kept in the folder
.velkaro in your home folder. The toolkit's own options (such as -platform or -style) are
accepted before '--'.

To compose figures without the window, see velkaro-render(1).
)";

bool is_figure_file(std::string_view path) {
    return path.size() > kFigureSuffix.size() &&
           ascii_lower(path.substr(path.size() - kFigureSuffix.size())) == kFigureSuffix;
}

}  // namespace

std::optional<int> toolkit_option_values(std::string_view arg) {
    // The options the toolkit reads for itself (its application classes and the platform
    // plugins of the desktops), with one dash or two.
    static constexpr std::string_view kWithValue[] = {
        "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "geometry", "qwindowtitle",
        "title",    "qwindowicon",        "icon",          "session", "style",          "stylesheet", "display",
        "name",     "visual"};
    static constexpr std::string_view kFlags[] = {"reverse", "testability", "widgetcount", "nograb", "dograb", "sync"};
    static constexpr std::string_view kWithEquals[] = {"style", "stylesheet", "qmljsdebugger", "fontengine", "dialogs",
                                                       "darkmode"};
    if (!arg.starts_with("-") || arg == "-" || arg == "--") return std::nullopt;
    arg.remove_prefix(arg.starts_with("--") ? 2 : 1);
    const std::size_t eq = arg.find('=');
    if (eq != std::string_view::npos) {
        const std::string_view name = arg.substr(0, eq);
        for (const std::string_view k : kWithEquals)
            if (name == k) return 0;
        return std::nullopt;
    }
    for (const std::string_view k : kWithValue)
        if (arg == k) return 1;
    for (const std::string_view k : kFlags)
        if (arg == k) return 0;
    return std::nullopt;
}

CommandLine parse_command_line(const std::vector<std::string>& args, bool skip_toolkit_options) {
    CommandLine out;
    bool only_files = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (only_files || arg == "-" || !arg.starts_with("-")) {
            out.files.push_back(arg);
        } else if (skip_toolkit_options && toolkit_option_values(arg)) {
            // The toolkit never sees what follows "--".
            if (*toolkit_option_values(arg) > 0 && i + 1 < args.size() && args[i + 1] != "--") ++i;
        } else if (arg == "--") {
            only_files = true;
        } else if (arg == "-h" || arg == "--help") {
            return {CommandLine::Action::help, {}, {}};
        } else if (arg == "--version") {
            return {CommandLine::Action::version, {}, {}};
        } else {
            return {CommandLine::Action::usage_error, {}, "unknown option " + quote_for_trace(arg)};
        }
    }
    return out;
}

std::size_t toolkit_argument_count(const std::vector<std::string>& args) {
    return static_cast<std::size_t>(std::find(args.begin(), args.end(), "--") - args.begin());
}

std::string command_line_help() { return std::string(kHelp); }

std::string command_line_version() { return "velkaro " VELKARO_VERSION "\n"; }

std::string command_line_usage_error(const std::string& error) {
    return "velkaro: " + error + "\nTry 'velkaro --help' for more information.\n";
}

OpenRequest plan_open_request(const std::vector<std::string>& files,
                              const std::function<bool(const std::string&)>& is_figure_content) {
    OpenRequest out;
    for (const std::string& f : files) {
        if (f.empty()) {
            out.refused.emplace_back(f, "an empty file name");
        } else if (!is_figure_file(f) && !(is_figure_content && is_figure_content(f))) {
            out.images.push_back(f);
        } else if (!out.figure) {
            out.figure = f;
        } else {
            out.refused.emplace_back(f,
                                     "one figure opens per window; open it with another 'velkaro'");
        }
    }
    // A figure brings its own panels: images given beside it have no place to go.
    if (out.figure) {
        for (const std::string& image : out.images) {
            out.refused.emplace_back(image, "images are opened only when no figure file is given");
        }
        out.images.clear();
    }
    return out;
}

std::pair<int, int> grid_for_images(std::size_t images, int cols, int rows, int max_side) {
    if (images <= static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows)) {
        return {cols, rows};
    }
    // The best grid by (longer side, cells, taller rather than wider), over every grid that
    // contains the current one; the largest grid when none holds them all.
    std::pair<int, int> best{std::max(cols, max_side), std::max(rows, max_side)};
    auto key = [](int c, int r) { return std::make_tuple(std::max(c, r), c * r, r > c); };
    for (int c = cols; c <= max_side; ++c) {
        for (int r = rows; r <= max_side; ++r) {
            if (static_cast<std::size_t>(c) * static_cast<std::size_t>(r) < images) continue;
            if (key(c, r) < key(best.first, best.second)) best = {c, r};
        }
    }
    return best;
}

}  // namespace velkaro
