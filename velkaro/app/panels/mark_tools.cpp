#include "velkaro/app/panels/mark_tools.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include "velkaro/app/common/fonts.h"
#include "velkaro/app/model/figure_model.h"
#include "velkaro/app/toolbar/color_swatch.h"
#include "velkaro/app/toolbar/pack_row.h"
#include "velkaro/figure/annotation.h"

namespace velkaro {
namespace {

struct ToolInfo {
    MarkTool tool;
    const char* text;
    const char* tip;
};
constexpr ToolInfo kTools[] = {
    {MarkTool::select, "Select", "Choose a mark to move it by its middle or resize it by its handles"},
    {MarkTool::arrow, "Arrow", "Draw an arrow from where you press to its head where you release"},
    {MarkTool::double_arrow, "Double arrow", "Draw an arrow with a head at both ends"},
    {MarkTool::line, "Line", "Draw a line"},
    {MarkTool::rect, "Rectangle", "Draw a rectangle"},
    {MarkTool::ellipse, "Ellipse", "Draw an ellipse"},
    {MarkTool::inset, "Inset box", "Draw a box around a region: the first empty panel shows it enlarged"},
};

QString hex(Rgb c) { return QColor(c.r, c.g, c.b).name(); }

}  // namespace

const Mark* mark_of(const Figure& f, const MarkRef& ref) {
    if (ref.inset_box || ref.panel < 0 || static_cast<std::size_t>(ref.panel) >= f.panels.size()) return nullptr;
    const auto& marks = f.panels[static_cast<std::size_t>(ref.panel)].marks;
    if (ref.index < 0 || static_cast<std::size_t>(ref.index) >= marks.size()) return nullptr;
    return &marks[static_cast<std::size_t>(ref.index)];
}

bool names_something(const Figure& f, const MarkRef& ref) {
    if (!ref.inset_box) return mark_of(f, ref) != nullptr;
    if (ref.index < 0 || static_cast<std::size_t>(ref.index) >= f.panels.size()) return false;
    const auto& inset = f.panels[static_cast<std::size_t>(ref.index)].inset;
    return inset && inset->source == ref.panel;
}

Figure without_mark(Figure f, const MarkRef& ref) {
    if (!names_something(f, ref)) return f;
    if (ref.inset_box) {
        f.panels[static_cast<std::size_t>(ref.index)] = PanelContent{};
    } else {
        auto& marks = f.panels[static_cast<std::size_t>(ref.panel)].marks;
        marks.erase(marks.begin() + ref.index);
    }
    return f;
}

MarkTools::MarkTools(QObject* parent, FigureModel* model) : QObject(parent), model_(model) {
    connect(model_, &FigureModel::changed, this, [this] { on_figure_changed(); });
}

void MarkTools::set_tool(MarkTool tool) {
    if (tool == tool_) return;
    tool_ = tool;
    if (tool_ != MarkTool::select) selection_.reset();
    Q_EMIT changed();
}

std::optional<MarkKind> MarkTools::drawn_kind() const {
    switch (tool_) {
        case MarkTool::arrow: return MarkKind::arrow;
        case MarkTool::double_arrow: return MarkKind::double_arrow;
        case MarkTool::line: return MarkKind::line;
        case MarkTool::rect: return MarkKind::rect;
        case MarkTool::ellipse: return MarkKind::ellipse;
        case MarkTool::select:
        case MarkTool::inset: break;
    }
    return std::nullopt;
}

void MarkTools::select(std::optional<MarkRef> ref) {
    if (ref == selection_) return;
    selection_ = ref;
    Q_EMIT changed();
}

void MarkTools::on_figure_changed() {
    // Undo may take away the mark chosen, or the grid it was on.
    if (selection_ && !names_something(model_->figure(), *selection_)) selection_.reset();
    Q_EMIT changed();
}

void MarkTools::delete_selection() {
    if (!selection_) return;
    const Figure& f = model_->figure();
    if (!names_something(f, *selection_)) return;
    QString name;
    if (selection_->inset_box) {
        name = QStringLiteral("Remove inset %1").arg(QString::fromStdString(_panel_label(selection_->index)));
    }
    const MarkRef ref = *selection_;
    selection_.reset();
    model_->change_figure(without_mark(f, ref), name);
}

namespace {

// The chosen mark (its own colour or width: `own`) or, with none chosen, the figure's (`figure`)
// given the value, one step; what the value is of names the step of an inset's box.
template <class T, class Own, class Setting>
void set_on_selection(FigureModel* model, const std::optional<MarkRef>& selection, const T& value, Own own,
                      Setting figure_setting, const QString& what) {
    Figure f = model->figure();
    if (selection && names_something(f, *selection)) {
        if (selection->inset_box) {
            own(*f.panels[static_cast<std::size_t>(selection->index)].inset) = value;
            model->change_figure(std::move(f), QStringLiteral("Change %1 of box of inset %2")
                                                   .arg(what, QString::fromStdString(_panel_label(selection->index))));
        } else {
            own(f.panels[static_cast<std::size_t>(selection->panel)].marks[static_cast<std::size_t>(selection->index)]) = value;
            model->change_figure(std::move(f));
        }
        return;
    }
    auto& setting = figure_setting(f.settings);
    if (setting == value) return;
    setting = value;
    model->change_figure(std::move(f), QStringLiteral("Change mark %1").arg(what));
}

}  // namespace

void MarkTools::set_colour(Rgb colour) {
    set_on_selection(
        model_, selection_, colour, [](auto& owner) -> std::optional<Rgb>& { return owner.color; },
        [](FigureSettings& s) -> Rgb& { return s.mark_color; }, QStringLiteral("colour"));
}

void MarkTools::set_width(const MarkWidth& width) {
    set_on_selection(
        model_, selection_, std::optional<MarkWidth>(width),
        [](auto& owner) -> std::optional<MarkWidth>& { return owner.width; },
        [](FigureSettings& s) -> std::optional<MarkWidth>& { return s.mark_width; }, QStringLiteral("width"));
}

void MarkTools::set_filled(bool filled) {
    if (!selection_ || selection_->inset_box) return;
    Figure f = model_->figure();
    const Mark* m = mark_of(f, *selection_);
    if (m == nullptr || !is_box_mark(m->kind)) return;
    Mark changed = *m;
    changed.fill = filled ? std::optional<Rgb>(changed.color.value_or(f.settings.mark_color)) : std::nullopt;
    if (changed == *m) return;
    f.panels[static_cast<std::size_t>(selection_->panel)].marks[static_cast<std::size_t>(selection_->index)] = changed;
    model_->change_figure(std::move(f));
}

Rgb MarkTools::shown_colour() const {
    const Figure& f = model_->figure();
    if (selection_ && names_something(f, *selection_)) {
        const std::optional<Rgb> own = selection_->inset_box ? f.panels[static_cast<std::size_t>(selection_->index)].inset->color
                                                             : mark_of(f, *selection_)->color;
        if (own) return *own;
    }
    return f.settings.mark_color;
}

std::optional<MarkWidth> MarkTools::shown_width() const {
    const Figure& f = model_->figure();
    if (selection_ && names_something(f, *selection_)) {
        const std::optional<MarkWidth> own = selection_->inset_box
                                                 ? f.panels[static_cast<std::size_t>(selection_->index)].inset->width
                                                 : mark_of(f, *selection_)->width;
        if (own) return own;
    }
    return f.settings.mark_width;
}

std::optional<bool> MarkTools::shown_fill() const {
    if (!selection_ || selection_->inset_box) return std::nullopt;
    const Mark* m = mark_of(model_->figure(), *selection_);
    if (m == nullptr || !is_box_mark(m->kind)) return std::nullopt;
    return m->fill.has_value();
}

// ---------------------------------------------------------------------------- the bar

MarkBar::MarkBar(QWidget* parent, MarkTools* tools, std::shared_ptr<Dialogs> dialogs)
    : QWidget(parent), tools_(tools), dialogs_(std::move(dialogs)) {
    // One line that wraps in a narrow window, as the toolbar's rows do.
    auto* row = new FlowRowLayout(this);
    row->setContentsMargins(6, 2, 6, 2);
    const auto add = [row](QWidget* w, int before = 4, bool keep = false) {
        row->add(w, FlowRowLayout::Side::Left, FlowPlace{before, 0, false, keep});
    };
    auto* title = new QLabel(QStringLiteral("Marks:"), this);
    title->setFont(ui_font(9));
    add(title, 0);
    group_ = new QButtonGroup(this);
    group_->setExclusive(true);
    for (const ToolInfo& t : kTools) {
        auto* b = new QToolButton(this);
        b->setText(QString::fromUtf8(t.text));
        b->setToolTip(QString::fromUtf8(t.tip));
        b->setCheckable(true);
        b->setAutoRaise(true);
        b->setFont(ui_font(9));
        group_->addButton(b, static_cast<int>(t.tool));
        add(b, 2);
    }
    connect(group_, &QButtonGroup::idClicked, this, [this](int id) { tools_->set_tool(static_cast<MarkTool>(id)); });
    auto* colour = new QLabel(QStringLiteral("Colour"), this);
    colour->setFont(ui_font(9));
    add(colour, 12);
    swatch_ = _make_color_swatch(this, hex(tools_->shown_colour()), 16);
    swatch_->setFocusPolicy(Qt::StrongFocus);
    swatch_->setToolTip(QStringLiteral("The colour of the chosen mark, or of new marks when none is chosen"));
    connect(swatch_, &ColorSwatch::clicked, this, [this] { choose_colour(); });
    add(swatch_, 4, true);
    auto* width = new QLabel(QStringLiteral("Width"), this);
    width->setFont(ui_font(9));
    add(width, 8);
    width_ = new QLineEdit(this);
    width_->setFixedWidth(56);
    width_->setToolTip(QStringLiteral("Pixels of the figure (3) or points (1pt)"));
    connect(width_, &QLineEdit::editingFinished, this, [this] { apply_width(); });
    add(width_, 4, true);
    fill_ = new QCheckBox(QStringLiteral("Fill"), this);
    fill_->setFont(ui_font(9));
    connect(fill_, &QCheckBox::clicked, this, [this](bool on) { tools_->set_filled(on); });
    add(fill_, 8);
    delete_ = new QPushButton(QStringLiteral("Delete"), this);
    delete_->setFont(ui_font(9));
    delete_->setToolTip(QStringLiteral("Remove the chosen mark (Delete)"));
    connect(delete_, &QPushButton::clicked, this, [this] { tools_->delete_selection(); });
    add(delete_, 8);
    // Delete removes the chosen mark wherever the focus is, but in an entry, which keeps it.
    auto* remove = new QAction(this);
    remove->setShortcut(QKeySequence::Delete);
    remove->setShortcutContext(Qt::WindowShortcut);
    connect(remove, &QAction::triggered, this, [this] { tools_->delete_selection(); });
    addAction(remove);
    connect(tools_, &MarkTools::changed, this, [this] { refresh(); });
    refresh();
}

QToolButton* MarkBar::tool_button(MarkTool tool) const {
    return static_cast<QToolButton*>(group_->button(static_cast<int>(tool)));
}

void MarkBar::choose_colour() {
    if (!dialogs_) return;
    const std::optional<QString> chosen =
        dialogs_->choose_color(window(), hex(tools_->shown_colour()), QStringLiteral("Mark colour"));
    if (!chosen) return;
    const QColor c = color_or(*chosen, QColor());
    if (!c.isValid()) return;
    tools_->set_colour(Rgb{static_cast<std::uint8_t>(c.red()), static_cast<std::uint8_t>(c.green()),
                           static_cast<std::uint8_t>(c.blue())});
}

void MarkBar::apply_width() {
    const auto w = parse_mark_width(width_->text().toStdString());
    if (!w) {
        refresh();
        return;
    }
    if (w != tools_->shown_width()) tools_->set_width(*w);
}

void MarkBar::refresh() {
    if (QAbstractButton* b = group_->button(static_cast<int>(tools_->tool()))) b->setChecked(true);
    swatch_->set_color(hex(tools_->shown_colour()));
    const std::optional<MarkWidth> w = tools_->shown_width();
    if (!width_->hasFocus()) {
        width_->setText(w ? QString::fromStdString(mark_width_text(*w)) : QString());
        width_->setPlaceholderText(QStringLiteral("default"));
    }
    const std::optional<bool> fill = tools_->shown_fill();
    fill_->setEnabled(fill.has_value());
    fill_->setChecked(fill.value_or(false));
    delete_->setEnabled(tools_->selection().has_value());
}

}  // namespace velkaro
