// Checks a big reply body for being one valid JSON text while it is still
// arriving, on a thread of its own, so that the check costs no time after
// the transfer: the caller then only has to re-indent.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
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

  // After Stop: whether the whole body was one valid JSON text, or nullopt
  // when it was not checked or did not arrive whole.
  std::optional<bool> Verdict() const { return verdict_; }

 private:
  void run();

  // Bytes in place, with kStopped set once no more will come.
  static constexpr uint64_t kStopped = uint64_t{1} << 63;
  std::atomic<uint64_t> state_{0};
  const char* data_ = nullptr;
  size_t size_ = 0;
  // Made on the caller's thread, so the checking thread allocates nothing
  // (a first allocation there would cost it a malloc arena of its own).
  std::optional<json::StreamingValidator> validator_;
  std::thread thread_;
  std::optional<bool> verdict_;
};

}  // namespace kivo::client
