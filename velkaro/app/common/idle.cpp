#include "velkaro/app/common/idle.h"

#include <vector>

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

namespace velkaro {

namespace {

// A flush runs inside event handlers: a menu's action, a button's click. Delivering posted
// events there would also run deferred deletions posted deeper down, such as the one a
// context menu posts when it closes for the action that is still running inside it; the menu
// would then be freed under its own mouse handler. While a flush runs, deferred deletions are
// held back and posted again at its end, so they run once the event loop has control again.
class DeferredDeletesHeld : public QObject {
public:
    DeferredDeletesHeld() { QCoreApplication::instance()->installEventFilter(this); }
    ~DeferredDeletesHeld() override {
        QCoreApplication::instance()->removeEventFilter(this);
        for (const QPointer<QObject>& o : held_) {
            if (o) QCoreApplication::postEvent(o, new QDeferredDeleteEvent());
        }
    }
    DeferredDeletesHeld(const DeferredDeletesHeld&) = delete;
    DeferredDeletesHeld& operator=(const DeferredDeletesHeld&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::DeferredDelete) return false;
        for (const QPointer<QObject>& o : held_)
            if (o == watched) return true;
        held_.emplace_back(watched);
        return true;
    }

private:
    std::vector<QPointer<QObject>> held_;
};

}  // namespace

void after_idle(QObject* context, std::function<void()> fn) {
    // A zero-time single shot is a posted call in Qt 6: it keeps registration order and is
    // dropped when its context dies.
    QTimer::singleShot(0, context, std::move(fn));
}

void flush_idle() {
    if (QCoreApplication::instance() == nullptr) return;
    const DeferredDeletesHeld held;
    // Callbacks may post more work (layout requests, further idle calls); a few rounds let
    // that settle without looping for ever on work that keeps rescheduling itself.
    for (int round = 0; round < 4; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
}

}  // namespace velkaro
