// When-idle work and its flush.
#pragma once

#include <functional>

class QObject;

namespace velkaro {

// Runs fn when the event loop is next idle, in registration order; nothing runs once
// context is destroyed.
void after_idle(QObject* context, std::function<void()> fn);

// Delivers pending layout events and runs the pending when-idle callbacks (also those they
// register in turn), without taking user input. Safe to call from inside a callback: objects
// scheduled for deletion (a closing menu) are deleted only once the event loop has control.
void flush_idle();

}  // namespace velkaro
