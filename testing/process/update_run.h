// `kivo update` run in process the way a real run goes, with stop requests
// watched, against a slow download site: for the tests of what a stop
// request does to an update on each platform.
#pragma once

#include <functional>
#include <string>

namespace kivo::testing {

// Runs `kivo update` on an executable of its own in a scratch directory and
// calls `stop` (which makes a stop request) once the release is on its way
// to disk. Returns what went wrong, or an empty text when the update ended
// with "update cancelled", the executable as it was and nothing beside it.
std::string UpdateAndStop(const std::function<void()>& stop);

}  // namespace kivo::testing
