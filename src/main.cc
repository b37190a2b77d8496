// kivo: the command-line client of the Kivo company-spending service.
// Hands the arguments to the dispatcher and turns its result into the exit
// status; the one place that prints an error.
#include <string>
#include <vector>

#include "cli/environment.h"
#include "cli/run.h"
#include "platform/console.h"
#include "platform/files.h"

int main(int argc, char** argv) {
  kivo::platform::PrepareStdStreams();
  // What a self-update moved aside can go once this new executable runs.
  if (kivo::Result<std::string> exe = kivo::platform::ExecutablePath()) {
    kivo::platform::RemoveReplacedExecutable(*exe);
  }
  kivo::platform::StdOutput out(kivo::platform::StdStream::kOut);
  kivo::platform::StdOutput err(kivo::platform::StdStream::kErr);
  std::vector<std::string> args = kivo::platform::CommandLineArguments(argc, argv);
  kivo::cli::Environment env = kivo::cli::SystemEnvironment(out, err);
  kivo::Result<void> result = kivo::cli::Run(args, env);
  if (!result) {
    err.Write("error: " + result.error().Message() + "\n");
    return 1;
  }
  return 0;
}
