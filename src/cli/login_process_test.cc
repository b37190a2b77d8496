// `kivo login` as the built executable, on every platform, with the fake
// browser where the platform's lookup finds one and a temporary folder
// whose path holds a space: a sign-in stores the session, and a stop
// request from the terminal (SIGINT; on Windows a Ctrl-Break console event)
// while it waits cancels it and leaves nothing behind. The stop request is
// the last case: where it cannot be sent, the test ends there, skipped.
#include <gtest/gtest.h>

#include <filesystem>

#include "auth/stored_auth.h"
#include "testing/fake_browser.h"
#include "testing/run_process.h"

namespace kivo::cli {
namespace {

using kivo::testing::BrowserScenario;
using kivo::testing::FakeBrowser;
using kivo::testing::ProcessResult;

std::filesystem::path u8(const std::string& path) { return std::filesystem::u8path(path); }

TEST(LoginExecutable, SignInOrStopRequest) {
  struct Case {
    std::string name;
    bool interrupt;  // sent once "Waiting for Kivo login..." is out
    int signInAfterLists;
    int status;
    std::string out, err;
  } cases[] = {
      {"signs in", false, 0, 0,
       "Waiting for Kivo login...\nExtracting token...\nLogged in as ada@example.com\n"
       "Company: co_42\n",
       ""},
      {"stop request while waiting", true, -1, 1, "Waiting for Kivo login...\n",
       "error: login cancelled\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string token = kivo::testing::TestAccessToken("u_7", "ada@example.com");
    FakeBrowser browser(BrowserScenario{.signInAfterLists = c.signInAfterLists,
                                        .token = token,
                                        .companyId = "co_42",
                                        .cookies = "kivo_session=s3cr3t",
                                        // Ends a login that no stop request reached.
                                        .exitAfterMs = c.interrupt ? 20000 : 0,
                                        .helper = true},
                        kivo::testing::SystemBrowserPlace());
    const std::string folder = browser.Root().Path();
    std::map<std::string, std::string> env = kivo::testing::SystemBrowserEnvironment(folder);
    const std::string temp = folder + "/Temp Folder";
    std::filesystem::create_directories(u8(temp));
    const std::string home = folder + "/home";
    std::filesystem::create_directories(u8(home));
    env[kivo::testing::HomeVariable()] = home;

    bool sent = false;
    ProcessResult r = kivo::testing::RunProcess(
        kivo::testing::KivoBinary(), {"login"}, env, std::nullopt,
        [&](int pid, const std::string& out) {
          if (c.interrupt && !sent && out.find("Waiting for Kivo login...\n") != std::string::npos) {
            sent = kivo::testing::SendInterrupt(pid);
          }
        });
    if (c.interrupt && !sent) {
      // Wine (8.0, without a display) makes no console control event: the
      // request fails, and even Ctrl-C typed at its terminal reaches no
      // handler. The watcher's handler has its own test there.
      GTEST_SKIP() << "no console control event can be sent here; kivo ended with: " << r.err;
    }
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);

    // The profile was made in the temporary folder, its path (with its
    // space) arrived as one argument, and it is gone.
    std::string profile = browser.UserDataDir();
    EXPECT_EQ(u8(profile).parent_path(), u8(temp)) << profile;
    EXPECT_TRUE(std::filesystem::is_empty(u8(temp))) << "the profile is left behind";

    Result<auth::StoredAuth> stored = auth::LoadAuth(home);
    if (c.status == 0) {
      ASSERT_TRUE(stored) << stored.error().Message();
      EXPECT_EQ(stored->accessToken, token);
      EXPECT_EQ(stored->companyID, "co_42");
      EXPECT_EQ(stored->cookie, "kivo_session=s3cr3t");
      EXPECT_TRUE(browser.IsRunning()) << "the signed-in window stays open";
    } else {
      ASSERT_FALSE(stored) << "a session was stored";
      EXPECT_EQ(stored.error().Message(), "not logged in — run: kivo login");
      EXPECT_TRUE(browser.EndsSoon()) << "the browser or its helper still runs";
    }
  }
}

}  // namespace
}  // namespace kivo::cli
