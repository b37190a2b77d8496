// POSIX only: a FIFO or a link at the lock's name (the directory case, for
// every platform, is in file_lock_test.cc; making links needs a privilege on
// Windows).
#include "platform/file_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include "testing/files/temp_dir.h"

namespace kivo::platform {
namespace {

// Opening a FIFO for reading waits for a writer, in the kernel, where no
// stop request can end it: it used to hold the update there for ever. It
// is refused at once, and left where it is.
TEST(FileLock, RefusesAFifoWithoutWaiting) {
  kivo::testing::TempDir dir;
  const std::string path = dir.File("kivo.lock");
  ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
  std::packaged_task<Result<FileLock>()> task([&] { return FileLock::Acquire(path, {}); });
  std::future<Result<FileLock>> done = task.get_future();
  std::thread acquire(std::move(task));
  bool ended = done.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  if (!ended) {
    // Lets a stuck open go: a writer at the other end.
    int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  }
  acquire.join();
  EXPECT_TRUE(ended) << "the lock waited on the FIFO";
  Result<FileLock> held = done.get();
  ASSERT_FALSE(held);
  EXPECT_EQ(held.error().Message(), "open " + path + ": not a regular file");
  struct stat st {};
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST(FileLock, NeverGoesThroughALink) {
  kivo::testing::TempDir dir;
  const std::string path = dir.File("kivo.lock");
  std::filesystem::create_symlink(dir.File("nowhere"), path);
  auto held = FileLock::Acquire(path, {});
  ASSERT_FALSE(held);
  EXPECT_EQ(held.error().Message(), "open " + path + ": too many levels of symbolic links");
  EXPECT_FALSE(std::filesystem::exists(dir.File("nowhere")));
}

}  // namespace
}  // namespace kivo::platform
