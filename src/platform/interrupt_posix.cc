// The POSIX source: a thread that waits in sigwaitinfo for SIGINT, SIGTERM
// and SIGHUP, which the starting thread has blocked (and so every thread
// started after it), and posts each one it takes.
//
// To stop it, the destructor queues SIGHUP to that thread alone
// (pthread_sigqueue) with the source's own address as the value. The
// kernel keeps such a thread-directed signal apart from the ones sent to
// the process, and hands it out first, so it never merges with a real
// SIGHUP; the thread tells it apart by that value (a SIGHUP from a terminal
// or from kill carries none) and ends. A real request taken before it is
// posted as usual; one that comes after it stays pending until the mask is
// restored and then has its usual effect. None is dropped.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/interrupt_internal.h"
#include "platform/sys_error.h"

namespace kivo::platform::internal {
namespace {

class SignalSource : public RequestSource {
 public:
  SignalSource(std::shared_ptr<InterruptRequests> requests, const sigset_t& watched,
               const sigset_t& previousMask)
      : requests_(std::move(requests)), watched_(watched), previousMask_(previousMask) {}

  ~SignalSource() override {
    if (thread_.joinable()) {
      sigval self{};
      self.sival_ptr = this;
      pthread_sigqueue(thread_.native_handle(), SIGHUP, self);
      thread_.join();
    }
    pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
  }

  void Run() {
    thread_ = std::thread([this] {
      const pid_t process = getpid();
      while (true) {
        siginfo_t info{};
        int sig = sigwaitinfo(&watched_, &info);
        if (sig < 0) continue;  // EINTR
        if (sig == SIGHUP && info.si_code == SI_QUEUE && info.si_pid == process &&
            info.si_value.sival_ptr == this) {
          return;
        }
        requests_->Post();  // the queue closes only after this thread ends
      }
    });
  }

 private:
  std::shared_ptr<InterruptRequests> requests_;
  sigset_t watched_;
  sigset_t previousMask_;
  std::thread thread_;
};

}  // namespace

Result<std::unique_ptr<RequestSource>> StartRequestSource(
    std::shared_ptr<InterruptRequests> requests) {
  sigset_t watched, previousMask;
  sigemptyset(&watched);
  sigaddset(&watched, SIGINT);
  sigaddset(&watched, SIGTERM);
  sigaddset(&watched, SIGHUP);
  if (int rc = pthread_sigmask(SIG_BLOCK, &watched, &previousMask); rc != 0) {
    return Fail(ErrnoText(rc));
  }
  // From here on the destructor restores the mask.
  auto source = std::make_unique<SignalSource>(std::move(requests), watched, previousMask);
  try {
    source->Run();
  } catch (const std::system_error& e) {
    return Fail(e.what());
  }
  return std::unique_ptr<RequestSource>(std::move(source));
}

}  // namespace kivo::platform::internal
