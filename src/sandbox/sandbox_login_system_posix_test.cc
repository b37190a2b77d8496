// The browser login against the sandbox in a real headless Chromium: a
// whole `kivo login` with --auto-sign-in, after which queries work with the
// token the sandbox handed out.
#include <gtest/gtest.h>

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

TEST(SandboxLogin, KivoLoginInHeadlessChromium) {
  Sandbox sandbox;
  SandboxOptions options;
  options.portBase = 0;
  options.dataDir = KIVO_SANDBOX_DATA_DIR;
  // Nobody is there to fill in the form, so the page has to sign in by itself for the login to
  // finish.
  options.autoSignIn = true;
  ASSERT_TRUE(sandbox.Start(options));
  kivo::testing::TempDir home;
  kivo::testing::ChromiumWrapper chrome(kivo::testing::ChromiumWrapper::HeadlessBody());
  StringOutput out, err;
  cli::Environment env =
      kivo::testing::LoginEnvironment(out, err, home.Path(), sandbox.GetEndpoints(), chrome.Path());

  Result<void> r = cli::Run({"login"}, env);
  ASSERT_TRUE(r) << r.error().Message();
  const DemoUser& user = sandbox.Data().User();
  // The whole text is compared, so any change to the progress lines, their order or the final
  // newline fails here.
  EXPECT_EQ(out.Text(), "Waiting for Kivo login...\nExtracting token...\nLogged in as " +
                            user.email + "\nCompany: " + sandbox.Data().CompanyID() + "\n");
  // Reads back what the login wrote to the temporary home, which shows that the result was stored
  // and not just printed.
  auto stored = auth::LoadAuth(home.Path());
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->userID, user.userID);
  EXPECT_NE(stored->cookie.find("kivo_session="), std::string::npos);

  // Clears the login's text while keeping the same object, which env still writes to. Otherwise
  // the JSON parsed below would follow the login messages.
  out = StringOutput();
  // Uses nothing but the stored login, so it proves that the token is accepted by the service.
  r = cli::Run({"me"}, env);
  ASSERT_TRUE(r) << r.error().Message();
  auto me = json::Parse(out.Text());
  ASSERT_TRUE(me && me->IsObject()) << out.Text();
  EXPECT_EQ(me->Find("email")->AsString(), user.email);
  chrome.Kill();
}

}  // namespace
}  // namespace kivo::sandbox
