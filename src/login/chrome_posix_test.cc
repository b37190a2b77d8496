// POSIX only: executable bits, PATH search and the current directory.
#include "login/chrome.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "testing/files/scoped_env.h"
#include "testing/files/temp_dir.h"

namespace kivo::login {
namespace {

TEST(Chrome, FindsTheFirstExecutableCandidate) {
  testing::TempDir dir;
  std::string plain = dir.File("plain");
  std::string exe = dir.File("chrome");
  std::string other = dir.File("other");
  testing::WriteAll(plain, "#!/bin/sh\n");
  testing::WriteAll(exe, "#!/bin/sh\n");
  testing::WriteAll(other, "#!/bin/sh\n");
  std::filesystem::permissions(exe, std::filesystem::perms(0755));
  std::filesystem::permissions(other, std::filesystem::perms(0755));
  EXPECT_EQ(FindChrome({dir.File("missing"), plain, dir.Path(), exe, other}, false), exe);
  EXPECT_EQ(FindChrome({dir.File("missing"), plain}, false), "");
  EXPECT_EQ(FindChrome({}, false), "");
  EXPECT_EQ(FindChrome({other, exe}, true), other);

  EXPECT_EQ(SplitChromeCandidates(""), std::vector<std::string>{});
  EXPECT_EQ(SplitChromeCandidates("/a;;/b c;"), (std::vector<std::string>{"/a", "/b c"}));
}

using kivo::testing::ScopedEnv;

TEST(Chrome, SearchesOnlyAbsoluteDirectoriesOnPath) {
  // A browser in the current directory and in a sub-directory of it must
  // never be picked through a relative PATH entry; the same name in an
  // absolute entry later on PATH is.
  testing::TempDir cwd, installed;
  ASSERT_EQ(mkdir(cwd.File("bin").c_str(), 0755), 0);
  for (std::string dir : {cwd.Path(), cwd.File("bin"), installed.Path()}) {
    std::string exe = dir + "/chromium";
    testing::WriteAll(exe, "#!/bin/sh\n");
    chmod(exe.c_str(), 0755);
  }
  char* old = getcwd(nullptr, 0);
  ASSERT_NE(old, nullptr);
  ASSERT_EQ(chdir(cwd.Path().c_str()), 0);
  std::string found;
  {
    ScopedEnv path("PATH", ".:bin::" + installed.Path());
    found = FindChrome({}, true);
  }
  EXPECT_EQ(chdir(old), 0);
  free(old);
  EXPECT_EQ(found, installed.File("chromium"));
}

}  // namespace
}  // namespace kivo::login
