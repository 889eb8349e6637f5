#pragma once
// Window-size changes of the terminal as events.

#include <memory>

#include "sys/signal_queue.hpp"

namespace skorra::sys {

// Subscribes a queue of one signal to the window-change signal (SIGWINCH): changes that arrive
// while one is still waiting merge into it. Destroying the returned subscription ends it.
std::unique_ptr<SignalQueue> notifyResize();

}  // namespace skorra::sys
