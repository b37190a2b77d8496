// The service operations behind the query commands, as data: where the one
// request goes and what it carries. The command table (cli/commands.cc)
// holds one Operation per command; Perform turns it into the request.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "client/client.h"

namespace kivo::client {

enum class Target {
  kRestGet,      // GET REST base + path ({companyID}, {id} filled in)
  kRestPost,     // POST REST base + path, body = the command's JSON words
  kStatus,       // GET the status summary URL
  kProductBff,   // procedure on the product BFF base
  kFunctionBff,  // procedure on the function BFF base
  kAnyGet,       // `get <path>`: REST path or absolute URL from the command line
  kAnyBff,       // `bff <procedure> [json]`: any function-BFF procedure
};

// One member of a procedure's input object: a constant JSON text, or the
// command's argument as a JSON string when `constant` is empty.
struct InputMember {
  std::string_view key;
  std::string_view constant;
};

// A procedure's input: none at all, or an object of up to two members.
struct InputSpec {
  bool present = false;
  std::array<InputMember, 2> members{};
  size_t count = 0;
};

inline constexpr InputSpec kNoInput{};
inline constexpr InputSpec kEmptyObject{true, {}, 0};
inline constexpr InputSpec InputOf(InputMember a) { return {true, {a, {}}, 1}; }
inline constexpr InputSpec InputOf(InputMember a, InputMember b) { return {true, {a, b}, 2}; }
// A member that carries the command's argument.
inline constexpr InputMember ArgMember(std::string_view key) { return {key, {}}; }

struct Operation {
  std::string_view name;  // the operation's name, e.g. "ExpenseDetails"
  Target target;
  std::string_view where;  // path template or procedure name
  InputSpec input;
};

// What the dispatcher binds into an operation from the command line.
struct Arguments {
  std::string arg;                   // the required argument, if any
  std::optional<std::string> words;  // JSON words, when the command takes them
};

// Makes the operation's one request with `client` and returns the raw JSON
// it yields; errors of the layers below come back unchanged.
Result<RawJson> Perform(Client& client, const Operation& op, const Arguments& args);

// The URL of a REST operation: REST base + `pathTemplate` with {companyID}
// and {id} each replaced by a single escaped path segment.
std::string RestURL(const Client& client, std::string_view pathTemplate, std::string_view id);

}  // namespace kivo::client
