#include "velkaro/app/idle.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace velkaro {

void after_idle(QObject* context, std::function<void()> fn) {
    // A zero-time single shot is a posted call in Qt 6: it keeps registration order and is
    // dropped when its context dies.
    QTimer::singleShot(0, context, std::move(fn));
}

void flush_idle() {
    // Callbacks may post more work (layout requests, further idle calls); a few rounds let
    // that settle without looping for ever on work that keeps rescheduling itself.
    for (int round = 0; round < 4; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
}

}  // namespace velkaro
