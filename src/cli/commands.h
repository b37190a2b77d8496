// The command registry: every name kivo accepts, as one static table that
// the dispatcher, the help screen and the query runner all read.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "cli/environment.h"
#include "client/operations.h"

namespace kivo::cli {

enum class ArgRule {
  kNone,       // every word after the name is ignored
  kRequired,   // the second word, unchanged; missing: the usage error
  kJsonWords,  // every word after the name joined by spaces, or "{}"
  kProcedure,  // `bff`: a required procedure, then optional JSON words
};

// A plain action: runs by itself, given the whole argument list.
using PlainAction = Result<void> (*)(const std::vector<std::string>& args, Environment& env);

struct Command {
  std::string_view name;
  std::string_view section;      // help-screen heading; empty: not listed
  std::string_view placeholder;  // shown after the name on the help screen
  std::string_view help;         // the help line
  ArgRule arg = ArgRule::kNone;
  std::string_view usage;       // see Usage(); empty unless it differs
  PlainAction plain = nullptr;  // set for plain actions
  client::Operation op{};       // for operation commands
};

// The help-screen sections, in screen order.
std::span<const std::string_view> Sections();
// Every registered command, in help-screen order within each section.
std::span<const Command> Commands();
// The command with exactly this name, or nullptr.
const Command* FindCommand(std::string_view name);

// The error of a command whose argument is missing: `usage` when set, else
// "usage: kivo <name> <placeholder>".
std::string Usage(const Command& command);

// Whether `command` is a query: it runs an operation of the table (and so
// has a reply in the sandbox and a row in the tests' wire table). Plain
// actions and the generic `get` and `bff` are not.
bool IsQuery(const Command& command);

}  // namespace kivo::cli
