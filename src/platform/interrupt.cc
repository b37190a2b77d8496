// What the watcher does on every platform: the platform's source posts each
// stop request to a queue, and a thread of the watcher's own takes them one
// by one and makes the call. The source never runs the callback itself, so
// it can keep taking requests (and, on Windows, return to the console)
// while a call runs.
//
// The end is ordered so that no request is lost: the work is marked done
// (a Windows handler holding the process's end may let it go), the source
// is stopped (what it has not taken stays with the system and has its usual
// effect again), then the queue is closed and drained, and the caller
// thread joined.
#include "platform/interrupt.h"

#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/interrupt_internal.h"

namespace kivo::platform {
namespace internal {

bool InterruptRequests::Post() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (closed_) return false;
    ++pending_;
  }
  cv_.notify_all();
  return true;
}

bool InterruptRequests::Next() {
  std::unique_lock<std::mutex> lock(mu_);
  cv_.wait(lock, [this] { return pending_ > 0 || closed_; });
  if (pending_ == 0) return false;
  --pending_;
  return true;
}

void InterruptRequests::Close() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    closed_ = true;
  }
  cv_.notify_all();
}

void InterruptRequests::MarkWorkDone() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    workDone_ = true;
  }
  cv_.notify_all();
}

bool InterruptRequests::WaitForWorkDone(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(mu_);
  return cv_.wait_for(lock, limit, [this] { return workDone_; });
}

}  // namespace internal

struct InterruptWatcher::State {
  std::shared_ptr<internal::InterruptRequests> requests;
  std::unique_ptr<internal::RequestSource> source;
  std::thread caller;
};

Result<InterruptWatcher> InterruptWatcher::Start(std::function<void()> onInterrupt) {
  auto state = std::make_unique<State>();
  state->requests = std::make_shared<internal::InterruptRequests>();
  // The source first: on POSIX it blocks the signals on this thread, and
  // the caller thread must inherit that.
  auto source = internal::StartRequestSource(state->requests);
  if (!source) return Fail("watch interrupts", source.error());
  state->source = std::move(*source);
  try {
    state->caller = std::thread([requests = state->requests, call = std::move(onInterrupt)] {
      while (requests->Next()) call();
    });
  } catch (const std::system_error& e) {
    state->source.reset();
    return Fail("watch interrupts: " + std::string(e.what()));
  }
  return InterruptWatcher(std::move(state));
}

InterruptWatcher::InterruptWatcher(std::unique_ptr<State> state) : state_(std::move(state)) {}

InterruptWatcher::InterruptWatcher(InterruptWatcher&& other) noexcept
    : state_(std::move(other.state_)) {}

InterruptWatcher::~InterruptWatcher() {
  if (!state_) return;
  state_->requests->MarkWorkDone();
  state_->source.reset();
  state_->requests->Close();
  state_->caller.join();
}

}  // namespace kivo::platform
