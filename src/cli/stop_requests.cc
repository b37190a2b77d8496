#include "cli/stop_requests.h"

#include <utility>

namespace kivo::cli {

StopRequests::StopRequests(bool watch) {
  if (!watch) return;
  // The call holds the flag itself, not this object: whatever order things
  // end in, a request never writes to a flag that is gone.
  auto started = platform::InterruptWatcher::Start([flag = flag_] { flag->Notify(); });
  if (started) watcher_.emplace(std::move(*started));
}

StopRequests::~StopRequests() = default;

}  // namespace kivo::cli
