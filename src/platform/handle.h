// One owned operating-system handle: a file descriptor on POSIX, a HANDLE
// or a SOCKET on Windows. It is kept as an integer wide enough for any of
// them, so headers that hold one name no OS type. Move-only; the destructor
// closes it.
#pragma once

#include <cstdint>
#include <utility>

namespace kivo::platform {

class OwnedHandle {
 public:
  using Native = std::intptr_t;
  // The "no handle" value: -1 is also INVALID_HANDLE_VALUE and INVALID_SOCKET.
  static constexpr Native kInvalid = -1;
  // Sockets are closed differently from other handles on Windows.
  enum class Kind { kFile, kSocket };

  OwnedHandle() = default;
  explicit OwnedHandle(Native handle, Kind kind = Kind::kFile) : handle_(handle), kind_(kind) {}
  ~OwnedHandle() { Close(); }
  OwnedHandle(OwnedHandle&& other) noexcept
      : handle_(std::exchange(other.handle_, kInvalid)), kind_(other.kind_) {}
  OwnedHandle& operator=(OwnedHandle&& other) noexcept {
    if (this != &other) {
      Close();
      handle_ = std::exchange(other.handle_, kInvalid);
      kind_ = other.kind_;
    }
    return *this;
  }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;

  bool Valid() const { return handle_ != kInvalid; }
  Native Get() const { return handle_; }
  // Gives up ownership without closing.
  Native Release() { return std::exchange(handle_, kInvalid); }
  // Closes the handle, if any; errors are ignored. Safe to call twice.
  void Close();

 private:
  Native handle_ = kInvalid;
  Kind kind_ = Kind::kFile;
};

}  // namespace kivo::platform
