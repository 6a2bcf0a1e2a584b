// "Add text…" and "Edit text…" of a panel's menu: one text on the panel, at one of nine places
// of its cell, with the placeholders the panel fills ({file}, {channels}, {z}, {t}), its size,
// colour and the letters' contrasting outline. It only returns the text; the panel's command
// applies it as one step.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QDialog>

#include "velkaro/app/dialogs/words_edits.h"

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace velkaro {

class ColorSwatch;
class Dialogs;

class PanelTextDialog : public QDialog {
    Q_OBJECT
public:
    PanelTextDialog(QWidget* parent, Dialogs& dialogs, const QString& title, const PanelText& initial,
                    PanelTextContext context);

    // None until OK has taken what was entered.
    const std::optional<PanelText>& result() const { return result_; }

    // The nine places, in the order of kTextPlaces (three rows of three).
    QAbstractButton* place_button(TextPlace place) const;
    TextPlace place() const;
    QLineEdit* text_field() const { return text_; }
    // "Shows: …": the text as the panel fills it.
    QLabel* shown_label() const { return shown_; }
    QPushButton* insert_button() const { return insert_; }
    QLineEdit* size_field() const { return size_; }
    QCheckBox* own_colour_box() const { return own_colour_; }
    ColorSwatch* color_swatch() const { return swatch_; }
    QCheckBox* outline_box() const { return outline_; }

    // Puts a placeholder at the text cursor.
    void insert_placeholder(std::string_view name);
    // OK: with something that does not read (no text, a size), says why and stays open.
    void take();

private:
    void show_filled();
    void pick_colour();

    Dialogs& dialogs_;
    PanelTextContext context_;
    std::string color_;
    std::optional<PanelText> result_;
    QButtonGroup* places_ = nullptr;
    QLineEdit* text_ = nullptr;
    QLabel* shown_ = nullptr;
    QPushButton* insert_ = nullptr;
    QLineEdit* size_ = nullptr;
    QCheckBox* own_colour_ = nullptr;
    ColorSwatch* swatch_ = nullptr;
    QCheckBox* outline_ = nullptr;
};

// Runs the dialog modally; the text entered, or none when cancelled.
std::optional<PanelText> run_panel_text_dialog(QWidget* parent, Dialogs& dialogs, const QString& title,
                                               const PanelText& initial, PanelTextContext context);

}  // namespace velkaro
