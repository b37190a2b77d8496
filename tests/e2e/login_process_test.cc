// `kivo login` as the built executable, on every platform, with the fake
// browser where the platform's lookup finds one and a temporary folder
// whose path holds a space: a sign-in stores the session, and a stop
// request from the terminal (SIGINT; on Windows a Ctrl-Break console event)
// while it waits cancels it and leaves nothing behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "auth/stored_auth.h"
#include "testing/browser/fake_browser.h"
#include "testing/process/run_process.h"
#include "testing/servers/access_token.h"

namespace kivo::cli {
namespace {

using kivo::testing::BrowserScenario;
using kivo::testing::FakeBrowser;
using kivo::testing::ProcessResult;

std::filesystem::path u8(const std::string& path) { return std::filesystem::u8path(path); }

class LoginExecutable : public ::testing::Test {
 protected:
  // Starts `kivo login` with a fake browser of `scenario` (with a helper)
  // where the lookup finds one; with `interrupt`, a stop request goes out
  // once "Waiting for Kivo login..." is. `sent_` tells whether it could.
  ProcessResult runLogin(BrowserScenario scenario, bool interrupt) {
    scenario.token = token_;
    scenario.companyId = "co_42";
    scenario.cookies = "kivo_session=s3cr3t";
    scenario.helper = true;
    browser_.emplace(scenario, kivo::testing::SystemBrowserPlace());
    const std::string folder = browser_->Root().Path();
    std::map<std::string, std::string> env = kivo::testing::SystemBrowserEnvironment(folder);
    temp_ = folder + "/Temp Folder";
    std::filesystem::create_directories(u8(temp_));
    home_ = folder + "/home";
    std::filesystem::create_directories(u8(home_));
    env[kivo::testing::HomeVariable()] = home_;
    return kivo::testing::RunProcess(
        kivo::testing::KivoBinary(), {"login"}, env, std::nullopt,
        [&](int pid, const std::string& out) {
          if (interrupt && !sent_ && out.find("Waiting for Kivo login...\n") != std::string::npos) {
            sent_ = kivo::testing::SendInterrupt(pid);
          }
        });
  }

  // The profile was made in the temporary folder, its path (with its
  // space) arrived as one argument, and it is gone.
  void expectProfileMadeAndRemoved() {
    std::string profile = browser_->UserDataDir();
    EXPECT_EQ(u8(profile).parent_path(), u8(temp_)) << profile;
    EXPECT_TRUE(std::filesystem::is_empty(u8(temp_))) << "the profile is left behind";
  }

  const std::string token_ = kivo::testing::TestAccessToken("u_7", "ada@example.com");
  std::optional<FakeBrowser> browser_;
  std::string temp_, home_;
  bool sent_ = false;
};

TEST_F(LoginExecutable, SignsInAndStoresTheSession) {
  ProcessResult r = runLogin({.signInAfterLists = 0}, false);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "Waiting for Kivo login...\nExtracting token...\nLogged in as ada@example.com\n"
            "Company: co_42\n");
  EXPECT_EQ(r.err, "");
  expectProfileMadeAndRemoved();
  Result<auth::StoredAuth> stored = auth::LoadAuth(home_);
  ASSERT_TRUE(stored) << stored.error().Message();
  EXPECT_EQ(stored->accessToken, token_);
  EXPECT_EQ(stored->companyID, "co_42");
  EXPECT_EQ(stored->cookie, "kivo_session=s3cr3t");
  EXPECT_TRUE(browser_->IsRunning()) << "the signed-in window stays open";
}

TEST_F(LoginExecutable, StopRequestWhileWaitingLeavesNothingBehind) {
  // The browser ends a login that no stop request reached.
  ProcessResult r = runLogin({.signInAfterLists = -1, .exitAfterMs = 20000}, true);
  if (!sent_) {
    // Wine (8.0, without a display) makes no console control event: the
    // request fails, and even Ctrl-C typed at its terminal reaches no
    // handler. The watcher's handler has its own test there.
    GTEST_SKIP() << "no console control event can be sent here; kivo ended with: " << r.err;
  }
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Waiting for Kivo login...\n");
  EXPECT_EQ(r.err, "error: login cancelled\n");
  expectProfileMadeAndRemoved();
  Result<auth::StoredAuth> stored = auth::LoadAuth(home_);
  ASSERT_FALSE(stored) << "a session was stored";
  EXPECT_EQ(stored.error().Message(), "not logged in — run: kivo login");
  EXPECT_TRUE(browser_->EndsSoon()) << "the browser or its helper still runs";
}

}  // namespace
}  // namespace kivo::cli
