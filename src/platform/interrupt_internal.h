// The parts of InterruptWatcher below its interface. interrupt.cc holds
// what every platform shares: the queue of requests and the thread that
// makes one call per request. Each platform supplies a RequestSource that
// posts the requests it takes from the system (signals on POSIX, console
// control events on Windows).
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "base/error.h"

namespace kivo::platform::internal {

// Stop requests on their way from the platform's source to the watcher's
// callback, and the end of the guarded work. Safe to use from any thread.
class InterruptRequests {
 public:
  // One more request, unless Close was called: then returns false and the
  // request is not taken. Never blocks for long: only the lock is taken.
  bool Post();
  // Waits for the next request and takes it (true), or returns false once
  // Close was called and every request posted before it has been taken.
  bool Next();
  // No more requests will be taken; Next drains what is there, then ends.
  void Close();

  // The guarded work is over, its clean-up done: wakes every
  // WaitForWorkDone.
  void MarkWorkDone();
  // Waits until MarkWorkDone or until `limit` has passed; returns whether
  // the work is done.
  bool WaitForWorkDone(std::chrono::milliseconds limit);

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  long pending_ = 0;       // guarded by mu_
  bool closed_ = false;    // guarded by mu_
  bool workDone_ = false;  // guarded by mu_
};

// Takes the system's stop requests and posts them to `requests` from the
// moment it is started until it is destroyed; the destructor gives the
// requests their usual effect again.
class RequestSource {
 public:
  virtual ~RequestSource() = default;
};

// Starts the platform's source (see InterruptWatcher::Start for what it
// takes and what it changes on the calling thread). Fails with the
// system's reason.
Result<std::unique_ptr<RequestSource>> StartRequestSource(
    std::shared_ptr<InterruptRequests> requests);

// Windows only, declared for the watcher's own tests: a console control
// event can be generated only for a process sharing a console with the
// sender, which a test run may not have, so the tests call the handler the
// way the console calls it.
//
// The console control handler the watcher registers. `type` is the
// console's event number: 0 Ctrl-C, 1 Ctrl-Break, 2 the console closing,
// 5 the user logging off, 6 the system shutting down. While a watcher
// lives, each of these is posted as a request and the handler returns true
// (taken); for the last three, after which Windows ends the process as soon
// as the handler returns, it first waits until the watcher is destroyed,
// for kEndingWait at most. Without a watcher, and for other events, it
// returns false at once, and the console's default handling ends the
// process.
bool HandleConsoleControl(unsigned long type);

// How long the handler holds the process's end for the clean-up: less than
// the 5 seconds Windows waits for a handler after a close, logoff or
// shutdown before it ends the process regardless.
inline constexpr std::chrono::milliseconds kEndingWait{4000};

}  // namespace kivo::platform::internal
