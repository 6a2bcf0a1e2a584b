#include "velkaro/state/provenance.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "velkaro/figure/annotation.h"
#include "velkaro/figure/scale_bar_geometry.h"
#include "velkaro/files/display_document.h"
#include "velkaro/image/codec.h"
#include "velkaro/image/file_hash.h"
#include "velkaro/image/panel_source.h"
#include "velkaro/image/parallel.h"
#include "velkaro/image/rgb_image.h"

namespace velkaro {
namespace {

namespace fs = std::filesystem;

using Ordered = nlohmann::ordered_json;

std::string folder_of(const std::string& path) {
    std::error_code ec;
    fs::path a = fs::absolute(fs::path(path), ec);
    if (ec) a = fs::path(path);
    return a.lexically_normal().parent_path().string();
}

// A path as the export names it: relative under its folder, else the file name alone.
std::string exported_path(const std::string& image, const std::string& export_folder) {
    const std::string stored = stored_image_path(image, export_folder);
    if (!fs::path(stored).is_absolute()) return stored;
    return fs::path(stored).filename().generic_string();
}

Ordered rect(long long x, long long y, long long w, long long h) { return Ordered::array({x, y, w, h}); }

}  // namespace

FigureDocument exported_figure_document(const Figure& f, GridSize grid) {
    Figure g = figure_in_grid(f, grid);
    for (PanelContent& p : g.panels)
        if (p.missing()) p = PanelContent{};
    return figure_document_of(g, "");
}

FigureDocument with_drawn_windows(FigureDocument doc) {
    // Each panel's file counted on a core of its own.
    parallel_for(
        0, static_cast<int>(doc.panels.size()),
        [&doc](int i0, int i1) {
            for (int i = i0; i < i1; ++i) {
                std::optional<FigurePanel>& p = doc.panels[static_cast<std::size_t>(i)];
                if (!p || !p->display) continue;
                DisplaySettings& d = *p->display;
                if (std::all_of(d.channels.begin(), d.channels.end(),
                                [](const ChannelDisplay& c) { return c.window.has_value(); }))
                    continue;
                try {
                    const ImageInfo info = read_image_info(p->path, p->series);
                    if (info.large) continue;
                    const PanelView view{p->series, p->crop, p->display, p->window_from_crop, p->merge_colours};
                    resolve_windows(d, window_histograms(p->path, view), info.rgb);
                } catch (const ImageError&) {
                    // Left automatic: the export draws what the window holds.
                }
            }
        },
        1);
    return doc;
}

std::vector<std::optional<SourceFile>> source_files(const FigureDocument& doc) {
    // Each file once, however many panels show it, the files on every core.
    std::vector<std::string> paths;
    std::vector<std::size_t> file_of(doc.panels.size(), 0);
    for (std::size_t i = 0; i < doc.panels.size(); ++i) {
        if (!doc.panels[i]) continue;
        const auto at = std::find(paths.begin(), paths.end(), doc.panels[i]->path);
        file_of[i] = static_cast<std::size_t>(at - paths.begin());
        if (at == paths.end()) paths.push_back(doc.panels[i]->path);
    }
    std::vector<SourceFile> files(paths.size());
    parallel_for(
        0, static_cast<int>(paths.size()),
        [&](int k0, int k1) {
            for (int k = k0; k < k1; ++k) {
                const std::string& path = paths[static_cast<std::size_t>(k)];
                std::error_code ec;
                const std::uintmax_t bytes = fs::file_size(path, ec);
                try {
                    if (!ec) files[static_cast<std::size_t>(k)] = SourceFile{file_sha256(path), static_cast<std::uint64_t>(bytes)};
                } catch (const ImageError&) {
                    files[static_cast<std::size_t>(k)] = SourceFile{};
                }
            }
        },
        1);
    std::vector<std::optional<SourceFile>> out;
    for (std::size_t i = 0; i < doc.panels.size(); ++i) {
        if (doc.panels[i]) {
            out.emplace_back(files[file_of[i]]);
        } else {
            out.emplace_back();
        }
    }
    return out;
}

std::string provenance_text(const FigureDocument& doc, const FigurePlan& plan,
                            const std::vector<std::optional<SourceFile>>& sources, const std::string& export_path,
                            ColourVision vision) {
    const std::string folder = folder_of(export_path);
    // The figure document exactly as a figure file there would hold it, but for the paths.
    Ordered figure = Ordered::parse(figure_document_text(doc, export_path));
    Ordered& panels = figure["panels"];
    for (std::size_t i = 0; i < doc.panels.size() && i < panels.size(); ++i) {
        if (doc.panels[i]) panels[i]["path"] = exported_path(doc.panels[i]->path, folder);
    }

    Ordered out;
    out["format"] = "velkaro-figure";
    out["version"] = kProvenanceVersion;
    Ordered pixels;
    pixels["width"] = plan.width;
    pixels["height"] = plan.height;
    pixels["dpi"] = plan.dpi;
    out["pixels"] = pixels;
    if (vision != ColourVision::normal) out["simulated"] = std::string(colour_vision_name(vision));
    // Cells past the panels drawn differ only in their letters: the count is kept when letters show.
    if (plan.letters_shown && plan.panels.size() < doc.panels.size()) out["panels_drawn"] = plan.panels.size();
    Ordered pictures = Ordered::array();
    for (std::size_t i = 0; i < doc.panels.size(); ++i) {
        if (!doc.panels[i] || i >= sources.size() || !sources[i] || i >= plan.panels.size()) continue;
        const FigurePanel& p = *doc.panels[i];
        const PanelPlan& placed = plan.panels[i];
        Ordered pic;
        pic["panel"] = _panel_label(static_cast<int>(i));
        pic["path"] = exported_path(p.path, folder);
        pic["sha256"] = sources[i]->sha256.empty() ? Ordered() : Ordered(sources[i]->sha256);
        pic["bytes"] = sources[i]->bytes;
        pic["region"] = p.crop ? rect((*p.crop)[0], (*p.crop)[1], (*p.crop)[2], (*p.crop)[3])
                               : rect(0, 0, placed.source.width, placed.source.height);
        pic["pixel_size_um"] = p.pixel_size_um ? Ordered(*p.pixel_size_um) : Ordered();
        // The plane, the channels with their tables, windows (null: set from the data's
        // histogram, 0.35 % saturated), gamma and inversion; a picture shown as it is has none.
        pic["display"] = p.display ? Ordered::parse(display_settings_text(*p.display)) : Ordered("as in the file");
        pic["placed"] = rect(placed.box.x, placed.box.y, placed.box.w, placed.box.h);
        pic["resampling"] = placed.resample ? "Lanczos-3" : "none";
        if (placed.source.width > 0) {
            pic["scale"] = static_cast<double>(placed.box.w) / placed.source.width;
        }
        pictures.push_back(std::move(pic));
    }
    out["pictures"] = std::move(pictures);
    out["figure"] = std::move(figure);
    // Plain ASCII on one line: it goes into PDF strings, TIFF ASCII tags and XML alike.
    return out.dump(-1, ' ', true);
}

std::optional<ExportedFigure> read_provenance(const std::string& text, const std::string& export_path,
                                              std::string* reason) {
    const auto fail = [&](const std::string& why) -> std::optional<ExportedFigure> {
        if (reason != nullptr) *reason = why;
        return std::nullopt;
    };
    Value v;
    try {
        v = Value::parse(text);
    } catch (const std::exception&) {
        return fail("the figure in the file is not JSON");
    }
    const auto format = v.is_object() ? v.find("format") : v.end();
    if (format == v.end() || !format->is_string() || format->get<std::string>() != "velkaro-figure") {
        return fail("the file's metadata is not a figure of this program");
    }
    if (!v.contains("version") || !v["version"].is_number_integer() || v["version"].get<int>() > kProvenanceVersion) {
        return fail("the figure was written by a newer version of the program");
    }
    const auto figure = v.find("figure");
    const auto pictures = v.find("pictures");
    if (figure == v.end() || !figure->is_object() || pictures == v.end() || !pictures->is_array()) {
        return fail("the figure in the file is incomplete");
    }
    ExportedFigure out;
    const std::string folder = folder_of(export_path);
    FigureReadResult read = read_figure_document(*figure, folder);
    out.doc = std::move(read.doc);
    if (const auto s = v.find("simulated"); s != v.end()) {
        const auto vision = s->is_string() ? colour_vision_from_name(s->get<std::string>()) : std::nullopt;
        if (!vision) return fail("the figure names an unknown colour-vision simulation");
        out.vision = *vision;
    }
    if (const auto drawn = v.find("panels_drawn"); drawn != v.end()) {
        if (!drawn->is_number_unsigned() || drawn->get<std::uint64_t>() > out.doc.panels.size()) {
            return fail("the figure names more panels than its grid holds");
        }
        out.panels_drawn = drawn->get<std::size_t>();
    }
    for (const Value& p : *pictures) {
        if (!p.is_object() || !p.contains("panel") || !p["panel"].is_string() || !p.contains("path") ||
            !p["path"].is_string() || !p.contains("sha256") || !(p["sha256"].is_string() || p["sha256"].is_null())) {
            return fail("a picture of the figure in the file is incomplete");
        }
        ExportedFigure::Picture pic;
        const std::string letter = p["panel"].get<std::string>();
        const int n = static_cast<int>(out.doc.panels.size());
        pic.panel = static_cast<std::size_t>(scale_bar_panel_index(letter, n));
        if (_panel_label(static_cast<int>(pic.panel)) != letter) return fail("a picture names no panel: " + letter);
        pic.stored = p["path"].get<std::string>();
        pic.path = resolve_image_path(pic.stored, folder);
        pic.file.sha256 = p["sha256"].is_string() ? p["sha256"].get<std::string>() : std::string();
        if (p.contains("bytes") && p["bytes"].is_number_unsigned()) pic.file.bytes = p["bytes"].get<std::uint64_t>();
        out.pictures.push_back(std::move(pic));
    }
    return out;
}

}  // namespace velkaro
