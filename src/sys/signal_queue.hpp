#pragma once
// Catching signals as events: while a SignalQueue lives, the signals it subscribes to no longer
// take their usual effect (ending the process, for interrupt and terminate) and are put into a
// queue of one instead, from which any thread can take them.

#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

namespace skorra::sys {

// Which arrivals of its signals a subscription takes.
enum class SignalSource {
  kAny,
  // Only signals that a process sent (kill, sigqueue), not those the kernel raised for a
  // terminal (the interrupt and quit keys, a hangup): the kernel sends those to the terminal's
  // whole foreground process group, so every program in it has received one already.
  kSentByProcess,
};

// A subscription to a set of signals. The queue holds one waiting signal; a signal that arrives
// while one is still waiting is dropped.
//
// Destroying the subscription stops the delivery and, once no subscription wants a signal any
// more, puts back the disposition that signal had before the first subscription. Several
// subscriptions may share a signal; each receives it.
//
// Delivery runs through a pipe written by the signal handler and read by one background thread
// that lives until the process ends; it holds nothing that keeps the process from exiting.
class SignalQueue {
 public:
  // Throws skorra::Error when a disposition cannot be changed.
  explicit SignalQueue(std::initializer_list<int> signals,
                       SignalSource source = SignalSource::kAny);
  explicit SignalQueue(const std::vector<int>& signals, SignalSource source = SignalSource::kAny);
  SignalQueue(const SignalQueue&) = delete;
  SignalQueue& operator=(const SignalQueue&) = delete;
  ~SignalQueue();

  // The taking end of the queue. It may be copied to other threads and may outlive the
  // subscription.
  class Receiver {
   public:
    // Blocks until a signal is waiting and takes it; nothing once the subscription has ended
    // and no signal is waiting.
    std::optional<int> take() const;
    // Takes a waiting signal without blocking.
    std::optional<int> tryTake() const;

    struct Slot;  // defined where signals are delivered

   private:
    friend class SignalQueue;
    explicit Receiver(std::shared_ptr<Slot> slot) : slot_(std::move(slot)) {}
    std::shared_ptr<Slot> slot_;
  };

  Receiver receiver() const { return Receiver(slot_); }

 private:
  std::vector<int> signals_;
  std::shared_ptr<Receiver::Slot> slot_;
};

// Blocks every signal in the calling thread, for threads that work beside the one that waits for
// signals: a signal then never lands on them.
void blockAllSignals();

}  // namespace skorra::sys
