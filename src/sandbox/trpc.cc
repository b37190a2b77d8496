/*
 * Turns the input text of a query call into a Call and builds the JSON text of replies. Success
 * and Failure each put together one entry and pass it through wrap, which adds the array brackets
 * for a batch.
 */
#include "sandbox/trpc.h"

#include "json/writer.h"

namespace kivo::sandbox::trpc {
namespace {

struct CodeInfo {
  int rpcCode;
  const char* name;
  int httpStatus;
};

CodeInfo infoOf(ErrorCode code) {
  switch (code) {
    case ErrorCode::kBadRequest: return {-32600, "BAD_REQUEST", 400};
    case ErrorCode::kUnauthorized: return {-32001, "UNAUTHORIZED", 401};
    case ErrorCode::kNotFound: return {-32004, "NOT_FOUND", 404};
    case ErrorCode::kMethodNotSupported: return {-32005, "METHOD_NOT_SUPPORTED", 405};
  }
  return {-32603, "INTERNAL_SERVER_ERROR", 500};
}

std::string quoted(std::string_view s) {
  std::string out;
  json::AppendString(out, s);
  return out;
}

std::string wrap(bool batch, const std::string& entry) { return batch ? "[" + entry + "]" : entry; }

}  // namespace

std::optional<Call> ReadCall(bool batch, const std::optional<std::string>& input) {
  Call call;
  call.batch = batch;
  if (!input) return call;
  // The text moves to the heap before it is parsed, because the parsed value depends on it; the
  // shared pointer keeps it at one address when the Call is moved or copied.
  call.inputText = std::make_shared<const std::string>(*input);
  auto parsed = json::Parse(*call.inputText);
  if (!parsed) return std::nullopt;
  if (!batch) {
    call.input = std::move(*parsed);
    return call;
  }
  if (!parsed->IsObject()) return std::nullopt;
  // A batch object without "0" is still a valid call, with its input left null.
  if (const json::Value* first = parsed->Find("0")) call.input = *first;
  return call;
}

Reply Success(bool batch, std::string_view data) {
  return {200, wrap(batch, "{\"result\":{\"data\":" + std::string(data) + "}}")};
}

Reply Failure(bool batch, ErrorCode code, std::string_view message, std::string_view procedure) {
  // For example, kNotFound with message "m" and procedure "p" in a batch gives status 404 and
  // [{"error":{"message":"m","code":-32004,"data":{"code":"NOT_FOUND","httpStatus":404,"path":"p"}}}].
  CodeInfo info = infoOf(code);
  std::string entry = "{\"error\":{\"message\":" + quoted(message) +
                      ",\"code\":" + std::to_string(info.rpcCode) + ",\"data\":{\"code\":\"" +
                      info.name + "\",\"httpStatus\":" + std::to_string(info.httpStatus) +
                      ",\"path\":" + quoted(procedure) + "}}}";
  return {info.httpStatus, wrap(batch, entry)};
}

std::string NoSuchProcedure(std::string_view procedure) {
  return "No \"query\"-procedure on path \"" + std::string(procedure) + "\"";
}

}  // namespace kivo::sandbox::trpc
