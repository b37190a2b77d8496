// The parts of Process that are the same on every platform: ownership,
// moves and release. Starting, waiting and killing are in process_posix.cc
// and process_win32.cc.
#include "platform/process.h"

#include <utility>

#include "platform/process_state.h"

namespace kivo::platform {

Process::~Process() {
  if (!state_) return;
  bool reap;
  {
    std::lock_guard<std::mutex> lock(state_->mu);
    reap = !state_->reaped && !state_->released;
  }
  if (reap) {
    Kill();
    Wait();
  }
}

Process::Process(Process&& other) noexcept : state_(std::move(other.state_)) {}

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    Process old(std::move(*this));
    state_ = std::move(other.state_);
  }
  return *this;
}

void Process::Release() {
  if (!state_) return;
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->released = true;
  state_->LetOutliveParent();
}

}  // namespace kivo::platform
