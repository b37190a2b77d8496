// Tests of the built executable: streams, exit statuses and the order of
// checks, seen from outside as a user or a script sees them.
#include <gtest/gtest.h>

#include <filesystem>

#include "build_config.h"
#include "cli/help.h"
#include "testing/files/temp_dir.h"
#include "testing/process/run_process.h"
#include "testing/servers/fake_service.h"

namespace kivo::cli {
namespace {

using kivo::testing::HomeVariable;
using kivo::testing::KivoBinary;
using kivo::testing::ProcessResult;
using kivo::testing::RunProcess;
using kivo::testing::TempDir;
using kivo::testing::WriteAll;

class Executable : public ::testing::Test {
 protected:
  ProcessResult kivo(const std::vector<std::string>& args) {
    return RunProcess(KivoBinary(), args,
                      {{HomeVariable(), home_.Path()}, {"PATH", "/usr/bin:/bin"}});
  }
  void writeAuth(const std::string& content) {
    std::string dir = home_.File(".config/kivo");
    std::filesystem::create_directories(dir);
    WriteAll(dir + "/auth.json", content);
  }
  TempDir home_;
};

TEST_F(Executable, HelpGoesToStandardErrorWithStatusZero) {
  std::string usage = UsageText() + "\n";
  for (std::vector<std::string> args :
       std::vector<std::vector<std::string>>{{}, {"help"}, {"-h"}, {"--help"}, {"--help", "me"}}) {
    ProcessResult r = kivo(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, usage) << (args.empty() ? "" : args[0]);
  }
  // A name with non-ASCII letters and a space comes back byte for byte (on
  // Windows it travels as UTF-16 on the command line), and no carriage
  // return is added to the line feeds.
  for (std::string name : {"ME", "exp", "", "Zo\xc3\xab \xe2\x82\xac"}) {
    ProcessResult r = kivo({name});
    EXPECT_EQ(r.status, 0) << name;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "unknown command: " + name + "\n\n" + usage);
  }
}

TEST_F(Executable, UsageErrorsComeBeforeCredentials) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
    // clang-format off
  } cases[] = {
      {{"person"}, "usage: kivo person <employee-id>"},
      {{"unlinked-cards"}, "usage: kivo unlinked-cards <employee-id>"},
      {{"reviewer-options"}, "usage: kivo reviewer-options <expense-id>"},
      {{"bff"}, "usage: kivo bff <procedure> [json-input]"},
      {{"get"}, "usage: kivo get <path>"},
      {{"me"}, "not logged in — run: kivo login"},
      {{"status"}, "not logged in — run: kivo login"},
      {{"search-expenses"}, "not logged in — run: kivo login"},
      {{"whoami"}, "not logged in — run: kivo login"},
  };
  // clang-format on
  for (const Case& c : cases) {
    ProcessResult r = kivo(c.args);
    EXPECT_EQ(r.status, 1) << c.args[0];
    EXPECT_EQ(r.out, "") << c.args[0];
    EXPECT_EQ(r.err, "error: " + c.error + "\n") << c.args[0];
  }
  // Without a home directory the argument is still checked first.
  ProcessResult r = RunProcess(KivoBinary(), {"card"}, {});
  EXPECT_EQ(r.err, "error: usage: kivo card <card-id>\n");
  r = RunProcess(KivoBinary(), {"me"}, {{HomeVariable(), ""}});
  EXPECT_EQ(r.err, build::kOS == "windows" ? "error: get home dir: %userprofile% is not defined\n"
                                           : "error: get home dir: $HOME is not defined\n");
  EXPECT_EQ(r.status, 1);
}

TEST_F(Executable, VersionWhoamiLogout) {
  for (std::vector<std::string> args :
       std::vector<std::vector<std::string>>{{"version"}, {"-v"}, {"--version", "extra"}}) {
    ProcessResult r = kivo(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "kivo 1.0.0 (" + std::string(build::kOS) + "/" + std::string(build::kArch) + ")\n")
        << args[0];
    EXPECT_EQ(r.err, "");
  }
  writeAuth(R"({"access_token":"secret","company_id":"c9","user_id":"u7","email":"",)"
            R"("expires_at":"2999-01-01T21:42:10+02:00"})");
  ProcessResult r = kivo({"whoami"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Email:      \nUser ID:    u7\nCompany ID: c9\nExpires:    21:42:10\n");
  EXPECT_EQ(r.out.find("secret"), std::string::npos);

  writeAuth(R"({"access_token":"t","expires_at":"2000-01-01T00:00:00Z"})");
  r = kivo({"whoami"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "error: session expired — run: kivo login\n");

  for (int i = 0; i < 2; ++i) {
    r = kivo({"logout"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Logged out.\n");
  }
  EXPECT_FALSE(std::filesystem::exists(home_.File(".config/kivo/auth.json")));
  EXPECT_TRUE(std::filesystem::exists(home_.File(".config/kivo")));
}

// Non-ASCII text in an argument reaches the service unchanged (on Windows
// it travels as UTF-16 on the command line), and the reply's line feeds
// reach the pipe without carriage returns.
TEST_F(Executable, NonAsciiArgumentsReachTheServiceAndOutputStaysBinary) {
  kivo::testing::FakeService service;
  writeAuth(R"({"access_token":"t","expires_at":"2999-01-01T00:00:00Z"})");
  const std::string name = "Zo\xc3\xab\xe2\x82\xac";
  ProcessResult r = kivo({"get", service.Origin() + "/people?name=" + name});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(service.LastRequest().Param("name"), name);
  EXPECT_EQ(r.out, "{\n  \"path\": \"/people\"\n}\n");
}

TEST_F(Executable, AClosedOutputPipeEndsQuietly) {
  kivo::testing::FakeService service;
  kivo::sandbox::ScriptedReply big;
  big.body = "[";
  for (int i = 0; i < 50000; ++i) big.body += "{\"id\":" + std::to_string(i) + ",\"n\":\"x&y\"},";
  big.body += "{}]";
  service.SetReply("/big", big);
  writeAuth(R"({"access_token":"t","expires_at":"2999-01-01T00:00:00Z"})");
  ProcessResult r = RunProcess(KivoBinary(), {"get", service.Origin() + "/big"},
                               {{HomeVariable(), home_.Path()}}, /*stdoutCloseAfter=*/10);
  EXPECT_EQ(r.out, "[\n  {\n    ");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

}  // namespace
}  // namespace kivo::cli
