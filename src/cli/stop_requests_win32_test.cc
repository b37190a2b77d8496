// Windows only: stop requests are console control events here, sent the
// way the console sends them (see platform/interrupt_internal.h for why a
// test cannot raise real ones); the POSIX signals are in
// stop_requests_posix_test.cc.
// What the login and the update rely on: a stop request taken by the
// watcher sets the flag, also when the command ends at that very moment,
// and the flag is still there to be set.
#include "cli/stop_requests.h"

#include <windows.h>
#include <gtest/gtest.h>

#include <memory>

#include "platform/interrupt_internal.h"

namespace kivo::cli {
namespace {

TEST(StopRequests, RequestTakenAsTheWatcherGoesLandsInTheFlag) {
  for (DWORD type : {CTRL_C_EVENT, CTRL_BREAK_EVENT}) {
    std::shared_ptr<platform::OneShotEvent> flag;
    {
      StopRequests requests(true);
      ASSERT_TRUE(requests.Watching());
      flag = requests.Flag();
      // Taken, then the watching ends at once: the call may still be on
      // its way.
      ASSERT_TRUE(platform::internal::HandleConsoleControl(type));
    }
    EXPECT_TRUE(flag->IsSet()) << "console event " << type;
  }
}

TEST(StopRequests, WithoutWatchingNothingIsTaken) {
  StopRequests requests(false);
  EXPECT_FALSE(requests.Watching());
  EXPECT_FALSE(requests.Flag()->IsSet());
  EXPECT_FALSE(platform::internal::HandleConsoleControl(CTRL_C_EVENT));
}

}  // namespace
}  // namespace kivo::cli
