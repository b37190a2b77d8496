// A one-shot event: a one-way flag by which threads tell each other that
// something happened (signed in, browser gone, a stop requested). Once
// notified it stays set. A thread can wait for one event, or for the first
// of several, with a deadline. Not an operating-system signal.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace kivo::platform {

class OneShotEvent {
 public:
  using Clock = std::chrono::steady_clock;

  OneShotEvent() = default;
  OneShotEvent(const OneShotEvent&) = delete;
  OneShotEvent& operator=(const OneShotEvent&) = delete;

  // Sets the flag and wakes every waiter. Later calls do nothing.
  void Notify();
  // True once Notify has been called.
  bool IsSet() const;
  // Waits until the flag is set or `deadline` passes; returns IsSet().
  bool WaitUntil(Clock::time_point deadline) const;
  // Waits, without a limit, until the flag is set.
  void Wait() const;

 private:
  friend std::optional<size_t> WaitForFirst(std::initializer_list<const OneShotEvent*>,
                                            Clock::time_point);
  // What a waiter on several events sleeps on; every event it waits for
  // holds it while the wait lasts.
  struct Waiter {
    std::mutex mu;
    std::condition_variable cv;
    bool woken = false;
  };
  void addWaiter(const std::shared_ptr<Waiter>& w) const;
  void removeWaiter(const std::shared_ptr<Waiter>& w) const;

  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  bool set_ = false;                                      // guarded by mu_
  mutable std::vector<std::shared_ptr<Waiter>> waiters_;  // guarded by mu_
};

// Waits until one of `events` is set or `deadline` passes. Returns the
// position in `events` of a set event (the first in list order when
// several are set), or nullopt on time-out. Null entries are skipped.
std::optional<size_t> WaitForFirst(std::initializer_list<const OneShotEvent*> events,
                                   OneShotEvent::Clock::time_point deadline);

}  // namespace kivo::platform
