#include "velkaro/app/dialogs/placement.h"

#include <algorithm>

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace velkaro {
namespace {

// The space between the window and what it stands beside.
constexpr int kGap = 8;

}  // namespace

QRect placement_beside(QSize wanted, const QRect& window, const QRect& panels, const QRect& screen) {
    const int w = std::clamp(wanted.width(), 1, std::max(1, screen.width()));
    const int h = std::clamp(wanted.height(), 1, std::max(1, screen.height()));
    const QRect beside = panels.isEmpty() ? window : panels;
    const auto fits = [&](int x) { return x >= screen.left() && x + w - 1 <= screen.right(); };
    int x = 0;
    int top = window.top();
    if (fits(window.right() + 1 + kGap)) {
        x = window.right() + 1 + kGap;
    } else if (fits(window.left() - kGap - w)) {
        x = window.left() - kGap - w;
    } else {
        top = beside.top();
        const int right = beside.right() + 1 + kGap;
        const int left = beside.left() - kGap - w;
        if (fits(right)) {
            x = right;
        } else if (fits(left)) {
            x = left;
        } else {
            // No room anywhere: over the side with more of it, as little over the panels as may be.
            const bool right_side = screen.right() - beside.right() >= beside.left() - screen.left();
            x = std::clamp(right_side ? right : left, screen.left(), std::max(screen.left(), screen.right() - w + 1));
        }
    }
    const int y = std::clamp(top, screen.top(), std::max(screen.top(), screen.bottom() - h + 1));
    return {x, y, w, h};
}

void place_beside_window(QWidget* w, QSize wanted, const QWidget* main_window, QRect panels) {
    const QScreen* screen = main_window->screen() ? main_window->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    // The window's frame and decorations count: the frame, not only the contents, must fit.
    const QSize decorations = w->frameGeometry().size() - w->geometry().size();
    const QRect frame = placement_beside(wanted + decorations, main_window->frameGeometry(), panels,
                                         screen->availableGeometry());
    w->resize(frame.size() - decorations);
    w->move(frame.topLeft());
}

}  // namespace velkaro
