#include "macos_file_drop/canvas_drop.h"

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QMainWindow>
#include <QMimeData>
#include <QPointer>
#include <QTest>
#include <QUrl>
#include <QWheelEvent>

#include "macos_file_drop/macos_file_drop.h"
#include "velkaro/app/panels/drop_paths.h"

namespace velkaro::macos_file_drop {
namespace {

using Paths = std::vector<std::string>;
constexpr AttachTiming kFast{5, 40, 5};

// Records what reaches the canvas's viewport, the way the panel's handlers would see it.
struct EventLog : QObject {
    struct Seen {
        QEvent::Type type;
        QPoint pos;
        Qt::MouseButtons buttons;
    };
    std::vector<Seen> seen;
    bool eventFilter(QObject*, QEvent* e) override {
        switch (e->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::MouseMove: {
                auto* m = static_cast<QMouseEvent*>(e);
                seen.push_back({e->type(), m->position().toPoint(), m->buttons()});
                break;
            }
            case QEvent::ContextMenu:
                seen.push_back({e->type(), static_cast<QContextMenuEvent*>(e)->pos(), {}});
                break;
            case QEvent::Wheel:
                seen.push_back({e->type(), static_cast<QWheelEvent*>(e)->position().toPoint(), {}});
                break;
            default:
                break;
        }
        return false;
    }
    int count(QEvent::Type t) const {
        return static_cast<int>(std::count_if(seen.begin(), seen.end(),
                                              [t](const Seen& s) { return s.type == t; }));
    }
};

// A real drag enters before it drops; Qt delivers the drop to the widget that took the enter.
void drag_and_drop(QWidget* overlay, const QMimeData& mime) {
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(overlay, &enter);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(overlay, &drop);
}

// A main window with one panel frame holding a graphics-view canvas, like the real grid.
class OverlayTest : public ::testing::Test {
protected:
    void SetUp() override {
        set_active(true);
        window = std::make_unique<QMainWindow>();
        window->setWindowTitle("Velkaro");
        auto* central = new QWidget;
        window->setCentralWidget(central);
        panel = new QWidget(central);
        panel->setGeometry(40, 30, 260, 260);
        canvas = new QGraphicsView(panel);
        canvas->setScene(new QGraphicsScene(0, 0, 200, 200, canvas));
        canvas->setGeometry(10, 20, 204, 204);
        canvas->setContextMenuPolicy(Qt::CustomContextMenu);
        QObject::connect(canvas, &QWidget::customContextMenuRequested,
                         [this](const QPoint& p) { menu_requests.push_back(p); });
        canvas->viewport()->installEventFilter(&log);
        window->resize(400, 350);
    }
    void TearDown() override {
        manager.reset();
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        set_active(false);
    }

    void install(AttachTiming timing = kFast) {
        manager = install_on_canvas(canvas, [this](const Paths& paths) { delivered.push_back(paths); },
                                    timing);
        ASSERT_NE(manager, nullptr);
    }
    void show_and_attach() {
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        install();
        ASSERT_TRUE(QTest::qWaitFor([&] { return manager->state() == MacCanvasDrop::State::Attached; }));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !manager->sync_pending(); }));
    }
    QRect canvas_rect_in_window() const {
        return QRect(canvas->mapTo(window.get(), QPoint(0, 0)), canvas->size());
    }
    QPoint window_point(QPoint in_canvas) const { return canvas->mapTo(window.get(), in_canvas); }

    std::unique_ptr<QMainWindow> window;
    QWidget* panel = nullptr;
    QGraphicsView* canvas = nullptr;
    EventLog log;
    std::vector<QPoint> menu_requests;
    std::vector<Paths> delivered;
    std::unique_ptr<MacCanvasDrop> manager;
};

TEST_F(OverlayTest, AttachesWhenIdleOverTheCanvasExactly) {
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    install();
    EXPECT_EQ(manager->state(), MacCanvasDrop::State::Installed);  // not before the loop runs
    EXPECT_EQ(manager->overlay(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager->state() == MacCanvasDrop::State::Attached; }));
    QWidget* overlay = manager->overlay();
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->parentWidget(), window.get());
    EXPECT_EQ(overlay->geometry(), canvas_rect_in_window());
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_EQ(window->childAt(window_point({100, 100})), overlay);
    EXPECT_EQ(manager->retries(), 0);
}

TEST_F(OverlayTest, RetriesUntilTheWindowIsShown) {
    install();
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager->retries() >= 3; }));
    EXPECT_EQ(manager->state(), MacCanvasDrop::State::Attaching);
    EXPECT_EQ(manager->overlay(), nullptr);
    window->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager->state() == MacCanvasDrop::State::Attached; }));
    EXPECT_LT(manager->retries(), 40);
    EXPECT_EQ(manager->overlay()->geometry(), canvas_rect_in_window());
}

TEST_F(OverlayTest, GivesUpAfterFortyAttempts) {
    install({1, 40, 5});
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager->state() == MacCanvasDrop::State::GivenUp; },
                                5000));
    EXPECT_EQ(manager->retries(), 40);
    window->show();  // too late: the panel takes no native drops
    QTest::qWait(20);
    EXPECT_EQ(manager->overlay(), nullptr);
    EXPECT_EQ(manager->retries(), 40);
}

TEST_F(OverlayTest, GivesUpWhenTheCanvasIsGoneBeforeTheFirstAttempt) {
    window->show();
    install();
    delete canvas;
    QCoreApplication::processEvents();
    EXPECT_EQ(manager->state(), MacCanvasDrop::State::GivenUp);
    EXPECT_EQ(manager->overlay(), nullptr);
}

TEST_F(OverlayTest, FollowsTheCanvasAfterTheDebounce) {
    show_and_attach();
    QWidget* overlay = manager->overlay();
    const QRect before = overlay->geometry();

    canvas->resize(150, 150);
    EXPECT_TRUE(manager->sync_pending());
    EXPECT_EQ(overlay->geometry(), before);  // not before the debounce ends
    ASSERT_TRUE(QTest::qWaitFor([&] { return !manager->sync_pending(); }));
    EXPECT_EQ(overlay->geometry(), canvas_rect_in_window());

    // The grid re-centres a panel without touching its canvas: the overlay follows too.
    panel->move(90, 50);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !manager->sync_pending(); }));
    EXPECT_EQ(overlay->geometry(), canvas_rect_in_window());

    panel->hide();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !manager->sync_pending(); }));
    EXPECT_FALSE(overlay->isVisible());
}

TEST_F(OverlayTest, DetachesWhenTheCanvasIsDestroyed) {
    show_and_attach();
    QPointer<QWidget> overlay = manager->overlay();
    delete canvas;
    EXPECT_EQ(manager->state(), MacCanvasDrop::State::Detached);
    EXPECT_EQ(manager->overlay(), nullptr);
    EXPECT_FALSE(overlay->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(overlay.isNull());
}

TEST_F(OverlayTest, ARemovedManagerTakesItsOverlayAlong) {
    show_and_attach();
    QPointer<QWidget> overlay = manager->overlay();
    manager.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(overlay.isNull());
}

TEST_F(OverlayTest, AcceptsOnlyDragsOfLocalFilesAndOnlyQueuesThem) {
    show_and_attach();
    QWidget* overlay = manager->overlay();
    const QPoint at(50, 60);

    QMimeData text;
    text.setText("/tmp/a.png");
    QDragEnterEvent text_enter(at, Qt::CopyAction | Qt::MoveAction, &text, Qt::NoButton,
                               Qt::NoModifier);
    QApplication::sendEvent(overlay, &text_enter);
    EXPECT_FALSE(text_enter.isAccepted());

    QMimeData remote;
    remote.setUrls({QUrl("https://example.org/a.png")});
    QDragEnterEvent remote_enter(at, Qt::CopyAction, &remote, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(overlay, &remote_enter);
    EXPECT_FALSE(remote_enter.isAccepted());

    QMimeData files;
    files.setUrls({QUrl::fromLocalFile("/tmp/first image.JPG"), QUrl::fromLocalFile("/tmp/b.png"),
                   QUrl::fromLocalFile("/tmp/c.tif")});
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &files, Qt::NoButton,
                          Qt::NoModifier);
    QApplication::sendEvent(overlay, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_EQ(enter.dropAction(), Qt::CopyAction);

    QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &files, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(overlay, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_TRUE(delivered.empty());  // queued, not delivered inside the drop
    EXPECT_EQ(queued_count(), 1u);

    drain_path_drop_queue();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0], (Paths{"/tmp/first image.JPG", "/tmp/b.png", "/tmp/c.tif"}));
}

// What a panel hands over: trace line 2, nothing more once the panel is gone, else the first
// path through the acceptance rule.
struct PanelLike {
    std::ostringstream trace;
    std::vector<std::string> loaded;
    PathsCallback callback(QWidget* panel, int index) {
        return [this, alive = QPointer<QWidget>(panel), index](const Paths& paths) {
            if (paths.empty()) return;
            print_mac_paths_line(paths, trace);
            if (!alive) return;
            if (auto path = apply_dropped_path(paths.front(), index, trace)) loaded.push_back(*path);
        };
    }
};

TEST_F(OverlayTest, ADropLoadsTheFirstPathAtTheNextDrain) {
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    PanelLike panel_like;
    manager = install_on_canvas(canvas, panel_like.callback(panel, 1), kFast);
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager->overlay() != nullptr; }));

    QMimeData files;
    files.setUrls({QUrl::fromLocalFile("/tmp/x.PNG"), QUrl::fromLocalFile("/tmp/y.png"),
                   QUrl::fromLocalFile("/tmp/z.png")});
    drag_and_drop(manager->overlay(), files);
    EXPECT_TRUE(panel_like.loaded.empty());
    drain_path_drop_queue();
    EXPECT_EQ(panel_like.loaded, (std::vector<std::string>{"/tmp/x.PNG"}));
    EXPECT_EQ(panel_like.trace.str(),
              "[DROP] macOS native paths=['/tmp/x.PNG', '/tmp/y.png', '/tmp/z.png']\n"
              "[DROP] path='/tmp/x.PNG' suffix=.png\n"
              "[DROP] accepted, loading panel 1\n");
}

TEST_F(OverlayTest, ADropForARebuiltPanelOnlyTraces) {
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    PanelLike panel_like;
    manager = install_on_canvas(canvas, panel_like.callback(panel, 1), kFast);
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager->overlay() != nullptr; }));

    QMimeData files;
    files.setUrls({QUrl::fromLocalFile("/tmp/x.PNG"), QUrl::fromLocalFile("/tmp/y.png")});
    drag_and_drop(manager->overlay(), files);
    drag_and_drop(manager->overlay(), files);  // a second drop before the poll
    manager.reset();
    delete panel;  // the grid was rebuilt before the poll
    canvas = nullptr;
    drain_path_drop_queue();
    EXPECT_TRUE(panel_like.loaded.empty());
    EXPECT_EQ(panel_like.trace.str(), "[DROP] macOS native paths=['/tmp/x.PNG', '/tmp/y.png']\n"
                                      "[DROP] macOS native paths=['/tmp/x.PNG', '/tmp/y.png']\n");
}

TEST_F(OverlayTest, ClicksDragsAndWheelReachTheCanvasUnderneath) {
    show_and_attach();
    QWindow* handle = window->windowHandle();
    ASSERT_EQ(window->childAt(window_point({60, 70})), manager->overlay());
    const QPoint vp_offset = canvas->viewport()->mapTo(canvas, QPoint(0, 0));

    // Right click: the press and the context menu request reach the canvas.
    QTest::mouseClick(handle, Qt::RightButton, {}, window_point({60, 70}));
    ASSERT_GE(log.count(QEvent::MouseButtonPress), 1);
    EXPECT_EQ(log.seen.front().pos, QPoint(60, 70) - vp_offset);
    EXPECT_EQ(log.count(QEvent::ContextMenu), 1);
    EXPECT_EQ(menu_requests.size(), 1u);

    // A left drag, as when moving the scale bar: press, motion with the button held, release.
    log.seen.clear();
    QTest::mousePress(handle, Qt::LeftButton, {}, window_point({20, 20}));
    QTest::mouseMove(handle, window_point({80, 90}));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, window_point({80, 90}));
    ASSERT_EQ(log.count(QEvent::MouseButtonPress), 1);
    ASSERT_EQ(log.count(QEvent::MouseButtonRelease), 1);
    bool moved_with_button = false;
    for (const auto& s : log.seen) {
        if (s.type == QEvent::MouseMove && s.buttons == Qt::LeftButton &&
            s.pos == QPoint(80, 90) - vp_offset) {
            moved_with_button = true;
        }
    }
    EXPECT_TRUE(moved_with_button);

    log.seen.clear();
    QMouseEvent dclick(QEvent::MouseButtonDblClick, QPointF(30, 30),
                       manager->overlay()->mapToGlobal(QPointF(30, 30)), Qt::LeftButton,
                       Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(manager->overlay(), &dclick);
    ASSERT_EQ(log.count(QEvent::MouseButtonDblClick), 1);
    EXPECT_EQ(log.seen.front().pos, QPoint(30, 30) - vp_offset);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(30, 30),
                        manager->overlay()->mapToGlobal(QPointF(30, 30)), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(manager->overlay(), &release);

    log.seen.clear();
    const QPointF local(40, 50);
    QWheelEvent wheel(local, manager->overlay()->mapToGlobal(local), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(manager->overlay(), &wheel);
    ASSERT_EQ(log.count(QEvent::Wheel), 1);
    EXPECT_EQ(log.seen.front().pos, QPoint(40, 50) - vp_offset);
}

TEST(HostSearchInQt, FindsTheCanvasWindowByTitle) {
    QWidget other;
    other.setWindowTitle("Velkaro settings");
    QWidget main;
    main.setWindowTitle("Figure");
    auto* canvas = new QWidget(&main);
    other.show();
    EXPECT_EQ(find_window_for_canvas(canvas), &other);  // the "Velkaro" fallback while hidden
    main.show();
    EXPECT_EQ(find_window_for_canvas(canvas), &main);
    EXPECT_EQ(host_view_of_window(&main), &main);  // no toolkit view inside: the content view
}

}  // namespace
}  // namespace velkaro::macos_file_drop
