// Windows only: stop requests are console control events here, sent the
// way the console sends them (see platform/interrupt_internal.h for why a
// test cannot raise real ones); the POSIX signals are in
// update_command_posix_test.cc.
// `kivo update` in process, with stop requests watched as in a real run:
// Ctrl-C or Ctrl-Break while the release arrives ends it with "update
// cancelled", the executable as it was and nothing left beside it.
#include <windows.h>
#include <gtest/gtest.h>

#include "platform/interrupt_internal.h"
#include "testing/process/update_run.h"

namespace kivo::cli {
namespace {

TEST(UpdateCommand, StopRequestCancelsTheUpdateAndLeavesNothing) {
  for (DWORD type : {CTRL_C_EVENT, CTRL_BREAK_EVENT}) {
    EXPECT_EQ(
        kivo::testing::UpdateAndStop([type] { platform::internal::HandleConsoleControl(type); }),
        "")
        << "console event " << type;
  }
}

}  // namespace
}  // namespace kivo::cli
