// kivo-release-comment, a build-time tool for the release scripts: prints
// the trusted comment a release asset is signed with, as the sandbox's
// download site writes it and `kivo update` checks it
// (src/base/release_comment.h).
//
//   kivo-release-comment ASSET VERSION [UNIX_SECONDS]
//
// UNIX_SECONDS (default: now) is the signing time. Exits 2 with a usage
// line when the arguments are not these or UNIX_SECONDS is not a number.
#include "base/release_comment.h"

#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string_view>

int main(int argc, char** argv) {
  int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
  if (argc == 4) {
    std::string_view text = argv[3];
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (error != std::errc() || end != text.data() + text.size()) argc = 0;
  }
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: kivo-release-comment ASSET VERSION [UNIX_SECONDS]\n");
    return 2;
  }
  std::printf("%s\n", kivo::ReleaseComment(seconds, argv[1], argv[2]).c_str());
  return 0;
}
