/*
 * Exercises the BFF calls over loopback HTTP: a client sends its requests to a fake service, which
 * records them and answers with the reply scripted for the path. InputParam is checked alone, as
 * it needs no server. The other tests run a table of cases and compare either the recorded request
 * or the decoded result. The rows of such a table share one service and one client, so a reply has
 * to be scripted before its call and the last request read before the next call.
 */
#include "client/bff.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/validate.h"
#include "testing/servers/fake_service.h"

namespace kivo::client {
namespace {

using sandbox::ScriptedReply;
using testing::FakeService;

// The four-argument constructor applies, so the limit of kRequestTimeoutMs holds for these tests.
// The endpoints come from `svc`, which has to outlive the calls made with the client.
Client newClient(const FakeService& svc) {
  return Client("tok", "comp-1", "user-1", svc.LoopbackEndpoints());
}

json::Value object(std::vector<json::Member> members) {
  return json::Value::Object(std::move(members));
}

// No input and a JSON null differ here: nullopt gives "{}", while a null value is still a value
// and gives {"0":null}. The two-member case is built in unsorted order; "shouldUseExportApiV3"
// comes out first because 'A' sorts before 'D'.
TEST(Bff, InputParamTexts) {
  struct Case {
    BffInput input;
    std::string want;
    // clang-format off
  } cases[] = {
      {std::nullopt, "{}"},
      {object({}), "{\"0\":{}}"},
      {object({{"employeeId", json::Value::String("42")}}), "{\"0\":{\"employeeId\":\"42\"}}"},
      {object({{"shouldUseExportDispatcher", json::Value::Bool(true)},
               {"shouldUseExportApiV3", json::Value::Bool(false)}}),
       "{\"0\":{\"shouldUseExportApiV3\":false,\"shouldUseExportDispatcher\":true}}"},
      {json::Value::Int(5), "{\"0\":5}"},
      {json::Value::Null(), "{\"0\":null}"},
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_EQ(InputParam(c.input), c.want) << c.want;
  }
}

// The expected queries are compared in escaped form, so they pin the escaping itself: a space
// becomes "+", a literal plus "%2B", and the two bytes of the accented letter "%C3%A9".
TEST(Bff, RequestGoesToTheBaseWithTheEscapedInput) {
  FakeService svc;
  Client client = newClient(svc);
  struct Case {
    std::string label;
    // Held as a function so that the call runs inside the loop, directly before LastRequest is
    // read; calling while the table is built would leave only the last request to look at.
    std::function<Result<RawJson>()> call;
    std::string path, query;
    // clang-format off
  } cases[] = {
      {"no input", [&] { return CallFunctionBffWithoutInput(client, "navigation.getEntityName"); },
       "/fn/navigation.getEntityName", "batch=1&input=%7B%7D"},
      {"empty object", [&] { return CallFunctionBff(client, "a.b", object({})); }, "/fn/a.b",
       "batch=1&input=%7B%220%22%3A%7B%7D%7D"},
      {"employeeId",
       [&] { return CallFunctionBff(client, "people.get", object({{"employeeId", json::Value::String("42")}})); },
       "/fn/people.get", "batch=1&input=%7B%220%22%3A%7B%22employeeId%22%3A%2242%22%7D%7D"},
      {"space plus and non-ASCII",
       [&] { return CallProductBff(client, "u.v", json::Value::String("a b+\xc3\xa9")); }, "/product/u.v",
       "batch=1&input=%7B%220%22%3A%22a+b%2B%C3%A9%22%7D"},
  };
  // clang-format on
  for (const Case& c : cases) {
    auto r = c.call();
    ASSERT_TRUE(r) << c.label << ": " << r.error().Message();
    auto req = svc.LastRequest();
    EXPECT_EQ(req.method, "GET") << c.label;
    EXPECT_EQ(req.path, c.path) << c.label;
    EXPECT_EQ(req.query, c.query) << c.label;
    EXPECT_EQ(req.Header("Authorization"), "Bearer tok") << c.label;
    EXPECT_EQ(req.Header("Accept"), "application/json") << c.label;
  }
}

// A wrong type anywhere in the batch shape turns decoding off for the whole reply: in
// [{"result":{"data":1}},5] the second entry is neither object nor null, so the body comes back
// whole although the first entry has data. With the shape intact, an error in the first entry wins
// over a result beside it, and an error in a later entry is ignored.
TEST(Bff, ReplyShapes) {
  struct Case {
    std::string body;
    // False means that the call has to fail with exactly `want` as its message.
    bool ok;
    std::string want;  // result text, or the error message
    // clang-format off
  } cases[] = {
      // Batch replies: the first entry decides.
      {"[{\"result\":{\"data\":{ \"a\" :  [1, 2] }}}]", true, "{ \"a\" :  [1, 2] }"},
      {"[{\"result\":{\"data\":\"caf\\u00e9\"}}]", true, "\"caf\\u00e9\""},
      {"[{\"result\":{\"data\":null}}]", true, "null"},
      {"[{\"result\":{\"data\":1}},{\"error\":{\"message\":\"x\"}}]", true, "1"},
      {"[{\"result\":{}}]", true, ""},
      {"[{}]", true, ""},
      {"[null]", true, ""},
      {"[{\"result\":null,\"error\":null}]", true, ""},
      {"[{\"error\":{\"message\":\"m\",\"data\":{\"code\":\"k\"}}}]", false, "BFF k: m"},
      {"[{\"error\":{\"message\":\"m\"}}]", false, "BFF : m"},
      {"[{\"error\":{\"data\":{\"code\":\"k\"}}}]", false, "BFF k: "},
      {"[{\"error\":{\"message\":\"m\",\"data\":null}}]", false, "BFF : m"},
      {"[{\"error\":{\"message\":\"m\"},\"result\":{\"data\":1}}]", false, "BFF : m"},
      // Not the batch shape: a single object with result.data, or the whole body.
      {"[{\"error\":{\"message\":5}}]", true, "[{\"error\":{\"message\":5}}]"},
      {"[{\"result\":\"x\"}]", true, "[{\"result\":\"x\"}]"},
      {"[{\"result\":{\"data\":1}},5]", true, "[{\"result\":{\"data\":1}},5]"},
      {"[{\"error\":{\"data\":{\"code\":7}}}]", true, "[{\"error\":{\"data\":{\"code\":7}}}]"},
      {"[]", true, "[]"},
      {"null", true, "null"},
      {"not json at all", true, "not json at all"},
      {"", true, ""},
      {"{\"error\":{\"message\":\"m\"}}", true, "{\"error\":{\"message\":\"m\"}}"},
      {"{\"result\":{\"data\":[1, 2]}}", true, "[1, 2]"},
      {"{\"result\":{\"data\":null}}", true, "null"},
      {"{\"result\":{\"data\":{\"x\":\"y\"}},\"other\":1}", true, "{\"x\":\"y\"}"},
      {"{\"result\":{}}", true, "{\"result\":{}}"},
      {"{\"result\":7}", true, "{\"result\":7}"},
  };
  // clang-format on
  FakeService svc;
  Client client = newClient(svc);
  for (const Case& c : cases) {
    ScriptedReply reply;
    reply.body = c.body;
    // Replaces the reply of the previous case, as all cases use the same path.
    svc.SetReply("/fn/p.q", reply);
    auto r = CallFunctionBffWithoutInput(client, "p.q");
    if (c.ok) {
      ASSERT_TRUE(r) << c.body << " -> " << r.error().Message();
      EXPECT_EQ(r->text, c.want) << c.body;
      // The reply says whether its text is valid, so the caller need not
      // validate it again; and it says the truth.
      EXPECT_EQ(r->textValid, json::IsValid(r->text)) << c.body;
      // The result is a span of the one body, not a copy.
      if (!r->text.empty()) {
        // Both ends are compared, so the span must lie wholly inside the body: for
        // {"result":{"data":[1, 2]}} the text runs from byte 18 up to byte 24 of 26.
        EXPECT_GE(r->text.data(), r->body.Data()) << c.body;
        EXPECT_LE(r->text.data() + r->text.size(), r->body.Data() + r->body.Size()) << c.body;
      }
    } else {
      ASSERT_FALSE(r) << c.body;
      EXPECT_EQ(r.error().Message(), c.want) << c.body;
    }
  }

  // An error status is the client's error, not decoded here.
  ScriptedReply failed;
  // With a 2xx status this body would give "BFF : m"; the status rule in Client::send comes first,
  // so the message holds the body's text instead.
  failed.status = 500;
  failed.body = "[{\"error\":{\"message\":\"m\"}}]";
  svc.SetReply("/fn/p.q", failed);
  auto r = CallFunctionBffWithoutInput(client, "p.q");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "HTTP 500: [{\"error\":{\"message\":\"m\"}}]");
}

TEST(Bff, WithInputParsesTheTextOrCallsWithoutInput) {
  struct Case {
    std::string raw, wantInput;
    // clang-format off
  } cases[] = {
      {"not-json", "{}"},
      {"", "{}"},
      {"null", "{}"},
      {"  null ", "{}"},
      {"{} x", "{}"},
      {"1e400", "{}"},
      {"{}", "{\"0\":{}}"},
      {"5", "{\"0\":5}"},
      {"\"s\"", "{\"0\":\"s\"}"},
      {"{ \"b\": 1.0, \"a\": \"x\", \"a\": \"<z>\" }", "{\"0\":{\"a\":\"\\u003cz\\u003e\",\"b\":1}}"},
      {"[1, {\"y\": 2, \"x\": [true]}]", "{\"0\":[1,{\"x\":[true],\"y\":2}]}"},
  };
  // clang-format on
  FakeService svc;
  Client client = newClient(svc);
  for (const Case& c : cases) {
    auto r = CallFunctionBffWithTypedInput(client, "expenses.list", c.raw);
    ASSERT_TRUE(r) << c.raw << ": " << r.error().Message();
    auto req = svc.LastRequest();
    EXPECT_EQ(req.path, "/fn/expenses.list") << c.raw;
    EXPECT_EQ(req.Param("batch"), "1") << c.raw;
    // Param gives the unescaped value, so the expected texts are plain JSON here.
    EXPECT_EQ(req.Param("input"), c.wantInput) << c.raw;
  }
}

}  // namespace
}  // namespace kivo::client
