// Each event has its own mutex and condition variable for single waits. A
// wait on several events registers one shared Waiter with each of them, so
// a Notify on any of them wakes it; the Waiter is removed again before the
// wait returns.
#include "platform/one_shot_event.h"

#include <algorithm>

namespace kivo::platform {

void OneShotEvent::Notify() {
  std::vector<std::shared_ptr<Waiter>> waiters;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (set_) return;
    set_ = true;
    waiters = waiters_;
  }
  cv_.notify_all();
  for (const auto& w : waiters) {
    {
      std::lock_guard<std::mutex> lock(w->mu);
      w->woken = true;
    }
    w->cv.notify_all();
  }
}

bool OneShotEvent::IsSet() const {
  std::lock_guard<std::mutex> lock(mu_);
  return set_;
}

bool OneShotEvent::WaitUntil(Clock::time_point deadline) const {
  std::unique_lock<std::mutex> lock(mu_);
  return cv_.wait_until(lock, deadline, [this] { return set_; });
}

void OneShotEvent::Wait() const {
  std::unique_lock<std::mutex> lock(mu_);
  cv_.wait(lock, [this] { return set_; });
}

void OneShotEvent::addWaiter(const std::shared_ptr<Waiter>& w) const {
  std::lock_guard<std::mutex> lock(mu_);
  waiters_.push_back(w);
}

void OneShotEvent::removeWaiter(const std::shared_ptr<Waiter>& w) const {
  std::lock_guard<std::mutex> lock(mu_);
  waiters_.erase(std::remove(waiters_.begin(), waiters_.end(), w), waiters_.end());
}

std::optional<size_t> WaitForFirst(std::initializer_list<const OneShotEvent*> events,
                                   OneShotEvent::Clock::time_point deadline) {
  auto firstSet = [&]() -> std::optional<size_t> {
    size_t i = 0;
    for (const OneShotEvent* s : events) {
      if (s != nullptr && s->IsSet()) return i;
      ++i;
    }
    return std::nullopt;
  };
  auto waiter = std::make_shared<OneShotEvent::Waiter>();
  for (const OneShotEvent* s : events) {
    if (s != nullptr) s->addWaiter(waiter);
  }
  std::optional<size_t> found;
  {
    std::unique_lock<std::mutex> lock(waiter->mu);
    while (!(found = firstSet())) {
      if (waiter->cv.wait_until(lock, deadline) == std::cv_status::timeout) {
        found = firstSet();
        break;
      }
    }
  }
  for (const OneShotEvent* s : events) {
    if (s != nullptr) s->removeWaiter(waiter);
  }
  return found;
}

}  // namespace kivo::platform
