// Tests of the built executable stopped by POSIX signals while it waits
// for the sign-in (signals, shell scripts and /proc exist only there).
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "testing/files/temp_dir.h"
#include "testing/process/run_process.h"

namespace kivo::cli {
namespace {

using kivo::testing::KivoBinary;
using kivo::testing::ProcessResult;
using kivo::testing::RunProcess;
using kivo::testing::TempDir;
using kivo::testing::WriteAll;

// True once process `pid` has ended (gone, or a zombie waiting to be
// reaped by someone else), checked for up to five seconds.
bool endsSoon(int pid) {
  for (int i = 0; i < 500; ++i) {
    std::string stat = kivo::testing::ReadAll("/proc/" + std::to_string(pid) + "/stat");
    size_t paren = stat.rfind(')');
    if (stat.empty() || (paren != std::string::npos && stat.substr(paren + 2, 1) == "Z"))
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Ctrl-C, a request to terminate and a closed terminal while `kivo login`
// waits for the sign-in. The browser is a stand-in found on PATH: it
// announces a DevTools port, keeps a helper process beside it and records
// both process ids and its blocked signals.
TEST(ExecutableSignals, StopRequestsDuringLoginLeaveNothingBehind) {
  TempDir home, bin, tmp;
  const std::string record = bin.File("record");
  const std::string chrome = bin.File("chromium");
  // The mask is read by the shell itself, before it forks anything.
  WriteAll(chrome,
           "#!/bin/sh\n"
           "while read -r k v; do [ \"$k\" = SigBlk: ] && blocked=$v; done < /proc/$$/status\n"
           "sleep 300 &\n"
           "echo \"$$ $! $blocked\" > '" +
               record +
               "'\n"
               "echo 'DevTools listening on ws://127.0.0.1:9/devtools/browser/x' >&2\n"
               "wait\n");
  std::filesystem::permissions(chrome, std::filesystem::perms(0755));
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    std::string name = strsignal(sig);
    std::filesystem::remove(record);
    bool sent = false;
    ProcessResult r = RunProcess(
        KivoBinary(), {"login"},
        {{"HOME", home.Path()}, {"PATH", bin.Path() + ":/usr/bin:/bin"}, {"TMPDIR", tmp.Path()}},
        std::nullopt, [&](int pid, const std::string& out) {
          if (!sent && out.find("Waiting for Kivo login...\n") != std::string::npos) {
            sent = ::kill(pid, sig) == 0;
          }
        });
    ASSERT_TRUE(sent) << name << ": " << r.out << r.err;
    EXPECT_EQ(r.status, 1) << name;
    EXPECT_EQ(r.out, "Waiting for Kivo login...\n") << name;
    EXPECT_EQ(r.err, "error: login cancelled\n") << name;

    std::istringstream recorded(kivo::testing::ReadAll(record));
    int browserPID = 0, helperPID = 0;
    std::string sigBlk;
    recorded >> browserPID >> helperPID >> sigBlk;
    ASSERT_GT(browserPID, 0) << name;
    ASSERT_GT(helperPID, 0) << name;
    EXPECT_TRUE(endsSoon(browserPID)) << name << ": the browser still runs";
    EXPECT_TRUE(endsSoon(helperPID)) << name << ": the browser's helper still runs";
    EXPECT_EQ(sigBlk, "0000000000000000") << name << ": the browser started with signals blocked";
    EXPECT_TRUE(std::filesystem::is_empty(tmp.Path())) << name << ": the profile is left behind";
    EXPECT_FALSE(std::filesystem::exists(home.File(".config/kivo/auth.json"))) << name;
  }
}

}  // namespace
}  // namespace kivo::cli
