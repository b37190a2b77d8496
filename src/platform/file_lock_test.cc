/*
 * Exercises the lock with two holders inside one process, and with a leftover file or a directory
 * at its name. Each test works in a temporary directory of its own. The callback given to Acquire
 * doubles as a probe: it is asked only when a try finds the lock taken, so it shows whether
 * Acquire had to wait.
 */
#include "platform/file_lock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "build_config.h"
#include "testing/files/temp_dir.h"

namespace kivo::platform {
namespace {

using kivo::testing::TempDir;
using kivo::testing::WriteAll;
using namespace std::chrono_literals;

TEST(FileLock, SecondHolderWaitsUntilTheFirstLetsGo) {
  TempDir dir;
  const std::string path = dir.File("kivo.lock");
  std::mutex mu;
  std::vector<std::string> events;
  auto note = [&](const std::string& e) {
    std::lock_guard<std::mutex> lock(mu);
    events.push_back(e);
  };
  std::optional<FileLock> first;
  {
    auto held = FileLock::Acquire(path, {});
    ASSERT_TRUE(held) << held.error().Message();
    first.emplace(std::move(*held));
  }
  std::thread second([&] {
    auto held = FileLock::Acquire(path, {});
    note(held ? "second holds" : "second failed: " + held.error().Message());
  });
  std::this_thread::sleep_for(300ms);
  // Noted before the release, as the second thread may get the lock and note it at once.
  note("first lets go");
  first.reset();
  second.join();
  EXPECT_EQ(events, (std::vector<std::string>{"first lets go", "second holds"}));
  // Released and removed on the way out.
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(FileLock, GivingUpEndsTheWait) {
  TempDir dir;
  const std::string path = dir.File("kivo.lock");
  auto first = FileLock::Acquire(path, {});
  ASSERT_TRUE(first);
  int asked = 0;
  // Two refusals, each followed by a 50 ms sleep, then the third ask ends the wait.
  auto second = FileLock::Acquire(path, [&] { return ++asked == 3; });
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().Message(), "lock " + path + ": given up");
  EXPECT_EQ(asked, 3);
}

TEST(FileLock, AFileLeftByAKilledHolderDoesNotBlock) {
  TempDir dir;
  const std::string path = dir.File("kivo.lock");
  WriteAll(path, "");
  // Gives up at the first ask, so having to wait even once would fail the test.
  auto held = FileLock::Acquire(path, [] { return true; });
  ASSERT_TRUE(held) << held.error().Message();
}

// A directory at the name is refused at once: on Windows it used to be
// waited for as a lock file being deleted, until the caller gave up.
TEST(FileLock, RefusesADirectoryAtTheName) {
  TempDir dir;
  const std::string path = dir.File("kivo.lock");
  std::filesystem::create_directory(path);
  bool asked = false;
  auto held = FileLock::Acquire(path, [&] { return asked = true; });
  ASSERT_FALSE(held);
  // POSIX fails in open itself, as O_CREAT refuses a directory; Windows checks the attributes
  // before opening.
  EXPECT_EQ(
      held.error().Message(),
      "open " + path + ": " + (build::kOS == "windows" ? "not a regular file" : "is a directory"));
  EXPECT_FALSE(asked) << "waited on a directory";
  EXPECT_TRUE(std::filesystem::is_directory(path));
}

}  // namespace
}  // namespace kivo::platform
