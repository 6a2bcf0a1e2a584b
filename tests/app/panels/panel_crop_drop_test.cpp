// The panel's crop command and its dropped files, through the real window: the modal crop
// dialog driven from a timer, toolkit drops on the canvas, and the native macOS channel
// switched on under Linux with its overlay, queue and poll.
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include "app/app_fixture.h"
#include "macos_file_drop/macos_file_drop.h"
#include "velkaro/app/dialogs/crop_dialog.h"
#include "velkaro/app/panels/panel_widget.h"

namespace velkaro {
namespace {

using namespace test;

// Standard output as the panel writes it, collected while the object lives.
class CoutCapture {
public:
    CoutCapture() : old_(std::cout.rdbuf(buffer_.rdbuf())) {}
    ~CoutCapture() { std::cout.rdbuf(old_); }
    std::string text() const { return buffer_.str(); }

private:
    std::ostringstream buffer_;
    std::streambuf* old_;
};

QPushButton* button_of(QWidget* parent, const QString& text) {
    for (QPushButton* b : parent->findChildren<QPushButton*>()) {
        if (b->text() == text) return b;
    }
    return nullptr;
}

QPoint at(int x, int y) { return {x + 1, y + 1}; }  // canvas pixel -> widget point inside the ring

// Acts on the crop dialog once it is open and modal, from inside its wait. Records whether it
// ever saw one.
class DialogDriver {
public:
    explicit DialogDriver(std::function<void(CropDialog&)> user) : user_(std::move(user)) {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* dialog = qobject_cast<CropDialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible()) return;
            timer_.stop();
            seen = true;
            user_(*dialog);
        });
        timer_.start();
    }
    bool seen = false;

private:
    std::function<void(CropDialog&)> user_;
    QTimer timer_;
};

void drag_from_to(CropDialog& d, QPoint from, QPoint to) {
    QTest::mousePress(d.canvas(), Qt::LeftButton, {}, at(from.x(), from.y()));
    QTest::mouseMove(d.canvas(), at(to.x(), to.y()));
    QTest::mouseRelease(d.canvas(), Qt::LeftButton, {}, at(to.x(), to.y()));
}

// ---------------------------------------------------------------------------------- cropping

TEST_F(AppTest, CropButtonAppliesTheDialogsRectangleAndRedrawsEveryPanelWhenIdle) {
    PanelWidget* p = panel_of(*app, 0);
    PanelWidget* other = panel_of(*app, 3);
    EXPECT_FALSE(p->crop_button()->isEnabled());
    p->_set_image_from_path(write_png("wide.png", 600, 400));
    other->_set_image_from_path(write_png("small.png", 100, 100));
    flush_idle();
    ASSERT_TRUE(p->crop_button()->isEnabled());
    const int other_draws = other->preview_resample_count();

    // When the figure tells of the crop, the crop, the preview and the label are already new.
    std::optional<CropRect> crop_at_update;
    QString label_at_update;
    int own_draws_at_update = -1;
    int update_calls = 0;
    const int own_draws = p->preview_resample_count();
    const QMetaObject::Connection watch = QObject::connect(app->model(), &FigureModel::changed, [&] {
        ++update_calls;
        crop_at_update = p->content().crop;
        label_at_update = p->dims_label()->text();
        own_draws_at_update = p->preview_resample_count();
    });

    DialogDriver driver([](CropDialog& d) {
        drag_from_to(d, {300, 200}, {100, 50});
        QTest::mouseClick(button_of(&d, "OK"), Qt::LeftButton);
    });
    QTest::mouseClick(p->crop_button(), Qt::LeftButton);  // returns once the dialog has closed

    ASSERT_TRUE(driver.seen);
    EXPECT_EQ(p->content().crop, (CropRect{100, 50, 200, 150}));
    EXPECT_EQ(p->dims_label()->text(), QStringLiteral("200 \u00d7 150 px"));
    QObject::disconnect(watch);
    EXPECT_EQ(update_calls, 1);
    EXPECT_EQ(crop_at_update, (CropRect{100, 50, 200, 150}));
    EXPECT_EQ(label_at_update, QStringLiteral("200 \u00d7 150 px"));
    EXPECT_EQ(own_draws_at_update, own_draws + 1);
    // The reference cell shrank from 600 to 200: the other panel redraws, but only when idle.
    EXPECT_EQ(app->grid()->_get_export_cell_size(), std::make_pair(200, 200));
    EXPECT_EQ(other->preview_resample_count(), other_draws);
    flush_idle();
    EXPECT_EQ(other->preview_resample_count(), other_draws + 1);
    EXPECT_EQ(p->get_content_for_export()->width(), 200);
    EXPECT_TRUE(app->findChildren<CropDialog*>().isEmpty());
}

TEST_F(AppTest, MenuCropItemOpensTheDialogOverTheMainWindow) {
    PanelWidget* p = panel_of(*app, 2);
    p->_set_image_from_path(write_png("menu.png", 1400, 1000));
    app->model()->crop(2, CropRect{101, 51, 300, 200});
    std::unique_ptr<QMenu> menu(p->_build_context_menu());
    QAction* crop = menu->actions().at(1);
    ASSERT_EQ(crop->text(), "Crop");
    ASSERT_TRUE(crop->isEnabled());

    QWidget* parent = nullptr;
    DialogDriver driver([&](CropDialog& d) {
        parent = d.parentWidget();
        EXPECT_EQ(d.windowTitle(), "Crop selection");
        QTest::mouseClick(button_of(&d, "OK"), Qt::LeftButton);  // no drag: reduced, truncated
    });
    crop->trigger();
    ASSERT_TRUE(driver.seen);
    EXPECT_EQ(parent, app.get());
    EXPECT_EQ(p->content().crop, (CropRect{100, 50, 300, 200}));
}

TEST_F(AppTest, CancelAndClosingTheCropDialogChangeNothing) {
    PanelWidget* p = panel_of(*app, 1);
    p->_set_image_from_path(write_png("keep.png", 600, 400));
    app->model()->crop(1, CropRect{10, 20, 300, 200});
    flush_idle();
    const std::function<void(CropDialog&)> endings[] = {
        [](CropDialog& d) { QTest::mouseClick(button_of(&d, "Cancel"), Qt::LeftButton); },
        [](CropDialog& d) { d.close(); },
    };
    for (const auto& end : endings) {
        int updates = 0;
        const QMetaObject::Connection watch = QObject::connect(app->model(), &FigureModel::changed, [&] { ++updates; });
        const int draws = p->preview_resample_count();
        DialogDriver driver([&](CropDialog& d) {
            drag_from_to(d, {0, 0}, {50, 60});
            end(d);
        });
        p->_crop();
        flush_idle();
        ASSERT_TRUE(driver.seen);
        EXPECT_EQ(p->content().crop, (CropRect{10, 20, 300, 200}));
        EXPECT_EQ(p->dims_label()->text(), QStringLiteral("300 \u00d7 200 px"));
        QObject::disconnect(watch);
        EXPECT_EQ(updates, 0);
        EXPECT_EQ(p->preview_resample_count(), draws);
    }
}

TEST_F(AppTest, CropOnAnEmptyPanelOpensNothing) {
    PanelWidget* p = panel_of(*app, 0);
    EXPECT_FALSE(p->crop_button()->isEnabled());
    int updates = 0;
    const QMetaObject::Connection watch = QObject::connect(app->model(), &FigureModel::changed, [&] { ++updates; });
    DialogDriver driver([](CropDialog& d) { d.close(); });
    p->_crop();
    QTest::qWait(30);
    EXPECT_FALSE(driver.seen);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_FALSE(p->content().crop.has_value());
    QObject::disconnect(watch);
    EXPECT_EQ(updates, 0);
}

TEST_F(AppTest, ANewImageArrivingDuringTheDialogKeepsItsWholeCrop) {
    PanelWidget* p = panel_of(*app, 0);
    p->_set_image_from_path(write_png("first.png", 600, 400));
    const QString second = write_png("second.png", 80, 60);
    DialogDriver driver([&](CropDialog& d) {
        drag_from_to(d, {300, 200}, {100, 50});
        p->_set_image_from_path(second);  // as a queued drop delivered by the poll would
        QTest::mouseClick(button_of(&d, "OK"), Qt::LeftButton);
    });
    p->_crop();
    ASSERT_TRUE(driver.seen);
    EXPECT_EQ(p->content().crop, (CropRect{0, 0, 80, 60}));
    EXPECT_EQ(p->dims_label()->text(), QStringLiteral("80 \u00d7 60 px"));
}

// ----------------------------------------------------------------------- toolkit drops

// A drop as the toolkit delivers it to the canvas's viewport; handled once the drop returns.
std::string drop_on(PanelWidget* p, const QMimeData& mime) {
    CoutCapture out;
    QWidget* vp = p->canvas()->viewport();
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &enter);
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &mime, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &drop);
    flush_idle();
    return out.text();
}

QMimeData* files(const std::vector<QString>& paths) {
    auto* mime = new QMimeData;
    QList<QUrl> urls;
    for (const QString& path : paths) urls.push_back(QUrl::fromLocalFile(path));
    mime->setUrls(urls);
    return mime;
}

TEST_F(AppTest, DroppedFilesAreTakenByTheirSuffixWithTraceLines) {
    const QString upper = write_png("photo.JPG", 40, 30);  // PNG bytes; the name decides
    const QString blanks = write_png("with blank.png", 20, 10);
    const QString dot_only = write_png(".png", 8, 8);
    const QString trailing = write_png("name.", 8, 8);
    const QString text = write_png("notes.txt", 8, 8);
    auto q = [](const QString& s) { return "'" + s.toStdString() + "'"; };

    struct Case {
        const char* what;
        std::function<std::string(PanelWidget*)> drop;
        std::string expected;
        bool loads;
    };
    auto drop_files = [](const QString& path) {
        return [path](PanelWidget* p) {
            std::unique_ptr<QMimeData> mime(files({path}));
            return drop_on(p, *mime);
        };
    };
    std::vector<Case> cases;
    cases.push_back({"upper-case suffix", drop_files(upper),
                     "[DROP] raw event.data type='list' value=[" + q(upper) + "]\n"
                     "[DROP] path=" + q(upper) + " suffix=.jpg\n"
                     "[DROP] accepted, loading panel 2\n"
                     "[DROP] loaded panel 2: " + q(upper) + " -> 40 x 30 px (aspect 1.33)\n",
                     true});
    // Qt delivers files as a list; the text form, with braces around names with blanks, is
    // handed to the panel's handler as it stands.
    const std::string text_form = "{" + blanks.toStdString() + "} {" + upper.toStdString() + "}";
    cases.push_back({"text form with braces",
                     [text_form](PanelWidget* p) {
                         CoutCapture out;
                         p->_on_drop(DropData{text_form});
                         return out.text();
                     },
                     "[DROP] raw event.data type='str' value='" + text_form + "'\n"
                     "[DROP] path=" + q(blanks) + " suffix=.png\n"
                     "[DROP] accepted, loading panel 2\n"
                     "[DROP] loaded panel 2: " + q(blanks) + " -> 20 x 10 px (aspect 2.00)\n",
                     true});
    for (const QString& rejected : {dot_only, trailing}) {
        cases.push_back({"no suffix", drop_files(rejected),
                         "[DROP] raw event.data type='list' value=[" + q(rejected) + "]\n"
                         "[DROP] path=" + q(rejected) + " suffix=\n"
                         "[DROP] rejected (unsupported suffix)\n",
                         false});
    }
    cases.push_back({".txt", drop_files(text),
                     "[DROP] raw event.data type='list' value=[" + q(text) + "]\n"
                     "[DROP] path=" + q(text) + " suffix=.txt\n"
                     "[DROP] rejected (unsupported suffix)\n",
                     false});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh grid for each case, so every load is seen from an empty panel.
        app->grid()->_apply_layout(false);
        PanelWidget* p = panel_of(*app, 2);
        EXPECT_EQ(c.drop(p), c.expected);
        EXPECT_EQ(p->content().image != nullptr, c.loads);
        EXPECT_EQ(p->crop_button()->isEnabled(), c.loads);
        for (PanelWidget* o : app->grid()->panels()) {
            if (o != p) {
                EXPECT_FALSE(o->content().image);  // only the panel dropped on
            }
        }
    }
    EXPECT_TRUE(dialogs->calls.empty());
}

TEST_F(AppTest, TwoDroppedFilesLoadTheFirstOnly) {
    const QString a = write_png("a.png", 30, 20);
    const QString b = write_png("b.png", 50, 50);
    PanelWidget* p = panel_of(*app, 1);
    std::unique_ptr<QMimeData> mime(files({a, b}));
    const std::string out = drop_on(p, *mime);
    EXPECT_EQ(out, "[DROP] raw event.data type='list' value=['" + a.toStdString() + "', '" +
                       b.toStdString() + "']\n"
                   "[DROP] path='" + a.toStdString() + "' suffix=.png\n"
                   "[DROP] accepted, loading panel 1\n"
                   "[DROP] loaded panel 1: '" + a.toStdString() + "' -> 30 x 20 px (aspect 1.50)\n");
    EXPECT_EQ(p->content().path, a.toStdString());
}

TEST_F(AppTest, AnUndecodableDropShowsTheErrorAndKeepsThePanel) {
    PanelWidget* p = panel_of(*app, 0);
    p->_set_image_from_path(write_png("kept.png", 30, 20));
    QFile bad(dir.filePath("broken.tif"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a tiff");
    bad.close();
    std::unique_ptr<QMimeData> mime(files({bad.fileName()}));
    const std::string out = drop_on(p, *mime);
    EXPECT_NE(out.find("[DROP] accepted, loading panel 0\n[DROP] open failed: "), std::string::npos);
    ASSERT_EQ(dialogs->calls.size(), 1u);
    EXPECT_EQ(dialogs->calls[0].title, "Error");
    EXPECT_TRUE(dialogs->calls[0].text.startsWith("Could not open image:\n"));
    EXPECT_EQ(p->content().path, dir.filePath("kept.png").toStdString());
}

TEST_F(AppTest, CanvasTakesOnlyDragsThatCarryLocalFiles) {
    QWidget* vp = panel_of(*app, 0)->canvas()->viewport();
    EXPECT_TRUE(vp->acceptDrops());
    auto enter_accepted = [vp](const QMimeData& mime) {
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(vp, &enter);
        return enter.isAccepted();
    };
    std::unique_ptr<QMimeData> local(files({dir.filePath("x.png")}));
    QMimeData text;
    text.setText("just words");
    QMimeData remote;
    remote.setUrls({QUrl("https://example.org/x.png")});
    EXPECT_TRUE(enter_accepted(*local));
    EXPECT_FALSE(enter_accepted(text));
    EXPECT_FALSE(enter_accepted(remote));
}

// --------------------------------------------------------------- native macOS channel

// The window built with the native drop component switched on, as on macOS.
class NativeDropTest : public AppTest {
protected:
    void SetUp() override {
        macos_file_drop::set_active(true);
        AppTest::SetUp();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(app.get()));
        flush_idle();  // the panels are fitted to the shown window
        // The overlays follow their canvases a moment after every layout change; positions
        // taken from an overlay are only right once it covers its canvas again.
        ASSERT_TRUE(QTest::qWaitFor([this] { return all_overlays_attached() && all_overlays_in_place(); }));
    }
    void TearDown() override {
        AppTest::TearDown();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        macos_file_drop::set_active(false);
    }
    bool all_overlays_attached() const {
        for (PanelWidget* p : app->grid()->panels()) {
            if (!p->mac_file_drop() || !p->mac_file_drop()->overlay()) return false;
        }
        return true;
    }
    bool all_overlays_in_place() const {
        for (PanelWidget* p : app->grid()->panels()) {
            const QWidget* overlay = p->mac_file_drop()->overlay();
            if (overlay->mapToGlobal(QPoint(0, 0)) != p->canvas()->mapToGlobal(QPoint(0, 0)) ||
                overlay->size() != p->canvas()->size())
                return false;
        }
        return true;
    }
    static void drop_on_overlay(QWidget* overlay, const QMimeData& mime) {
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(overlay, &enter);
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(overlay, &drop);
    }
};

TEST_F(NativeDropTest, ADropLoadsTheFirstPathOnTheNextPoll) {
    const QString a = write_png("first.PNG", 60, 40);
    const QString b = write_png("second.png", 10, 10);
    const QString c = write_png("third.png", 10, 10);
    PanelWidget* p = panel_of(*app, 1);
    std::unique_ptr<QMimeData> mime(files({a, b, c}));
    CoutCapture out;
    drop_on_overlay(p->mac_file_drop()->overlay(), *mime);
    EXPECT_FALSE(p->content().image);  // only queued
    EXPECT_EQ(out.text(), "");
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(p->content().image); }, 3000));
    EXPECT_EQ(p->content().path, a.toStdString());
    const std::string qa = "'" + a.toStdString() + "'";
    EXPECT_EQ(out.text(), "[DROP] macOS native paths=[" + qa + ", '" + b.toStdString() + "', '" +
                              c.toStdString() + "']\n"
                          "[DROP] path=" + qa + " suffix=.png\n"
                          "[DROP] accepted, loading panel 1\n"
                          "[DROP] loaded panel 1: " + qa + " -> 60 x 40 px (aspect 1.50)\n");
    for (PanelWidget* o : app->grid()->panels()) {
        if (o != p) {
            EXPECT_FALSE(o->content().image);
        }
    }
}

TEST_F(NativeDropTest, ADropForARebuiltGridOnlyTraces) {
    const QString a = write_png("gone.png", 20, 20);
    std::unique_ptr<QMimeData> mime(files({a}));
    CoutCapture out;
    drop_on_overlay(panel_of(*app, 0)->mac_file_drop()->overlay(), *mime);
    app->grid()->_apply_layout(false);  // the panel dropped on is destroyed before the poll
    ASSERT_TRUE(QTest::qWaitFor([] { return macos_file_drop::queued_count() == 0; }, 3000));
    EXPECT_EQ(out.text(), "[DROP] macOS native paths=['" + a.toStdString() + "']\n");
    for (PanelWidget* p : app->grid()->panels()) EXPECT_FALSE(p->content().image);
    EXPECT_EQ(macos_file_drop::queued_count(), 0u);
}

TEST_F(NativeDropTest, PollingSurvivesAFailedDeliveryAndStopsWithTheWindow) {
    int delivered = 0;
    macos_file_drop::queue_paths(
        [](const std::vector<std::string>&) { throw std::runtime_error("boom"); }, {"/x.png"});
    QTest::qWait(120);
    macos_file_drop::queue_paths([&](const std::vector<std::string>&) { ++delivered; }, {"/y.png"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return delivered == 1; }, 1000));

    app.reset();
    macos_file_drop::queue_paths([&](const std::vector<std::string>&) { ++delivered; }, {"/z.png"});
    QTest::qWait(150);
    EXPECT_EQ(delivered, 1);
    EXPECT_EQ(macos_file_drop::queued_count(), 1u);
}

TEST_F(NativeDropTest, ToolkitDropsStayOffAndTheMenuStillOpens) {
    PanelWidget* p = panel_of(*app, 3);
    // The canvas itself takes no toolkit drop: every drop goes through the queue.
    std::unique_ptr<QMimeData> mime(files({write_png("direct.png", 10, 10)}));
    EXPECT_EQ(drop_on(p, *mime), "");
    EXPECT_FALSE(p->content().image);

    QWidget* overlay = p->mac_file_drop()->overlay();
    const QPoint inside = overlay->rect().center();
    ASSERT_EQ(app->childAt(overlay->mapTo(app.get(), inside)), overlay);
    // Press only: a release that comes late outside the new menu closes it (press, drag,
    // release selects nothing), which a loaded machine makes happen at random.
    const QPoint at = overlay->mapTo(app.get(), inside);
    QTest::mousePress(app->windowHandle(), Qt::RightButton, {}, at);
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }));
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    // The panel's own items, the picture's, its texts and the grid's, each after a separator.
    ASSERT_EQ(menu->actions().size(), 15);
    EXPECT_EQ(menu->actions()[0]->text(), "Load image");
    EXPECT_FALSE(menu->actions()[1]->isEnabled());  // empty panel: no crop
    EXPECT_EQ(menu->actions()[2]->text(), "Pixel size\u2026");
    EXPECT_EQ(menu->actions()[3]->text(), "Adjust display\u2026");
    EXPECT_EQ(menu->actions()[4]->text(), "Swap with");
    EXPECT_EQ(menu->actions()[9]->text(), "Add text\u2026");
    EXPECT_TRUE(menu->actions()[12]->isSeparator());
    EXPECT_EQ(menu->actions()[13]->text(), "Merge cells");
    EXPECT_FALSE(menu->actions()[13]->isEnabled());  // nothing selected
    EXPECT_EQ(menu->actions()[14]->text(), "Split cell");
    EXPECT_FALSE(menu->actions()[14]->isEnabled());  // a panel of one cell
    menu->close();
    EXPECT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() == nullptr; }));
    QTest::mouseRelease(app->windowHandle(), Qt::RightButton, {}, at);
}

}  // namespace
}  // namespace velkaro
