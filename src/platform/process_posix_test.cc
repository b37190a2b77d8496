// POSIX only: starts /bin/sh and /bin/sleep; the Windows cases are in process_win32_test.cc.
#include "platform/process.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

namespace kivo::platform {
namespace {

std::string readAll(Pipe& pipe) {
  std::string out;
  char buf[256];
  while (true) {
    auto n = pipe.Read(buf, sizeof buf);
    if (!n || *n == 0) return out;
    out.append(buf, *n);
  }
}

TEST(Process, ErrorOutputComesThroughThePipeOnly) {
  auto pipe = Pipe::Make();
  ASSERT_TRUE(pipe) << pipe.error().Message();
  // Standard output goes to the null device, standard input reads nothing.
  auto p =
      Process::Start("/bin/sh", {"-c", "echo out; echo err \"$1\" >&2; cat", "sh", "a b"}, *pipe);
  ASSERT_TRUE(p) << p.error().Message();
  EXPECT_EQ(readAll(*pipe), "err a b\n");
  p->Wait();
}

// Starts a shell that prints the value of `key` (e.g. "SigBlk:") from its
// own /proc status, read with builtins alone, before any fork.
std::string childStatus(const std::string& key) {
  auto pipe = Pipe::Make();
  if (!pipe) return "pipe: " + pipe.error().Message();
  auto p = Process::Start("/bin/sh",
                          {"-c", "while read -r k v; do [ \"$k\" = " + key +
                                     " ] && echo \"$v\" >&2; done < /proc/$$/status"},
                          *pipe);
  if (!p) return p.error().Message();
  std::string out = readAll(*pipe);
  p->Wait();
  return out;
}

TEST(Process, ChildStartsWithNoSignalBlocked) {
  // What a thread that watches for interrupts holds back is not passed on.
  sigset_t stops, previous;
  sigemptyset(&stops);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stops, sig);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &stops, &previous), 0);
  std::string blocked = childStatus("SigBlk:");
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  EXPECT_EQ(blocked, "0000000000000000\n");
}

TEST(Process, ChildStartsWithNoSignalIgnored) {
  // kivo ignores SIGPIPE for itself (a closed output is an error, not an
  // end); a child such as Chrome must get every signal's default action.
  const int ignored[] = {SIGPIPE, SIGINT, SIGTERM, SIGHUP};
  struct sigaction ignore {
  }, previous[std::size(ignored)];
  ignore.sa_handler = SIG_IGN;
  for (size_t i = 0; i < std::size(ignored); ++i) sigaction(ignored[i], &ignore, &previous[i]);
  std::string ignoredInChild = childStatus("SigIgn:");
  for (size_t i = 0; i < std::size(ignored); ++i) sigaction(ignored[i], &previous[i], nullptr);
  // A hexadecimal mask, bit n-1 for signal n (the C library's own signals
  // above 31 may show too).
  unsigned long long mask = std::stoull(ignoredInChild, nullptr, 16);
  for (int sig : ignored)
    EXPECT_EQ(mask >> (sig - 1) & 1, 0u) << strsignal(sig) << ": " << ignoredInChild;
}

TEST(Process, StartFailureNamesTheProgram) {
  auto pipe = Pipe::Make();
  ASSERT_TRUE(pipe);
  auto p = Process::Start("/nonexistent/chrome", {}, *pipe);
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().Message(), "fork/exec /nonexistent/chrome: no such file or directory");
}

TEST(Process, KillWhileAnotherThreadWaits) {
  auto pipe = Pipe::Make();
  ASSERT_TRUE(pipe);
  auto started = Process::Start("/bin/sleep", {"30"}, *pipe);
  ASSERT_TRUE(started);
  auto p = std::make_shared<Process>(std::move(*started));
  std::thread waiter([p] { p->Wait(); });
  p->Kill();
  waiter.join();
  p->Kill();  // already reaped: nothing is signalled
  p->Wait();  // and waiting again returns at once
  EXPECT_EQ(readAll(*pipe), "");
}

TEST(Process, DestructorKillsAnUnreleasedChild) {
  auto pipe = Pipe::Make();
  ASSERT_TRUE(pipe);
  {
    auto p = Process::Start("/bin/sleep", {"30"}, *pipe);
    ASSERT_TRUE(p);
  }
  // The pipe ends only once the child is gone.
  EXPECT_EQ(readAll(*pipe), "");
}

}  // namespace
}  // namespace kivo::platform
