// kivo: the command-line client of the Kivo company-spending service.
// Hands the arguments to the dispatcher and turns its result into the exit
// status; the one place that prints an error.
#include <string>
#include <vector>

#include "cli/environment.h"
#include "cli/run.h"
#include "platform/console.h"

int main(int argc, char** argv) {
  kivo::platform::IgnoreBrokenPipe();
  kivo::platform::FdOutput out(1);
  kivo::platform::FdOutput err(2);
  std::vector<std::string> args(argv + 1, argv + argc);
  kivo::cli::Environment env = kivo::cli::SystemEnvironment(out, err);
  kivo::Result<void> result = kivo::cli::Run(args, env);
  if (!result) {
    err.Write("error: " + result.error().Message() + "\n");
    return 1;
  }
  return 0;
}
