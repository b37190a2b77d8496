// kivo: the command-line client of the Kivo company-spending service.
// Hands the arguments to the dispatcher and turns its result into the exit
// status; the one place that prints an error.
#include <new>
#include <string>
#include <vector>

#include "cli/environment.h"
#include "cli/run.h"
#include "platform/console.h"
#include "platform/env_vars.h"
#include "platform/executable.h"

int main(int argc, char** argv) {
  kivo::platform::PrepareStdStreams();
  kivo::platform::StdOutput out(kivo::platform::StdStream::kOut);
  kivo::platform::StdOutput err(kivo::platform::StdStream::kErr);
  try {
    // What a self-update moved aside can go once this new executable runs.
    if (kivo::Result<std::string> exe = kivo::platform::ExecutablePath()) {
      kivo::platform::RemoveReplacedExecutable(*exe);
    }
    std::vector<std::string> args = kivo::platform::CommandLineArguments(argc, argv);
    kivo::cli::Environment env = kivo::cli::SystemEnvironment(out, err);
#ifdef KIVO_TEST_REQUEST_TIMEOUT_MS
    // Only in the test build of the executable (kivo_short_limit), so that
    // the tests can see the request time limit end a stalled reply quickly.
    env.requestTimeoutMs = KIVO_TEST_REQUEST_TIMEOUT_MS;
#endif
#ifdef KIVO_TEST_UPDATE_SITE_FROM_ENV
    // Only in the test build kivo_update_under_test: the tests' download
    // site and release key, for updates of the running program itself.
    if (auto base = kivo::platform::GetEnv("KIVO_TEST_UPDATE_BASE")) env.update.updateBase = *base;
    if (auto key = kivo::platform::GetEnv("KIVO_TEST_UPDATE_KEY")) env.update.publicKey = *key;
#endif
    kivo::Result<void> result = kivo::cli::Run(args, env);
    if (!result) {
      err.Write("error: " + result.error().Message() + "\n");
      return 1;
    }
    return 0;
  } catch (const std::bad_alloc&) {
    // Whatever ran out of memory has unwound; the message needs none.
    err.Write("error: out of memory\n");
    return 1;
  }
}
