// RandomBytes over BCryptGenRandom with the system-preferred generator.
#include "platform/random.h"

#include <windows.h>
#include <bcrypt.h>

#include <algorithm>

#include "platform/win32_text.h"

namespace kivo::platform {

Result<std::string> RandomBytes(size_t count) {
  std::string out(count, '\0');
  size_t filled = 0;
  while (filled < count) {
    // The length parameter is a 32-bit ULONG, so large counts are filled in pieces: 3 GiB takes
    // three calls of 1 << 30 bytes.
    ULONG chunk = static_cast<ULONG>(std::min<size_t>(count - filled, 1u << 30));
    NTSTATUS status = ::BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(out.data() + filled),
                                        chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    // Error statuses are negative; the unsigned cast prints them without a sign, and the partly
    // filled string is dropped.
    if (status < 0) {
      return Fail("read random bytes: bcrypt status " +
                  std::to_string(static_cast<unsigned long>(status)));
    }
    filled += chunk;
  }
  return out;
}

}  // namespace kivo::platform
