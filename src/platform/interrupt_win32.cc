// Console control events (Ctrl-C, Ctrl-Break, the console window closing)
// taken by SetConsoleCtrlHandler. Windows runs the handler on a thread of
// its own and passes it no context, so the handler only sets the event of
// the live watcher (the one process-wide slot this needs); the watcher's
// thread waits for that event or for its stop event and makes the call.
#include "platform/interrupt.h"
#include "platform/interrupt_internal.h"

#include <windows.h>

#include <atomic>
#include <thread>
#include <utility>

#include "platform/win32_text.h"

namespace kivo::platform {
namespace {

// The event of the watcher that is live, or null.
std::atomic<HANDLE> liveEvent{nullptr};

BOOL WINAPI onControl(DWORD type) { return internal::HandleConsoleControl(type) ? TRUE : FALSE; }

}  // namespace

namespace internal {

bool HandleConsoleControl(unsigned long type) {
  switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      if (HANDLE event = liveEvent.load()) {
        ::SetEvent(event);
        return true;
      }
      return false;
    default:
      return false;
  }
}

}  // namespace internal

struct InterruptWatcher::State {
  HANDLE interrupted = nullptr;
  HANDLE stop = nullptr;
  std::function<void()> onInterrupt;
  std::thread thread;
};

Result<InterruptWatcher> InterruptWatcher::Start(std::function<void()> onInterrupt) {
  auto state = std::make_unique<State>();
  state->onInterrupt = std::move(onInterrupt);
  state->interrupted = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
  state->stop = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (state->interrupted == nullptr || state->stop == nullptr) {
    DWORD err = ::GetLastError();
    if (state->interrupted) ::CloseHandle(state->interrupted);
    if (state->stop) ::CloseHandle(state->stop);
    return Fail("watch interrupts: " + WinErrorText(err));
  }
  liveEvent.store(state->interrupted);
  if (!::SetConsoleCtrlHandler(onControl, TRUE)) {
    DWORD err = ::GetLastError();
    liveEvent.store(nullptr);
    ::CloseHandle(state->interrupted);
    ::CloseHandle(state->stop);
    return Fail("watch interrupts: " + WinErrorText(err));
  }
  state->thread = std::thread([s = state.get()] {
    HANDLE events[2] = {s->stop, s->interrupted};
    while (::WaitForMultipleObjects(2, events, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
      s->onInterrupt();
    }
  });
  return InterruptWatcher(std::move(state));
}

InterruptWatcher::InterruptWatcher(std::unique_ptr<State> state) : state_(std::move(state)) {}

InterruptWatcher::InterruptWatcher(InterruptWatcher&& other) noexcept
    : state_(std::move(other.state_)) {}

InterruptWatcher::~InterruptWatcher() {
  if (!state_) return;
  ::SetConsoleCtrlHandler(onControl, FALSE);
  liveEvent.store(nullptr);
  ::SetEvent(state_->stop);
  state_->thread.join();
  ::CloseHandle(state_->interrupted);
  ::CloseHandle(state_->stop);
}

}  // namespace kivo::platform
