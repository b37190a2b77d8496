// Windows-only behaviour of the paths and plain file operations: private
// credentials in a home with spaces and non-ASCII letters, backslashes and
// drives.
#include "platform/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "auth/stored_auth.h"
#include "testing/files/temp_dir.h"

namespace kivo::platform {
namespace {

using kivo::testing::TempDir;

TEST(Credentials, PrivateFileInAHomeWithSpaceAndNonAsciiLetter) {
  TempDir dir;
  std::string home = JoinPath(dir.Path(), "Zo\xc3\xab Q");
  ASSERT_TRUE(MakeDirs(home, 0755));
  auth::StoredAuth auth;
  auth.accessToken = "token";
  auth.companyID = "c1";
  auth.expiresAt = Time{.unixSeconds = 4102444800};
  ASSERT_TRUE(auth::SaveAuth(home, auth));
  std::string file = home + "\\.config\\kivo\\auth.json";
  EXPECT_EQ(*auth::AuthFilePath(home), file);
  Result<auth::StoredAuth> loaded = auth::LoadAuth(home);
  ASSERT_TRUE(loaded) << loaded.error().Message();
  EXPECT_EQ(loaded->accessToken, "token");
  // Saving again replaces the file in place and leaves no temporary beside it.
  auth.accessToken = "second";
  ASSERT_TRUE(auth::SaveAuth(home, auth));
  EXPECT_EQ(auth::LoadAuth(home)->accessToken, "second");
  size_t entries = 0;
  for (const auto& e :
       std::filesystem::directory_iterator(std::filesystem::u8path(home + "\\.config\\kivo"))) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1u);
}

TEST(Paths, BackslashesAndDrives) {
  struct Case {
    std::string path, dir;
    // clang-format off
  } cases[] = {
      {"C:\\Users\\a\\auth.json", "C:\\Users\\a"}, {"C:\\auth.json", "C:\\"},
      {"C:/x/y", "C:/x"},                           {"name", "."},
      {"\\top", "\\"},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(DirName(c.path), c.dir) << c.path;
  EXPECT_EQ(JoinPath("C:\\Users\\a", ".config"), "C:\\Users\\a\\.config");
  EXPECT_EQ(JoinPath("C:\\", "x"), "C:\\x");
}

}  // namespace
}  // namespace kivo::platform
