/*
 * Tests SignalQueue, which on construction catches the listed signals instead of letting them take
 * their usual action. A delivery thread moves each caught signal into a one-slot queue. Receivers
 * read that slot with take, which blocks, or tryTake, which does not. Destroying the queue wakes
 * blocked takers. Each signal's earlier disposition comes back only when the last queue subscribed
 * to it ends.
 */
#include "sys/signal_queue.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace skorra::sys {
namespace {

using namespace std::chrono_literals;

// Waits for the delivery thread to move a raised signal into the queue.
std::optional<int> takeWithin(const SignalQueue::Receiver& rx, std::chrono::milliseconds limit) {
  // Polls tryTake every millisecond until the deadline and returns nullopt on timeout, because
  // delivery happens on another thread.
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (auto sig = rx.tryTake()) return sig;
    std::this_thread::sleep_for(1ms);
  }
  return std::nullopt;
}

TEST(SignalQueue, CatchesSubscribedSignalsInsteadOfEnding) {
  SignalQueue queue{SIGINT, SIGTERM};
  auto rx = queue.receiver();
  // Without the subscription, SIGTERM would end the test process itself.
  kill(getpid(), SIGTERM);
  EXPECT_EQ(takeWithin(rx, 2000ms), SIGTERM);
  kill(getpid(), SIGINT);
  EXPECT_EQ(rx.take(), SIGINT);
}

// One signal is taken first so the slot starts empty.
TEST(SignalQueue, HoldsOneSignalAndDropsTheRest) {
  SignalQueue queue{SIGUSR1, SIGUSR2};
  auto rx = queue.receiver();
  kill(getpid(), SIGUSR1);
  ASSERT_EQ(takeWithin(rx, 2000ms), SIGUSR1);
  // Two more while nobody takes: the first waits, the second is dropped.
  kill(getpid(), SIGUSR2);
  std::this_thread::sleep_for(100ms);
  kill(getpid(), SIGUSR1);
  std::this_thread::sleep_for(100ms);
  // USR2 filled the slot and the later USR1 was dropped, not queued behind it. The sleeps give the
  // delivery thread time to handle each signal.
  EXPECT_EQ(rx.tryTake(), SIGUSR2);
  EXPECT_EQ(rx.tryTake(), std::nullopt);
}

TEST(SignalQueue, EndingTheSubscriptionWakesTakersAndRestoresDispositions) {
  struct sigaction before {};
  sigaction(SIGUSR1, nullptr, &before);
  std::optional<SignalQueue::Receiver> rx;
  // Starts as 0, not nullopt, so the check below proves that take returned nullopt.
  std::optional<int> taken = 0;
  std::thread taker;
  {
    SignalQueue queue{SIGUSR1};
    rx = queue.receiver();
    // The receiver lives in an optional outside the block and outlives the queue. take blocks here
    // until the queue's destruction wakes it.
    taker = std::thread([&] { taken = rx->take(); });
    std::this_thread::sleep_for(50ms);
  }
  taker.join();
  EXPECT_EQ(taken, std::nullopt);
  struct sigaction after {};
  sigaction(SIGUSR1, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

// Two queues subscribe to the same signal, and one raise reaches both receivers.
TEST(SignalQueue, SharedSignalStaysCaughtUntilTheLastSubscriptionEnds) {
  struct sigaction before {};
  sigaction(SIGUSR2, nullptr, &before);
  auto outer = std::make_unique<SignalQueue>(std::initializer_list<int>{SIGUSR2});
  {
    SignalQueue inner{SIGUSR2};
    kill(getpid(), SIGUSR2);
    EXPECT_EQ(takeWithin(inner.receiver(), 2000ms), SIGUSR2);
    EXPECT_EQ(takeWithin(outer->receiver(), 2000ms), SIGUSR2);
  }
  // The outer subscription still catches it.
  kill(getpid(), SIGUSR2);
  EXPECT_EQ(takeWithin(outer->receiver(), 2000ms), SIGUSR2);
  outer.reset();
  struct sigaction after {};
  sigaction(SIGUSR2, nullptr, &after);
  // Only after the outer queue is also gone is the original handler back.
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

// The earlier disposition is put back as it was, here SIG_IGN rather than the default. The test
// then restores the process's own setting.
TEST(SignalQueue, PreviousIgnoredDispositionComesBack) {
  struct sigaction ignore {
  }, old{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGHUP, &ignore, &old);
  {
    SignalQueue queue{SIGHUP};
    kill(getpid(), SIGHUP);
    EXPECT_EQ(takeWithin(queue.receiver(), 2000ms), SIGHUP);
  }
  struct sigaction now {};
  sigaction(SIGHUP, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
  sigaction(SIGHUP, &old, nullptr);
}

}  // namespace
}  // namespace skorra::sys
