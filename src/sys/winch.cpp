/*
 * Each call makes a new single-slot subscription to SIGWINCH.
 */
#include "sys/winch.hpp"

#include <signal.h>

namespace skorra::sys {

std::unique_ptr<SignalQueue> notifyResize() {
  return std::make_unique<SignalQueue>(std::initializer_list<int>{SIGWINCH});
}

}  // namespace skorra::sys
