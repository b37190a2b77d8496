// Windows-only behaviour of child processes: a program path and arguments
// with spaces and quotes arrive as they were given, and killing reaches the
// children the child started (the job object).
#include "platform/process.h"

#include <windows.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/files.h"
#include "platform/win32_text.h"
#include "testing/files/temp_dir.h"

namespace kivo::platform {
namespace {

// Everything the child writes to its error output.
std::string readAll(Pipe& pipe) {
  std::string out;
  char buf[4096];
  for (;;) {
    Result<size_t> n = pipe.Read(buf, sizeof buf);
    if (!n || *n == 0) return out;
    out.append(buf, *n);
  }
}

// Reads one line from `pipe`: a process id written by the test child.
DWORD readProcessID(Pipe& pipe) {
  std::string line;
  char c = 0;
  while (c != '\n') {
    Result<size_t> n = pipe.Read(&c, 1);
    if (!n || *n == 0) return 0;
    line.push_back(c);
  }
  return static_cast<DWORD>(std::stoul(line));
}

TEST(ProcessStart, ArgumentsArriveWholeFromAPathWithSpaces) {
  kivo::testing::TempDir dir;
  std::string program = dir.Path() + "\\Google Chrome\\Application dir\\chrome.exe";
  std::filesystem::create_directories(std::filesystem::u8path(DirName(program)));
  std::filesystem::copy_file(KIVO_TEST_CHILD_PATH, std::filesystem::u8path(program));
  std::vector<std::string> args = {"--user-data-dir=" + dir.Path() + "\\kivo login profile", "",
                                   "say \"hi\"", "ends in backslash\\", "Zo\xc3\xab"};
  std::vector<std::string> withMode = {"echo"};
  withMode.insert(withMode.end(), args.begin(), args.end());
  Result<Pipe> pipe = Pipe::Make();
  ASSERT_TRUE(pipe);
  Result<Process> child = Process::Start(program, withMode, *pipe);
  ASSERT_TRUE(child) << child.error().Message();
  std::string want;
  for (const std::string& a : args) want += a + "\n";
  EXPECT_EQ(readAll(*pipe), want);
  child->Wait();
}

TEST(ProcessKill, EndsTheChildrenOfTheChildToo) {
  Result<Pipe> pipe = Pipe::Make();
  ASSERT_TRUE(pipe);
  Result<Process> child = Process::Start(KIVO_TEST_CHILD_PATH, {"spawn"}, *pipe);
  ASSERT_TRUE(child) << child.error().Message();
  // The grandchild's id comes first on the error output.
  DWORD id = readProcessID(*pipe);
  ASSERT_NE(id, 0u) << "no process id";
  HANDLE grandchild = ::OpenProcess(SYNCHRONIZE, FALSE, id);
  ASSERT_NE(grandchild, nullptr);
  EXPECT_EQ(::WaitForSingleObject(grandchild, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  child->Kill();
  child->Wait();
  EXPECT_EQ(::WaitForSingleObject(grandchild, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
  ::CloseHandle(grandchild);
}

TEST(ProcessStart, AChildEndsWithAParentThatDiesUnlessReleased) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool outlives;
  } cases[] = {
      {"kept", {"abandon"}, false},
      {"released", {"abandon", "release"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<Pipe> pipe = Pipe::Make();
    ASSERT_TRUE(pipe);
    Result<Process> parent = Process::Start(KIVO_TEST_CHILD_PATH, c.args, *pipe);
    ASSERT_TRUE(parent) << parent.error().Message();
    DWORD id = readProcessID(*pipe);
    ASSERT_NE(id, 0u) << "no process id";
    HANDLE child = ::OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, id);
    ASSERT_NE(child, nullptr);
    parent->Wait();  // it ended itself without any clean-up
    DWORD waited = ::WaitForSingleObject(child, c.outlives ? 1000 : 10000);
    EXPECT_EQ(waited, static_cast<DWORD>(c.outlives ? WAIT_TIMEOUT : WAIT_OBJECT_0));
    ::TerminateProcess(child, 1);
    ::WaitForSingleObject(child, 10000);
    ::CloseHandle(child);
  }
}

}  // namespace
}  // namespace kivo::platform
