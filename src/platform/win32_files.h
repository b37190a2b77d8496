// What the Windows file code shares between its files (paths and plain
// operations, new files, the executable, temporary folders). Included only
// by *_win32.cc files.
//
// Windows has no permission bits. What a mode without group or other bits
// means on POSIX (only the owner may read or write) is given by an explicit,
// protected security descriptor: full access for the current user, SYSTEM
// and the Administrators group (the same principals a user's profile folder
// admits), nothing inherited from the parent folder.
#pragma once

#include <memory>
#include <string>

namespace kivo::platform {

// Security attributes that admit only the current user, SYSTEM and
// Administrators; `inherit` makes the entries pass on to what a directory
// will hold. Without `privateOnly`, the default security. Freed by the
// destructor.
class PrivateSecurity {
 public:
  PrivateSecurity(bool privateOnly, bool inherit);
  ~PrivateSecurity();
  PrivateSecurity(const PrivateSecurity&) = delete;
  PrivateSecurity& operator=(const PrivateSecurity&) = delete;

  // The SECURITY_ATTRIBUTES to pass where a file or directory is created;
  // untyped, so that this header names no OS type.
  void* Get();
  // True when a private descriptor was asked for but could not be made.
  bool Failed() const;

 private:
  struct Attributes;
  std::unique_ptr<Attributes> attributes_;
  bool ok_ = false;
};

// Group and other bits absent: the file is for its owner alone.
bool OwnerOnly(unsigned mode);

// Deletes a file, read-only or not; failures are ignored (an executable
// still running cannot go, and will at a later start).
void RemoveQuietly(const std::wstring& path);

}  // namespace kivo::platform
