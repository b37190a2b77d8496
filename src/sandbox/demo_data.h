// The sandbox's demo company, read from the JSON files of a data folder at
// start and never changed afterwards (so every server thread may read it):
//  - company.json: the company, the demo user and the named collections
//    (people, teams, cards, expenses, wallets, ...), each an array of
//    objects with an "id";
//  - rest.json: REST path templates ("{companyID}", "{id}") -> reply;
//  - bff.json: BFF procedure name -> reply;
//  - status.json: the status page summary.
// A reply is any JSON value, sent as written in the file, or a reference to
// the collections, so that one expense is the same everywhere:
//  {"$collection": "expenses"}           the whole array;
//  {"$item": "expenses"}                 the element whose "id" is the
//                                        request's ID ({id} of a REST path);
//  {"$item": "expenses", "by": "expenseId", "member": "receipt"}
//                                        for a procedure: the ID is the
//                                        input member "by"; "member" picks
//                                        one member of the element.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "json/value.h"

namespace kivo::sandbox {

struct DemoUser {
  std::string userID;
  std::string employeeID;
  std::string email;
  std::string password;
  std::string firstName;
  std::string lastName;
};

// How a route answers once its reference is resolved.
struct Lookup {
  enum class Outcome { kFound, kNoSuchItem, kMissingID };
  Outcome outcome = Outcome::kFound;
  std::string json;  // the reply's JSON text when found
};

class DemoData {
 public:
  // Reads the four files of `dir`. Fails with "read <file>: <cause>" when a
  // file is missing or is not JSON of the shape above.
  static Result<DemoData> Load(const std::string& dir);

  const std::string& CompanyID() const { return companyID_; }
  const DemoUser& User() const { return user_; }
  // Makes `user` of company `companyID` the one who signs in, for tests of
  // the login that need other claims. Call before any server reads the data.
  void SetUser(DemoUser user, std::string companyID) {
    user_ = std::move(user);
    companyID_ = std::move(companyID);
  }
  const std::string& StatusSummary() const { return status_; }

  // The reply of the REST path template `pathTemplate`, nullptr when there
  // is none.
  const json::Value* RestRoute(std::string_view pathTemplate) const;
  // Every REST path template, in file order.
  std::vector<std::string> RestTemplates() const;
  // The reply of `procedure`, nullptr when there is none.
  const json::Value* Procedure(std::string_view procedure) const;

  // Resolves `reply` (a route's value): a plain value gives its own text;
  // a reference gives the collection, or the element with the ID `id`
  // (REST) or with the ID found in `input` under the reference's "by"
  // member (BFF; `input` may be null).
  Lookup Resolve(const json::Value& reply, std::string_view id, const json::Value* input) const;

  // The elements of collection `name` (empty when there is none).
  const std::vector<json::Value>& Collection(std::string_view name) const;

 private:
  std::vector<std::shared_ptr<const std::string>> texts_;  // Raw() spans point here
  json::Value company_;
  json::Value rest_;
  json::Value bff_;
  std::string status_;
  std::string companyID_;
  DemoUser user_;
  std::map<std::string, std::vector<json::Value>, std::less<>> collections_;
};

}  // namespace kivo::sandbox
