// Checks a big reply body for being one valid JSON text while it is still
// arriving, on a thread of its own, so that the check costs no time after
// the transfer: the caller then only has to re-indent.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <thread>

#include "client/http.h"
#include "json/validate.h"

namespace kivo::client {

class ValidatingWatcher : public BodyWatcher {
 public:
  // Bodies smaller than this are checked afterwards: a thread would cost
  // more than it saves.
  static constexpr size_t kMinSize = 256 * 1024;

  ValidatingWatcher() = default;
  ~ValidatingWatcher() override;
  ValidatingWatcher(const ValidatingWatcher&) = delete;
  ValidatingWatcher& operator=(const ValidatingWatcher&) = delete;

  // Starts checking a 2xx body of at least kMinSize bytes; ignores others.
  // Must not be called again before Stop (a debug build asserts).
  void Start(long status, const char* data, size_t size) override;
  void Received(size_t received) override;
  void Stop() override;

  // After Stop: whether the body, `bodySize` bytes long as it finally
  // stands, is one valid JSON text. nullopt when it was not checked, did
  // not arrive whole, or is not exactly as long as the text that was
  // judged (a reply can turn out longer than it announced): the caller
  // then checks the body itself.
  std::optional<bool> Verdict(size_t bodySize) const {
    return bodySize == size_ ? verdict_ : std::nullopt;
  }

 private:
  void run();

  const char* data_ = nullptr;
  size_t size_ = 0;
  // Made on the caller's thread, so the checking thread allocates nothing
  // (a first allocation there would cost it a malloc arena of its own).
  std::optional<json::StreamingValidator> validator_;

  // What the receiving side has told the checking thread: the bytes in
  // place, and whether no more will come. A mutex and a condition variable
  // rather than an atomic's wait: the latter loses wake-ups in the C++
  // library of one of our toolchains, and a lost stop hangs the program.
  std::mutex mutex_;
  std::condition_variable wake_;
  size_t received_ = 0;
  bool stopped_ = false;

  std::thread thread_;
  std::optional<bool> verdict_;
};

}  // namespace kivo::client
