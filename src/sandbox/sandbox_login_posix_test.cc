// The browser login against the sandbox: the sign-in form by hand. The
// whole `kivo login` in headless Chromium is in
// sandbox_login_system_posix_test.cc.
#include <gtest/gtest.h>
#include <httplib.h>

#include "sandbox/sandbox.h"

namespace kivo::sandbox {
namespace {

// Port base 0 takes any free ports, so the tests can run beside another sandbox. The release
// fields stay empty, so nothing is signed or published.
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

  // The e-mail is right and only the password is wrong, so the 401 must come from the password
  // check. A refused sign-in must not hand out a cookie either.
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
  // A client sends back only the name and value, not the attributes: "kivo_session=ab; HttpOnly"
  // becomes "kivo_session=ab".
  std::string cookie = setCookie.substr(0, setCookie.find(';'));

  auto signedIn = web.Get("/expenses", {{"Cookie", cookie}});
  ASSERT_TRUE(signedIn);
  EXPECT_NE(signedIn->body.find("localStorage.setItem(\"@kivo/companyId\", \"" +
                                sandbox.Data().CompanyID() + "\");"),
            std::string::npos)
      << signedIn->body;
  // The web app opened the session, yet the auth server on another port accepts it, because both
  // work on the same session store. The token starts with "ey", the base64url form of the opening
  // {" of a JWT header.
  auto token = auth.Get("/sca/session", {{"Cookie", cookie}});
  ASSERT_TRUE(token);
  EXPECT_EQ(token->status, 200);
  EXPECT_NE(token->body.find("\"accessToken\":\"ey"), std::string::npos) << token->body;
  // The value is made of hex digits like a real session ID, but was never opened, so looking
  // plausible is not enough.
  auto forged = auth.Get("/sca/session", {{"Cookie", "kivo_session=0123456789abcdef"}});
  ASSERT_TRUE(forged);
  EXPECT_EQ(forged->status, 401);
}

}  // namespace
}  // namespace kivo::sandbox
