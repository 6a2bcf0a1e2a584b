// Toolbar fields: a stored value (text or integer) kept in step with its widget, and the
// read/write rules that never trust the widget alone.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace velkaro {

// A value of the toolkit layer that tells every write, also a write of the same value.
// Integer fields hold an int; text fields a QString. A file may put text into an integer
// field, so readers of integers go through to_int().
class StoredValue : public QObject {
    Q_OBJECT
public:
    explicit StoredValue(QVariant initial, QObject* parent = nullptr);

    void set(const QVariant& v);
    void set_text(const QString& s) { set(QVariant(s)); }
    void set_int(int i) { set(QVariant(i)); }

    const QVariant& value() const { return value_; }
    // The text form: a text itself, an integer its decimal digits.
    QString text() const;
    // The integer the value reads as: an int; a text holding a whole number (or a real
    // number, truncated). None when it cannot be read as an integer.
    std::optional<int> to_int() const;

Q_SIGNALS:
    void written();

private:
    QVariant value_;
};

// Two-way links between a stored value and its widget. Typing (or ticking, or picking from
// the list) writes the stored value; every write of the stored value updates the widget.
void link_entry(QLineEdit* entry, StoredValue* var);
void link_check_button(QCheckBox* cb, StoredValue* var, int on_value = 1, int off_value = 0);
void link_readonly_combo(QComboBox* combo, StoredValue* var);

// Read rule: the widget's text when the widget exists and its text is not blank (returned
// exactly as typed), else the stored value's text.
QString _read_entry_or_var(QLineEdit* entry, const StoredValue* var);
// The same where the value behind the field lives elsewhere (the figure).
QString _read_entry_or_var(QLineEdit* entry, const QString& stored);
// Write rule, second half: replaces the widget's whole text; nothing without a widget.
void _poke_entry_text(QLineEdit* entry, const QString& text);
// Write rule in full: the stored value, then the widget.
void write_field(QLineEdit* entry, StoredValue* var, const QString& text);

// Makes a read-only drop-down hold a valid value and show it.
void _sync_readonly_combo(QComboBox* combo, const QStringList& items, StoredValue* var);
// The same for a list whose value lives elsewhere (the figure): shows value, or the first item
// when value is not one of the items, and returns what it shows. Choosing from the list
// afterwards is the caller's to handle.
QString _sync_readonly_combo(QComboBox* combo, const QStringList& items, const QString& value);

// The look shared by every toolbar entry.
QString _toolbar_entry_style();
// Width in characters as the toolkit measures entries: average character width of the font.
void set_width_in_chars(QLineEdit* entry, int chars);
void set_width_in_chars(QComboBox* combo, int chars);
// The check-button settings: value 1/0, text at the left edge, no focus ring.
void apply_check_button_settings(QCheckBox* cb);

// The non-empty text rule on toolkit strings (the core rule works on Values).
QString nonempty_qstr(const QString& s, const QString& default_text);

}  // namespace velkaro
