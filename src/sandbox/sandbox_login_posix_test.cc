// The browser login against the sandbox: the sign-in form by hand, and a
// whole `kivo login` in headless Chromium with --auto-sign-in, after which
// queries work with the token the sandbox handed out.
#include <gtest/gtest.h>
#include <httplib.h>

#include "auth/stored_auth.h"
#include "cli/run.h"
#include "json/value.h"
#include "platform/clock.h"
#include "sandbox/sandbox.h"
#include "testing/browser/chromium_wrapper.h"
#include "testing/browser/login_environment.h"
#include "testing/files/temp_dir.h"

namespace kivo::sandbox {
namespace {

SandboxOptions testOptions(bool autoSignIn) {
  SandboxOptions options;
  options.portBase = 0;
  options.dataDir = KIVO_SANDBOX_DATA_DIR;
  options.autoSignIn = autoSignIn;
  return options;
}

TEST(SandboxLogin, SignInFormOpensASessionOnlyForTheDemoUser) {
  Sandbox sandbox;
  ASSERT_TRUE(sandbox.Start(testOptions(false)));
  const DemoUser& user = sandbox.Data().User();
  httplib::Client web(sandbox.GetEndpoints().webAppOrigin);
  httplib::Client auth(sandbox.GetEndpoints().authOrigin);

  auto page = web.Get("/");
  ASSERT_TRUE(page);
  EXPECT_NE(page->body.find(user.email), std::string::npos) << "the page shows the demo e-mail";
  EXPECT_NE(page->body.find(user.password), std::string::npos) << "and the password";
  EXPECT_EQ(page->body.find("submit();"), std::string::npos) << "no automatic sign-in";
  auto away = web.Get("/expenses");
  ASSERT_TRUE(away);
  EXPECT_EQ(away->status, 303) << "signed-in pages need a session";

  auto wrong = web.Post("/sign-in", "email=" + user.email + "&password=guess",
                        "application/x-www-form-urlencoded");
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->status, 401);
  EXPECT_FALSE(wrong->has_header("Set-Cookie"));

  auto right = web.Post("/sign-in", "email=" + user.email + "&password=" + user.password,
                        "application/x-www-form-urlencoded");
  ASSERT_TRUE(right);
  EXPECT_EQ(right->status, 303);
  EXPECT_EQ(right->get_header_value("Location"), "/expenses");
  std::string setCookie = right->get_header_value("Set-Cookie");
  EXPECT_NE(setCookie.find("HttpOnly"), std::string::npos) << setCookie;
  std::string cookie = setCookie.substr(0, setCookie.find(';'));

  auto signedIn = web.Get("/expenses", {{"Cookie", cookie}});
  ASSERT_TRUE(signedIn);
  EXPECT_NE(signedIn->body.find("localStorage.setItem(\"@kivo/companyId\", \"" +
                                sandbox.Data().CompanyID() + "\");"),
            std::string::npos)
      << signedIn->body;
  auto token = auth.Get("/sca/session", {{"Cookie", cookie}});
  ASSERT_TRUE(token);
  EXPECT_EQ(token->status, 200);
  EXPECT_NE(token->body.find("\"accessToken\":\"ey"), std::string::npos) << token->body;
  auto forged = auth.Get("/sca/session", {{"Cookie", "kivo_session=0123456789abcdef"}});
  ASSERT_TRUE(forged);
  EXPECT_EQ(forged->status, 401);
}

TEST(SandboxLogin, KivoLoginInHeadlessChromium) {
  Sandbox sandbox;
  ASSERT_TRUE(sandbox.Start(testOptions(true)));
  kivo::testing::TempDir home;
  kivo::testing::ChromiumWrapper chrome(kivo::testing::ChromiumWrapper::HeadlessBody());
  StringOutput out, err;
  cli::Environment env =
      kivo::testing::LoginEnvironment(out, err, home.Path(), sandbox.GetEndpoints(), chrome.Path());

  Result<void> r = cli::Run({"login"}, env);
  ASSERT_TRUE(r) << r.error().Message();
  const DemoUser& user = sandbox.Data().User();
  EXPECT_EQ(out.Text(), "Waiting for Kivo login...\nExtracting token...\nLogged in as " +
                            user.email + "\nCompany: " + sandbox.Data().CompanyID() + "\n");
  auto stored = auth::LoadAuth(home.Path());
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->userID, user.userID);
  EXPECT_NE(stored->cookie.find("kivo_session="), std::string::npos);

  out = StringOutput();
  r = cli::Run({"me"}, env);
  ASSERT_TRUE(r) << r.error().Message();
  auto me = json::Parse(out.Text());
  ASSERT_TRUE(me && me->IsObject()) << out.Text();
  EXPECT_EQ(me->Find("email")->AsString(), user.email);
  chrome.Kill();
}

}  // namespace
}  // namespace kivo::sandbox
