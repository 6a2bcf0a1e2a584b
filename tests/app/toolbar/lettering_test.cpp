// The letters as a journal asks for them: the style, bold and the font beside the letters'
// corner, each one named step that the canvas shows at once.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QTest>
#include <QUndoStack>

#include "app/app_fixture.h"

namespace velkaro::test {
namespace {

void choose(QComboBox* combo, const QString& text) {
    const int i = combo->findText(text);
    ASSERT_GE(i, 0) << text.toStdString();
    combo->setCurrentIndex(i);
    Q_EMIT combo->activated(i);
    flush_idle();
}

TEST_F(AppTest, StyleBoldAndFontAreEachOneNamedStepTheCanvasShows) {
    Toolbar* t = app->toolbar();
    QUndoStack* stack = app->model()->undo_stack();
    EXPECT_EQ(t->letter_style_combo()->currentText(), "A");
    EXPECT_EQ(t->font_combo()->currentText(), "DejaVu Sans");
    EXPECT_FALSE(t->bold_letters_check()->isChecked());

    struct Case {
        const char* name;
        std::function<void()> act;
        QString step;
        QString letter_c;  // panel C's letter on its canvas afterwards
    };
    const std::vector<Case> cases = {
        {"style", [&] { choose(t->letter_style_combo(), "(a)"); }, "Change letter style to (a)", "(c)"},
        {"bold", [&] { QTest::mouseClick(t->bold_letters_check(), Qt::LeftButton); }, "Make letters bold", "(c)"},
        {"font", [&] { choose(t->font_combo(), "Liberation Sans"); }, "Change font to Liberation Sans", "(c)"},
        {"style again", [&] { choose(t->letter_style_combo(), "A."); }, "Change letter style to A.", "C."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int steps = stack->count();
        c.act();
        EXPECT_EQ(stack->count(), steps + 1);
        EXPECT_EQ(stack->undoText(), c.step);
        EXPECT_EQ(panel_of(*app, 2)->label_item()->text(), c.letter_c);
    }
    const FigureSettings& s = settings_of(*app);
    EXPECT_EQ(s.letter_style, LetterStyle::Dotted);
    EXPECT_TRUE(s.bold_letters);
    EXPECT_EQ(s.font, FontFamily::LiberationSans);
    // The canvas's letter is in the figure's family and weight.
    const QFont letter = panel_of(*app, 0)->label_item()->font();
    EXPECT_TRUE(letter.bold());
    EXPECT_TRUE(QFontInfo(letter).family().startsWith(QStringLiteral("Liberation Sans"))) << QFontInfo(letter).family().toStdString();

    // Undo puts each control back with the figure.
    stack->undo();
    flush_idle();
    EXPECT_EQ(t->letter_style_combo()->currentText(), "(a)");
    stack->undo();
    flush_idle();
    EXPECT_EQ(t->font_combo()->currentText(), "DejaVu Sans");
    stack->undo();
    flush_idle();
    EXPECT_FALSE(t->bold_letters_check()->isChecked());
    EXPECT_FALSE(panel_of(*app, 0)->label_item()->font().bold());
    stack->undo();
    flush_idle();
    EXPECT_EQ(panel_of(*app, 2)->label_item()->text(), "C");
}

}  // namespace
}  // namespace velkaro::test
