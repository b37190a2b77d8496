// POSIX only, with programs run for real: the release script signing with
// the real minisign, and `kivo update` replacing the very program that runs
// it. The test build kivo_update_under_test (the executable taking its
// download site and release key from the tests) is copied into a scratch
// directory and run there, so that the update finds itself through
// /proc/self/exe as a user's run does.
#include "update/update.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "build_config.h"
#include "testing/files/temp_dir.h"
#include "testing/process/run_process.h"
#include "testing/process/update_fixture.h"
#include "testing/servers/fake_download_site.h"

namespace kivo::update {
namespace {

using kivo::testing::FakeDownloadSite;
using kivo::testing::ProcessResult;
using kivo::testing::ReadAll;
using kivo::testing::TempDir;
using kivo::testing::UpdateTest;
using kivo::testing::WriteAll;

const std::string kRelease = "#!/bin/sh\necho 'kivo 0.9.0'\n";

// The release script with the real minisign: what it lays out is what the
// update accepts, and only for the platform and version it was signed for.
// (POSIX only: the release script runs with bash and minisign on the release
// machine.)
TEST_F(UpdateTest, InstallsWhatTheReleaseScriptSigned) {
  TempDir work;
  std::map<std::string, std::string> env = {{"PATH", "/usr/bin:/bin"}};
  auto run = [&](std::vector<std::string> args) {
    return kivo::testing::RunProcess("/bin/bash", args, env);
  };
  auto made =
      run({"-c", "minisign -G -W -p '" + work.File("k.pub") + "' -s '" + work.File("k.key") + "'"});
  ASSERT_EQ(made.status, 0) << made.err;
  std::string pub = ReadAll(work.File("k.pub"));
  config_.publicKey = pub.substr(pub.find('\n') + 1);
  WriteAll(work.File("build"), kNewBuild);
  const std::string script = std::string(KIVO_SOURCE_DIR) + "/scripts/sign-release.sh";
  auto sign = [&](const std::string& asset, const std::string& version) {
    auto r =
        run({script, work.File("k.key"), work.File("build"), asset, version, work.File("site")});
    EXPECT_EQ(r.status, 0) << r.err;
    site_.Serve("/version.txt", 200, ReadAll(work.File("site/version.txt")));
    site_.Serve("/releases/" + asset, 200, ReadAll(work.File("site/releases/" + asset)));
    site_.Serve("/releases/" + asset + ".minisig", 200,
                ReadAll(work.File("site/releases/" + asset + ".minisig")));
  };

  sign("kivo-windows-amd64.exe", "0.9.0");
  site_.Serve("/releases/" + std::string(kAsset) + ".minisig", 200,
              ReadAll(work.File("site/releases/kivo-windows-amd64.exe.minisig")));
  site_.Serve("/releases/" + std::string(kAsset), 200, kNewBuild);
  Result<void> got = Update();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "verify binary: signature is not for file kivo-linux-amd64");
  ExpectUntouched("signed for windows");

  sign(kAsset, "0.9.0");
  EXPECT_EQ(ReadAll(work.File("site/version.txt")), "0.9.0\n");
  got = Update();
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(ReadAll(exe_), kNewBuild);

  auto bad = run({script, work.File("k.key"), work.File("build"), kAsset, "1 0", work.File("x")});
  EXPECT_EQ(bad.status, 2) << "a version with a space could never match";
}

class RunningUpdateTest : public ::testing::Test {
 protected:
  RunningUpdateTest() : exe_(dir_.File("kivo")) {}

  // A fresh copy of the program at exe_.
  void Install() {
    std::filesystem::remove(exe_);
    std::filesystem::copy_file(kivo::testing::KivoUpdateUnderTestBinary(), exe_);
    std::filesystem::permissions(exe_, std::filesystem::perms(0755));
  }

  // Runs `kivo update` from exe_ against `site`.
  ProcessResult Update(const FakeDownloadSite& site) {
    return kivo::testing::RunProcess(exe_, {"update"},
                                     {{"HOME", home_.Path()},
                                      {"KIVO_TEST_UPDATE_BASE", site.Base()},
                                      {"KIVO_TEST_UPDATE_KEY", key_.PublicKeyLine()}});
  }

  kivo::testing::TempDir dir_, home_;
  std::string exe_;
  kivo::testing::ReleaseKey key_;
};

// The name of the running program is taken over while its update waits for
// the version: the update must fail with "find executable" and change
// nothing, rather than install under the name the system reports for the
// running file now ("kivo (deleted)") and say it updated.
TEST_F(RunningUpdateTest, NameTakenOverMeanwhileChangesNothing) {
  const std::string asset = AssetName(std::string(build::kOS), std::string(build::kArch));
  struct Case {
    const char* name;
    std::function<void()> meanwhile;
    std::string installed;  // what exe_ holds afterwards
  };
  // clang-format off
  const Case cases[] = {
      {"another update finished first", [&] {
         FakeDownloadSite quick;
         quick.Serve("/version.txt", 200, "0.9.0");
         quick.Publish(asset, "0.9.0", kRelease, key_);
         ProcessResult other = Update(quick);
         EXPECT_EQ(other.status, 0) << other.err;
         EXPECT_NE(other.out.find("Updated to 0.9.0\n"), std::string::npos) << other.out;
       }, kRelease},
      {"another file renamed over it", [&] {
         kivo::testing::WriteAll(dir_.File("other"), "another program");
         std::filesystem::rename(dir_.File("other"), exe_);
       }, "another program"},
  };
  // clang-format on
  for (const Case& c : cases) {
    Install();
    FakeDownloadSite site;
    site.Serve("/version.txt", 200, "0.9.0");
    site.Publish(asset, "0.9.0", kRelease + "# the first run's\n", key_);
    // Five bytes, 600 ms before each: the first run waits three seconds.
    site.Slow("/version.txt", 1, std::chrono::milliseconds(600));

    std::optional<ProcessResult> first;
    std::thread run([&] { first = Update(site); });
    // The first run has found itself before it asks for the version.
    for (int i = 0; i < 500 && site.Requests().empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(site.Requests(), std::vector<std::string>{"/version.txt"}) << c.name;
    c.meanwhile();
    run.join();

    EXPECT_EQ(first->status, 1) << c.name << ": " << first->out;
    EXPECT_EQ(first->err, "error: find executable: " + exe_ +
                              ": no longer the running program (replaced or moved meanwhile)\n")
        << c.name;
    EXPECT_EQ(kivo::testing::ReadAll(exe_), c.installed) << c.name;
    EXPECT_EQ(dir_.Names(), std::vector<std::string>{"kivo"}) << c.name;
    EXPECT_EQ(site.Requests(), std::vector<std::string>{"/version.txt"}) << c.name;
  }
}

}  // namespace
}  // namespace kivo::update
