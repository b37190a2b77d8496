// Windows file lock: the lock file opened with no sharing at all, so that
// the open itself is the lock, and deleted when its handle closes (which
// Windows does for a process however it ends). Whoever waits retries the
// open until it is let in.
#include "platform/file_lock.h"

#include <windows.h>

#include <chrono>
#include <thread>

#include "platform/win32_text.h"

namespace kivo::platform {

Result<FileLock> FileLock::Acquire(const std::string& path, const std::function<bool()>& giveUp) {
  std::wstring wide = Widen(path);
  for (;;) {
    // A link is refused rather than opened through.
    DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      return Fail("open " + path + ": a link is in the way");
    }
    // A directory cannot be opened this way, and would be waited for as if
    // it were a lock file being deleted.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      return Fail("open " + path + ": not a regular file");
    }
    HANDLE h = ::CreateFileW(
        wide.c_str(), GENERIC_READ | DELETE, 0, nullptr, OPEN_ALWAYS,
        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      OwnedHandle file(reinterpret_cast<OwnedHandle::Native>(h));
      // Only a file on disk is a lock file (never a device or a pipe).
      if (::GetFileType(h) != FILE_TYPE_DISK) return Fail("open " + path + ": not a regular file");
      return FileLock(path, std::move(file));
    }
    DWORD err = ::GetLastError();
    // Held by someone else, or being deleted by its last holder; access
    // denied to a file that is not there, or that is read-only, is for good.
    DWORD now = ::GetFileAttributesW(wide.c_str());
    bool waiting = err == ERROR_SHARING_VIOLATION ||
                   (err == ERROR_ACCESS_DENIED && now != INVALID_FILE_ATTRIBUTES &&
                    (now & FILE_ATTRIBUTE_READONLY) == 0);
    if (!waiting) return std::unexpected(WinError("open", path, err));
    if (giveUp && giveUp()) return Fail("lock " + path + ": given up");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// Closing the handle releases the lock and deletes the file.
FileLock::~FileLock() = default;

}  // namespace kivo::platform
