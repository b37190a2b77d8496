// The parts of the paths and plain file operations that are the same on
// every platform, and the random names the file code of platform/ gives.
#include "platform/files.h"

#include <chrono>
#include <string>
#include <thread>

#include "platform/files_internal.h"
#include "platform/random.h"

namespace kivo::platform {

std::string internal::RandomSuffix() {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string s;
  Result<std::string> bytes = RandomBytes(10);
  auto fallback =
      static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count());
  for (size_t i = 0; i < 10; ++i) {
    unsigned char b = bytes ? static_cast<unsigned char>((*bytes)[i])
                            : static_cast<unsigned char>((fallback >> (i % 4 * 8)) + i * 7);
    s.push_back(kChars[b % 36]);
  }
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
