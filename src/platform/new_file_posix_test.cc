// POSIX only: a new file never goes through a link planted at its name.
// Making links needs a privilege on Windows, where the files are opened
// without following reparse points.
#include "platform/new_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testing/files/temp_dir.h"

namespace kivo::platform {
namespace {

using kivo::testing::ReadAll;
using kivo::testing::TempDir;
using kivo::testing::WriteAll;

TEST(NewFile, NeverGoesThroughALink) {
  TempDir dir;
  const std::string victim = dir.File("victim");
  const std::string nowhere = dir.File("nowhere");
  for (bool exclusive : {true, false}) {
    for (bool dangling : {false, true}) {
      const std::string what = std::string(exclusive ? "exclusive" : "truncating") +
                               (dangling ? ", dangling link" : ", link to a file");
      WriteAll(victim, "precious");
      std::filesystem::permissions(victim, std::filesystem::perms(0600));
      const std::string link = dir.File("link");
      std::filesystem::create_symlink(dangling ? nowhere : victim, link);
      {
        Result<NewFile> file = NewFile::Create(link, 0755, exclusive);
        EXPECT_FALSE(file) << what;
        if (file) (void)file->Write("overwritten");
      }
      EXPECT_EQ(ReadAll(victim), "precious") << what;
      EXPECT_EQ(kivo::testing::ModeOf(victim), 0600u) << what;
      EXPECT_FALSE(std::filesystem::exists(nowhere)) << what;
      EXPECT_TRUE(std::filesystem::is_symlink(link)) << what << ": the link itself stays";
      std::filesystem::remove(link);
    }
  }
}

}  // namespace
}  // namespace kivo::platform
