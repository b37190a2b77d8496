// The parts of the paths and plain file operations that are the same on
// every platform, and the random names the file code of platform/ gives.
#include "platform/files.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/files_internal.h"
#include "platform/random.h"

namespace kivo::platform {

namespace {

std::atomic<internal::RandomSource> randomSource{nullptr};

}  // namespace

void internal::SetRandomSourceForTesting(RandomSource source) { randomSource.store(source); }

Result<std::string> internal::RandomSuffix() {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  RandomSource source = randomSource.load();
  Result<std::string> bytes = source ? source(10) : RandomBytes(10);
  if (!bytes) return std::unexpected(bytes.error());
  std::string s;
  for (char b : *bytes) s.push_back(kChars[static_cast<unsigned char>(b) % 36]);
  return s;
}

void RemoveTree(const std::string& path) {
  if (path.empty()) return;
  // A program that just ended, or one still running in the tree (a browser
  // left open on its profile), may hold files open or add new ones while
  // the tree goes; try again for up to two seconds.
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (internal::RemoveTreeOnce(path)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace kivo::platform
