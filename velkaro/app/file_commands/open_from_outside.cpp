#include "velkaro/app/file_commands/open_from_outside.h"

#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <QFile>
#include <QString>

#include "velkaro/app/window/command_line.h"
#include "velkaro/app/panels/drop_paths.h"
#include "velkaro/app/file_commands/figure_file_actions.h"
#include "velkaro/app/model/figure_model.h"
#include "velkaro/app/panels/panel_grid.h"
#include "velkaro/app/window/startup.h"
#include "velkaro/app/toolbar/toolbar.h"
#include "velkaro/app/window/velkaro_app.h"
#include "velkaro/state/figure.h"
#include "velkaro/image/calibration.h"
#include "velkaro/image/codec.h"
#include "velkaro/image/panel_source.h"
#include "velkaro/files/coerce.h"

namespace velkaro {
namespace {

using NotOpened = std::vector<std::pair<std::string, std::string>>;

// Why a path is not even tried, or nothing. Anything but a regular file is refused here: a
// named pipe would block the reader, a folder is no picture.
std::optional<std::string> not_a_file(const std::string& path) {
    std::error_code ec;
    const auto st = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::exists(st)) return "no such file";
    if (std::filesystem::is_directory(st)) return "a folder, not a file";
    if (!std::filesystem::is_regular_file(st)) return "not a regular file";
    return std::nullopt;
}

// A figure file under another name: JSON, so its first byte but blanks is "{", which starts no
// image format.
bool starts_like_a_figure(const std::string& path) {
    if (not_a_file(path)) return false;
    std::ifstream in(path, std::ios::binary);
    char c = 0;
    while (in.get(c)) {
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return c == '{';
    }
    return false;
}

QString not_opened_text(const NotOpened& list, const QString& heading) {
    if (list.empty()) return {};
    QString text = heading + QStringLiteral("\n");
    for (const auto& [path, reason] : list) {
        text += QStringLiteral("\n") + QFile::decodeName(path.c_str()) + QStringLiteral("\n    ") +
                QString::fromStdString(reason);
    }
    return text;
}

// The terminal hears it too: whoever typed the command may not be looking at the window.
void print_not_opened(const NotOpened& list) {
    for (const auto& [path, reason] : list) {
        std::cerr << "velkaro: not opened: " << quote_for_trace(path) << ": " << reason << '\n';
    }
    std::cerr.flush();
}

}  // namespace

void open_command_line_files(VelkaroApp& app, const std::vector<std::string>& files) {
    const OpenRequest request = plan_open_request(files, starts_like_a_figure);
    NotOpened failed = request.refused;

    if (request.figure) {
        print_not_opened(failed);
        // Its reader reports a missing or unreadable figure file itself, in the same box.
        app.figure_files()->open_figure_file(
            QFile::decodeName(request.figure->c_str()),
            not_opened_text(failed, QStringLiteral("These files were not opened:")));
        return;
    }

    const bool trace = app.config().debug_drop;
    constexpr std::size_t kCapacity = static_cast<std::size_t>(kMaxGridSide) * kMaxGridSide;
    std::vector<PanelContent> loaded;
    for (const std::string& path : request.images) {
        if (const auto reason = not_a_file(path)) {
            failed.emplace_back(path, *reason);
            continue;
        }
        if (loaded.size() == kCapacity) {
            failed.emplace_back(path, "every panel of the largest grid (12 x 12) is taken");
            continue;
        }
        try {
            ShownFile shown = load_shown_file(path);
            // Absolute, so that a figure saved later finds the image from any folder.
            std::error_code ec;
            const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
            loaded.push_back(with_shown_file(
                PanelContent{}, (ec ? std::filesystem::path(path) : absolute).lexically_normal().string(), std::move(shown)));
        } catch (const std::exception& e) {
            if (trace) trace_line(std::string("[DROP] open failed: ") + e.what());
            failed.emplace_back(path, e.what());
        }
    }

    if (!loaded.empty()) {
        FigureModel* model = app.model();
        // A field being edited counts first, as its own step.
        app.toolbar()->commit_edits();
        Figure f = model->figure();
        const auto grid = grid_for_images(loaded.size(), f.settings.cols, f.settings.rows, kMaxGridSide);
        // Merged cells hold fewer panels than the grid has cells.
        if (grid != std::make_pair(f.settings.cols, f.settings.rows) || loaded.size() > f.panels.size()) {
            FigureSettings s = f.settings;
            s.cols = grid.first;
            s.rows = grid.second;
            if (static_cast<std::size_t>(panel_count(s)) < loaded.size()) s.cells.spans.clear();
            app.grid()->_resize_window_for_layout(s.cols, s.rows);
            f = figure_with_empty_grid(normalized_settings(std::move(s)), f.scale_bar_pos_frac);
        }
        for (std::size_t i = 0; i < loaded.size() && i < f.panels.size(); ++i) {
            if (trace)
                trace_loaded(static_cast<int>(i), loaded[i].path, loaded[i].image->width(), loaded[i].image->height());
            f.panels[i] = std::move(loaded[i]);
        }
        // The images and the grid that holds them are one step.
        model->change_figure(std::move(f), loaded.size() == 1 ? QStringLiteral("Open 1 image")
                                                              : QStringLiteral("Open %1 images").arg(loaded.size()));
    }

    if (!failed.empty()) {
        print_not_opened(failed);
        app.dialogs().error(
            &app, QStringLiteral("Open files"),
            not_opened_text(failed, QStringLiteral("These files could not be opened:")));
    }
}

}  // namespace velkaro
