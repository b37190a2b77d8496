// The plain file operations every platform shares: quiet removal by name
// prefix, never through a link.
#include "platform/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "build_config.h"
#include "testing/files/temp_dir.h"

namespace kivo::platform {
namespace {

using kivo::testing::ReadAll;
using kivo::testing::TempDir;
using kivo::testing::WriteAll;

constexpr bool kWindows = build::kOS == "windows";

TEST(RemoveFilesStartingWith, RemovesOnlyWhatMatchesAndNeverThroughALink) {
  TempDir dir;
  TempDir elsewhere;
  for (const char* name : {"kivo.tmp-a", "kivo.tmp-b", "kivo.tmp", "kivo", "other.tmp-a"}) {
    WriteAll(dir.File(name), name);
  }
  std::filesystem::create_directory(dir.File("kivo.tmp-dir"));
  if (!kWindows) {
    WriteAll(elsewhere.File("victim"), "precious");
    std::filesystem::create_symlink(elsewhere.File("victim"), dir.File("kivo.tmp-link"));
  }
  RemoveFilesStartingWith(dir.File("kivo.tmp-"));
  EXPECT_EQ(dir.Names(),
            (std::vector<std::string>{"kivo", "kivo.tmp", "kivo.tmp-dir", "other.tmp-a"}));
  if (!kWindows) {
    EXPECT_EQ(ReadAll(elsewhere.File("victim")), "precious");
  }
  // Nothing there is no failure.
  RemoveFilesStartingWith(dir.File("gone/kivo.tmp-"));
}

}  // namespace
}  // namespace kivo::platform
