#include "velkaro/app/model/figure_model.h"

#include <algorithm>
#include <utility>

#include <QUndoCommand>
#include <QUndoStack>

#include "velkaro/figure/annotation.h"

namespace velkaro {

namespace {

FigureChange change_between(const Figure& before, const Figure& after, bool new_grid) {
    FigureChange c;
    c.grid = new_grid || before.panels.size() != after.panels.size();
    c.settings = !(before.settings == after.settings);
    for (std::size_t i = 0; i < after.panels.size(); ++i) {
        if (c.grid || i >= before.panels.size() || !(before.panels[i] == after.panels[i]))
            c.panels.push_back(static_cast<int>(i));
    }
    c.scale_bar_position = before.scale_bar_pos_frac != after.scale_bar_pos_frac;
    return c;
}

}  // namespace

// One step: the figure before and after. Edits of the same kind within one session merge.
class FigureCommand : public QUndoCommand {
public:
    FigureCommand(FigureModel* model, Figure before, Figure after, const QString& name, bool new_grid,
                  FigureModel::Merge merge, int session)
        : model_(model), before_(std::move(before)), after_(std::move(after)), named_(!name.isEmpty()),
          new_grid_(new_grid), merge_(merge), session_(session) {
        setText(named_ ? name : QString::fromStdString(describe_change(before_, after_)));
    }

    void amend(Figure after) { after_ = std::move(after); }

    void undo() override { model_->put(before_, new_grid_); }
    void redo() override { model_->put(after_, new_grid_); }

    int id() const override { return merge_ == FigureModel::Merge::None ? -1 : static_cast<int>(merge_); }

    bool mergeWith(const QUndoCommand* other) override {
        const auto* o = static_cast<const FigureCommand*>(other);
        if (o->session_ != session_ || o->merge_ != merge_) return false;
        after_ = o->after_;
        if (!named_) setText(QString::fromStdString(describe_change(before_, after_)));
        // Typed back to what it was: the step goes.
        setObsolete(before_ == after_);
        return true;
    }

private:
    FigureModel* model_;
    Figure before_;
    Figure after_;
    bool named_;
    bool new_grid_;
    FigureModel::Merge merge_;
    int session_;
};

FigureModel::FigureModel(QObject* parent) : QObject(parent), stack_(new QUndoStack(this)) {
    stack_->setUndoLimit(kUndoLimit);
    // Undo and redo end the edit that was merging: typing afterwards is a step of its own.
    connect(stack_, &QUndoStack::indexChanged, this, [this] { ++session_; });
}

FigureModel::~FigureModel() {
    // The commands point back here; they go first.
    stack_->clear();
}

void FigureModel::put(const Figure& figure, bool new_grid) {
    const FigureChange change = change_between(figure_, figure, new_grid);
    figure_ = figure;
    had_images_ = had_images_ || has_any_reference(figure_);
    Q_EMIT changed(change);
}

void FigureModel::push(Figure after, const QString& name, bool new_grid, Merge merge) {
    if (merge == Merge::None) ++session_;
    // Insets show what their sources show, whatever the command changed.
    after = with_insets_followed(std::move(after));
    if (after == figure_ && !new_grid) return;
    const int session = session_;
    stack_->push(new FigureCommand(this, figure_, std::move(after), name, new_grid, merge, session));
    // Pushing moved the index; a merging edit keeps its session.
    session_ = session;
}

void FigureModel::end_merge() { ++session_; }

void FigureModel::amend(Figure figure) {
    figure = with_insets_followed(std::move(figure));
    if (figure == figure_) return;
    ++session_;
    const int index = stack_->index();
    if (index > 0) {
        // The commands on the stack are all ours.
        auto* last = static_cast<FigureCommand*>(const_cast<QUndoCommand*>(stack_->command(index - 1)));
        last->amend(figure);
    }
    put(figure, false);
}

void FigureModel::load_image(int panel, PanelContent content) {
    if (panel < 0 || panel >= static_cast<int>(figure_.panels.size())) return;
    // Another picture leaves the group the panel's display was linked in.
    Figure f = without_link(figure_, panel);
    f.panels[static_cast<std::size_t>(panel)] = std::move(content);
    push(std::move(f), {}, false, Merge::None);
}

void FigureModel::crop_panel(int panel, PanelContent content) {
    if (panel < 0 || panel >= static_cast<int>(figure_.panels.size())) return;
    Figure f = figure_;
    f.panels[static_cast<std::size_t>(panel)] = std::move(content);
    push(std::move(f), QStringLiteral("Crop %1").arg(QString::fromStdString(_panel_label(panel))), false, Merge::None);
}

void FigureModel::choose_series(int panel, PanelContent content) {
    if (panel < 0 || panel >= static_cast<int>(figure_.panels.size())) return;
    Figure f = without_link(figure_, panel);
    const int series = content.series;
    f.panels[static_cast<std::size_t>(panel)] = std::move(content);
    push(std::move(f),
         QStringLiteral("Show picture %1 in %2").arg(series + 1).arg(QString::fromStdString(_panel_label(panel))), false,
         Merge::None);
}

void FigureModel::set_displays(const std::vector<DisplayChange>& changes,
                               std::optional<std::vector<std::vector<int>>> links, const QString& name) {
    Figure f = figure_;
    for (const DisplayChange& c : changes) {
        if (c.panel < 0 || c.panel >= static_cast<int>(f.panels.size()) || !c.shown) continue;
        PanelContent& p = f.panels[static_cast<std::size_t>(c.panel)];
        if (!p.has_image()) continue;
        p.display = c.display;
        p.shown_display = c.shown_display;
        p.image = c.shown;
    }
    if (links) f.display_links = normalized_links(std::move(*links), static_cast<int>(f.panels.size()));
    push(std::move(f), name, false, Merge::None);
}

void FigureModel::crop(int panel, CropRect rect) {
    if (panel < 0 || panel >= static_cast<int>(figure_.panels.size())) return;
    Figure f = figure_;
    f.panels[static_cast<std::size_t>(panel)].crop = rect;
    push(std::move(f), {}, false, Merge::None);
}

void FigureModel::set_pixel_size(int panel, std::optional<double> pixel_size_um) {
    if (panel < 0 || panel >= static_cast<int>(figure_.panels.size())) return;
    Figure f = figure_;
    PanelContent& p = f.panels[static_cast<std::size_t>(panel)];
    p = with_pixel_size(std::move(p), pixel_size_um);
    push(std::move(f), {}, false, Merge::None);
}

void FigureModel::set_panel_texts(int panel, std::vector<PanelText> texts) {
    if (panel < 0 || panel >= static_cast<int>(figure_.panels.size())) return;
    Figure f = figure_;
    f.panels[static_cast<std::size_t>(panel)].texts = std::move(texts);
    push(std::move(f), {}, false, Merge::None);
}

void FigureModel::set_channel_names(int panel, std::vector<std::string> names) {
    if (panel < 0 || panel >= static_cast<int>(figure_.panels.size())) return;
    // Names that say nothing beyond the file's go: the panel then follows the file.
    while (!names.empty() && names.back().empty()) names.pop_back();
    Figure f = figure_;
    f.panels[static_cast<std::size_t>(panel)].channel_names = channel_names_setting(std::move(names));
    push(std::move(f), {}, false, Merge::None);
}

void FigureModel::set_display(int panel, std::optional<DisplaySettings> display,
                              std::shared_ptr<const RgbImage> shown) {
    if (panel < 0 || panel >= static_cast<int>(figure_.panels.size()) || !shown) return;
    Figure f = figure_;
    PanelContent& p = f.panels[static_cast<std::size_t>(panel)];
    if (!p.has_image()) return;
    p.display = std::move(display);
    // The dialog's settings are resolved: the colour bar's ramp follows them.
    p.shown_display = p.display;
    p.image = std::move(shown);
    push(std::move(f), QStringLiteral("Adjust display of %1").arg(QString::fromStdString(_panel_label(panel))),
         false, Merge::None);
}

void FigureModel::swap_panels(int a, int b) {
    const int n = static_cast<int>(figure_.panels.size());
    if (a == b || a < 0 || b < 0 || a >= n || b >= n) return;
    Figure f = with_panels_swapped(figure_, a, b);
    const auto [lo, hi] = std::minmax(a, b);
    push(std::move(f),
         QStringLiteral("Swap %1 and %2")
             .arg(QString::fromStdString(_panel_label(lo)), QString::fromStdString(_panel_label(hi))),
         false, Merge::None);
}

void FigureModel::apply_layout(FigureSettings settings, const QString& name) {
    ++session_;
    Figure f = figure_with_empty_grid(std::move(settings), figure_.scale_bar_pos_frac);
    if (f == figure_) {
        // Nothing to undo, but the grid is built anew all the same.
        Q_EMIT changed(change_between(figure_, figure_, true));
        return;
    }
    push(std::move(f), name, true, Merge::None);
}

void FigureModel::change_settings(FigureSettings settings, Merge merge) {
    Figure f = figure_;
    f.settings = std::move(settings);
    push(std::move(f), {}, false, merge);
}

void FigureModel::change_figure(Figure figure, const QString& name, Merge merge) {
    const bool new_grid = figure.panels.size() != figure_.panels.size() ||
                          figure.settings.cols != figure_.settings.cols || figure.settings.rows != figure_.settings.rows ||
                          figure.settings.cells.spans != figure_.settings.cells.spans;
    push(std::move(figure), name, new_grid, merge);
}

void FigureModel::reset(Figure figure, bool new_grid) {
    ++session_;
    figure = with_insets_followed(std::move(figure));
    stack_->clear();
    had_images_ = false;
    put(figure, new_grid);
    had_images_ = false;
    stack_->setClean();
}

bool FigureModel::images_at_stake() const { return had_images_ || has_any_reference(figure_); }

}  // namespace velkaro
