// "Adjust display…" of a panel: the dialog over the panel's file data, the canvas preview that
// follows a dragged setting, the step each release makes, and what reaches other panels: one
// display given to panels that are compared, and the groups that keep it.
#include <algorithm>
#include <exception>

#include <QFileInfo>
#include <QPointer>

#include "velkaro/app/common/qt_image.h"
#include "velkaro/app/common/qt_text.h"
#include "velkaro/app/dialogs/display_dialog.h"
#include "velkaro/app/dialogs/placement.h"
#include "velkaro/app/model/figure_model.h"
#include "velkaro/app/panels/panel_widget.h"
#include "velkaro/app/window/startup.h"
#include "velkaro/figure/annotation.h"
#include "velkaro/image/panel_source.h"
#include "velkaro/image/resample.h"

namespace velkaro {

namespace {

DisplayDialogData dialog_data_of(const PanelSource& source, const PanelContent& c, bool can_share) {
    DisplayDialogData d;
    d.type = source.info.picture ? SampleType::u8 : source.info.type;
    d.width = source.info.width;
    d.height = source.info.height;
    d.slices = std::max(1, source.info.layout.slices);
    d.frames = std::max(1, source.info.layout.frames);
    d.significant_bits = source.info.layout.significant_bits;
    d.linked = source.info.rgb;
    for (const ChannelHints& h : source.info.layout.hints) d.channel_names.push_back(h.name);
    d.histograms = source.planes ? window_histograms(source, view_of(c)) : std::vector<Histogram>{};
    for (std::size_t k = 0; k < source.info.series_list.size(); ++k) {
        d.series.push_back(series_text(source.info.series_list[k], static_cast<int>(k)));
    }
    d.series_index = c.series;
    d.can_share = can_share;
    d.given_names = c.channel_names;
    return d;
}

// The region a panel's automatic windows count, when it counts its crop.
std::optional<std::array<int, 4>> window_region(const PanelContent& c) {
    return c.window_from_crop ? view_of(c).crop : std::nullopt;
}

QString letters_text(const std::vector<int>& panels) {
    QStringList letters;
    for (const int i : panels) letters << QString::fromStdString(_panel_label(i));
    if (letters.size() <= 1) return letters.join(QString());
    const QString last = letters.takeLast();
    return letters.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

std::string file_of(const PanelContent& p) { return native_file_name(QString::fromStdString(p.path)); }

// What panel p shows under `display`: its settings fitted to its file, and its picture.
FigureModel::DisplayChange shown_under(int panel, const PanelContent& p, const DisplaySettings& lead) {
    const ImageInfo info = read_image_info(file_of(p), p.series);
    const DisplaySettings own =
        fit_display(p.display.value_or(DisplaySettings{default_slice(info.layout.slices), 0, {}}), info, p.merge_colours);
    const DisplaySettings display = with_display_of(own, lead);
    PanelView view = view_of(p);
    view.display = display;
    ShownFile shown = load_shown_file(file_of(p), view);
    return {panel, display, std::make_shared<const RgbImage>(std::move(shown.picture)), std::move(shown.display)};
}

}  // namespace

DisplayDialog* PanelWidget::display_dialog() const { return display_dialog_.data(); }

bool PanelWidget::can_split_channels() const {
    const PanelContent& c = content();
    return c.has_image() && c.file_data && c.file_data->channels >= 2;
}

void PanelWidget::_split_channels(bool grey) {
    if (!can_split_channels()) return;
    const PanelContent merge = content();
    const QString letter = letter_of_panel(static_cast<std::size_t>(panel_index_));
    std::vector<PanelContent> pieces;
    try {
        const std::string file = file_of(merge);
        const ImageInfo info = read_image_info(file, merge.series);
        const DisplaySettings shown =
            fit_display(merge.display.value_or(DisplaySettings{default_slice(info.layout.slices), 0, {}}), info);
        // The channels the merge shows; all of them when it shows fewer than two.
        std::vector<int> channels;
        for (std::size_t k = 0; k < shown.channels.size(); ++k)
            if (shown.channels[k].active) channels.push_back(static_cast<int>(k));
        if (channels.size() < 2) {
            channels.clear();
            for (std::size_t k = 0; k < shown.channels.size(); ++k) channels.push_back(static_cast<int>(k));
        }
        for (const int channel : channels) {
            PanelContent piece = merge;
            PanelView view = view_of(merge);
            view.display = channel_alone(shown, channel, grey);
            piece.display = view.display;
            pieces.push_back(with_shown_file(std::move(piece), merge.path, load_shown_file(file, view)));
        }
    } catch (const std::exception& e) {
        if (dialogs_) {
            dialogs_->error(window(), QStringLiteral("Error"), QStringLiteral("Could not open image:\n") + QString::fromStdString(e.what()));
        }
        return;
    }
    const int count = static_cast<int>(pieces.size());
    pieces.push_back(merge);
    const std::optional<Figure> split = with_split_pieces(model_->figure(), panel_index_, std::move(pieces));
    if (!split) {
        if (dialogs_) {
            dialogs_->information(window(), QStringLiteral("Split channels"),
                                  QStringLiteral("The %1 channels of %2 and their merge need %3 panels, and the grid "
                                                 "has too few empty panels after %2 even at 12 rows.")
                                      .arg(count)
                                      .arg(letter)
                                      .arg(count + 1));
        }
        return;
    }
    model_->change_figure(*split, QStringLiteral("Split channels of ") + letter);
}

void PanelWidget::_adjust_display() {
    if (display_dialog_) {
        display_dialog_->show();
        display_dialog_->raise();
        display_dialog_->activateWindow();
        return;
    }
    if (!content().has_image()) return;
    open_display_dialog(nullptr);
}

void PanelWidget::open_display_dialog(const QRect* geometry) {
    const PanelContent& c = content();
    // The file's data as it is stored: the planes of the display's z and t with their reduced
    // copy for previews (a picture's channels are made planes).
    try {
        PanelSource source = load_panel_source(file_of(c), view_of(c));
        display_source_ = std::make_shared<const PanelSource>(with_picture_planes(std::move(source)));
        display_path_ = c.path;
        display_series_ = c.series;
    } catch (const std::exception& e) {
        display_source_.reset();
        if (dialogs_) {
            dialogs_->error(window(), QStringLiteral("Error"),
                            QStringLiteral("Could not open image:\n") +
                                file_problem_text(QString::fromStdString(c.path), e.what()));
        }
        return;
    }
    const auto& panels = model_->figure().panels;
    const bool can_share = std::any_of(panels.begin(), panels.end(), [&](const PanelContent& p) {
        return &p != &c && p.has_image();
    });
    const DisplaySettings shown = shown_display(*display_source_, c.display, window_region(c), c.merge_colours);
    auto* dialog = new DisplayDialog(this, shown, dialog_data_of(*display_source_, c, can_share));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("Adjust display of %1 \u2014 %2")
                               .arg(QString::fromStdString(_panel_label(panel_index_)),
                                    QFileInfo(QString::fromStdString(c.path)).fileName()));
    display_dialog_ = dialog;
    group_key_.clear();
    connect(dialog, &DisplayDialog::previewing, this, &PanelWidget::preview_display);
    connect(dialog, &DisplayDialog::committed, this, &PanelWidget::commit_display);
    connect(dialog, &DisplayDialog::series_chosen, this, &PanelWidget::choose_series);
    connect(dialog, &DisplayDialog::share_requested, this, &PanelWidget::share_display);
    connect(dialog, &DisplayDialog::unlink_requested, this, &PanelWidget::unlink_display);
    connect(dialog, &DisplayDialog::channels_renamed, this,
            [this](const std::vector<std::string>& names) { model_->set_channel_names(panel_index_, names); });
    connect(dialog, &QDialog::finished, this, [this, dialog] {
        if (display_dialog_ != dialog) return;
        display_dialog_ = nullptr;
        display_source_.reset();
        // A preview left by an unfinished drag gives way to what the figure holds.
        preview_.forget();
        _refresh_display();
    });
    update_display_group();
    if (geometry) dialog->setGeometry(*geometry);
    dialog->show();
    if (!geometry) {
        // Beside the window, or else beside the panels rather than over them.
        const QWidget* panels = parentWidget() ? parentWidget() : this;
        place_beside_window(dialog, dialog->sizeHint().expandedTo(QSize(640, 560)), window(),
                            QRect(panels->mapToGlobal(QPoint(0, 0)), panels->size()));
    }
    dialog->raise();
    dialog->activateWindow();
}

void PanelWidget::close_display_dialog() {
    QPointer<DisplayDialog> dialog = display_dialog_;
    display_dialog_ = nullptr;
    display_source_.reset();
    if (dialog) {
        dialog->disconnect(this);
        dialog->close();
    }
}

void PanelWidget::follow_display_dialog() {
    if (!display_dialog_ || !display_source_) return;
    const PanelContent& c = content();
    if (!c.has_image()) {
        close_display_dialog();
        return;
    }
    if (c.path != display_path_ || c.series != display_series_ || (display_source_->held && view_of(c).crop &&
                                                                    display_source_->held->region != *view_of(c).crop)) {
        // Another picture (or another region of a slide): the dialog opens anew where it
        // stood, on the new data.
        const QRect geometry = display_dialog_->geometry();
        close_display_dialog();
        open_display_dialog(&geometry);
        return;
    }
    // The same file under other names or settings (an undo or redo): the dialog shows them.
    display_dialog_->set_given_names(c.channel_names);
    const ImageInfo& info = display_source_->info;
    const DisplaySettings plane = c.display ? fit_display(*c.display, info, c.merge_colours)
                                            : DisplaySettings{default_slice(info.layout.slices), 0, {}};
    if (!source_at_plane_of(plane)) return;
    display_dialog_->set_histograms(window_histograms(*display_source_, view_of(c)));
    const DisplaySettings shown = shown_display(*display_source_, c.display, window_region(c), c.merge_colours);
    if (!(shown == display_dialog_->settings())) display_dialog_->set_settings(shown);
    update_display_group();
}

void PanelWidget::update_display_group() {
    if (!display_dialog_ || !display_source_) return;
    const Figure& f = model_->figure();
    const std::vector<int> group = display_group(f, panel_index_);
    DisplayGroup g;
    std::vector<int> others;
    for (const int i : group)
        if (i != panel_index_) others.push_back(i);
    g.linked_with = letters_text(others);
    const QString me = QString::fromStdString(_panel_label(panel_index_));
    for (const std::string& w : display_warnings(f)) {
        const QString text = QString::fromStdString(w);
        if (text.startsWith(QStringLiteral("Panels %1 and ").arg(me)) || text.contains(QStringLiteral(" and %1 show").arg(me))) {
            g.warnings << text;
        }
    }
    // The pooled histograms cost a read of every other panel of the group: only when the group
    // or what its panels show has changed.
    std::string key;
    for (const int i : group) {
        const PanelContent& p = f.panels[static_cast<std::size_t>(i)];
        const PanelView v = view_of(p);
        key += p.path + "|" + std::to_string(p.series) + "|";
        if (v.crop) key += std::to_string((*v.crop)[0]) + "," + std::to_string((*v.crop)[1]) + "," +
                           std::to_string((*v.crop)[2]) + "," + std::to_string((*v.crop)[3]);
        if (p.display) {
            key += "|" + std::to_string(p.display->z) + "," + std::to_string(p.display->t);
            if (p.display->projection) {
                key += "," + std::to_string(static_cast<int>(p.display->projection->method)) + "," +
                       std::to_string(p.display->projection->first) + "," + std::to_string(p.display->projection->last);
            }
        }
        key += ";";
    }
    if (key != group_key_) {
        group_key_ = key;
        group_pooled_.clear();
        if (!others.empty()) {
            try {
                std::vector<std::vector<Histogram>> all;
                for (const int i : group) {
                    const PanelContent& p = f.panels[static_cast<std::size_t>(i)];
                    all.push_back(i == panel_index_ ? window_histograms(*display_source_, view_of(p))
                                                    : window_histograms(file_of(p), view_of(p)));
                }
                const std::size_t channels = all.front().size();
                for (std::size_t c = 0; c < channels; ++c) {
                    std::vector<Histogram> parts;
                    for (const std::vector<Histogram>& p : all)
                        if (c < p.size() && p[c].type == all.front()[c].type) parts.push_back(p[c]);
                    group_pooled_.push_back(combined_histogram(parts));
                }
            } catch (const std::exception& e) {
                trace_line(std::string("[DROP] linked histograms failed: ") + e.what());
                group_pooled_.clear();
            }
        }
    }
    g.pooled = group_pooled_;
    display_dialog_->set_group(std::move(g));
}

bool PanelWidget::source_at_plane_of(const DisplaySettings& settings) {
    if (!display_source_) return false;
    const PanelSource& s = *display_source_;
    if (source_shows_plane(s, settings)) return true;
    try {
        display_source_ = std::make_shared<const PanelSource>(with_plane(s, file_of(content()), settings));
    } catch (const std::exception& e) {
        if (dialogs_) {
            dialogs_->error(window(), QStringLiteral("Error"),
                            QStringLiteral("Could not open image:\n") +
                                file_problem_text(QString::fromStdString(content().path), e.what()));
        }
        return false;
    }
    if (display_dialog_) display_dialog_->set_histograms(window_histograms(*display_source_, view_of(content())));
    group_key_.clear();
    return true;
}

void PanelWidget::preview_display(const DisplaySettings& settings) {
    if (!display_source_ || !content().has_image()) return;
    const PanelSource& s = *display_source_;
    // Another plane is read on release only; previews map the planes at hand.
    if (!source_shows_plane(s, settings)) return;
    const auto place = picture_place();
    if (!place || place->w <= 0 || place->h <= 0) return;
    const PanelContent& c = content();
    // A slide's source holds its crop alone.
    const CropRect r = s.held ? CropRect{0, 0, s.held->level_pixels[2], s.held->level_pixels[3]}
                              : c.crop.value_or(CropRect{0, 0, s.info.width, s.info.height});
    try {
        // The reduced copy of the data, mapped and fitted to the canvas.
        const RgbImage mapped = preview_region(s, settings, r.x, r.y, r.width, r.height);
        const RgbImage fitted = resample_lanczos(mapped, place->w, place->h);
        items_->show_picture(pixmap_of(fitted), *place);
    } catch (const std::exception& e) {
        trace_line(std::string("[DROP] preview failed: ") + e.what());
        return;
    }
    // What the canvas shows is no longer the figure's picture.
    preview_.forget();
    items_->raise_tagged(kTagScalebar);
    if (_labels_are_visible()) raise_item(items_->letter());
}

void PanelWidget::commit_display(const DisplaySettings& settings) {
    if (!display_source_ || !content().has_image()) return;
    if (!source_at_plane_of(settings)) return;
    const PanelSource& s = *display_source_;
    const PanelContent& c = content();
    if (settings == shown_display(s, c.display, window_region(c), c.merge_colours)) {
        // Released where it started: the canvas shows the figure's picture again.
        preview_.forget();
        _refresh_display();
        return;
    }
    // Windows left automatic (a new kind of plane) are resolved from the planes now shown; NaN
    // shows the figure's background as it is now.
    DisplaySettings resolved = shown_display(s, settings, window_region(c), c.merge_colours);
    resolved.background = model_->figure().settings.background_color.rgb;
    const std::vector<int> group = display_group(model_->figure(), panel_index_);
    std::optional<DisplaySettings> kept = group.size() > 1 ? resolved : settings;
    if (kept) kept->background = resolved.background;
    std::shared_ptr<const RgbImage> picture;
    std::vector<FigureModel::DisplayChange> changes;
    try {
        if (s.picture && is_picture_identity(s.info, resolved) && group.size() == 1) {
            // A picture shown as it is: its own pixels, and no settings to save.
            kept.reset();
            picture = s.held ? std::make_shared<const RgbImage>(held_picture(s, resolved)) : s.picture;
        } else {
            picture = std::make_shared<const RgbImage>(held_picture(s, resolved));
        }
        // Linked panels change with it, in the same step.
        for (const int i : group) {
            if (i == panel_index_) continue;
            changes.push_back(shown_under(i, model_->figure().panels[static_cast<std::size_t>(i)], resolved));
        }
    } catch (const std::exception& e) {
        if (dialogs_) {
            dialogs_->error(window(), QStringLiteral("Error"),
                            QStringLiteral("Could not show the picture:\n") + QString::fromStdString(e.what()));
        }
        return;
    }
    if (changes.empty()) {
        model_->set_display(panel_index_, std::move(kept), std::move(picture));
        return;
    }
    changes.insert(changes.begin(), {panel_index_, kept, picture, resolved});
    model_->set_displays(changes, std::nullopt, QStringLiteral("Adjust display of %1").arg(letters_text(group)));
}

void PanelWidget::share_display() {
    if (!display_dialog_ || !dialogs_ || !content().has_image()) return;
    const QPointer<PanelWidget> self(this);
    const Figure& f = model_->figure();
    std::vector<int> candidates;
    QStringList names;
    for (std::size_t i = 0; i < f.panels.size(); ++i) {
        const PanelContent& p = f.panels[i];
        if (static_cast<int>(i) == panel_index_ || !p.has_image()) continue;
        candidates.push_back(static_cast<int>(i));
        names << QStringLiteral("%1 \u00b7 %2").arg(QString::fromStdString(_panel_label(static_cast<int>(i))),
                                                   QFileInfo(QString::fromStdString(p.path)).fileName());
    }
    if (candidates.empty()) return;
    const QString me = QString::fromStdString(_panel_label(panel_index_));
    const auto choice = dialogs_->choose_panels(window(), QStringLiteral("Use the display of %1 for").arg(me), names, true);
    if (!self || !choice || !display_dialog_) return;
    std::vector<int> targets;
    for (const int k : choice->chosen)
        if (k >= 0 && static_cast<std::size_t>(k) < candidates.size()) targets.push_back(candidates[static_cast<std::size_t>(k)]);
    if (targets.empty()) return;
    const DisplaySettings lead = display_dialog_->settings();
    std::vector<FigureModel::DisplayChange> changes;
    std::optional<std::vector<std::vector<int>>> links;
    try {
        if (choice->linked) {
            // The lead's own windows become explicit: every linked panel shows the same ones.
            const PanelSource& s = *display_source_;
            changes.push_back({panel_index_, lead, std::make_shared<const RgbImage>(held_picture(s, lead)), lead});
            std::vector<int> members = targets;
            members.push_back(panel_index_);
            links = with_link(model_->figure(), members).display_links;
        }
        for (const int i : targets) changes.push_back(shown_under(i, model_->figure().panels[static_cast<std::size_t>(i)], lead));
    } catch (const std::exception& e) {
        dialogs_->error(window(), QStringLiteral("Error"),
                        QStringLiteral("Could not show the picture:\n") + QString::fromStdString(e.what()));
        return;
    }
    std::vector<int> named = targets;
    if (choice->linked) {
        named.push_back(panel_index_);
        std::sort(named.begin(), named.end());
        model_->set_displays(changes, links, QStringLiteral("Link displays of %1").arg(letters_text(named)));
    } else {
        model_->set_displays(changes, std::nullopt, QStringLiteral("Use display of %1 for %2").arg(me, letters_text(named)));
    }
}

void PanelWidget::unlink_display() {
    if (display_group(model_->figure(), panel_index_).size() < 2) return;
    model_->set_displays({}, without_link(model_->figure(), panel_index_).display_links,
                         QStringLiteral("Unlink display of %1").arg(QString::fromStdString(_panel_label(panel_index_))));
}

void PanelWidget::choose_series(int series) {
    const PanelContent& c = content();
    if (!c.has_image() || series == c.series) return;
    // Another picture of the file: its own size, display and calibration.
    PanelContent p;
    p.path = c.path;
    p.series = series;
    if (auto read = read_anew(std::move(p))) model_->choose_series(panel_index_, std::move(*read));
}

}  // namespace velkaro
