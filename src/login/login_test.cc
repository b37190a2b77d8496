// The whole browser login against the fake browser, on every platform: the
// process start with Chrome's arguments, the port on its error output, the
// target-list polling, the DevTools calls, and every way out of it
// (testing/browser/login_ways_out.h), with what is left running and what is
// removed afterwards. (The POSIX-only login tests play the same table with
// a real headless Chromium.)
#include "login/login.h"

#include <gtest/gtest.h>

#include "testing/browser/fake_browser.h"
#include "testing/browser/login_environment.h"
#include "testing/browser/login_ways_out.h"
#include "testing/servers/access_token.h"

namespace kivo::login {
namespace {

using std::chrono::milliseconds;
using testing::BrowserScenario;
using testing::FakeBrowser;

// The waits of a real Chromium login, shortened further: the fake answers
// at once.
LoginConfig fastConfig(const std::string& browser) {
  LoginConfig c = testing::FastLoginConfig(testing::TestDomainEndpoints(), browser);
  c.portWait = milliseconds(10000);
  c.pollPeriod = milliseconds(100);
  c.tokenPause = milliseconds(100);
  c.scriptWait = milliseconds(100);
  return c;
}

// The fake browser, playing each way out with a scenario of its own.
class FakeLoginBrowser : public testing::LoginBrowser {
 public:
  explicit FakeLoginBrowser(const testing::BrowserPlay& play)
      : token_(testing::TestAccessToken("u_7", "ada@example.com")),
        browser_(BrowserScenario{.announce = play.announcesPort,
                                 .signInAfterLists = play.signsIn ? 2 : -1,
                                 .token = token_,
                                 .companyId = "co_42",
                                 .emptyTokenFetches = play.emptyTokenReplies,
                                 .cookies = "kivo_session=s3cr3t; theme=dark",
                                 .exitAfterMs = play.closesBeforeSignIn ? 1000 : 0,
                                 .helper = play.helper}) {}

  LoginConfig Config() const override { return fastConfig(browser_.Path()); }
  std::vector<std::string> Args() const override { return browser_.Args(); }
  std::string UserDataDir() const override { return browser_.UserDataDir(); }
  bool WaitUntilRunning() const override { return browser_.WaitUntilRunning(); }
  bool IsRunning() const override { return browser_.IsRunning(); }
  bool EndsSoon() const override { return browser_.EndsSoon(); }
  int TokenFetches() const override { return browser_.TokenFetches(); }
  std::string Token() const override { return token_; }
  std::string Cookie() const override { return "kivo_session=s3cr3t; theme=dark"; }

 private:
  std::string token_;
  FakeBrowser browser_;
};

TEST(LoginWithFakeBrowser, EveryWayOut) {
  testing::ExpectEveryWayOut(testing::KindOf<FakeLoginBrowser>(milliseconds(1000)));
}

}  // namespace
}  // namespace kivo::login
