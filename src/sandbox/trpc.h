// The HTTP side of tRPC's query calls as the BFF endpoints speak it: GET
// /<procedure>?batch=1&input=<json>, where the input holds each call's
// input under its position ("0" for the first), and replies that are an
// array with one entry per call ({"result":{"data":...}} or {"error":
// {...}}). Without batch=1 the input is the bare value and the reply the
// bare entry. A failed call carries tRPC's error shape: a JSON-RPC code, a
// message, and data with the code name, the HTTP status and the path; the
// HTTP status of the reply is the status of the failure.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "json/value.h"

namespace kivo::sandbox::trpc {

enum class ErrorCode { kBadRequest, kUnauthorized, kNotFound, kMethodNotSupported };

struct Call {
  bool batch = false;
  // The first call's input; null when none was sent. Parsed from its own
  // text, which `inputText` keeps alive.
  json::Value input;
  std::shared_ptr<const std::string> inputText;
};

// Reads the query of a call; nullopt when `input` is present but not JSON
// (tRPC answers that with BAD_REQUEST).
std::optional<Call> ReadCall(bool batch, const std::optional<std::string>& input);

struct Reply {
  int status = 200;
  std::string body;
};

// A successful call whose result is the JSON text `data`.
Reply Success(bool batch, std::string_view data);
// A failed call of `procedure` with `message`.
Reply Failure(bool batch, ErrorCode code, std::string_view message, std::string_view procedure);
// tRPC's message for a procedure it does not know.
std::string NoSuchProcedure(std::string_view procedure);

}  // namespace kivo::sandbox::trpc
