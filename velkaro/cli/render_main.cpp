// velkaro-render: composes a figure from image files without the GUI, for scripted and
// reproducible figures. The options read their values with the same coercions as the
// toolbar fields, so a value that the window would accept means the same thing here.
#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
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
#include "velkaro/cli/render_options.h"
#include "velkaro/state/figure.h"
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
#include "velkaro/image/temporary_files.h"
#include "velkaro/files/coerce.h"
#include "velkaro/files/figure_document.h"
#include "velkaro/files/settings_document.h"
#include "velkaro/base/value.h"

namespace velkaro {
namespace {

struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string geometry_text(const Value& v) { return v.is_string() ? v.get<std::string>() : std::string(); }

Described described_by(const RenderOptions& o) {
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
    apply_settings(o, d);
    // The letter names a panel of the grid as it ends up, else the first one.
    FigureSettings& s = d.figure.settings;
    const int cells = s.cols * s.rows;
    s.scale_bar_panel = scale_bar_panel_index(d.scale_bar_letter, cells);
    if (_panel_label(s.scale_bar_panel) != d.scale_bar_letter) s.scale_bar_panel = 0;
    return d;
}

// The panels to render, in panel order: the arguments when there are any, else the figure
// file's. Their pixel sizes are settled when their files are opened (panel_source).
std::vector<PanelContent> panels_of(const RenderOptions& o, const Described& d) {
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
        specs[i].series = panels[i].series;
    }
    apply_display_options(specs, options);
    for (std::size_t i = 0; i < panels.size(); ++i) panels[i].display = specs[i].display;
}

// The index of the panel a letter names that holds an image; none for any other.
std::optional<std::size_t> panel_with_image(const std::vector<PanelContent>& panels, const std::string& letter) {
    for (std::size_t i = 0; i < panels.size(); ++i)
        if (_panel_label(static_cast<int>(i)) == letter && !panels[i].path.empty()) return i;
    return std::nullopt;
}

// Each --series on the panel it names (a usage error for a panel without an image).
void with_series(std::vector<PanelContent>& panels, const RenderOptions& o) {
    for (const auto& [letter, series] : o.series) {
        const auto i = panel_with_image(panels, letter);
        if (!i) throw UsageError("--series names panel " + letter + ", which holds no image");
        panels[*i].series = series;
    }
}

// Panels given a crop here count their automatic windows over it (the rule for every panel
// cropped since there is one); a figure file's panels keep the rule they were saved with.
void with_crop_rule(std::vector<PanelContent>& panels, const RenderOptions& o) {
    for (std::size_t i = 0; i < panels.size() && i < o.panels.size(); ++i) {
        PanelContent& p = panels[i];
        if (p.path.empty() || !o.panels[i].rect) continue;
        p.window_from_crop = !read_image_info(p.path, p.series).picture;
    }
}

// The groups of --link-display: each group shows its first panel's display, a window left
// automatic counted over every panel of the group.
std::vector<std::vector<int>> with_linked_displays(std::vector<PanelContent>& panels, const RenderOptions& o) {
    std::vector<std::vector<int>> groups;
    for (const std::vector<std::string>& letters : o.display_links) {
        std::vector<int> group;
        for (const std::string& letter : letters) {
            const auto i = panel_with_image(panels, letter);
            if (!i) throw UsageError("--link-display names panel " + letter + ", which holds no image");
            group.push_back(static_cast<int>(*i));
        }
        groups.push_back(group);
    }
    groups = normalized_links(std::move(groups), static_cast<int>(panels.size()));
    for (const std::vector<int>& group : groups) {
        const auto fitted = [&panels](int i) {
            const PanelContent& p = panels[static_cast<std::size_t>(i)];
            const ImageInfo info = read_image_info(p.path, p.series);
            return fit_display(p.display.value_or(DisplaySettings{default_slice(info.layout.slices), 0, {}}), info);
        };
        std::vector<std::vector<Histogram>> histograms;
        for (const int i : group) histograms.push_back(window_histograms(panels[static_cast<std::size_t>(i)].path, view_of(panels[static_cast<std::size_t>(i)])));
        const DisplaySettings lead = pooled_display(fitted(group.front()), histograms);
        for (const int i : group) panels[static_cast<std::size_t>(i)].display = with_display_of(fitted(i), lead);
    }
    return groups;
}

// The pixel size a panel uses, given what its file states: the figure file's (null is the
// file's own), none with --no-calibration, what --pixel-size gives above all.
std::optional<double> pixel_size_of(std::size_t i, const PanelContent& p, std::optional<double> file_states,
                                    bool from_figure, const RenderOptions& o) {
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
                                   bool panels_from_figure, const RenderOptions& o) {
    Figure f = d.figure;
    const std::size_t cells = static_cast<std::size_t>(f.settings.cols) * static_cast<std::size_t>(f.settings.rows);
    f.panels.assign(cells, PanelContent{});
    for (std::size_t i = 0; i < cells && i < panels.size(); ++i) {
        if (panels[i].path.empty()) continue;
        PanelContent p;
        p.path = panels[i].path;
        p.crop = panels[i].crop;
        p.display = panels[i].display;
        p.series = panels[i].series;
        p.window_from_crop = panels[i].window_from_crop;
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
        if (!p.pixel_size_um && !p.uncalibrated) {
            try {
                std::optional<PixelSize> calibration;
                image_size(resolve_image_path(p.path, "."), &calibration, p.series);
                // --no-calibration records a size the file states as not used.
                if (calibration && o.no_calibration) p.uncalibrated = true;
                if (calibration && !o.no_calibration) p.pixel_size_um = calibration->x_um;
            } catch (const std::exception&) {
                // Not readable now: null keeps "what the file states" for when it is.
            }
        }
        f.panels[i] = std::move(p);
    }
    f.display_links = normalized_links(d.figure.display_links, static_cast<int>(cells));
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
        return load_panel_picture(p.path, view_of(p));
    } catch (const std::bad_alloc&) {
        throw PanelLoadError(p.path + ": not enough memory to open the image");
    }
}

// The figure's source: the size of every panel from the files' headers (or the crop), the
// pictures themselves decoded only when their grid row is written. Every file is opened here,
// so a missing or unreadable one is reported before anything is written; what the headers say
// of the panels is written into the figure.
FigureSource panel_source(Figure& figure, bool from_figure, const RenderOptions& o) {
    // What each file's header says, read once per file (and picture of it) on every core; the
    // panels are then set up in order, so warnings and the error come as one by one.
    struct Header {
        std::string path;
        int series = 0;
        ImageSize size;
        std::optional<PixelSize> calibration;
        ImageInfo info;
        std::exception_ptr error;
    };
    std::vector<Header> headers;
    std::vector<std::size_t> header_of(figure.panels.size(), 0);
    for (std::size_t i = 0; i < figure.panels.size(); ++i) {
        const PanelContent& p = figure.panels[i];
        if (p.path.empty()) continue;
        const auto same = std::find_if(headers.begin(), headers.end(),
                                       [&](const Header& h) { return h.path == p.path && h.series == p.series; });
        header_of[i] = static_cast<std::size_t>(same - headers.begin());
        if (same == headers.end()) headers.push_back(Header{p.path, p.series, {}, {}, {}, {}});
    }
    std::vector<std::uint64_t> held(figure.panels.size(), 0);
    std::vector<std::exception_ptr> held_error(figure.panels.size());
    parallel_for(
        0, static_cast<int>(headers.size()),
        [&](int k0, int k1) {
            for (int k = k0; k < k1; ++k) {
                Header& h = headers[static_cast<std::size_t>(k)];
                try {
                    h.size = image_size(h.path, &h.calibration, h.series, &h.info);
                } catch (...) {
                    h.error = std::current_exception();
                }
            }
        },
        1);
    parallel_for(
        0, static_cast<int>(figure.panels.size()),
        [&](int i0, int i1) {
            for (int i = i0; i < i1; ++i) {
                const PanelContent& p = figure.panels[static_cast<std::size_t>(i)];
                if (p.path.empty() || headers[header_of[static_cast<std::size_t>(i)]].error) continue;
                try {
                    held[static_cast<std::size_t>(i)] = panel_rows_held_bytes(p.path, view_of(p));
                } catch (...) {
                    held_error[static_cast<std::size_t>(i)] = std::current_exception();
                }
            }
        },
        1);
    std::vector<std::optional<SizeI>> sizes;
    for (std::size_t i = 0; i < figure.panels.size(); ++i) {
        PanelContent& p = figure.panels[i];
        if (p.path.empty()) {
            sizes.push_back(std::nullopt);
            continue;
        }
        try {
            const Header& h = headers[header_of[i]];
            if (h.error) std::rethrow_exception(h.error);
            const ImageInfo& info = h.info;
            const ImageSize size = h.size;
            if (p.display) {
                const std::string note = plane_beyond_file(*p.display, info);
                if (!note.empty()) {
                    std::fprintf(stderr, "velkaro-render: warning: Panel %s: %s\n",
                                 _panel_label(static_cast<int>(i)).c_str(), note.c_str());
                }
            }
            p.pixel_size_um = pixel_size_of(i, p, h.calibration ? std::optional<double>(h.calibration->x_um) : std::nullopt,
                                            from_figure, o);
            if (!info.picture) {
                p.file_data = DataShape{info.type, info.layout.channels, info.layout.slices, info.layout.frames};
            }
            for (const ChannelHints& c : info.layout.hints) p.file_channel_names.push_back(c.name);
            if (info.large) p.large_size = SizeI{size.width, size.height};
            if (p.crop) {
                const CropRect& r = *p.crop;
                if (!info.large && static_cast<std::uint64_t>(r.width) * static_cast<std::uint64_t>(r.height) > kMaxDecodePixels) {
                    throw ImageError(p.path + ": the crop rectangle is too large (" + std::to_string(r.width) +
                                     " x " + std::to_string(r.height) + " pixels)");
                }
                sizes.push_back(SizeI{r.width, r.height});
            } else {
                sizes.push_back(SizeI{size.width, size.height});
            }
            if (held_error[i]) std::rethrow_exception(held_error[i]);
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
            return open_panel_rows(p.path, view_of(p));
        } catch (const std::bad_alloc&) {
            throw PanelLoadError(p.path + ": not enough memory to open the image");
        }
    };
    // Slide-sized pictures: only their region, from the level just above the cell.
    for (const PanelContent& p : figure.panels) source.by_level.push_back(p.large_size.has_value());
    source.load_level = [panels](std::size_t i, SizeI box) {
        const PanelContent& p = (*panels)[i];
        try {
            return load_level_picture(p.path, view_of(p), box);
        } catch (const std::bad_alloc&) {
            throw PanelLoadError(p.path + ": not enough memory to open the image");
        }
    };
    source.rows_held_bytes = std::move(held);
    return source;
}

// What the bar does not do as asked: a label that names no length on a measured panel, a
// length given with --scale-bar-length that the calibration overrides.
std::vector<std::string> scale_bar_warnings(const FigurePlan& plan, const RenderOptions& o) {
    std::vector<std::string> out;
    if (!plan.scale_bar) return out;
    const ScaleBarPlan& bar = *plan.scale_bar;
    const std::string letter = _panel_label(bar.panel);
    if (unmeasured_scale_bar_panel(plan)) out.push_back(unmeasured_scale_bar_message(letter, bar.label));
    if (bar.calibrated && o.scale_bar_length_given) {
        out.push_back("--scale-bar-length: " +
                      overridden_length_message(*o.scale_bar_length_given, letter, bar.label, bar.length));
    }
    return out;
}

int run(int argc, char** argv) {
    // Beyond a file-size limit the write fails with "File too large" and removes its temporary
    // file, instead of the signal killing the program silently.
    std::signal(SIGXFSZ, SIG_IGN);
    // An interrupted export leaves no temporary file behind.
    remove_temporaries_on_termination_signals();
    RenderOptions o;
    try {
        o = parse_render_arguments(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
    } catch (const UsageError& e) {
        std::fprintf(stderr, "velkaro-render: %s\n%s\nTry 'velkaro-render --help'.\n", e.what(),
                     kRenderUsage);
        return 2;
    }
    if (o.help) {
        std::fputs(render_help().c_str(), stdout);
        return 0;
    }
    if (o.version) {
        std::fputs("velkaro-render " VELKARO_VERSION "\n", stdout);
        return 0;
    }
    try {
        const Described described = described_by(o);
        const FigureSettings& settings = described.figure.settings;
        // The grid is known only now (a layout file may set it): a panel without a cell would
        // be dropped silently.
        const std::size_t cells = static_cast<std::size_t>(settings.cols) * static_cast<std::size_t>(settings.rows);
        if (o.panels.size() > cells) {
            std::fprintf(stderr,
                         "velkaro-render: %zu panels given for a %d x %d grid of %zu cells; set "
                         "--cols and --rows for more\n%s\nTry 'velkaro-render --help'.\n",
                         o.panels.size(), settings.cols, settings.rows, cells, kRenderUsage);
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
        Described linked = described;
        try {
            with_series(panels, o);
            with_crop_rule(panels, o);
            with_display_options(panels, o.display_options);
            if (!o.display_links.empty()) linked.figure.display_links = with_linked_displays(panels, o);
        } catch (const UsageError& e) {
            std::fprintf(stderr, "velkaro-render: %s\n%s\nTry 'velkaro-render --help'.\n", e.what(), kRenderUsage);
            return 2;
        } catch (const DisplayOptionError& e) {
            std::fprintf(stderr, "velkaro-render: %s\n%s\nTry 'velkaro-render --help'.\n", e.what(), kRenderUsage);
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
                             letter.c_str(), kRenderUsage);
                return 2;
            }
        }
        const bool from_figure = o.panels.empty() && described.figure_panels.has_value();
        if (o.save_figure) {
            try {
                save_figure_file(*o.save_figure, figure_document_for(linked, panels, from_figure, o));
            } catch (const WriteError& e) {
                throw Failure(std::string("Could not save the figure to that file.\n") + e.what());
            }
            std::printf("%s\n", o.save_figure->c_str());
        }
        if (!o.output) return std::fflush(stdout) == 0 ? 0 : 1;
        if (std::none_of(panels.begin(), panels.end(), [](const PanelContent& p) { return !p.path.empty(); })) {
            throw Failure("Add at least one image to a panel to export.");
        }
        codec_init(argc > 0 ? argv[0] : nullptr);
        const std::string path = apply_export_suffix(*o.output, settings.export_format);
        Figure figure = linked.figure;
        figure.panels = panels;
        FigureSource source = panel_source(figure, from_figure, o);
        for (const std::string& warning : display_warnings(figure)) {
            std::fprintf(stderr, "velkaro-render: warning: %s\n", warning.c_str());
        }
        StreamedFigure streamed(std::move(source));
        // What a journal would object to is said, and the figure is written all the same.
        for (const std::string& warning : print_warnings(streamed.plan())) {
            std::fprintf(stderr, "velkaro-render: warning: %s\n", warning.c_str());
        }
        if (const auto guessed = guessed_scale_bar_panel(streamed.plan())) {
            const std::string letter = _panel_label(*guessed);
            std::fprintf(stderr, "velkaro-render: warning: %s Give it one with --pixel-size %s=...\n",
                         guessed_scale_bar_message(letter).c_str(), letter.c_str());
        }
        for (const std::string& warning : scale_bar_warnings(streamed.plan(), o)) {
            std::fprintf(stderr, "velkaro-render: warning: %s\n", warning.c_str());
        }
        try {
            streamed.write(path, static_cast<int>(settings.export_dpi.value));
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
