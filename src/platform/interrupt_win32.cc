// The Windows source: console control events (Ctrl-C, Ctrl-Break, the
// console window closing, logoff, shutdown) taken by SetConsoleCtrlHandler.
// Windows runs the handler on a thread of its own and passes it no
// context, so the handler finds the live watcher's queue in the one
// process-wide slot this needs. It takes a reference to the queue under
// the slot's lock, so a watcher that ends meanwhile cannot take the queue
// away from under it: what it posts before the queue closes is still
// drained by that watcher, and a post after that is refused and the event
// left to the console's default, as once the watcher is gone.
//
// After a close, logoff or shutdown Windows ends the process as soon as
// the handler returns, so there the handler waits (kEndingWait at most)
// until the watcher is destroyed, which is when the guarded work has
// cleaned up. The watcher marks its work done before it takes its handler
// out, so the two never wait for each other.
#include <windows.h>

#include <mutex>
#include <utility>

#include "platform/interrupt_internal.h"
#include "platform/win32_text.h"

namespace kivo::platform::internal {
namespace {

// The queue of the watcher that is live, or null.
struct LiveSlot {
  std::mutex mu;
  std::shared_ptr<InterruptRequests> requests;  // guarded by mu
};

LiveSlot& liveSlot() {
  static LiveSlot slot;
  return slot;
}

BOOL WINAPI onControl(DWORD type) { return HandleConsoleControl(type) ? TRUE : FALSE; }

class ConsoleSource : public RequestSource {
 public:
  explicit ConsoleSource(std::shared_ptr<InterruptRequests> requests)
      : requests_(std::move(requests)) {}

  ~ConsoleSource() override {
    ::SetConsoleCtrlHandler(onControl, FALSE);
    LiveSlot& slot = liveSlot();
    std::lock_guard<std::mutex> lock(slot.mu);
    if (slot.requests == requests_) slot.requests.reset();
  }

 private:
  std::shared_ptr<InterruptRequests> requests_;
};

}  // namespace

bool HandleConsoleControl(unsigned long type) {
  bool ending;
  switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT: ending = false; break;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: ending = true; break;
    default: return false;
  }
  std::shared_ptr<InterruptRequests> requests;
  {
    LiveSlot& slot = liveSlot();
    std::lock_guard<std::mutex> lock(slot.mu);
    requests = slot.requests;
  }
  // A watcher that has closed its queue is as good as gone: the request is
  // left to the console's default.
  if (!requests || !requests->Post()) return false;
  if (ending) requests->WaitForWorkDone(kEndingWait);
  return true;
}

Result<std::unique_ptr<RequestSource>> StartRequestSource(
    std::shared_ptr<InterruptRequests> requests) {
  {
    LiveSlot& slot = liveSlot();
    std::lock_guard<std::mutex> lock(slot.mu);
    slot.requests = requests;
  }
  auto source = std::make_unique<ConsoleSource>(std::move(requests));
  if (!::SetConsoleCtrlHandler(onControl, TRUE)) {
    DWORD err = ::GetLastError();
    return Fail(WinErrorText(err));  // the source's end empties the slot again
  }
  return std::unique_ptr<RequestSource>(std::move(source));
}

}  // namespace kivo::platform::internal
