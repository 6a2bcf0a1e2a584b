// Closing the main window ends the program's event loop, after the settings are saved, whatever
// work is still pending.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "app/app_fixture.h"
#include "velkaro/app/window/app_main.h"

namespace velkaro::test {
namespace {

// Exit code of the watchdog: the loop would otherwise have run on for ever.
constexpr int kHung = 99;

// Things that are still alive when the close arrives; they are torn down after the loop.
struct PendingWork {
    std::vector<std::unique_ptr<QObject>> objects;
};

struct CloseCase {
    const char* name;
    std::function<void(VelkaroApp*, PendingWork&)> arrange;
};

// An idle callback that schedules itself again, for ever.
void keep_idle_busy(QObject* owner) {
    after_idle(owner, [owner] { keep_idle_busy(owner); });
}

const std::vector<CloseCase>& close_cases() {
    static const std::vector<CloseCase> cases = {
        {"nothing pending", [](VelkaroApp*, PendingWork&) {}},
        {"long timers of the window and of others, and endless idle work",
         [](VelkaroApp* w, PendingWork& work) {
             QTimer::singleShot(60000, w, [] {});
             auto owner = std::make_unique<QObject>();
             QTimer::singleShot(60000, owner.get(), [] {});
             keep_idle_busy(owner.get());
             work.objects.push_back(std::move(owner));
         }},
        {"hidden top-level widgets, one of them shown before",
         [](VelkaroApp*, PendingWork& work) {
             auto never = std::make_unique<QWidget>();
             never->resize(50, 50);
             auto once = std::make_unique<QWidget>();
             once->resize(50, 50);
             once->show();
             once->hide();
             work.objects.push_back(std::move(never));
             work.objects.push_back(std::move(once));
         }},
        {"another top-level window still shown",
         [](VelkaroApp*, PendingWork& work) {
             auto other = std::make_unique<QWidget>();
             other->resize(50, 50);
             other->show();
             work.objects.push_back(std::move(other));
         }},
        {"a window shown by idle work that follows the close",
         [](VelkaroApp* w, PendingWork& work) {
             auto late = std::make_unique<QWidget>();
             late->resize(50, 50);
             QWidget* shown = late.get();
             auto owner = std::make_unique<QObject>();
             QObject* o = owner.get();
             QObject::connect(w, &VelkaroApp::closed, o, [o, shown] {
                 after_idle(o, [shown] {
                     shown->show();
                     shown->hide();
                 });
             });
             work.objects.push_back(std::move(late));
             work.objects.push_back(std::move(owner));
         }},
    };
    return cases;
}

TEST(Closing, EndsTheEventLoopAfterSavingWhateverWorkIsPending) {
    for (const CloseCase& c : close_cases()) {
        SCOPED_TRACE(c.name);
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        const AppConfig config = config_for_home(home.path(), false);
        auto window = std::make_unique<VelkaroApp>(config, std::make_shared<FakeDialogs>());
        const QPointer<VelkaroApp> alive(window.get());
        PendingWork work;
        c.arrange(window.get(), work);

        // The close comes from the running loop once the window is up, as a user's would.
        QTimer close_request;
        close_request.setSingleShot(true);
        QObject::connect(&close_request, &QTimer::timeout, [alive] {
            if (alive) alive->close();
        });
        close_request.start(50);
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(kHung); });
        watchdog.start(20000);

        const int code = run_main_window(std::move(window));
        QGuiApplication::setQuitOnLastWindowClosed(true);

        EXPECT_EQ(code, 0) << "the event loop did not end after the close";
        EXPECT_TRUE(alive.isNull()) << "the window was not destroyed";
        EXPECT_TRUE(QFileInfo::exists(config.config_file)) << "settings not saved";
        EXPECT_TRUE(QFileInfo::exists(config.window_geom_file)) << "geometry not saved";
    }
}

}  // namespace
}  // namespace velkaro::test
