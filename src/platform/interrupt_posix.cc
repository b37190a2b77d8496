// A thread that waits in sigwait for SIGINT, SIGTERM and SIGHUP, which the
// starting thread has blocked (and so every thread started after it). To
// stop, the destructor sets `stopping` and sends SIGHUP to the watcher
// thread alone; the watcher sees the flag and ends without calling back.
#include "platform/interrupt.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <utility>

#include "platform/sys_error.h"

namespace kivo::platform {

struct InterruptWatcher::State {
  sigset_t watched;
  sigset_t previousMask;
  std::atomic<bool> stopping{false};
  std::function<void()> onInterrupt;
  std::thread thread;
};

Result<InterruptWatcher> InterruptWatcher::Start(std::function<void()> onInterrupt) {
  auto state = std::make_unique<State>();
  state->onInterrupt = std::move(onInterrupt);
  sigemptyset(&state->watched);
  sigaddset(&state->watched, SIGINT);
  sigaddset(&state->watched, SIGTERM);
  sigaddset(&state->watched, SIGHUP);
  if (int rc = pthread_sigmask(SIG_BLOCK, &state->watched, &state->previousMask); rc != 0) {
    return Fail("watch interrupts: " + ErrnoText(rc));
  }
  try {
    state->thread = std::thread([s = state.get()] {
      while (true) {
        int signal = 0;
        if (sigwait(&s->watched, &signal) != 0) continue;
        if (s->stopping.load()) return;
        s->onInterrupt();
      }
    });
  } catch (const std::system_error& e) {
    pthread_sigmask(SIG_SETMASK, &state->previousMask, nullptr);
    return Fail("watch interrupts: " + std::string(e.what()));
  }
  return InterruptWatcher(std::move(state));
}

InterruptWatcher::InterruptWatcher(std::unique_ptr<State> state) : state_(std::move(state)) {}

InterruptWatcher::InterruptWatcher(InterruptWatcher&& other) noexcept
    : state_(std::move(other.state_)) {}

InterruptWatcher::~InterruptWatcher() {
  if (!state_) return;
  state_->stopping.store(true);
  pthread_kill(state_->thread.native_handle(), SIGHUP);
  state_->thread.join();
  pthread_sigmask(SIG_SETMASK, &state_->previousMask, nullptr);
}

}  // namespace kivo::platform
