// POSIX only: starts /bin/sh and /bin/sleep; the Windows cases are in process_win32_test.cc.
#include "platform/process.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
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
  auto p = Process::Start("/bin/sh", {"-c", "echo out; echo err \"$1\" >&2; cat", "sh", "a b"}, *pipe);
  ASSERT_TRUE(p) << p.error().Message();
  EXPECT_EQ(readAll(*pipe), "err a b\n");
  p->Wait();
}

TEST(Process, ChildStartsWithNoSignalBlocked) {
  // What a thread that watches for interrupts holds back is not passed on.
  sigset_t stops, previous;
  sigemptyset(&stops);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stops, sig);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &stops, &previous), 0);
  auto pipe = Pipe::Make();
  ASSERT_TRUE(pipe);
  // The shell reads its own mask with builtins alone, before any fork.
  auto p = Process::Start(
      "/bin/sh", {"-c", "while read -r k v; do [ \"$k\" = SigBlk: ] && echo \"$v\" >&2; done < /proc/$$/status"},
      *pipe);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  ASSERT_TRUE(p) << p.error().Message();
  EXPECT_EQ(readAll(*pipe), "0000000000000000\n");
  p->Wait();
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
