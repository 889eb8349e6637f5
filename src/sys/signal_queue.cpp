#include "sys/signal_queue.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "text/error.hpp"

namespace skorra::sys {

struct SignalQueue::Receiver::Slot {
  explicit Slot(SignalSource source) : source(source) {}

  const SignalSource source;
  std::mutex mu;
  std::condition_variable cv;
  std::optional<int> pending;
  bool closed = false;

  // Called for every arriving signal: the queue holds one, later ones are dropped. A signal the
  // subscription does not take never occupies the queue.
  void offer(int sig, bool sentByProcess) {
    if (source == SignalSource::kSentByProcess && !sentByProcess) return;
    std::lock_guard lock(mu);
    if (closed || pending) return;
    pending = sig;
    cv.notify_all();
  }

  void close() {
    std::lock_guard lock(mu);
    closed = true;
    cv.notify_all();
  }
};

namespace {

using Slot = SignalQueue::Receiver::Slot;

// The write end of the pipe that the handler writes each caught signal's number into. It is
// never closed, so the handler may run at any moment, on any thread.
std::atomic<int> writeFd{-1};

// Set in a pipe byte beside the signal's number (at most 64) when the kernel raised the signal
// itself, on a terminal's behalf, rather than a process sending it.
constexpr unsigned char kRaisedByKernel = 0x80;

void onSignal(int sig, siginfo_t* info, void*) {
  int saved = errno;
  int fd = writeFd.load(std::memory_order_relaxed);
  if (fd >= 0) {
    // kill, sigqueue and tgkill give a code of zero or below; the terminal's signals carry
    // SI_KERNEL.
    bool sentByProcess = info != nullptr && info->si_code <= 0;
    auto byte = static_cast<unsigned char>(sig | (sentByProcess ? 0 : kRaisedByKernel));
    // A full pipe drops the signal, as a full queue would.
    ssize_t ignored = write(fd, &byte, 1);
    (void)ignored;
  }
  errno = saved;
}

// Process-wide bookkeeping: who wants which signal, and the dispositions to put back. It is
// created once and never destroyed, because the delivery thread may still use it while the
// process ends.
struct Hub {
  std::mutex mu;
  int readFd = -1;
  std::multimap<int, std::shared_ptr<Slot>> subscribers;
  std::map<int, struct sigaction> previous;  // signals with our handler installed

  void startDelivery() {
    if (readFd >= 0) return;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw Error(std::string("pipe: ") + std::strerror(errno));
    fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    // The delivery thread blocks every signal, so handlers run on the threads doing the work and
    // the thread itself only ever sleeps in read().
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    try {
      std::thread(&Hub::deliver, this, fds[0]).detach();
    } catch (...) {
      pthread_sigmask(SIG_SETMASK, &old, nullptr);
      close(fds[0]);
      close(fds[1]);
      throw;
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    readFd = fds[0];
    writeFd.store(fds[1]);
  }

  void deliver(int fd) {
    unsigned char buf[64];
    while (true) {
      ssize_t n = read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      std::lock_guard lock(mu);
      for (ssize_t i = 0; i < n; ++i) {
        int sig = buf[i] & ~kRaisedByKernel;
        bool sentByProcess = (buf[i] & kRaisedByKernel) == 0;
        auto [first, last] = subscribers.equal_range(sig);
        for (auto it = first; it != last; ++it) it->second->offer(sig, sentByProcess);
      }
    }
  }

  // Installs the handler for sig unless a subscription already did.
  void catchSignal(int sig) {
    if (previous.count(sig)) return;
    struct sigaction sa {};
    sa.sa_sigaction = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART | SA_SIGINFO;
    struct sigaction old {};
    if (sigaction(sig, &sa, &old) != 0)
      throw Error("signal " + std::to_string(sig) + ": " + std::strerror(errno));
    previous[sig] = old;
  }

  // Puts back sig's earlier disposition once nobody subscribes to it.
  void releaseSignal(int sig) {
    if (subscribers.count(sig)) return;
    auto it = previous.find(sig);
    if (it == previous.end()) return;
    sigaction(sig, &it->second, nullptr);
    previous.erase(it);
  }

  void unsubscribe(const std::vector<int>& signals, const std::shared_ptr<Slot>& slot) {
    for (auto it = subscribers.begin(); it != subscribers.end();) {
      if (it->second == slot)
        it = subscribers.erase(it);
      else
        ++it;
    }
    for (int sig : signals) releaseSignal(sig);
  }
};

Hub& hub() {
  static Hub* instance = new Hub();
  return *instance;
}

}  // namespace

SignalQueue::SignalQueue(std::initializer_list<int> signals, SignalSource source)
    : SignalQueue(std::vector<int>(signals), source) {}

SignalQueue::SignalQueue(const std::vector<int>& signals, SignalSource source)
    : signals_(signals), slot_(std::make_shared<Slot>(source)) {
  std::sort(signals_.begin(), signals_.end());
  signals_.erase(std::unique(signals_.begin(), signals_.end()), signals_.end());
  Hub& h = hub();
  std::lock_guard lock(h.mu);
  h.startDelivery();
  try {
    for (int sig : signals_) {
      h.subscribers.emplace(sig, slot_);
      h.catchSignal(sig);
    }
  } catch (...) {
    h.unsubscribe(signals_, slot_);
    throw;
  }
}

SignalQueue::~SignalQueue() {
  Hub& h = hub();
  {
    std::lock_guard lock(h.mu);
    h.unsubscribe(signals_, slot_);
  }
  slot_->close();
}

std::optional<int> SignalQueue::Receiver::take() const {
  std::unique_lock lock(slot_->mu);
  slot_->cv.wait(lock, [&] { return slot_->pending.has_value() || slot_->closed; });
  auto sig = slot_->pending;
  slot_->pending.reset();
  return sig;
}

std::optional<int> SignalQueue::Receiver::tryTake() const {
  std::lock_guard lock(slot_->mu);
  auto sig = slot_->pending;
  slot_->pending.reset();
  return sig;
}

void blockAllSignals() {
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, nullptr);
}

}  // namespace skorra::sys
