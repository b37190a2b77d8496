// A BFF endpoint: the path names the procedure, the query carries the
// tRPC call. The bearer token is checked before the procedure is looked
// up, as the service's middleware does.
#include <httplib.h>

#include "sandbox/routes.h"
#include "sandbox/trpc.h"

namespace kivo::sandbox {
namespace {

void send(httplib::Response& res, const trpc::Reply& reply) {
  res.status = reply.status;
  res.set_content(reply.body, "application/json");
}

void handle(const Context& context, const std::string& mount, const httplib::Request& req,
            httplib::Response& res) {
  // Injected faults come first, so they can answer even a request with no valid token. A true
  // result means the reply is already written.
  if (context.serviceFaults != nullptr && context.serviceFaults->Answer(req, res)) return;
  // Skips the mount and the slash after it: with mount "/api" and path "/api/a.b", start is 5 and
  // the procedure is "a.b". An empty mount skips just the leading slash.
  size_t start = mount.size() + 1;
  // A path with nothing after the mount gives an empty name; the length test also keeps substr
  // from throwing.
  std::string procedure = req.path.size() > start ? req.path.substr(start) : "";
  bool batch = req.get_param_value("batch") == "1";
  if (req.method != "GET") {
    return send(res, trpc::Failure(batch, trpc::ErrorCode::kMethodNotSupported,
                                   "Unsupported POST-request to query procedure at path \"" +
                                       procedure + "\"",
                                   procedure));
  }
  auto who = CheckBearer(*context.signer, req.get_header_value("Authorization"), context.now());
  if (!who) {
    return send(res, trpc::Failure(batch, trpc::ErrorCode::kUnauthorized,
                                   "invalid or expired access token", procedure));
  }
  std::optional<std::string> input;
  // An absent input stays nullopt, which ReadCall can tell from one that is present but empty.
  if (req.has_param("input")) input = req.get_param_value("input");
  auto call = trpc::ReadCall(batch, input);
  if (!call) {
    return send(res, trpc::Failure(batch, trpc::ErrorCode::kBadRequest, "input is not valid JSON",
                                   procedure));
  }
  const json::Value* reply = context.data->Procedure(procedure);
  if (reply == nullptr) {
    return send(res, trpc::Failure(batch, trpc::ErrorCode::kNotFound,
                                   trpc::NoSuchProcedure(procedure), procedure));
  }
  // The path carries no item ID, so "" is passed and the ID has to come from the input. An "$item"
  // reply without "by" therefore ends as kMissingID.
  Lookup found = context.data->Resolve(*reply, "", &call->input);
  switch (found.outcome) {
    case Lookup::Outcome::kFound: return send(res, trpc::Success(batch, found.json));
    case Lookup::Outcome::kMissingID:
      return send(res, trpc::Failure(batch, trpc::ErrorCode::kBadRequest, "input is missing its ID",
                                     procedure));
    case Lookup::Outcome::kNoSuchItem:
      return send(res, trpc::Failure(batch, trpc::ErrorCode::kNotFound, "not found", procedure));
  }
}

}  // namespace

void AddBff(httplib::Server& server, const Context& context, const std::string& mount) {
  // Context and mount are captured by value because the handler outlives this call. What the
  // context points to must live as long as the server.
  auto handler = [context, mount](const httplib::Request& req, httplib::Response& res) {
    handle(context, mount, req, res);
  };
  // The mount becomes part of a regular expression. An empty one matches every path, so GET and
  // POST routes added later are not reached.
  std::string paths = mount.empty() ? ".*" : mount + "/.*";
  server.Get(paths, handler);
  server.Post(paths, handler);
}

}  // namespace kivo::sandbox
