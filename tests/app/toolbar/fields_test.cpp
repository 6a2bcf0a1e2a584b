// Toolbar fields: the read and write rules, the link between stored value and widget, and the
// re-drive of read-only drop-down lists.
#include <memory>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include "velkaro/app/toolbar/stored_value.h"
#include "velkaro/figure/annotation.h"

namespace velkaro {
namespace {

QStringList corners() {
    QStringList out;
    for (auto c : CORNERS) out << QString::fromUtf8(c.data(), static_cast<qsizetype>(c.size()));
    return out;
}

TEST(ReadRule, WidgetTextUnlessBlankOrMissing) {
    struct Case {
        const char* name;
        bool widget;
        QString typed;
        QVariant stored;
        QString expected;
    };
    const Case cases[] = {
        {"blank text gives the stored value", true, "", 3, "3"},
        {"only blanks give the stored value", true, "   ", 3, "3"},
        {"typed text is returned as typed", true, " 4 ", 3, " 4 "},
        {"no widget gives the stored value", false, "", QString("7"), "7"},
        {"stored value may itself be blank", true, " ", QString(""), ""},
    };
    for (const Case& c : cases) {
        StoredValue var(c.stored);
        std::unique_ptr<QLineEdit> entry;
        if (c.widget) {
            entry = std::make_unique<QLineEdit>();
            // Typed text, not linked: the widget and the value disagree.
            entry->setText(c.typed);
        }
        EXPECT_EQ(_read_entry_or_var(entry.get(), &var), c.expected) << c.name;
    }
}

TEST(ReadRule, DestroyedWidgetFallsBackAndWriteChangesOnlyTheValue) {
    StoredValue var(QStringLiteral("5"));
    QPointer<QLineEdit> entry = new QLineEdit;
    link_entry(entry, &var);
    delete entry.data();
    EXPECT_EQ(_read_entry_or_var(entry, &var), "5");
    write_field(entry, &var, QStringLiteral("9"));
    EXPECT_EQ(var.text(), "9");
}

TEST(Link, TypingWritesTheValueAndWritesShowInTheWidget) {
    StoredValue var(QStringLiteral("2"));
    QLineEdit entry;
    link_entry(&entry, &var);
    EXPECT_EQ(entry.text(), "2");
    QSignalSpy writes(&var, &StoredValue::written);
    entry.selectAll();
    QTest::keyClicks(&entry, "12");
    EXPECT_EQ(var.text(), "12");
    EXPECT_EQ(writes.count(), 2);  // one write per keystroke
    var.set_text(QStringLiteral("3"));
    EXPECT_EQ(entry.text(), "3");
    _poke_entry_text(&entry, QStringLiteral("4"));
    EXPECT_EQ(entry.text(), "4");
}

TEST(Link, CheckButtonFollowsIntegerValue) {
    StoredValue var(1);
    QCheckBox cb(QStringLiteral("Show"));
    link_check_button(&cb, &var);
    EXPECT_TRUE(cb.isChecked());
    var.set_int(0);
    EXPECT_FALSE(cb.isChecked());
    cb.setChecked(true);
    EXPECT_EQ(var.to_int(), 1);
    // Text that is no integer unticks the box and reads as none.
    var.set_text(QStringLiteral("yes"));
    EXPECT_FALSE(cb.isChecked());
    EXPECT_FALSE(var.to_int().has_value());
}

TEST(SyncReadonlyCombo, EmptyItemsOrMissingWidgetChangeNothing) {
    StoredValue var(QStringLiteral(" Top-right "));
    QComboBox combo;
    QSignalSpy writes(&var, &StoredValue::written);
    _sync_readonly_combo(&combo, {}, &var);
    _sync_readonly_combo(nullptr, corners(), &var);
    EXPECT_EQ(var.text(), " Top-right ");
    EXPECT_EQ(writes.count(), 0);
    EXPECT_EQ(combo.count(), 0);
}

TEST(SyncReadonlyCombo, ValueTrimmedOrReplacedByFirstItemAndShown) {
    struct Case {
        QString stored;
        QString expected;
    };
    const Case cases[] = {
        {" Top-right ", "Top-right"},
        {"Bottom-right", "Bottom-right"},
        {"Middle", "Top-left"},
        {"top-right", "Top-left"},  // labels compare exactly, case included
        {"   ", "Top-left"},
    };
    for (const Case& c : cases) {
        StoredValue var(c.stored);
        QComboBox combo;
        link_readonly_combo(&combo, &var);
        _sync_readonly_combo(&combo, corners(), &var);
        EXPECT_EQ(var.text(), c.expected) << c.stored.toStdString();
        EXPECT_EQ(combo.currentText(), c.expected) << c.stored.toStdString();
        EXPECT_EQ(combo.count(), 4);
        EXPECT_FALSE(combo.isEditable());
        // Picking from the list afterwards goes through the link.
        combo.setCurrentIndex(3);
        EXPECT_EQ(var.text(), "Bottom-right");
    }
}

TEST(SyncReadonlyCombo, NewListKeepsAValueThatStillExists) {
    StoredValue var(QStringLiteral("C"));
    QComboBox combo;
    link_readonly_combo(&combo, &var);
    _sync_readonly_combo(&combo, {"A", "B", "C", "D"}, &var);
    EXPECT_EQ(combo.currentText(), "C");
    _sync_readonly_combo(&combo, {"A"}, &var);
    EXPECT_EQ(var.text(), "A");
    EXPECT_EQ(combo.currentText(), "A");
}

}  // namespace
}  // namespace velkaro
