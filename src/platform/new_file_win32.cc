// Windows implementation of the new files written whole or not at all.
// Every path is UTF-8 inside kivo and opened through the wide-character API.
#include "platform/new_file.h"

#include <windows.h>

#include <functional>
#include <string>

#include "platform/win32_files.h"
#include "platform/win32_text.h"

namespace kivo::platform {
namespace {

HANDLE native(const OwnedHandle& h) { return reinterpret_cast<HANDLE>(h.Get()); }

}  // namespace

Result<NewFile> NewFile::Create(std::string path, unsigned mode, bool exclusive) {
  PrivateSecurity security(OwnerOnly(mode), false);
  if (security.Failed()) {
    return Fail("open " + path + ": cannot make a private security descriptor");
  }
  // No sharing: nobody else opens the file while it is being written and
  // checked. FILE_FLAG_OPEN_REPARSE_POINT: a link at `path` is never
  // opened through (CREATE_NEW already refuses any existing name).
  HANDLE h = ::CreateFileW(Widen(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                           static_cast<SECURITY_ATTRIBUTES*>(security.Get()),
                           exclusive ? CREATE_NEW : CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::unexpected(WinError("open", path, ::GetLastError()));
  return NewFile(std::move(path), OwnedHandle(reinterpret_cast<OwnedHandle::Native>(h)));
}

NewFile::~NewFile() {
  file_.Close();
  if (!keep_ && !path_.empty()) ::DeleteFileW(Widen(path_).c_str());
}

Result<void> NewFile::Write(std::string_view data) {
  if (writeError_) return std::unexpected(*writeError_);
  if (!file_.Valid()) return std::unexpected(WinError("write", path_, ERROR_INVALID_HANDLE));
  while (!data.empty()) {
    DWORD chunk = static_cast<DWORD>(data.size() < (1u << 30) ? data.size() : (1u << 30));
    DWORD written = 0;
    if (!::WriteFile(native(file_), data.data(), chunk, &written, nullptr)) {
      writeError_ = WinError("write", path_, ::GetLastError());
      return std::unexpected(*writeError_);
    }
    data.remove_prefix(written);
  }
  return {};
}

Result<void> NewFile::Finish() {
  if (writeError_) return std::unexpected(*writeError_);
  if (!file_.Valid()) return {};
  if (!::FlushFileBuffers(native(file_))) {
    DWORD err = ::GetLastError();
    file_.Close();
    return std::unexpected(WinError("write", path_, err));
  }
  HANDLE h = reinterpret_cast<HANDLE>(file_.Release());
  if (!::CloseHandle(h)) return std::unexpected(WinError("close", path_, ::GetLastError()));
  return {};
}

Result<void> NewFile::ReadBack(const std::function<void(std::string_view)>& take) const {
  if (!file_.Valid()) return std::unexpected(WinError("read", path_, ERROR_INVALID_HANDLE));
  // A read at an offset still moves the file pointer of a handle opened
  // for synchronous use: put it back where the writing left it.
  LARGE_INTEGER zero{}, writingAt{};
  if (!::SetFilePointerEx(native(file_), zero, &writingAt, FILE_CURRENT)) {
    return std::unexpected(WinError("read", path_, ::GetLastError()));
  }
  struct Restore {
    HANDLE h;
    LARGE_INTEGER at;
    ~Restore() { ::SetFilePointerEx(h, at, nullptr, FILE_BEGIN); }
  } restore{native(file_), writingAt};
  std::string buf(1 << 16, '\0');
  unsigned long long offset = 0;
  for (;;) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD n = 0;
    if (!::ReadFile(native(file_), buf.data(), static_cast<DWORD>(buf.size()), &n, &at)) {
      DWORD err = ::GetLastError();
      if (err == ERROR_HANDLE_EOF) return {};
      return std::unexpected(WinError("read", path_, err));
    }
    if (n == 0) return {};
    take(std::string_view(buf.data(), n));
    offset += n;
  }
}

// No permission bits on Windows (see Chmod).
Result<void> NewFile::SetMode(unsigned) { return {}; }

Result<void> NewFile::PutInPlace(const std::string& target) {
  if (Result<void> done = Finish(); !done) return done;
  if (!::MoveFileExW(Widen(path_).c_str(), Widen(target).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return std::unexpected(WinError("rename", target, ::GetLastError()));
  }
  keep_ = true;  // it is the target now
  return {};
}

}  // namespace kivo::platform
