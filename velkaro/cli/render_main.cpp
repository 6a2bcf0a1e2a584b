// velkaro-render: composes a figure from image files without the GUI, for scripted and
// reproducible figures. The options read their values with the same coercions as the
// toolbar fields, so a value that the window would accept means the same thing here.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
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
#include "velkaro/cli/render_options.h"
#include "velkaro/state/figure.h"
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
    place_spans(d);
    // The letter names a panel of the grid as it ends up, else the first one.
    FigureSettings& s = d.figure.settings;
    s.cells.spans = usable_spans(s.cols, s.rows, std::move(s.cells.spans));
    const int cells = panel_count(s);
    s.scale_bar_panel = scale_bar_panel_index(d.scale_bar_letter, cells);
    if (_panel_label(s.scale_bar_panel) != d.scale_bar_letter) s.scale_bar_panel = 0;
    if (d.scale_bar_panels) {
        if (const auto panels = scale_bar_panels_setting(*d.scale_bar_panels, cells)) s.scale_bar_panels = *panels;
    }
    return d;
}

// The panel a letter names among `cells`, or none.
std::optional<std::size_t> panel_named(const std::string& letter, std::size_t cells) {
    const int n = static_cast<int>(std::min<std::size_t>(cells, 1 << 20));
    const int index = scale_bar_panel_index(letter, n);
    if (index >= n || _panel_label(index) != letter) return std::nullopt;
    return static_cast<std::size_t>(index);
}

// The texts and channel names of the flags on the panels they name (the panels grow to hold a
// text on a panel without an argument); the letter that names no panel of the grid, if any.
std::optional<std::string> with_words(std::vector<PanelContent>& panels, std::size_t cells, const RenderOptions& o) {
    for (const TextOption& t : o.texts) {
        const auto i = panel_named(t.letter, cells);
        if (!i) return "--text names no panel: " + t.letter;
        if (panels.size() <= *i) panels.resize(*i + 1);
        PanelText text = t.text;
        text.size = o.text_size;
        text.color = o.text_color;
        text.outline = o.text_outline;
        panels[*i].texts.push_back(std::move(text));
    }
    for (const auto& [letter, names] : o.channel_names) {
        const auto i = panel_named(letter, cells);
        if (!i) return "--channel-names names no panel: " + letter;
        if (panels.size() <= *i) panels.resize(*i + 1);
        panels[*i].channel_names = names;
    }
    return std::nullopt;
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

// The texts of a figure file's panels stay on panels that arguments replace.
void keep_figure_texts(std::vector<PanelContent>& panels, const Described& d) {
    for (std::size_t i = 0; i < d.figure.panels.size(); ++i) {
        if (d.figure.panels[i].texts.empty()) continue;
        if (panels.size() <= i) panels.resize(i + 1);
        if (panels[i].texts.empty()) panels[i].texts = d.figure.panels[i].texts;
    }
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
            return fit_display(p.display.value_or(DisplaySettings{default_slice(info.layout.slices), 0, {}}), info,
                               p.merge_colours);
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
    const auto cells = static_cast<std::size_t>(panel_count(f.settings));
    f.panels.assign(cells, PanelContent{});
    for (std::size_t i = 0; i < cells && i < panels.size(); ++i) {
        f.panels[i].texts = panels[i].texts;
        if (panels[i].path.empty()) continue;
        PanelContent p;
        p.path = panels[i].path;
        p.crop = panels[i].crop;
        p.display = panels[i].display;
        p.marks = panels[i].marks;
        p.inset = panels[i].inset;
        p.colour_bar = panels[i].colour_bar;
        p.nearest = panels[i].nearest;
        p.texts = panels[i].texts;
        p.channel_names = panels[i].channel_names;
        p.merge_colours = panels[i].merge_colours;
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
        try {
            // Whether the file is merged data, whose colours the figure file keeps; a picture's
            // colours are its own, and nothing is written for them.
            p.file_data = data_shape_of(read_image_header(resolve_image_path(p.path, ".")));
            if (!p.file_data) p.merge_colours = MergeColours::red_green;
        } catch (const std::exception&) {
            // Not readable now: the colours are kept as a missing picture's are.
        }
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
            // A colour bar shows the ramp of the windows the picture is mapped with.
            if (p.colour_bar) {
                p.shown_display = resolved_display(p.path, view_of(p));
                if (!colour_bar_channel(p)) {
                    std::fprintf(stderr,
                                 "velkaro-render: warning: Panel %s is not shown through a colour table of one "
                                 "channel; it has no colour bar.\n",
                                 _panel_label(static_cast<int>(i)).c_str());
                }
            }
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

// Writes the figure to path (its encoder chosen by the suffix) and gives its plan as a reader with `vision` sees
// it, with what `metadata` gives in the file's metadata; what a journal would object to is
// said on standard error when `warn`, and the figure is written all the same. Throws Failure.
FigurePlan write_figure(Figure figure, bool from_figure, const RenderOptions& o, const std::string& path, int dpi,
                        ColourVision vision, const std::function<std::string(const FigurePlan&)>& metadata, bool warn) {
    FigureSource source = panel_source(figure, from_figure, o);
    if (warn) {
        for (const std::string& warning : display_warnings(figure)) {
            std::fprintf(stderr, "velkaro-render: warning: %s\n", warning.c_str());
        }
    }
    StreamedFigure streamed(std::move(source));
    if (warn) {
        for (const std::string& warning : print_warnings(streamed.plan())) {
            std::fprintf(stderr, "velkaro-render: warning: %s\n", warning.c_str());
        }
        for (const int guessed : guessed_scale_bar_panels(streamed.plan())) {
            const std::string letter = _panel_label(guessed);
            std::fprintf(stderr, "velkaro-render: warning: %s Give it one with --pixel-size %s=...\n",
                         guessed_scale_bar_message(letter).c_str(), letter.c_str());
        }
        for (const int unbarred : streamed.plan().unbarred_panels) {
            const std::string letter = _panel_label(unbarred);
            std::fprintf(stderr, "velkaro-render: warning: %s Give it one with --pixel-size %s=...\n",
                         unbarred_panel_message(letter).c_str(), letter.c_str());
        }
        for (const FigurePlan::OverlongBar& skipped : streamed.plan().overlong_bars) {
            std::fprintf(stderr, "velkaro-render: warning: %s\n", skipped.message.c_str());
        }
        for (const std::string& warning : scale_bar_warnings(streamed.plan(), o)) {
            std::fprintf(stderr, "velkaro-render: warning: %s\n", warning.c_str());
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
    write_figure(figure, true, RenderOptions{}, again.string(), exported->doc.layout.export_dpi, exported->vision,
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
int run_check(const Described& described, std::vector<PanelContent> panels, bool from_figure, const RenderOptions& o,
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
            const FigureDocument doc = with_drawn_windows(figure_document_for(exported, drawn.panels, from_figure, o));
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
    const std::vector<Finding> findings = check_figure(CheckInput{figure, plan, program_journal_presets(), bytes});
    for (const Finding& f : findings) std::printf("%s\n", finding_line(f).c_str());
    return findings.empty() ? 0 : kCheckFindings;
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
    if (o.list_journals) {
        std::fputs(journal_list_text(program_journal_presets()).c_str(), stdout);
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
        Described read;
        try {
            read = described_by(o);
        } catch (const UsageError& e) {
            std::fprintf(stderr, "velkaro-render: %s\n%s\nTry 'velkaro-render --help'.\n", e.what(), kRenderUsage);
            return 2;
        }
        const Described& described = read;
        const FigureSettings& settings = described.figure.settings;
        // The grid is known only now (a layout file may set it): a panel without a cell would
        // be dropped silently.
        const std::size_t cells = static_cast<std::size_t>(settings.cols) * static_cast<std::size_t>(settings.rows);
        const auto panel_places = static_cast<std::size_t>(panel_count(settings));
        if (o.panels.size() > panel_places) {
            if (panel_places == cells) {
                std::fprintf(stderr,
                             "velkaro-render: %zu panels given for a %d x %d grid of %zu cells; set "
                             "--cols and --rows for more\n%s\nTry 'velkaro-render --help'.\n",
                             o.panels.size(), settings.cols, settings.rows, cells, kRenderUsage);
            } else {
                std::fprintf(stderr,
                             "velkaro-render: %zu panels given for a %d x %d grid whose merged cells leave %zu "
                             "panels; set --cols and --rows for more, or merge fewer cells\n%s\nTry "
                             "'velkaro-render --help'.\n",
                             o.panels.size(), settings.cols, settings.rows, panel_places, kRenderUsage);
            }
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
        if (!o.panels.empty()) keep_figure_texts(panels, described);
        if (described.scale_bar_panels && !scale_bar_panels_setting(*described.scale_bar_panels, static_cast<int>(cells))) {
            std::fprintf(stderr, "velkaro-render: --scale-bar-panels names no panel of the %d x %d grid: %s\n%s\nTry 'velkaro-render --help'.\n",
                         settings.cols, settings.rows, described.scale_bar_panels->c_str(), kRenderUsage);
            return 2;
        }
        if (const auto wrong = with_words(panels, cells, o)) {
            std::fprintf(stderr, "velkaro-render: %s\n%s\nTry 'velkaro-render --help'.\n", wrong->c_str(), kRenderUsage);
            return 2;
        }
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
        {
            Figure marked = described.figure;
            marked.panels = panels;
            try {
                apply_mark_options(marked, o.mark_options);
            } catch (const UsageError& e) {
                std::fprintf(stderr, "velkaro-render: %s\n%s\nTry 'velkaro-render --help'.\n", e.what(), kRenderUsage);
                return 2;
            }
            panels = std::move(marked.panels);
        }
        // NaN that shows the background shows this figure's.
        for (PanelContent& p : panels)
            if (p.display && p.display->nan_background) p.display->background = settings.background_color.rgb;
        const bool from_figure = o.panels.empty() && described.figure_panels.has_value();
        if (o.save_figure) {
            try {
                save_figure_file(*o.save_figure, figure_document_for(linked, panels, from_figure, o));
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
        Figure figure = linked.figure;
        figure.panels = panels;
        // The export names the figure it was made from: the figure file --save-figure would
        // write, each picture's hash, and how it was placed.
        Described exported = described;
        exported.window_geometry.clear();
        const auto metadata = [&exported, &panels, from_figure, &o, &path](const FigurePlan& plan) {
            const FigureDocument doc = with_drawn_windows(figure_document_for(exported, panels, from_figure, o));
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
