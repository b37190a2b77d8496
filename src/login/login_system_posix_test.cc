// POSIX only: drives a real headless Chromium, which has no Windows build
// here, through every way out of the login (testing/browser/login_ways_out.h),
// and a Chrome that is missing or does not start.
#include "login/login.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <thread>

#include "testing/browser/chromium_wrapper.h"
#include "testing/browser/login_environment.h"
#include "testing/browser/login_ways_out.h"
#include "testing/files/temp_dir.h"
#include "testing/servers/fake_webapp.h"

namespace kivo::login {
namespace {

using std::chrono::milliseconds;
using testing::ChromiumWrapper;
using testing::FakeWebApp;

std::set<std::string> loginDirs() {
  std::set<std::string> out;
  std::error_code ec;
  for (const auto& e :
       std::filesystem::directory_iterator(std::filesystem::temp_directory_path(), ec)) {
    if (e.path().filename().string().rfind("kivo-login-", 0) == 0) out.insert(e.path().string());
  }
  return out;
}

// Headless Chromium against the fake web app, playing each way out: the
// app signs in or not and withholds the token as asked; a browser that
// never announces its port is a shell that only sleeps.
class ChromiumLoginBrowser : public testing::LoginBrowser {
 public:
  explicit ChromiumLoginBrowser(const testing::BrowserPlay& play)
      : app_({.signIn = play.signsIn, .emptyTokenReplies = play.emptyTokenReplies}),
        chrome_(!play.announcesPort       ? "echo starting >&2; exec sleep 30"
                : play.closesBeforeSignIn ? ChromiumWrapper::ClosingBody(4)
                                          : ChromiumWrapper::HeadlessBody()) {}

  LoginConfig Config() const override {
    return testing::FastLoginConfig(app_.GetEndpoints(), chrome_.Path());
  }
  std::vector<std::string> Args() const override { return chrome_.Args(); }
  std::string UserDataDir() const override { return chrome_.UserDataDir(); }
  bool WaitUntilRunning() const override {
    for (int i = 0; i < 200 && !chrome_.IsRunning(); ++i) {
      std::this_thread::sleep_for(milliseconds(50));
    }
    return chrome_.IsRunning();
  }
  bool IsRunning() const override { return chrome_.IsRunning(); }
  // The login ends Chrome and waits for it: gone at once.
  bool EndsSoon() const override { return !chrome_.IsRunning(); }
  int TokenFetches() const override { return app_.SessionRequests(); }
  std::string Token() const override { return app_.Token(); }
  std::string Cookie() const override { return "kivo_session=s3cr3t"; }

 private:
  FakeWebApp app_;
  ChromiumWrapper chrome_;
};

TEST(Login, EveryWayOutThroughChromium) {
  testing::ExpectEveryWayOut(testing::KindOf<ChromiumLoginBrowser>(milliseconds(1500)));
}

TEST(Login, ChromeNotFoundOrNotStartable) {
  testing::TempDir dir;
  std::string plain = dir.File("chrome");
  testing::WriteAll(plain, "#!/bin/sh\n");
  std::string broken = dir.File("broken");
  testing::WriteAll(broken,
                    "\x7f"
                    "ELF not really");
  chmod(broken.c_str(), 0755);
  Endpoints endpoints = DefaultEndpoints();

  auto dirsBefore = loginDirs();
  StringOutput progress;
  LoginConfig config;
  config.endpoints = endpoints;
  config.chromeCandidates = {dir.File("missing"), plain};
  config.searchSystemChrome = false;
  auto got = LoginWithBrowser(config, progress);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "Chrome not found — install Google Chrome");
  EXPECT_EQ(progress.Text(), "");

  config.chromeCandidates = {broken};
  got = LoginWithBrowser(config, progress);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "launch Chrome: fork/exec " + broken + ": exec format error");
  EXPECT_EQ(progress.Text(), "");
  EXPECT_EQ(loginDirs(), dirsBefore);
}

}  // namespace
}  // namespace kivo::login
