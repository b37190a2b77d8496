// Calls of named procedures on the two BFF deployments, in their batch GET
// form with a batch of exactly one call:
//   GET <base>/<procedure>?batch=1&input=<escaped input>
// and the decoding of the reply into the procedure's result or error.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "client/client.h"
#include "json/value.h"

namespace kivo::client {

// What a procedure is given. nullopt: no input, "{}" on the wire. A value
// (an empty object included): sent as {"0": value}.
using BffInput = std::optional<json::Value>;

// The JSON text that carries `input` in the query: "{}" without input, else
// {"0":<input>} written compactly with members sorted by key.
std::string InputParam(const BffInput& input);

// What a reply body says: whether it is valid JSON, and the procedure's
// result as a view into `body` (nullopt: the body is printed whole).
struct BffOutcome {
  bool valid;
  std::optional<std::string_view> data;
};

// Decodes a reply body by the rules of CallBff below, reading values only as
// deep as the reply shapes are looked at. `validated` says the caller
// already knows `body` is valid JSON. Fails with "BFF <code>: <message>"
// for a batch whose first entry carries an error.
Result<BffOutcome> DecodeBffReply(std::string_view body, json::Validated validated);

// Calls `procedure` on the BFF at `base` and decodes the reply. Errors of
// the request ("request failed: ...", "HTTP <status>: ...") come back
// unchanged. A batch reply (an array of entries, every one an object or null
// whose result, result.data, error, error.message, error.data and
// error.data.code have the expected types) yields its first entry: the
// error "BFF <code>: <message>" when that entry has an error, else the
// bytes of result.data exactly as written (empty when absent). A single
// object with result.data yields those bytes. Any other reply, an empty
// array included, is returned whole, without error.
[[nodiscard]] Result<RawJson> CallBff(Client& client, std::string_view base,
                                      std::string_view procedure, const BffInput& input);

// CallBff on the function BFF deployment.
[[nodiscard]] Result<RawJson> CallFunctionBff(Client& client, std::string_view procedure,
                                              const BffInput& input);

// CallBff on the product BFF deployment (the web app's).
[[nodiscard]] Result<RawJson> CallProductBff(Client& client, std::string_view procedure,
                                             const BffInput& input);

// CallFunctionBff without input: the `bff <procedure>` command.
[[nodiscard]] Result<RawJson> CallFunctionBffWithoutInput(Client& client,
                                                          std::string_view procedure);

// CallFunctionBff with the input the user typed (`bff <procedure> [json]`): `rawInput` is parsed as
// one JSON text; text that is not JSON (empty text included) or the literal null means no input,
// without error. The value is written again, so whitespace goes, members come out sorted and
// numbers pass through a double.
[[nodiscard]] Result<RawJson> CallFunctionBffWithTypedInput(Client& client,
                                                            std::string_view procedure,
                                                            std::string_view rawInput);

}  // namespace kivo::client
