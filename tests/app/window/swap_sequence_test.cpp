// Swapping panels through the right-click menu as a user does (menu, submenu, click), then
// Preview…, Export figure… and Load layout…: the menu must outlive the action it runs, and the
// window must go on working. tests/CMakeLists.txt runs these cases once more with glibc's
// heap checks, which abort on a write to freed memory that a plain run may survive.
#include <QAction>
#include <QFileInfo>
#include <QMenu>
#include <QPointer>
#include <QTest>

#include "app/app_fixture.h"
#include "velkaro/app/dialogs/figure_preview_window.h"

namespace velkaro::test {
namespace {

class SwapDialogs : public FakeDialogs {
public:
    std::deque<QString> save_answers;
    std::optional<QString> save_file(QWidget*, const QString& title, const FileFilters&,
                                     const QString&, const QString&, const QString&) override {
        calls.push_back({"save", title, {}});
        if (save_answers.empty()) return std::nullopt;
        const QString v = save_answers.front();
        save_answers.pop_front();
        return v;
    }
};

// A noisy camera-like picture, so resampling and encoding have work to do.
QString write_picture(const QString& path, int w, int h, int seed, const char* format) {
    QImage img(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y) {
        uchar* row = img.scanLine(y);
        for (int x = 0; x < w; ++x) {
            const unsigned v = static_cast<unsigned>(x * 7 + y * 13 + seed * 101) * 2654435761u;
            row[3 * x] = static_cast<uchar>((x * 255 / w + (v >> 28)) & 0xff);
            row[3 * x + 1] = static_cast<uchar>((y * 255 / h + (v >> 24)) & 0xff);
            row[3 * x + 2] = static_cast<uchar>(v >> 16);
        }
    }
    EXPECT_TRUE(img.save(path, format));
    return path;
}

class SwapSequenceTest : public WindowTest<SwapDialogs, ::testing::TestWithParam<bool>> {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        a_path = write_picture(dir.filePath(QStringLiteral("a.png")), 1024, 1024, 1, "PNG");
        b_path = write_picture(dir.filePath(QStringLiteral("b.jpg")), 1200, 900, 2, "JPG");
        WindowTest::SetUp();
    }

    PanelWidget* panel(int i) const { return panel_of(*app, static_cast<std::size_t>(i)); }

    // Right-click on panel `from`, open "Swap with", click the letter of `to`. True when the
    // menu was still there when the click had been handled.
    bool swap_through_menu(int from, int to) {
        PanelWidget* p = panel(from);
        p->_on_right_click(p->canvas()->mapToGlobal(QPoint(40, 40)));
        QMenu* menu = p->findChild<QMenu*>(QString(), Qt::FindDirectChildrenOnly);
        if (menu == nullptr || !QTest::qWaitFor([&] { return menu->isVisible(); })) {
            ADD_FAILURE() << "no menu";
            return false;
        }
        QAction* swap = nullptr;
        for (QAction* a : menu->actions())
            if (a->text() == QStringLiteral("Swap with")) swap = a;
        if (swap == nullptr) {
            ADD_FAILURE() << "no Swap with";
            return false;
        }
        QTest::mouseMove(menu, menu->actionGeometry(swap).center());
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(swap).center());
        QMenu* sub = swap->menu();
        if (!QTest::qWaitFor([&] { return sub->isVisible(); })) {
            ADD_FAILURE() << "the submenu did not open";
            return false;
        }
        QAction* target = nullptr;
        const QString letter = QString::fromStdString(_panel_label(to));
        for (QAction* a : sub->actions())
            if (a->text() == letter) target = a;
        if (target == nullptr) {
            ADD_FAILURE() << "no entry " << letter.toStdString();
            return false;
        }
        bool clicking = true;
        bool deleted_while_clicking = false;
        QObject::connect(menu, &QObject::destroyed,
                         [&] { deleted_while_clicking = deleted_while_clicking || clicking; });
        const QPointer<QMenu> alive(menu);
        const QPoint at = sub->actionGeometry(target).center();
        QTest::mouseMove(sub, at);
        QTest::mouseClick(sub, Qt::LeftButton, {}, at);
        clicking = false;
        // The event loop then deletes the closed menu.
        EXPECT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }));
        return !deleted_while_clicking;
    }

    QString a_path, b_path;
};

TEST_P(SwapSequenceTest, MenuSwapThenPreviewExportAndLoadLayoutKeepWorking) {
    const bool with_full_panel = GetParam();
    dialogs->open_answers = {a_path};
    panel(0)->_load_image();
    if (with_full_panel) {
        dialogs->open_answers = {b_path};
        panel(1)->_load_image();
    }
    flush_idle();
    const auto a_image = panel(0)->content().image;
    const auto b_image = panel(1)->content().image;
    ASSERT_TRUE(a_image);

    const QString layout = dir.filePath(QStringLiteral("layout.json"));
    app->layouts()->_save_settings_to_file(layout);
    for (int round = 0; round < 3; ++round) {
        const int from = round % 2 == 0 ? 0 : 1;
        const int to = 1 - from;
        ASSERT_TRUE(swap_through_menu(from, to)) << "round " << round;
        flush_idle();
        const bool swapped = round % 2 == 0;
        EXPECT_EQ(panel(0)->content().image, swapped ? b_image : a_image);
        EXPECT_EQ(panel(1)->content().image, swapped ? a_image : b_image);

        app->_show_figure_preview();
        FigurePreviewWindow* preview = app->figure_preview();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return preview->shown_count() > round && !preview->composing(); }, 60000));
        EXPECT_FALSE(preview->shown_image().isNull());

        const QString out = dir.filePath(QStringLiteral("figure%1.png").arg(round));
        dialogs->save_answers = {out};
        export_and_wait(*app);
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(out); }, 60000));
    }
    dialogs->open_answers = {layout};
    app->layouts()->_load_layout_from_file();
    flush_idle();
    EXPECT_EQ(panel_count(*app), 4u);
    for (const auto& c : dialogs->calls) EXPECT_NE(c.kind, "error") << c.text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(FullAndEmpty, SwapSequenceTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "WithFullPanel" : "WithEmptyPanel"; });

}  // namespace
}  // namespace velkaro::test
