// Figure → "Headers…": the headers entered are one named step, shown in bands around the panel
// grid where the plan puts them, and in the preview as the export draws them.
#include <gtest/gtest.h>

#include <QAction>
#include <QTest>
#include <QUndoStack>

#include "app/app_fixture.h"
#include "velkaro/app/common/qt_image.h"
#include "velkaro/app/dialogs/figure_preview_window.h"
#include "velkaro/app/panels/header_bands.h"
#include "velkaro/app/window/figure_menu.h"

namespace velkaro::test {
namespace {

HeaderText header(int first, int last, std::string text) { return {{first, last}, std::move(text)}; }

// DAPI over the first column, Merge over the other two; Control and Treated beside the rows.
HeaderSettings split_channel_headers() {
    HeaderSettings h;
    h.column_headers = {header(0, 0, "DAPI"), header(1, 2, "Merge")};
    h.row_headers = {header(0, 0, "Control"), header(1, 1, "Treated")};
    h.header_color = "#000000";
    return h;
}

class HeadersTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        app->toolbar()->cols_entry()->setText("3");
        app->toolbar()->rows_entry()->setText("2");
        app->grid()->_apply_layout(false);
        for (std::size_t i = 0; i < 6; ++i) give_picture(*app, i, RgbImage(100, 100, Rgb{90, 120, 150}));
        app->resize(1100, 800);
        settle();
    }
    // Past the canvases' resize debounce, with every layout done.
    static void settle() {
        flush_idle();
        QTest::qWait(250);
        flush_idle();
    }
    void edit_headers(const HeaderSettings& answer) {
        dialogs->header_answers.push_back(answer);
        app->menus()->figure_menu()->headers_action()->trigger();
        settle();
    }
    QUndoStack* stack() const { return app->model()->undo_stack(); }
    // Panel i's canvas in the header bands' pixels.
    RectI canvas(std::size_t i) const {
        QWidget* c = panel_of(*app, i)->canvas();
        const QPoint at = c->mapTo(app.get(), QPoint(0, 0)) - app->grid()->header_bands()->mapTo(app.get(), QPoint(0, 0));
        return {at.x(), at.y(), c->width(), c->height()};
    }
    const HeaderOnScreen& shown(const BandsOnScreen& b, const std::string& text) const {
        for (const HeaderOnScreen& h : b.headers)
            if (h.text == text) return h;
        ADD_FAILURE() << "no header " << text;
        return b.headers.front();
    }
};

TEST_F(HeadersTest, HeadersAreOneNamedStepShownAroundTheGridWhereThePlanPutsThem) {
    QAction* item = app->menus()->figure_menu()->headers_action();
    ASSERT_TRUE(item->isEnabled());
    EXPECT_EQ(item->text(), QStringLiteral("Headers\u2026"));
    const int steps = stack()->count();
    edit_headers(split_channel_headers());
    // The dialog was asked with the figure's headers (none yet) and its colour.
    ASSERT_EQ(dialogs->headers_asked.size(), 1u);
    EXPECT_TRUE(dialogs->headers_asked.front().column_headers.empty());
    EXPECT_EQ(dialogs->headers_asked.front().header_color, settings_of(*app).header_color.text);
    EXPECT_EQ(settings_of(*app).column_headers, split_channel_headers().column_headers);
    EXPECT_EQ(settings_of(*app).row_headers, split_channel_headers().row_headers);
    EXPECT_EQ(stack()->count(), steps + 1);
    EXPECT_EQ(stack()->undoText(), QStringLiteral("Change column headers and row headers"));

    HeaderBandsView* bands = app->grid()->header_bands();
    ASSERT_TRUE(bands->has_headers());
    const BandsOnScreen b = bands->shown();
    ASSERT_EQ(b.headers.size(), 4u);
    const RectI a = canvas(0), bb = canvas(1), c = canvas(2), d = canvas(3);
    // Over its column; over two columns, in the middle of the space between their canvases.
    const HeaderOnScreen& dapi = shown(b, "DAPI");
    EXPECT_NEAR(dapi.centre_x, a.x + a.w / 2.0, 1.5);
    const HeaderOnScreen& merge = shown(b, "Merge");
    EXPECT_NEAR(merge.centre_x, (bb.x + bb.w + c.x) / 2.0, 1.5);
    // Each as long as the plan's, at the canvas's scale: DAPI within its column.
    EXPECT_GT(dapi.length, 0);
    EXPECT_GT(dapi.centre_x - dapi.length / 2, a.x);
    EXPECT_LT(dapi.centre_x + dapi.length / 2, a.x + a.w);
    for (const HeaderOnScreen* h : {&dapi, &merge}) {
        EXPECT_FALSE(h->turned);
        // Above the canvases, whole on the panel area.
        EXPECT_LE(h->centre_y + h->font_px / 2, a.y);
        EXPECT_GE(h->centre_y - h->font_px / 2, 0);
    }
    // A thin rule under Merge, within its two columns.
    ASSERT_EQ(b.rules.size(), 1u);
    EXPECT_GT(b.rules[0].x, bb.x);
    EXPECT_LT(b.rules[0].x + b.rules[0].w, c.x + c.w);
    EXPECT_GT(b.rules[0].y, merge.centre_y);
    EXPECT_LE(b.rules[0].y + b.rules[0].h, a.y);
    // Turned beside the middle of their rows, left of the canvases.
    for (const auto& [text, row] : {std::pair{"Control", a}, std::pair{"Treated", d}}) {
        const HeaderOnScreen& h = shown(b, text);
        EXPECT_TRUE(h.turned);
        EXPECT_NEAR(h.centre_y, row.y + row.h / 2.0, 1.5);
        EXPECT_LE(h.centre_x + h.font_px / 2, a.x);
        EXPECT_GE(h.centre_x - h.font_px / 2, 0);
    }
    // The canvases keep their shape beside the bands.
    for (PanelWidget* p : app->grid()->panels()) EXPECT_EQ(p->canvas_size().first, p->canvas_size().second);

    // Undo takes them away, bands and all; redo brings them back.
    stack()->undo();
    settle();
    EXPECT_TRUE(settings_of(*app).column_headers.empty());
    EXPECT_FALSE(bands->has_headers());
    stack()->redo();
    settle();
    EXPECT_EQ(bands->shown().headers.size(), 4u);
}

TEST_F(HeadersTest, LevelBoldColouredHeadersAndCancel) {
    HeaderSettings h = split_channel_headers();
    h.row_headers_turned = false;
    h.header_bold = true;
    h.header_size = TextSize{12, TextSize::Unit::pt};
    h.header_color = "#aa0000";
    edit_headers(h);
    EXPECT_EQ(header_settings_of(settings_of(*app)), h);
    EXPECT_EQ(stack()->undoText(),
              QStringLiteral("Change column headers, row headers, row header direction, header size, header colour and "
                             "header weight"));
    const BandsOnScreen b = app->grid()->header_bands()->shown();
    const HeaderOnScreen& control = shown(b, "Control");
    EXPECT_FALSE(control.turned);
    // Level, it ends short of the canvas, as in the export it ends short of the cell.
    EXPECT_GT(control.length, 0);
    EXPECT_LT(control.centre_x + control.length / 2, canvas(0).x);
    EXPECT_GE(control.centre_x - control.length / 2, 0);

    // Asked again, cancelled: nothing changes and no step is recorded.
    const int steps = stack()->count();
    app->menus()->figure_menu()->headers_action()->trigger();
    settle();
    EXPECT_EQ(dialogs->headers_asked.back(), h);
    EXPECT_EQ(stack()->count(), steps);
    EXPECT_EQ(header_settings_of(settings_of(*app)), h);
}

TEST_F(HeadersTest, ThePreviewShowsTheHeadersAsTheExportDrawsThem) {
    QTest::mouseClick(app->toolbar()->preview_button(), Qt::LeftButton);
    FigurePreviewWindow* w = app->figure_preview();
    ASSERT_NE(w, nullptr);
    w->resize(1600, 1200);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->shown_count() >= 1 && w->is_current(); }, 20000));
    const QSize without = w->figure_size();
    const int shown = w->shown_count();
    edit_headers(split_channel_headers());
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->shown_count() > shown && w->is_current(); }, 20000));
    // At natural size the figure grows by the bands, and the preview is the exported figure.
    EXPECT_GT(w->figure_size().width(), without.width());
    EXPECT_GT(w->figure_size().height(), without.height());
    EXPECT_EQ(w->shown_image(), qimage_of(_compose_figure(export_request(*app))));
}

}  // namespace
}  // namespace velkaro::test
