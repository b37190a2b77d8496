// The process's standard streams as Outputs.
#pragma once

#include "base/output.h"

namespace kivo::platform {

// Writes straight to a file descriptor, unbuffered, retrying short writes.
// A failed write (a closed pipe, a full disk) ends the attempt silently.
class FdOutput : public Output {
 public:
  explicit FdOutput(int fd) : fd_(fd) {}
  void Write(std::string_view text) override;

 private:
  int fd_;
  bool broken_ = false;
};

// Keeps a write to a closed pipe from killing the process: the write then
// just fails, and the failure is ignored.
void IgnoreBrokenPipe();

}  // namespace kivo::platform
