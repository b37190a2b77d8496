// The fixture of the update's tests: an installed kivo in a scratch
// directory, a download site and the release key the build trusts, with the
// progress lines an update prints. The in-process tests
// (src/update/update_test.cc) and the one that runs the release script
// (src/update/update_system_posix_test.cc) share it.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "build_config.h"
#include "testing/files/temp_dir.h"
#include "testing/process/run_process.h"
#include "testing/servers/fake_download_site.h"
#include "update/update.h"

namespace kivo::testing {

// An installed kivo (a copy of the built one) in a scratch directory, a
// download site, and the release key the build trusts.
class UpdateTest : public ::testing::Test {
 protected:
  static inline const std::string kAsset =
      update::AssetName(std::string(build::kOS), std::string(build::kArch));
  static inline const std::string kNewBuild = "#!/bin/sh\necho 'kivo 0.9.0'\n";

  static inline const std::string kProgress =
      "Current version: 1.0.0\n"
      "Checking for updates...\n";
  static inline const std::string kDownloading = kProgress +
                                                 "New version available: 0.9.0\n"
                                                 "Downloading...\n";

  UpdateTest() : exe_(dir_.File(ExeName())) {
    std::filesystem::copy_file(KivoBinary(), exe_);
    std::filesystem::permissions(exe_, std::filesystem::perms(0755));
    oldBuild_ = ReadAll(exe_);
    config_ = update::UpdateConfig{
        .updateBase = site_.Base(),
        .version = "1.0.0",
        .os = std::string(build::kOS),
        .arch = std::string(build::kArch),
        .publicKey = key_.PublicKeyLine(),
        .executablePath = exe_,
        .cancel = nullptr,
    };
  }

  Result<void> Update() { return update::Run(config_, out_); }

  // The executable is as it was and nothing is left beside it.
  void ExpectUntouched(const std::string& what) {
    EXPECT_EQ(ReadAll(exe_), oldBuild_) << what;
    EXPECT_EQ(Entries(), std::vector<std::string>{ExeName()}) << what;
  }

  static std::string ExeName() { return build::kOS == "windows" ? "kivo.exe" : "kivo"; }

  std::vector<std::string> Entries() const { return dir_.Names(); }

  static unsigned ModeOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
  }

  TempDir dir_;
  std::string exe_;
  std::string oldBuild_;
  FakeDownloadSite site_;
  ReleaseKey key_;
  update::UpdateConfig config_;
  StringOutput out_;
};

}  // namespace kivo::testing
