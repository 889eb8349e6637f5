#pragma once
// A stretch of work that a request to end the process must not cut in two.

#include <signal.h>

namespace skorra::sys {

// While it lives, interrupt, terminate, hangup and quit are held off in the calling thread; one
// that arrives meanwhile stays pending and takes its usual effect as soon as the object ends (the
// process then ends as that signal says, after the stretch is done). The client's threads that
// outlive their work block every signal, so a signal sent to the whole process waits for this
// thread too.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld();
  ~EndingSignalsHeld();
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace skorra::sys
