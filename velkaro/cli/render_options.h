// velkaro-render's command line: what its flags and panels say, the help and the usage line.
// Every flag is one declaration in render_options.cpp (see OptionTable): its section of the help,
// its help lines, and what it does. A flag that changes a setting of the figure is kept in
// command-line order and applied over the layout or figure file read (apply_settings), by the
// rule of the toolbar field it stands for.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "velkaro/cli/display_options.h"
#include "velkaro/cli/mark_options.h"
#include "velkaro/cli/option_table.h"
#include "velkaro/cli/panel_spec.h"
#include "velkaro/cli/words_options.h"
#include "velkaro/files/figure_document.h"
#include "velkaro/image/colour_vision.h"
#include "velkaro/state/figure.h"

namespace velkaro {

// Printed with every usage error.
extern const char* const kRenderUsage;

// What the options describe: the figure (its settings, the dragged scale bar and, from a figure
// file, its panels), as the window would hold it.
struct Described {
    Figure figure;
    // The scale bar's panel as given; it names a panel once the grid is known.
    std::string scale_bar_letter{kDefaultScaleBarPanel};
    // The panels of --scale-bar-panels as given, when given; checked once the grid is known.
    std::optional<std::string> scale_bar_panels;
    // The window geometry of a layout or figure file read, written back by --save-layout.
    std::string window_geometry;
    // The panels of a figure file, when one was read (the panel arguments override them).
    std::optional<std::vector<std::optional<FigurePanel>>> figure_panels;
    // The panels over several cells as --span gave them (letter, columns, rows); they name
    // panels once the grid is known, and replace the spans of a layout or figure file.
    std::vector<std::pair<std::string, std::pair<int, int>>> span_letters;
};

// The spans that --span gave, placed on the grid the settings end with (nothing when none was
// given). Throws UsageError for a span that names no panel or does not fit.
void place_spans(Described& d);

// A setting flag as given, with the rule that applies its value.
struct SettingOption {
    std::string value;
    void (*apply)(const std::string& value, Described& out) = nullptr;
};

struct RenderOptions {
    std::vector<SettingOption> settings;
    std::optional<std::string> layout;
    std::optional<std::string> save_layout;
    std::optional<std::string> figure;
    std::optional<std::string> save_figure;
    std::optional<std::string> output;
    std::vector<PanelSpec> panels;
    std::vector<std::pair<std::string, double>> pixel_sizes;  // panel letter, µm per pixel
    std::vector<DisplayOption> display_options;
    std::vector<MarkOption> mark_options;
    // Texts and channel names for the panels they name, with the size, colour and outline of
    // every text given.
    std::vector<TextOption> texts;
    std::optional<TextSize> text_size;
    std::optional<ColourSetting> text_color;
    bool text_outline = false;
    std::vector<std::pair<std::string, std::vector<std::string>>> channel_names;
    std::vector<std::pair<std::string, int>> series;      // panel letter, picture from 0
    std::vector<std::vector<std::string>> display_links;  // groups of panel letters
    // The last --scale-bar-length that said something, trimmed: a calibration that sets the
    // bar's length instead is warned about.
    std::optional<std::string> scale_bar_length_given;
    bool no_calibration = false;
    bool list_journals = false;                 // --journal list
    ColourVision simulate = ColourVision::normal;  // --simulate
    std::optional<std::string> verify;          // --verify FIGURE
    bool check = false;                         // --check
    bool help = false;
    bool version = false;
};

// args: the arguments after the program's name. Throws UsageError.
RenderOptions parse_render_arguments(const std::vector<std::string>& args);

// The setting flags over out, in command-line order.
void apply_settings(const RenderOptions& o, Described& out);

std::string render_help();

}  // namespace velkaro
