#include "velkaro/app/toolbar/stored_value.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include <QFontMetrics>
#include <QSignalBlocker>

#include "velkaro/base/value.h"

namespace velkaro {

StoredValue::StoredValue(QVariant initial, QObject* parent)
    : QObject(parent), value_(std::move(initial)) {}

void StoredValue::set(const QVariant& v) {
    value_ = v;
    Q_EMIT written();
}

QString StoredValue::text() const {
    if (value_.typeId() == QMetaType::Int) return QString::number(value_.toInt());
    return value_.toString();
}

std::optional<int> StoredValue::to_int() const {
    if (value_.typeId() == QMetaType::Int) return value_.toInt();
    const QString s = value_.toString().trimmed();
    if (auto whole = parse_whole_number(s.toStdString())) {
        if (*whole > INT_MAX || *whole < INT_MIN) return std::nullopt;
        return static_cast<int>(*whole);
    }
    bool ok = false;
    const double d = s.toDouble(&ok);
    if (!ok || !std::isfinite(d) || std::fabs(d) > 2147483647.0) return std::nullopt;
    return static_cast<int>(std::trunc(d));
}

void link_entry(QLineEdit* entry, StoredValue* var) {
    if (entry == nullptr || var == nullptr) return;
    entry->setText(var->text());
    QObject::connect(entry, &QLineEdit::textEdited, var,
                     [var](const QString& text) { var->set_text(text); });
    QObject::connect(var, &StoredValue::written, entry, [entry, var] {
        const QString t = var->text();
        if (entry->text() != t) entry->setText(t);
    });
}

void link_check_button(QCheckBox* cb, StoredValue* var, int on_value, int off_value) {
    if (cb == nullptr || var == nullptr) return;
    auto show = [cb, var, on_value] {
        const QSignalBlocker block(cb);
        const auto v = var->to_int();
        cb->setChecked(v && *v == on_value);
    };
    show();
    QObject::connect(cb, &QCheckBox::toggled, var,
                     [var, on_value, off_value](bool on) { var->set_int(on ? on_value : off_value); });
    QObject::connect(var, &StoredValue::written, cb, show);
}

void link_readonly_combo(QComboBox* combo, StoredValue* var) {
    if (combo == nullptr || var == nullptr) return;
    auto show = [combo, var] {
        const QSignalBlocker block(combo);
        const QString t = var->text();
        const int pos = combo->findText(t, Qt::MatchExactly | Qt::MatchCaseSensitive);
        // A value outside the list leaves the list blank; _sync_readonly_combo repairs it.
        combo->setCurrentIndex(pos);
    };
    show();
    QObject::connect(combo, &QComboBox::currentIndexChanged, var, [combo, var](int index) {
        if (index < 0) return;
        const QString t = combo->itemText(index);
        if (var->text() != t) var->set_text(t);
    });
    QObject::connect(var, &StoredValue::written, combo, show);
}

QString _read_entry_or_var(QLineEdit* entry, const StoredValue* var) {
    return _read_entry_or_var(entry, var != nullptr ? var->text() : QString());
}

QString _read_entry_or_var(QLineEdit* entry, const QString& stored) {
    if (entry != nullptr) {
        const QString t = entry->text();
        if (!t.trimmed().isEmpty()) return t;
    }
    return stored;
}

void _poke_entry_text(QLineEdit* entry, const QString& text) {
    if (entry == nullptr) return;
    if (entry->text() != text) entry->setText(text);
}

void write_field(QLineEdit* entry, StoredValue* var, const QString& text) {
    if (var != nullptr) var->set_text(text);
    _poke_entry_text(entry, text);
}

QString nonempty_qstr(const QString& s, const QString& default_text) {
    return QString::fromStdString(_nonempty_str(Value(s.toStdString()), default_text.toStdString()));
}

void _sync_readonly_combo(QComboBox* combo, const QStringList& items, StoredValue* var) {
    if (combo == nullptr || items.isEmpty() || var == nullptr) return;
    QString v = nonempty_qstr(var->text(), items.front());
    if (!items.contains(v)) v = items.front();
    var->set_text(v);
    // Selecting while editable is what makes a read-only list show its value.
    combo->setEditable(true);
    {
        // The list itself is not a choice: the stored value must not see the intermediate
        // states of clearing and filling.
        const QSignalBlocker block(combo);
        combo->clear();
        combo->addItems(items);
        combo->setCurrentIndex(-1);
    }
    const int pos = static_cast<int>(items.indexOf(v));
    combo->setCurrentIndex(pos);
    if (combo->currentIndex() != pos) combo->setEditText(v);
    combo->setEditable(false);
}

QString _sync_readonly_combo(QComboBox* combo, const QStringList& items, const QString& value) {
    if (items.isEmpty()) return value;
    QString v = nonempty_qstr(value, items.front());
    if (!items.contains(v)) v = items.front();
    if (combo == nullptr) return v;
    const QSignalBlocker block(combo);
    combo->setEditable(true);
    if (combo->count() != items.size() ||
        std::any_of(items.begin(), items.end(), [&, k = 0](const QString& t) mutable { return combo->itemText(k++) != t; })) {
        combo->clear();
        combo->addItems(items);
    }
    const int pos = static_cast<int>(items.indexOf(v));
    combo->setCurrentIndex(pos);
    if (combo->currentIndex() != pos) combo->setEditText(v);
    combo->setEditable(false);
    return v;
}

QString _toolbar_entry_style() {
    return QStringLiteral("QLineEdit { border: 1px solid #999999; background: white; }");
}

namespace {

// A character, as toolkits count widths: the digit zero, or the average when that is wider.
int char_width(const QFont& font) {
    const QFontMetrics fm(font);
    return std::max(fm.averageCharWidth(), fm.horizontalAdvance(QLatin1Char('0')));
}

}  // namespace

void set_width_in_chars(QLineEdit* entry, int chars) {
    if (entry == nullptr) return;
    // Border, inner padding and the text margins of the line edit.
    entry->setFixedWidth(char_width(entry->font()) * chars + 8);
}

void set_width_in_chars(QComboBox* combo, int chars) {
    if (combo == nullptr) return;
    // The characters, the frame and the drop-down arrow.
    combo->setFixedWidth(char_width(combo->font()) * chars + 28);
}

void apply_check_button_settings(QCheckBox* cb) {
    if (cb == nullptr) return;
    cb->setLayoutDirection(Qt::LeftToRight);
}

}  // namespace velkaro
