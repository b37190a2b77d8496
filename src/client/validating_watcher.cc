#include "client/validating_watcher.h"

#include <cassert>

namespace kivo::client {

ValidatingWatcher::~ValidatingWatcher() { Stop(); }

void ValidatingWatcher::Start(long status, const char* data, size_t size) {
  // A second start without Stop means the caller lost track of the
  // buffer, which may already have moved: a programming error. Without
  // asserts the old check is at least stopped before anything else.
  assert(!thread_.joinable() && "ValidatingWatcher started twice");
  Stop();
  if (status < 200 || status > 299 || size < kMinSize) return;
  data_ = data;
  size_ = size;
  verdict_.reset();
  validator_.emplace(data, size);
  state_.store(0, std::memory_order_relaxed);
  thread_ = std::thread([this] { run(); });
}

void ValidatingWatcher::Received(size_t received) {
  if (!thread_.joinable()) return;
  // Release: the bytes written before this store are visible to the thread
  // that loads it.
  state_.store(received, std::memory_order_release);
  state_.notify_one();
}

void ValidatingWatcher::Stop() {
  if (!thread_.joinable()) return;
  state_.fetch_or(kStopped, std::memory_order_release);
  state_.notify_one();
  thread_.join();
}

void ValidatingWatcher::run() {
  json::StreamingValidator& validator = *validator_;
  size_t done = 0;
  for (;;) {
    uint64_t state = state_.load(std::memory_order_acquire);
    size_t available = static_cast<size_t>(state & ~kStopped);
    if (available > done) {
      validator.Advance(available);
      done = available;
      if (validator.Failed()) {
        // Invalid whatever follows; if the rest does not arrive the reply
        // is an error anyway.
        verdict_ = false;
        return;
      }
      continue;
    }
    if (state & kStopped) break;
    state_.wait(state, std::memory_order_acquire);
  }
  if (done == size_) verdict_ = validator.Finish();
}

}  // namespace kivo::client
