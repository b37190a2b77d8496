// POSIX only: a name taken over between the check and the replacement. On
// Windows nobody can take the name of a file that is open without sharing,
// so there is nothing to show there.
#include "platform/executable.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/new_file.h"
#include "testing/files/temp_dir.h"

namespace kivo::platform {
namespace {

using kivo::testing::ReadAll;
using kivo::testing::TempDir;
using kivo::testing::WriteAll;

TEST(NewFile, ReplaceExecutableRefusesWhatTookItsName) {
  TempDir dir;
  const std::string exe = dir.File("kivo");
  WriteAll(exe, "old build");
  Result<NewFile> file = NewFile::CreateUnique(exe + ".tmp-", 0644);
  ASSERT_TRUE(file) << file.error().Message();
  ASSERT_TRUE(file->Write("checked build"));
  // Another file is renamed over the checked one's name.
  WriteAll(dir.File("other"), "unchecked build");
  std::filesystem::rename(dir.File("other"), file->Path());
  Result<void> replaced = ReplaceExecutable(*file, exe);
  ASSERT_FALSE(replaced);
  EXPECT_EQ(replaced.error().Message(),
            "rename " + file->Path() + " " + exe + ": the file was replaced meanwhile");
  EXPECT_EQ(ReadAll(exe), "old build");
}

}  // namespace
}  // namespace kivo::platform
