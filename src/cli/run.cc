/*
 * Turns the words of a command line into one registry entry and, for a query, into one request.
 * Run finds the entry, hands the untouched words to a command that has its own handler, and
 * otherwise binds them by the entry's argument rule and passes them to Call. Usage errors return
 * before Call, so they appear even without a stored session. Call stops at the first failure,
 * before anything has been written to the output.
 */
#include "cli/run.h"

#include <thread>

#include "auth/stored_auth.h"
#include "cli/commands.h"
#include "cli/help.h"
#include "json/reindent.h"
#include "json/validate.h"

namespace kivo::cli {
namespace {

// Words from `first` on, joined by single spaces.
std::string joinWords(const std::vector<std::string>& args, size_t first) {
  // The words {"a": and 1} become {"a": 1}, which lets JSON split by the shell arrive whole. With
  // no word at `first` the result is empty.
  std::string out;
  for (size_t i = first; i < args.size(); ++i) {
    if (i > first) out += ' ';
    out += args[i];
  }
  return out;
}

}  // namespace

Result<void> Run(const std::vector<std::string>& args, Environment& env) {
  if (args.empty()) {
    PrintUsage(*env.err);
    return {};
  }
  const Command* command = FindCommand(args[0]);
  if (command == nullptr) {
    env.err->Write("unknown command: " + args[0] + "\n\n");
    PrintUsage(*env.err);
    return {};
  }
  if (command->plain != nullptr) return command->plain(args, env);

  client::Arguments bound;
  switch (command->arg) {
    case ArgRule::kNone: break;
    case ArgRule::kRequired:
      if (args.size() < 2) return Fail(Usage(*command));
      // The number of words decides, not their content: an empty argument is accepted, and words
      // after this one are ignored.
      bound.arg = args[1];
      break;
    case ArgRule::kJsonWords:
      // No word at all means "{}", but an explicit empty word stays an empty text.
      bound.words = args.size() < 2 ? std::string("{}") : joinWords(args, 1);
      break;
    case ArgRule::kProcedure:
      if (args.size() < 2) return Fail(Usage(*command));
      bound.arg = args[1];
      if (args.size() >= 3) bound.words = joinWords(args, 2);
      break;
  }
  return Call(env, command->op, bound);
}

Result<void> Call(Environment& env, const client::Operation& op, const client::Arguments& args) {
  Result<auth::StoredAuth> record = auth::ResolveAuth(env.home, env.now());
  if (!record) return std::unexpected(record.error());
  // The cookie and the expiry stay behind: no request carries them.
  client::HttpOptions options;
  options.totalTimeoutMs = env.requestTimeoutMs;
  options.connectTimeoutMs = env.requestTimeoutMs;
  client::Client client(record->accessToken, record->companyID, record->userID, env.endpoints,
                        options);
  Result<client::RawJson> reply = client::Perform(client, op, args);
  if (!reply) return std::unexpected(reply.error());
  // Validated once: here, unless whoever produced the reply already did.
  if (reply->textValid ? *reply->textValid : json::IsValid(reply->text)) {
    // A long reply is re-indented on every core the machine has.
    const int threads = reply->text.size() >= json::kThreadsWorthwhile
                            ? static_cast<int>(std::thread::hardware_concurrency())
                            : 1;
    json::Reindent(reply->text, *env.out, json::BestEngine(), threads);
  } else {
    env.out->Write(reply->text);
  }
  env.out->Write("\n");
  env.out->Flush();
  return {};
}

}  // namespace kivo::cli
