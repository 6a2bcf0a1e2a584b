// Calibrated panels in the window: the pixel size from the file and from "Pixel size…", the
// L field that shows the calibrated length, the exported bar, and the DPI field.
#include <algorithm>
#include <cmath>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QGraphicsRectItem>
#include <QLineEdit>
#include <QMenu>
#include <QStatusBar>
#include <QTest>

#include "app/app_fixture.h"
#include "figure/file_readers.h"
#include "support/calibrated_tiff.h"
#include "velkaro/app/panels/panel_widget.h"
#include "velkaro/figure/scale_bar_geometry.h"
#include "velkaro/files/settings_document.h"

namespace velkaro::test {
namespace {

// The fake dialogs with scripted text and save answers.
class CalibrationDialogs : public FakeDialogs {
public:
    std::deque<QString> text_answers;  // a null QString (or none left) cancels
    std::deque<QString> save_answers;
    std::vector<QString> text_initials;

    std::optional<QString> ask_text(QWidget*, const QString& title, const QString&,
                                    const QString& initial) override {
        calls.push_back({"text", title, initial});
        text_initials.push_back(initial);
        if (text_answers.empty() || text_answers.front().isNull()) {
            if (!text_answers.empty()) text_answers.pop_front();
            return std::nullopt;
        }
        const QString v = text_answers.front();
        text_answers.pop_front();
        return v;
    }
    std::optional<QString> save_file(QWidget*, const QString& title, const FileFilters&,
                                     const QString&, const QString&, const QString&) override {
        calls.push_back({"save", title, {}});
        if (save_answers.empty()) return std::nullopt;
        const QString v = save_answers.front();
        save_answers.pop_front();
        return v;
    }
};

int longest_red_run(const RgbImage& img) {
    int best = 0;
    for (int y = 0; y < img.height(); ++y) {
        int run = 0;
        for (int x = 0; x < img.width(); ++x) {
            const std::uint8_t* p = img.row(y) + 3 * x;
            run = (p[0] == 255 && p[1] == 0 && p[2] == 0) ? run + 1 : 0;
            best = std::max(best, run);
        }
    }
    return best;
}

class CalibrationWindow : public WindowTest<CalibrationDialogs> {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        if (HasFatalFailure()) return;
        // A keeps its size (it sets the 1200 px cell); B is enlarged four times.
        a_path = dir.filePath("a.tif");
        b_path = dir.filePath("b.tif");
        testing::write_tiff_file(a_path.toStdString(), testing::imagej_tiff(1200, 800, 0.325));
        testing::write_tiff_file(b_path.toStdString(), testing::imagej_tiff(300, 200, 0.5));
    }
    void load_both() {
        panel_of(*app, 0)->_set_image_from_path(a_path);
        panel_of(*app, 1)->_set_image_from_path(b_path);
        flush_idle();
    }
    void show_bar(const char* panel, const QString& label) {
        change_settings(*app, [&](FigureSettings& s) {
            s.scale_bar_panel = panel[0] - 'A';
            s.scale_bar_label = label.toStdString();
            s.label_color = ink_colour_setting("#ff0000");
            s.scale_bar_enabled = true;
        });
    }
    void choose_pixel_size(std::size_t panel, const QString& answer) {
        dialogs->text_answers.push_back(answer);
        QMenu* menu = panel_of(*app, panel)->_build_context_menu();
        QAction* action = nullptr;
        for (QAction* a : menu->actions())
            if (a->text() == QStringLiteral("Pixel size\u2026")) action = a;
        ASSERT_NE(action, nullptr);
        ASSERT_TRUE(action->isEnabled());
        action->trigger();
        delete menu;
        flush_idle();
    }

    QString a_path, b_path;
};

TEST_F(CalibrationWindow, PixelSizeFromTheFileShowsInTheDimsLabelAndSurvivesACrop) {
    load_both();
    PanelWidget* a = panel_of(*app, 0);
    EXPECT_NEAR(a->content().pixel_size_um.value_or(0), 0.325, 1e-6);
    EXPECT_EQ(a->dims_label()->text(), QStringLiteral("1200 \u00d7 800 px \u00b7 0.325 \u00b5m/px"));
    EXPECT_EQ(panel_of(*app, 1)->dims_label()->text(), QStringLiteral("300 \u00d7 200 px \u00b7 0.5 \u00b5m/px"));
    // A PNG states no calibration.
    panel_of(*app, 2)->_set_image_from_path(write_png("c.png", 40, 30));
    EXPECT_FALSE(panel_of(*app, 2)->content().pixel_size_um);
    EXPECT_EQ(panel_of(*app, 2)->dims_label()->text(), QStringLiteral("40 \u00d7 30 px"));

    // B enlarged four times: 20 µm is 40 source pixels, 160 in the figure.
    show_bar("B", QStringLiteral("20 \u00b5m"));
    EXPECT_EQ(app->toolbar()->scale_bar_length_entry()->text(), QStringLiteral("160"));
    // Cropped to its top-left quarter, B keeps its pixel size and is enlarged eight times.
    PanelWidget* b = panel_of(*app, 1);
    app->model()->crop(1, CropRect{0, 0, 150, 100});
    flush_idle();
    EXPECT_EQ(b->dims_label()->text(), QStringLiteral("150 \u00d7 100 px \u00b7 0.5 \u00b5m/px"));
    EXPECT_EQ(app->toolbar()->scale_bar_length_entry()->text(), QStringLiteral("320"));
}

TEST_F(CalibrationWindow, PixelSizeDialogTypesOrClearsTheValue) {
    load_both();
    struct Case {
        const char* answer;  // nullptr cancels
        std::optional<double> expected;
        bool error;
    };
    const Case cases[] = {
        {"0.5", 0.5, false},       {"65 nm", 0.065, false},  {"abc", 0.065, true},
        {nullptr, 0.065, false},   {"-2", 0.065, true},      {"", std::nullopt, false},
        {"0.001 mm", 1.0, false},
    };
    PanelWidget* b = panel_of(*app, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer ? c.answer : "(cancel)");
        const std::size_t before = dialogs->calls.size();
        const std::optional<double> old = b->content().pixel_size_um;
        choose_pixel_size(1, c.answer ? QString::fromUtf8(c.answer) : QString());
        EXPECT_EQ(dialogs->text_initials.back(), old ? QString::number(*old, 'g', 10) : QString());
        ASSERT_EQ(b->content().pixel_size_um.has_value(), c.expected.has_value());
        if (c.expected) {
            EXPECT_NEAR(*b->content().pixel_size_um, *c.expected, 1e-12);
        }
        const bool errored = std::any_of(dialogs->calls.begin() + static_cast<long>(before),
                                         dialogs->calls.end(),
                                         [](const FakeDialogs::Call& k) { return k.kind == "error"; });
        EXPECT_EQ(errored, c.error);
    }
    EXPECT_EQ(b->dims_label()->text(), QStringLiteral("300 \u00d7 200 px \u00b7 1 \u00b5m/px"));
    // An empty panel has nothing to calibrate.
    QMenu* menu = panel_of(*app, 3)->_build_context_menu();
    for (QAction* a : menu->actions()) {
        if (a->text() == QStringLiteral("Pixel size\u2026")) {
            EXPECT_FALSE(a->isEnabled());
        }
    }
    delete menu;
}

// The L field, the preview and the exported file agree on the calibrated length, on a panel
// that keeps its size and on one that is enlarged.
TEST_F(CalibrationWindow, BarLengthMatchesTheCalibrationInFieldPreviewAndFile) {
    load_both();
    change_settings(*app, [](FigureSettings& s) { s.scale_bar_length = scale_bar_length_setting("50"); });
    struct Case {
        const char* panel;
        QString label;
        int length;
    };
    const Case cases[] = {
        {"A", QStringLiteral("100 \u00b5m"), 308},  // 307.69, not enlarged
        {"B", QStringLiteral("100 \u00b5m"), 800},  // 200 source px, 4x
        {"B", QStringLiteral("0.05 mm"), 400},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.panel) + " " + c.label.toStdString());
        show_bar(c.panel, c.label);
        QLineEdit* l = app->toolbar()->scale_bar_length_entry();
        EXPECT_TRUE(l->isReadOnly());
        EXPECT_EQ(l->text(), QString::number(c.length));
        EXPECT_TRUE(l->toolTip().contains(QStringLiteral("calibration"))) << l->toolTip().toStdString();
        EXPECT_EQ(settings_of(*app).scale_bar_length.text, "50") << "the typed length is kept";

        const PanelWidget* p = panel_of(*app, c.panel[0] == 'A' ? 0 : 1);
        QGraphicsRectItem* rect = nullptr;
        for (QGraphicsItem* it : p->items_tagged(PanelWidget::kTagScalebar))
            if (auto* r = qgraphicsitem_cast<QGraphicsRectItem*>(it)) rect = r;
        ASSERT_NE(rect, nullptr);
        // The canvas shows the file's bar scaled from the 1200 px panel box onto the picture.
        const double expected = static_cast<double>(c.length) * p->preview_box().w / 1200.0;
        EXPECT_NEAR(rect->rect().width(), expected, 1.0);

        const QString path = export_to(QStringLiteral("f%1.png").arg(n++));
        EXPECT_EQ(dialogs->calls.back().kind, "info") << dialogs->calls.back().text.toStdString();
        const RgbImage img = testing::decode_png_strict(testing::read_bytes(path.toStdString()));
        EXPECT_EQ(longest_red_run(img), c.length);
    }

    // A label without a unit gives the field back, with the typed length.
    show_bar("A", QStringLiteral("scale"));
    EXPECT_FALSE(app->toolbar()->scale_bar_length_entry()->isReadOnly());
    EXPECT_EQ(app->toolbar()->scale_bar_length_entry()->text(), QStringLiteral("50"));
    // Its tooltip is the field's own again, not the calibration's.
    EXPECT_FALSE(app->toolbar()->scale_bar_length_entry()->toolTip().contains(QStringLiteral("calibration")));
    EXPECT_TRUE(app->toolbar()->scale_bar_length_entry()->toolTip().contains(QStringLiteral("px")));
}

// The window says what the bar does not do as asked: a label that names no length on a
// measured panel (beside L and in the status bar), a typed length the calibration replaces,
// and keys pressed in L while the calibration sets it.
TEST_F(CalibrationWindow, BarsThatDoNotDoAsAskedAreSaid) {
    load_both();
    QLineEdit* label = app->toolbar()->scale_bar_label_entry();
    QLineEdit* length = app->toolbar()->scale_bar_length_entry();
    QLabel* note = app->toolbar()->scale_bar_guess_label();
    const auto status = [&] { return app->statusBar()->currentMessage(); };
    show_bar("A", QStringLiteral("10 \u00b5m"));
    EXPECT_TRUE(note->text().isEmpty());

    // A label that names no length, typed and left.
    label->setFocus();
    label->selectAll();
    QTest::keyClicks(label, QStringLiteral("scale"));
    QTest::keyClick(label, Qt::Key_Return);
    flush_idle();
    EXPECT_EQ(settings_of(*app).scale_bar_label, "scale");
    EXPECT_EQ(note->text(), QStringLiteral("\u26a0 label is no length"));
    EXPECT_TRUE(status().startsWith(QStringLiteral("The scale bar label \u201cscale\u201d on panel A names no length")))
        << status().toStdString();
    ASSERT_FALSE(length->isReadOnly());

    // A length typed, then a label that is a length: the calibration replaces it, and says so.
    length->setFocus();
    length->selectAll();
    QTest::keyClicks(length, QStringLiteral("300"));
    flush_idle();
    label->setFocus();
    label->selectAll();
    QTest::keyClicks(label, QStringLiteral("10 microns"));
    QTest::keyClick(label, Qt::Key_Return);
    flush_idle();
    ASSERT_TRUE(length->isReadOnly());
    EXPECT_EQ(length->text(), QStringLiteral("31"));  // 30.77
    EXPECT_TRUE(note->text().isEmpty());
    EXPECT_EQ(status(), QStringLiteral("L: the length 300 is not used: panel A has a pixel size, so the bar is as "
                                       "long as its label says, 10 microns (31 pixels)."));
    EXPECT_EQ(settings_of(*app).scale_bar_length.text, "300") << "the typed length is kept";

    // Keys pressed in the calibrated L are answered, and change nothing.
    app->statusBar()->clearMessage();
    length->setFocus();
    QTest::keyClicks(length, QStringLiteral("5"));
    flush_idle();
    EXPECT_EQ(length->text(), QStringLiteral("31"));
    EXPECT_TRUE(status().startsWith(QStringLiteral("L is set by the calibration: panel A has a pixel size, so the bar "
                                                   "is as long as its label says, 10 microns (31 px).")))
        << status().toStdString();
}

TEST_F(CalibrationWindow, BarLongerThanItsImageStopsTheExport) {
    load_both();
    show_bar("B", QStringLiteral("0.2 mm"));  // 400 source px x 4 = 1600 on a 1200 px image
    const QString path = export_to(QStringLiteral("long.png"));
    ASSERT_FALSE(dialogs->calls.empty());
    EXPECT_EQ(dialogs->calls.back().kind, "error");
    EXPECT_EQ(dialogs->calls.back().title, QStringLiteral("Export error"));
    const std::string text = dialogs->calls.back().text.toStdString();
    EXPECT_NE(text.find("panel B"), std::string::npos) << text;
    EXPECT_NE(text.find("1600"), std::string::npos) << text;
    EXPECT_NE(text.find("1200"), std::string::npos) << text;
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(CalibrationWindow, DpiFieldReachesTheFileTheMessageAndTheLayout) {
    panel_of(*app, 0)->_set_image_from_path(write_png("a.png", 400, 200));
    flush_idle();
    EXPECT_EQ(app->toolbar()->export_dpi_entry()->text(), QStringLiteral("300"));
    struct Case {
        const char* typed;
        int dpi;
    };
    for (const Case& c : {Case{"600", 600}, Case{" 72 ", 72}, Case{"0", 300}, Case{"abc", 300}}) {
        SCOPED_TRACE(c.typed);
        app->toolbar()->export_dpi_entry()->setText(QString::fromLatin1(c.typed));
        const QString path = export_to(QStringLiteral("d.png"));
        const auto f = testing::read_bytes(path.toStdString());
        EXPECT_EQ(testing::png_dpi(f), c.dpi);
        const QString cm = QString::number(800 * 2.54 / c.dpi, 'f', 2);
        EXPECT_TRUE(dialogs->calls.back().text.endsWith(
            QStringLiteral("\n800 \u00d7 800 px, %1 \u00d7 %1 cm at %2 DPI").arg(cm).arg(c.dpi)))
            << dialogs->calls.back().text.toStdString();
    }
    app->toolbar()->export_dpi_entry()->setText(QStringLiteral("1200"));
    EXPECT_EQ(app->layouts()->_get_settings_dict().export_dpi, 1200);
    app->layouts()->_apply_settings_dict(nlohmann::json::object({{"cols", 2}}));
    flush_idle();
    EXPECT_EQ(app->toolbar()->export_dpi_entry()->text(), QStringLiteral("300")) << "a layout without the key";
    app->layouts()->_apply_settings_dict(nlohmann::json::object({{"export_dpi", 450}}));
    flush_idle();
    EXPECT_EQ(app->toolbar()->export_dpi_entry()->text(), QStringLiteral("450"));
}

}  // namespace
}  // namespace velkaro::test
