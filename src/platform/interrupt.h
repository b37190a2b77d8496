// Requests from outside to stop the program (Ctrl-C at the terminal, a
// request to terminate, the terminal going away), turned into a plain call
// on a thread of its own while a watcher lives, so that a long command can
// end in its own orderly way (kill what it started, remove what it made)
// instead of dying on the spot. Nothing runs in a signal handler.
#pragma once

#include <functional>
#include <memory>

#include "base/error.h"

namespace kivo::platform {

class InterruptWatcher {
 public:
  // Starts watching. From now on each request calls `onInterrupt` on the
  // watcher's thread, instead of ending the process. On POSIX the requests
  // are SIGINT, SIGTERM and SIGHUP: they are blocked on the calling thread
  // and, by inheritance, on every thread it starts later, and taken by the
  // watcher's thread alone; so start the watcher on the thread that runs the
  // guarded work, before that work starts threads of its own. Children
  // started meanwhile get the default signal mask back (see Process::Start).
  // Fails with "watch interrupts: <reason>".
  static Result<InterruptWatcher> Start(std::function<void()> onInterrupt);

  // Stops watching (waiting for a running `onInterrupt` to return) and
  // gives the requests their usual effect again. Destroy the watcher on the
  // thread that started it.
  ~InterruptWatcher();
  InterruptWatcher(InterruptWatcher&& other) noexcept;
  InterruptWatcher& operator=(InterruptWatcher&& other) = delete;
  InterruptWatcher(const InterruptWatcher&) = delete;
  InterruptWatcher& operator=(const InterruptWatcher&) = delete;

 private:
  struct State;
  explicit InterruptWatcher(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace kivo::platform
