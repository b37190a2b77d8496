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
  // On Windows the requests are the console's Ctrl-C, Ctrl-Break, console
  // closed, logoff and shutdown events. Each request makes one call; calls
  // come one at a time, in order. Fails with "watch interrupts: <reason>".
  static Result<InterruptWatcher> Start(std::function<void()> onInterrupt);

  // Stops watching and gives the requests their usual effect again. A
  // request taken before still gets its call first (the destructor waits
  // for the calls to return); one that comes later has its usual effect
  // once the watcher is gone; none is lost. Destroy the watcher on the
  // thread that started it, once the guarded work has finished and cleaned
  // up: on Windows a console close, logoff or shutdown ends the process
  // when the watcher goes (or a few seconds after the event at the latest,
  // as Windows allows no more), so that the clean-up can run first.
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
