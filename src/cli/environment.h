// Everything a command may touch that varies between a real run and a test:
// the output streams, the home directory, the clock and the service
// addresses. main.cc fills it from the real system; tests pass their own.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/endpoints.h"
#include "base/error.h"
#include "base/output.h"
#include "base/rfc3339.h"
#include "client/client.h"
#include "login/login.h"
#include "update/update.h"

namespace kivo::cli {

struct Environment {
  Output* out = nullptr;  // results and progress
  Output* err = nullptr;  // help screen and unknown-command line
  Result<std::string> home = Fail("$HOME is not defined");
  std::function<Time()> now;  // the current time, with local offset
  Endpoints endpoints;
  // The time limit of each service request; tests shorten it.
  long requestTimeoutMs = client::kRequestTimeoutMs;
  login::LoginConfig login;  // what `login` runs with
  // Whether `login` and `update` turn Ctrl-C and the other stop requests
  // into their cancellation (see cli::StopRequests); a real run does, tests
  // in process set login.cancel or update.cancel themselves.
  bool watchInterrupts = false;
  update::UpdateConfig update;  // what `update` runs with
};

// The environment of a real run: standard streams, $HOME, the system clock
// and the settings compiled into this build.
Environment SystemEnvironment(Output& out, Output& err);

}  // namespace kivo::cli
