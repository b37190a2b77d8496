// Stop requests (Ctrl-C, SIGTERM, a closed terminal; the console's events on
// Windows) turned into the cancellation of the command that is running, the
// same way for every command that can be cancelled (login, update).
#pragma once

#include <memory>
#include <optional>

#include "platform/interrupt.h"
#include "platform/one_shot_event.h"

namespace kivo::cli {

class StopRequests {
 public:
  // With `watch`, starts a platform::InterruptWatcher whose requests set
  // Flag(). Best effort: when no watcher can start, Watching() is false and
  // a stop request ends the process as it would without one.
  explicit StopRequests(bool watch);
  // Stops watching (see ~InterruptWatcher): a request taken before still
  // sets the flag, which lives as long as anyone holds it, so that even a
  // request delivered while the watcher goes lands in a live flag.
  ~StopRequests();
  StopRequests(const StopRequests&) = delete;
  StopRequests& operator=(const StopRequests&) = delete;

  bool Watching() const { return watcher_.has_value(); }
  // Set once a stop request came; never cleared.
  const std::shared_ptr<platform::OneShotEvent>& Flag() const { return flag_; }

 private:
  std::shared_ptr<platform::OneShotEvent> flag_ = std::make_shared<platform::OneShotEvent>();
  std::optional<platform::InterruptWatcher> watcher_;
};

}  // namespace kivo::cli
