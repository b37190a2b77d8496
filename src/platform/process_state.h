// What a Process tracks of its child, shared by the platform
// implementations.
#pragma once

#include <cstdint>
#include <mutex>

#include "platform/handle.h"
#include "platform/process.h"

namespace kivo::platform {

struct Process::State {
  std::intptr_t pid = -1;  // POSIX: the child's process id
  OwnedHandle process;     // Windows: the child's process handle
  OwnedHandle job;         // Windows: the job object it and its children are in
  std::mutex mu;
  bool reaped = false;    // guarded by mu
  bool released = false;  // guarded by mu

  // Called by Release, under mu: lets the child go on after this process
  // ends, however it ends (Windows: the job stops killing on close).
  void LetOutliveParent();
};

}  // namespace kivo::platform
