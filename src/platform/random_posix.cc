// RandomBytes over getrandom(2), which blocks only until the kernel's pool
// has been seeded once at boot and never returns weak bytes afterwards.
#include "platform/random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

namespace kivo::platform {

Result<std::string> RandomBytes(size_t count) {
  std::string out(count, '\0');
  size_t filled = 0;
  while (filled < count) {
    ssize_t n = getrandom(out.data() + filled, count - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail("read random bytes: " + std::string(std::strerror(errno)));
    }
    filled += static_cast<size_t>(n);
  }
  return out;
}

}  // namespace kivo::platform
