/*
 * Blocks interrupt, terminate, hangup and quit in the calling thread on construction, saving the
 * prior mask, and restores that mask on destruction.
 */
#include "sys/ending_signals_held.hpp"

#include <pthread.h>

#include <initializer_list>

namespace skorra::sys {

EndingSignalsHeld::EndingSignalsHeld() {
  sigset_t ending;
  sigemptyset(&ending);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&ending, sig);
  pthread_sigmask(SIG_BLOCK, &ending, &previous_);
}

EndingSignalsHeld::~EndingSignalsHeld() {
  // Restoring the saved mask rather than unblocking keeps these signals held when an enclosing
  // holder had already blocked them.
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

}  // namespace skorra::sys
