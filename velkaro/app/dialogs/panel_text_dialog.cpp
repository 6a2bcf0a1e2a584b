#include "velkaro/app/dialogs/panel_text_dialog.h"

#include <algorithm>

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "velkaro/app/dialogs/dialogs.h"
#include "velkaro/app/toolbar/color_swatch.h"
#include "velkaro/base/value.h"

namespace velkaro {

namespace {

QString qstr(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// The nine places as arrows pointing there, row by row.
constexpr std::string_view kPlaceGlyphs[] = {"\u2196", "\u2191", "\u2197", "\u2190", "\u2022",
                                             "\u2192", "\u2199", "\u2193", "\u2198"};

}  // namespace

PanelTextDialog::PanelTextDialog(QWidget* parent, Dialogs& dialogs, const QString& title, const PanelText& initial,
                                 PanelTextContext context)
    : QDialog(parent), dialogs_(dialogs), context_(std::move(context)),
      color_(initial.color ? initial.color->text : context_.letter_color) {
    setWindowTitle(title);
    setModal(true);
    auto* outer = new QVBoxLayout(this);
    auto* form = new QGridLayout();
    form->setHorizontalSpacing(8);
    form->setVerticalSpacing(8);

    // Where: a square of nine buttons, as the places lie in the cell.
    auto* where = new QWidget(this);
    auto* square = new QGridLayout(where);
    square->setContentsMargins(0, 0, 0, 0);
    square->setSpacing(2);
    places_ = new QButtonGroup(this);
    places_->setExclusive(true);
    for (std::size_t k = 0; k < kTextPlaces.size(); ++k) {
        auto* b = new QToolButton(where);
        b->setText(qstr(kPlaceGlyphs[k]));
        b->setCheckable(true);
        b->setFixedSize(28, 28);
        const QString name = qstr(text_place_label(kTextPlaces[k]));
        b->setToolTip(name);
        b->setAccessibleName(name);
        places_->addButton(b, static_cast<int>(k));
        square->addWidget(b, static_cast<int>(k / 3), static_cast<int>(k % 3));
    }
    place_button(initial.place)->setChecked(true);
    form->addWidget(new QLabel(QStringLiteral("Place:"), this), 0, 0, Qt::AlignTop);
    form->addWidget(where, 0, 1, Qt::AlignLeft);

    // What: the text, with the placeholders offered, and what the panel will show.
    text_ = new QLineEdit(qstr(initial.text), this);
    text_->setMaxLength(static_cast<int>(kMaxTextChars));
    text_->setMinimumWidth(260);
    insert_ = new QPushButton(QStringLiteral("Insert"), this);
    insert_->setToolTip(QStringLiteral("Put a placeholder that the panel fills in"));
    auto* menu = new QMenu(insert_);
    for (const Placeholder& p : kPlaceholders) {
        const std::string_view name = p.name;
        menu->addAction(qstr(p.name) + QStringLiteral("  \u2014 ") + qstr(p.what), this,
                        [this, name] { insert_placeholder(name); });
    }
    insert_->setMenu(menu);
    auto* line = new QHBoxLayout();
    line->addWidget(text_, 1);
    line->addWidget(insert_);
    auto* text_caption = new QLabel(QStringLiteral("Text:"), this);
    text_caption->setBuddy(text_);
    form->addWidget(text_caption, 1, 0);
    form->addLayout(line, 1, 1);
    shown_ = new QLabel(this);
    shown_->setStyleSheet(QStringLiteral("color: gray;"));
    shown_->setTextFormat(Qt::PlainText);
    form->addWidget(shown_, 2, 1);

    // How: size, colour, outline.
    size_ = new QLineEdit(initial.size ? qstr(text_size_text(*initial.size)) : QString(), this);
    size_->setPlaceholderText(QStringLiteral("as the scale bar label"));
    size_->setToolTip(QStringLiteral("In pt (7pt) or px (30px); empty: the scale bar label's size"));
    // Wide enough for the placeholder that says what an empty field means.
    size_->setMinimumWidth(size_->fontMetrics().horizontalAdvance(size_->placeholderText()) + 16);
    size_->setMaximumWidth(std::max(160, size_->minimumWidth()));
    auto* size_caption = new QLabel(QStringLiteral("Size:"), this);
    size_caption->setBuddy(size_);
    form->addWidget(size_caption, 3, 0);
    form->addWidget(size_, 3, 1, Qt::AlignLeft);
    auto* colour = new QHBoxLayout();
    own_colour_ = new QCheckBox(QStringLiteral("Own colour"), this);
    own_colour_->setToolTip(QStringLiteral("Off: the letters' colour"));
    own_colour_->setChecked(initial.color.has_value());
    swatch_ = _make_color_swatch(this, qstr(color_));
    swatch_->setFocusPolicy(Qt::StrongFocus);
    swatch_->setEnabled(own_colour_->isChecked());
    swatch_->setToolTip(QStringLiteral("Colour of this text. Click, or press Space, to choose it."));
    outline_ = new QCheckBox(QStringLiteral("Contrasting outline"), this);
    outline_->setToolTip(QStringLiteral("The letters' outline, which keeps a text readable on any picture"));
    outline_->setChecked(initial.outline);
    colour->addWidget(own_colour_);
    colour->addWidget(swatch_);
    colour->addSpacing(16);
    colour->addWidget(outline_);
    colour->addStretch(1);
    form->addWidget(new QLabel(QStringLiteral("Look:"), this), 4, 0);
    form->addLayout(colour, 4, 1);
    form->setColumnStretch(1, 1);
    outer->addLayout(form);
    connect(own_colour_, &QCheckBox::toggled, swatch_, &QWidget::setEnabled);
    connect(swatch_, &ColorSwatch::clicked, this, &PanelTextDialog::pick_colour);
    connect(text_, &QLineEdit::textChanged, this, &PanelTextDialog::show_filled);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &PanelTextDialog::take);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    outer->addWidget(buttons);
    insert_->setAutoDefault(false);
    show_filled();
    text_->setFocus();
}

QAbstractButton* PanelTextDialog::place_button(TextPlace place) const {
    return places_->button(static_cast<int>(place));
}

TextPlace PanelTextDialog::place() const {
    const int id = places_->checkedId();
    return id >= 0 && id < static_cast<int>(kTextPlaces.size()) ? kTextPlaces[static_cast<std::size_t>(id)]
                                                                 : TextPlace::BottomLeft;
}

void PanelTextDialog::insert_placeholder(std::string_view name) {
    text_->insert(qstr(name));
    text_->setFocus();
}

void PanelTextDialog::show_filled() {
    const std::string typed = text_->text().toStdString();
    const std::string filled = context_.filled ? context_.filled(typed) : typed;
    if (filled == typed) {
        shown_->clear();
        return;
    }
    shown_->setText(QStringLiteral("Shows: ") +
                    (trim(filled).empty() ? QStringLiteral("(nothing on this panel)") : QString::fromStdString(filled)));
}

void PanelTextDialog::pick_colour() {
    const QPointer<PanelTextDialog> self(this);
    const auto c = dialogs_.choose_color(this, qstr(color_), QStringLiteral("Text colour"));
    if (!self || !c) return;
    color_ = c->toStdString();
    swatch_->set_color(*c);
}

void PanelTextDialog::take() {
    const std::string text = trim(text_->text().toStdString());
    if (text.empty()) {
        dialogs_.error(this, windowTitle(), QStringLiteral("The text is empty: write what the panel should say, or Cancel."));
        text_->setFocus();
        return;
    }
    const TextSizeRead size = read_text_size_field(size_->text().toStdString(), "the scale bar label's size");
    if (!size.error.empty()) {
        dialogs_.error(this, windowTitle(), QString::fromStdString(size.error));
        size_->setFocus();
        return;
    }
    PanelText t = panel_text_setting(place(), text);
    t.size = size.size;
    if (own_colour_->isChecked()) t.color = ink_colour_setting(color_);
    t.outline = outline_->isChecked();
    result_ = std::move(t);
    accept();
}

std::optional<PanelText> run_panel_text_dialog(QWidget* parent, Dialogs& dialogs, const QString& title,
                                               const PanelText& initial, PanelTextContext context) {
    QPointer<PanelTextDialog> dialog =
        new PanelTextDialog(parent ? parent->window() : nullptr, dialogs, title, initial, std::move(context));
    dialog->exec();
    if (!dialog) return std::nullopt;
    std::optional<PanelText> result = dialog->result();
    delete dialog.data();
    return result;
}

}  // namespace velkaro
