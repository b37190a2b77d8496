// The environment of an in-process `kivo login` test: the test's streams and
// home folder, the system clock, `endpoints` for the commands and for the
// login, `chromePath` as the only browser (the system's are not searched),
// and pauses short enough for a test.
#pragma once

#include <string>
#include <vector>

#include "base/endpoints.h"
#include "base/output.h"
#include "cli/environment.h"
#include "login/login.h"

namespace kivo::testing {

cli::Environment LoginEnvironment(Output& out, Output& err, const std::string& home,
                                  const Endpoints& endpoints, const std::string& chromePath);

// Service addresses on a test domain ("kivo.test") for the login's
// DevTools side: tests of it send nothing to them.
Endpoints TestDomainEndpoints();

// A login with `browser` as the only browser and the product's waits cut to
// what a real headless Chromium needs on a loaded machine.
login::LoginConfig FastLoginConfig(const Endpoints& endpoints, const std::string& browser);

// The arguments recorded one a line in `text`, and the value of the
// --user-data-dir= argument among them ("" when there is none).
std::vector<std::string> RecordedArgs(const std::string& text);
std::string UserDataDirOf(const std::vector<std::string>& args);

}  // namespace kivo::testing
