// The environment of an in-process `kivo login` test: the test's streams and
// home folder, the system clock, `endpoints` for the commands and for the
// login, `chromePath` as the only browser (the system's are not searched),
// and pauses short enough for a test.
#pragma once

#include <string>

#include "base/endpoints.h"
#include "base/output.h"
#include "cli/environment.h"

namespace kivo::testing {

cli::Environment LoginEnvironment(Output& out, Output& err, const std::string& home,
                                  const Endpoints& endpoints, const std::string& chromePath);

}  // namespace kivo::testing
