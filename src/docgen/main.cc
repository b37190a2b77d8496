// kivo-docs: a build step, not a command of kivo. Writes the manual page
// and the shell completions, made from kivo's command table, into the
// folder named by its one argument: kivo.1, kivo.bash, _kivo, kivo.fish.
#include <cstdio>
#include <string>

#include "build_config.h"
#include "docgen/completions.h"
#include "docgen/man_page.h"
#include "platform/new_file.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: kivo-docs <output-dir>\n", stderr);
    return 2;
  }
  std::string dir = argv[1];
  const std::pair<const char*, std::string> files[] = {
      {"kivo.1", kivo::docgen::ManPage(kivo::build::kVersion)},
      {"kivo.bash", kivo::docgen::BashCompletion()},
      {"_kivo", kivo::docgen::ZshCompletion()},
      {"kivo.fish", kivo::docgen::FishCompletion()},
  };
  for (const auto& [name, text] : files) {
    auto written = kivo::platform::WriteFileAtomic(dir + "/" + name, text, 0644);
    if (!written) {
      std::fprintf(stderr, "error: write %s: %s\n", name, written.error().Message().c_str());
      return 1;
    }
  }
  return 0;
}
