// The toolbar wraps instead of hiding controls when the window is narrow.

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLineEdit>
#include <QScreen>

#include "app/app_fixture.h"
#include "velkaro/app/toolbar/pack_row.h"

// Readable rectangles in failure messages.
void PrintTo(const QRect& r, std::ostream* os) {
    *os << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
}

namespace velkaro::test {
namespace {

// ---------------------------------------------------------------- the flow row on its own

struct Box {
    int w;
    FlowRowLayout::Side side = FlowRowLayout::Side::Left;
    FlowRowLayout::Place place = {};
};

// Lays out fixed 20 px high boxes in a row of the given width; returns their rectangles.
std::vector<QRect> flow(const std::vector<Box>& boxes, int width, int* height = nullptr,
                        int* lines = nullptr) {
    QWidget host;
    auto* l = new FlowRowLayout(&host);
    l->set_line_spacing(4);
    std::vector<QWidget*> ws;
    for (const Box& b : boxes) {
        auto* w = new QWidget(&host);
        if (b.place.expand) {
            w->setMinimumSize(b.w, 20);
            w->setMaximumHeight(20);
        } else {
            w->setFixedSize(b.w, 20);
        }
        l->add(w, b.side, b.place);
        ws.push_back(w);
    }
    const int h = l->heightForWidth(width);
    l->setGeometry(QRect(0, 0, width, h));
    if (height) *height = h;
    if (lines) *lines = l->line_count();
    std::vector<QRect> out;
    for (QWidget* w : ws) out.push_back(w->geometry());
    return out;
}

using Side = FlowRowLayout::Side;

TEST(FlowRowLayout, OneLineWhenEverythingFits) {
    // Left pieces with their gaps, a right cluster from the right end leftwards.
    int h = 0;
    int lines = 0;
    const auto r = flow({{100, Side::Left, {.after = 12}},
                         {50, Side::Left, {.before = 2, .keep_with_previous = true}},
                         {40, Side::Right, {.after = 6}},
                         {30, Side::Right, {.before = 4, .after = 4}}},
                        400, &h, &lines);
    EXPECT_EQ(lines, 1);
    EXPECT_EQ(h, 20);
    EXPECT_EQ(r[0], QRect(0, 0, 100, 20));
    EXPECT_EQ(r[1], QRect(114, 0, 50, 20));
    EXPECT_EQ(r[2], QRect(354, 0, 40, 20));
    EXPECT_EQ(r[3], QRect(320, 0, 30, 20));
}

TEST(FlowRowLayout, WrapsWholePiecesAndNeverLeavesAnEmptyLine) {
    struct Case {
        const char* name;
        std::vector<Box> boxes;
        int width;
        std::vector<QRect> want;
        int lines;
    };
    const std::vector<Case> cases = {
        {"a caption and its field move together",
         {{60, Side::Left, {.after = 6}},
          {40, Side::Left},
          {30, Side::Left, {.before = 2, .keep_with_previous = true}}},
         100,
         {QRect(0, 0, 60, 20), QRect(0, 24, 40, 20), QRect(42, 24, 30, 20)},
         2},
        {"a trailing gap does not force a wrap",
         {{60, Side::Left, {.after = 12}}, {40, Side::Left, {.after = 12}}},
         112,
         {QRect(0, 0, 60, 20), QRect(72, 0, 40, 20)},
         1},
        {"a piece wider than the row starts the first line, not after an empty one",
         {{150, Side::Left, {.after = 12}}, {40, Side::Left}},
         100,
         {QRect(0, 0, 150, 20), QRect(0, 24, 40, 20)},
         2},
        {"the right cluster gets its own right-aligned line",
         {{70, Side::Left, {.after = 12}},
          {20, Side::Right, {.after = 6}},
          {30, Side::Right, {.before = 4, .after = 4}}},
         100,
         {QRect(0, 0, 70, 20), QRect(74, 24, 20, 20), QRect(40, 24, 30, 20)},
         2},
        {"a cluster wider than the row wraps, keeping the right end's order",
         {{50, Side::Right, {.after = 6}},
          {40, Side::Right, {.before = 4, .after = 4}},
          {45, Side::Right, {.before = 2, .after = 2}}},
         100,
         {QRect(44, 24, 50, 20), QRect(0, 24, 40, 20), QRect(53, 0, 45, 20)},
         2},
        {"an expanding piece takes the rest of its line, or a line of its own",
         {{60, Side::Left, {.after = 12}}, {50, Side::Left, {.expand = true}}},
         100,
         {QRect(0, 0, 60, 20), QRect(0, 24, 100, 20)},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int lines = 0;
        int h = 0;
        EXPECT_EQ(flow(c.boxes, c.width, &h, &lines), c.want);
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(h, c.lines * 20 + (c.lines - 1) * 4);
    }
}

// ---------------------------------------------------------------- the window's toolbar

class ToolbarTest : public AppTest {
protected:
    void resize_to(int w, int h) {
        app->resize(w, h);
        for (int i = 0; i < 3; ++i) {
            QApplication::processEvents();
            flush_idle();
        }
    }

    // Every toolbar control with a name for messages.
    std::vector<std::pair<std::string, QWidget*>> controls() const {
        return {{"Cols", app->toolbar()->cols_entry()},
                {"Rows", app->toolbar()->rows_entry()},
                {"Update", app->toolbar()->update_button()},
                {"boundary colour", app->toolbar()->boundary_swatch()},
                {"boundary width", app->toolbar()->boundary_width_entry()},
                {"background colour", app->toolbar()->background_swatch()},
                {"Save layout", app->toolbar()->save_layout_button()},
                {"Load layout", app->toolbar()->load_layout_button()},
                {"Export figure", app->toolbar()->export_button()},
                {"Format", app->toolbar()->export_format_combo()},
                {"DPI", app->toolbar()->export_dpi_entry()},
                {"labels Show", app->toolbar()->labels_show_check()},
                {"labels Corner", app->toolbar()->label_corner_combo()},
                {"label colour", app->toolbar()->label_swatch()},
                {"scale bar Show", app->toolbar()->scale_bar_show_check()},
                {"scale bar Panel", app->toolbar()->scale_bar_panel_combo()},
                {"scale bar L", app->toolbar()->scale_bar_length_entry()},
                {"scale bar H", app->toolbar()->scale_bar_height_entry()},
                {"scale bar Label", app->toolbar()->scale_bar_label_entry()},
                {"scale bar Corner", app->toolbar()->scale_bar_corner_combo()}};
    }

    // Visible, and not cut by any widget it sits in, up to the window.
    static bool fully_shown(const QWidget* w, const QWidget* window) {
        if (!w->isVisible()) return false;
        for (const QWidget* p = w->parentWidget(); p != nullptr; p = p->parentWidget()) {
            const QRect in_p(w->mapTo(p, QPoint(0, 0)), w->size());
            if (!p->rect().contains(in_p)) return false;
            if (p == window) return true;
        }
        return false;
    }

    QRect in_window(const QWidget* w) const {
        return {w->mapTo(app.get(), QPoint(0, 0)), w->size()};
    }

    std::map<std::string, QRect> snapshot() const {
        std::map<std::string, QRect> out;
        for (const auto& [name, w] : controls()) out[name] = in_window(w);
        return out;
    }

    static FlowRowLayout* row_layout(const QWidget* row) {
        return dynamic_cast<FlowRowLayout*>(row->layout());
    }
    QWidget* row1() const { return app->toolbar()->cols_entry()->parentWidget()->parentWidget(); }
    QWidget* row2() const { return app->toolbar()->scale_bar_show_check()->parentWidget()->parentWidget(); }
    QWidget* toolbar() const { return row1()->parentWidget()->parentWidget(); }
};

TEST_F(ToolbarTest, NarrowWindowWrapsAndShowsEveryControl) {
    for (const QSize size : {QSize(600, 616), QSize(600, 500)}) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        resize_to(size.width(), size.height());
        ASSERT_EQ(app->size(), size);
        const auto all = controls();
        for (const auto& [name, w] : all) {
            ASSERT_NE(w, nullptr) << name;
            EXPECT_TRUE(fully_shown(w, app.get())) << name << " at " << in_window(w).x() << ","
                                                   << in_window(w).y();
        }
        for (std::size_t i = 0; i < all.size(); ++i) {
            for (std::size_t j = i + 1; j < all.size(); ++j) {
                EXPECT_FALSE(in_window(all[i].second).intersects(in_window(all[j].second)))
                    << all[i].first << " overlaps " << all[j].first;
            }
        }
        EXPECT_GT(row_layout(row1())->line_count(), 1);
        // The panel area starts below the taller toolbar and still has room.
        EXPECT_GE(app->grid()->mapTo(app.get(), QPoint(0, 0)).y(),
                  toolbar()->mapTo(app.get(), QPoint(0, 0)).y() + toolbar()->height());
        EXPECT_GT(app->grid()->height(), 50);
        // The right end keeps its order, right-aligned in the row.
        const QRect save = in_window(app->toolbar()->save_layout_button());
        const QRect load = in_window(app->toolbar()->load_layout_button());
        const QRect exp = in_window(app->toolbar()->export_button());
        const QRect fmt = in_window(app->toolbar()->export_format_combo());
        EXPECT_LT(save.x(), load.x());
        EXPECT_LT(load.x(), exp.x());
        const QRect dpi = in_window(app->toolbar()->export_dpi_entry());
        EXPECT_LT(exp.x(), fmt.x());
        EXPECT_LT(fmt.x(), dpi.x());
        const QRect r1(row1()->mapTo(app.get(), QPoint(0, 0)), row1()->size());
        EXPECT_EQ(dpi.right() + 1 + 6 + 8, r1.right() + 1);
    }
    EXPECT_EQ(app->minimumSize(), QSize(600, 500));
}

TEST_F(ToolbarTest, WideWindowKeepsSingleLinesAndGaps) {
    // Wide enough for the cells', the letters' (with their style, weight and font) and the
    // bar's groups on one line.
    resize_to(1760, 800);
    for (QWidget* row : {row1(), row2()}) {
        FlowRowLayout* l = row_layout(row);
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(l->line_count(), 1);
        // One line: the margins and the tallest control, as a row that never wraps.
        int tallest = 0;
        for (int i = 0; i < l->count(); ++i) {
            tallest = std::max(tallest, l->itemAt(i)->sizeHint().height());
        }
        const QMargins m = l->contentsMargins();
        EXPECT_EQ(row->height(), tallest + m.top() + m.bottom());
    }
    const QRect r1(row1()->mapTo(app.get(), QPoint(0, 0)), row1()->size());
    const QRect save = in_window(app->toolbar()->save_layout_button());
    const QRect load = in_window(app->toolbar()->load_layout_button());
    const QRect exp = in_window(app->toolbar()->export_button());
    const QRect fmt = in_window(app->toolbar()->export_format_combo());
    const QRect dpi = in_window(app->toolbar()->export_dpi_entry());
    const QRect preview = in_window(app->toolbar()->preview_button());
    // From the right end leftwards: the export unit (Preview, Export, Format, DPI; 6 px to its
    // right, 4 to its left), then the layout files (Save, Load; 8 to their right, 2 to their
    // left), all on the Layout group's line.
    EXPECT_EQ(dpi.right() + 1 + 6 + 8, r1.right() + 1);
    EXPECT_LT(exp.right(), fmt.left());
    EXPECT_LT(fmt.right(), dpi.left());
    EXPECT_EQ(preview.right() + 1 + 4, exp.left());
    EXPECT_EQ(load.right() + 1 + 8 + 4, preview.left());
    EXPECT_EQ(save.right() + 1 + 4, load.left());
    const QRect layout_group = in_window(app->toolbar()->cols_entry()->parentWidget());
    EXPECT_EQ(layout_group.left(), r1.left() + 8);
    EXPECT_EQ(save.center().y(), r1.top() + 6 + (r1.height() - 8) / 2);
    // Scale Bar runs to the row's right margin.
    const QRect r2(row2()->mapTo(app.get(), QPoint(0, 0)), row2()->size());
    const QRect scale = in_window(app->toolbar()->scale_bar_show_check()->parentWidget());
    EXPECT_EQ(scale.right() + 1 + 8, r2.right() + 1);
    EXPECT_EQ(scale.top(), in_window(app->toolbar()->labels_show_check()->parentWidget()).top());
}

TEST_F(ToolbarTest, NarrowWideNarrowIsStable) {
    resize_to(600, 616);
    const auto narrow = snapshot();
    const int narrow_panel_h = app->grid()->height();
    resize_to(1400, 800);
    const auto wide = snapshot();
    resize_to(600, 616);
    EXPECT_EQ(snapshot(), narrow);
    EXPECT_EQ(app->grid()->height(), narrow_panel_h);
    resize_to(1400, 800);
    EXPECT_EQ(snapshot(), wide);
    EXPECT_NE(narrow, wide);
}

TEST_F(ToolbarTest, ChromeForANewWidthIsTheWrappedToolbars) {
    // The window is sized for a new grid before it is laid out at the new width: the height
    // above the panels predicted for a width must be what the window then has.
    resize_to(1400, 800);
    const std::vector<int> widths = {600, 700, 900, 1400};
    std::vector<int> predicted;
    for (const int w : widths) predicted.push_back(app->grid()->_chrome_from_size_hints(w));
    EXPECT_GT(predicted.front(), predicted.back());
    for (std::size_t i = 0; i < widths.size(); ++i) {
        SCOPED_TRACE(widths[i]);
        resize_to(widths[i], 900);
        EXPECT_EQ(app->height() - app->grid()->height(), predicted[i]);
    }
}

}  // namespace
}  // namespace velkaro::test
