/*
 * Sends text to descriptor 1 or 2 with plain write calls; with SIGPIPE ignored, a closed pipe
 * comes back as an error, which marks the stream broken.
 */
#include "platform/console.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace kivo::platform {

void StdOutput::Write(std::string_view text) {
  int fd = stream_ == StdStream::kOut ? 1 : 2;
  while (!broken_ && !text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      broken_ = true;  // nothing more will get through; stop trying
      return;
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
}

void PrepareStdStreams() { ::signal(SIGPIPE, SIG_IGN); }

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  // With argc 0, argv + 1 would lie beyond argv + argc.
  if (argc < 1) return {};
  return std::vector<std::string>(argv + 1, argv + argc);
}

}  // namespace kivo::platform
