// Windows-only behaviour of the environment: the home directory comes from
// USERPROFILE.
#include "platform/env_vars.h"

#include <windows.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/win32_text.h"

namespace kivo::platform {
namespace {

// Sets USERPROFILE in this process for one test and puts it back after.
class UserProfile {
 public:
  UserProfile() : saved_(GetEnv("USERPROFILE")) {}
  ~UserProfile() { Set(saved_); }
  void Set(const std::optional<std::string>& value) {
    ::SetEnvironmentVariableW(L"USERPROFILE", value ? Widen(*value).c_str() : nullptr);
  }

 private:
  std::optional<std::string> saved_;
};

TEST(HomeDir, ComesFromUserProfile) {
  UserProfile profile;
  struct Case {
    std::optional<std::string> value;
    std::string want;  // the home, or the error
  } cases[] = {
      {std::nullopt, "%userprofile% is not defined"},
      {"", "%userprofile% is not defined"},
      {"C:\\Users\\Zo\xc3\xab Q", "C:\\Users\\Zo\xc3\xab Q"},
  };
  for (const Case& c : cases) {
    profile.Set(c.value);
    Result<std::string> home = HomeDir();
    EXPECT_EQ(home ? *home : home.error().Message(), c.want) << c.value.value_or("(unset)");
  }
}

}  // namespace
}  // namespace kivo::platform
