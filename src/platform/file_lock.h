// A lock held on a file beside what it guards, so that two kivo processes
// (or two threads of one) never do the guarded work at the same time: the
// second waits for the first to finish. The operating system holds the
// lock for the open file, so it ends with the process however the process
// ends; a lock file left behind by a killed run never blocks a later one.
#pragma once

#include <functional>
#include <string>

#include "base/error.h"
#include "platform/handle.h"

namespace kivo::platform {

class FileLock {
 public:
  // Waits until the caller holds the lock of `path`, creating the file when
  // it is not there. While another holder has it, `giveUp` (may be empty)
  // is asked about twenty times a second; once it returns true, fails with
  // "lock <path>: given up". A symbolic link at `path` is never followed:
  // fails with "open <path>: <reason>". Anything but a regular file there
  // (a FIFO, a device, a directory) is refused without waiting on it:
  // "open <path>: not a regular file". Other failures: "open <path>:
  // <reason>", "lock <path>: <reason>".
  static Result<FileLock> Acquire(const std::string& path, const std::function<bool()>& giveUp);

  // Releases the lock and removes the file (a later holder makes a new one).
  ~FileLock();
  FileLock(FileLock&& other) noexcept = default;
  FileLock& operator=(FileLock&&) = delete;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  FileLock(std::string path, OwnedHandle file) : path_(std::move(path)), file_(std::move(file)) {}
  std::string path_;
  OwnedHandle file_;
};

}  // namespace kivo::platform
