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
  verdict_.reset();
  size_ = 0;
  if (status < 200 || status > 299 || size < kMinSize) return;
  data_ = data;
  size_ = size;
  validator_.emplace(data, size);
  // No thread runs yet: starting it publishes these.
  received_ = 0;
  stopped_ = false;
  thread_ = std::thread([this] { run(); });
}

void ValidatingWatcher::Received(size_t received) {
  if (!thread_.joinable()) return;
  {
    // The lock also makes the bytes written before this call visible to
    // the checking thread, which reads them after taking it.
    std::lock_guard lock(mutex_);
    received_ = received;
  }
  wake_.notify_one();
}

void ValidatingWatcher::Stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void ValidatingWatcher::run() {
  json::StreamingValidator& validator = *validator_;
  size_t done = 0;
  for (;;) {
    size_t available = 0;
    bool stopped = false;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return received_ > done || stopped_; });
      available = received_;
      stopped = stopped_;
    }
    if (available > done) {
      // Validated outside the lock, so the receiving side never waits for
      // the check.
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
    if (stopped) break;
  }
  if (done >= size_) verdict_ = validator.Finish();
}

}  // namespace kivo::client
