// The scanner that finds Chrome's DevTools port in its error output.
// Property: the port found does not depend on how the output was cut into
// pieces (the first byte seeds the cuts), and it never holds a "/" or a
// line break.
#include <optional>
#include <string>

#include "fuzz/fuzz_util.h"
#include "login/chrome.h"

using kivo::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto in = kivo::fuzz::SplitFirstByte(data, size);
  std::optional<std::string> whole = kivo::login::FindDebugPort(in.text);

  kivo::login::DebugPortScanner scanner;
  std::optional<std::string> found;
  uint32_t state = in.param + 1u;
  for (size_t at = 0; at < in.text.size();) {
    state = state * 1103515245u + 12345u;
    size_t piece = 1 + (state >> 16) % 23;
    auto port = scanner.Feed(in.text.substr(at, piece));
    if (port && !found) found = port;
    at += piece;
  }
  if (auto port = scanner.Finish(); port && !found) found = port;

  Check(found == whole, "the port does not depend on the cuts");
  if (whole) {
    Check(!whole->empty(), "a port is never empty");
    Check(whole->find_first_of("/\n") == std::string::npos, "a port holds no / or line feed");
  }
  return 0;
}
