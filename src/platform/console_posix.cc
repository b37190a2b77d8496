#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/console.h"

namespace kivo::platform {

void FdOutput::Write(std::string_view text) {
  while (!broken_ && !text.empty()) {
    ssize_t n = ::write(fd_, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      broken_ = true;  // nothing more will get through; stop trying
      return;
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
}

void IgnoreBrokenPipe() { ::signal(SIGPIPE, SIG_IGN); }

}  // namespace kivo::platform
