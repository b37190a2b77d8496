/*
 * Drives ReplyReader from memory in libcurl's place: header lines first, then body pieces, then
 * Finish. The feed helper does this for a whole reply, and the tests then look at the reader's
 * state, the buffer and, where a ValidatingWatcher is attached, its verdict. Buffer and watcher
 * are declared before the reader so that they outlive it, since its destructor may still stop the
 * watcher.
 */
#include "client/reply_reader.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "client/validating_watcher.h"

namespace kivo::client {
namespace {

// A valid JSON text of exactly `size` bytes: a string of x.
std::string jsonOfSize(size_t size) {
  // The size must be at least 2 to leave room for both quotes; a size of 4 gives "xx" with its
  // quotes.
  std::string text(size, 'x');
  text.front() = text.back() = '"';
  return text;
}

// Feeds `lines` and then `body` as libcurl would; false when the reader
// stopped the transfer.
bool feed(ReplyReader& reader, const std::vector<std::string>& lines, std::string_view body,
          size_t piece = 16384) {
  for (const std::string& line : lines) {
    // Nothing may be fed after a false, so the rest is skipped and Finish is left to the reader's
    // destructor.
    if (!reader.OnHeader(line)) return false;
  }
  // substr shortens the last piece: 300000 bytes make 18 pieces of 16384 and one of 5088. An empty
  // body makes no OnBody call.
  for (size_t at = 0; at < body.size(); at += piece) {
    if (!reader.OnBody(body.substr(at, piece))) return false;
  }
  reader.Finish();
  return true;
}

TEST(ReplyReader, HeadersEndOnlyAtAnExactlyEmptyLine) {
  // The reply that once ended the headers at a line of white space, started
  // the body check there and then moved the buffer under it.
  std::string body = jsonOfSize(5000003);
  struct Case {
    const char* name;
    // In the first two cases the white-space line is skipped and the second Content-Length
    // replaces the first, so the watcher is started with 5000003 and not 300000. The "no colon"
    // case ends its headers with a bare newline, which counts as an empty line too.
    std::vector<std::string> lines;
    // clang-format off
  } cases[] = {
      {"space line", {"HTTP/1.1 200 OK\r\n", "Content-Length: 300000\r\n", " \r\n",
                      "Content-Length: 5000003\r\n", "\r\n"}},
      {"tab and space", {"HTTP/1.1 200 OK\r\n", "Content-Length: 300000\r\n", "\t \r\n",
                         "Content-Length: 5000003\r\n", "\r\n"}},
      {"folded value", {"HTTP/1.1 200 OK\r\n", "X-A: 1\r\n", "  continued\r\n",
                        "Content-Length: 5000003\r\n", "\r\n"}},
      {"no colon", {"HTTP/1.1 200 OK\r\n", "garbage\r\n", "Content-Length: 5000003\r\n", "\n"}},
      {"interim first", {"HTTP/1.1 100 Continue\r\n", "\r\n", "HTTP/1.1 200 OK\r\n",
                         "Content-Length: 5000003\r\n", "\r\n"}},
  };
  // clang-format on
  for (const Case& c : cases) {
    platform::Buffer buffer;
    ValidatingWatcher watcher;
    ReplyReader reader(&buffer, nullptr, &watcher);
    ASSERT_TRUE(feed(reader, c.lines, body)) << c.name;
    // In the "interim first" case this shows that the final status line replaced the 100, whose
    // own empty line did not end the headers.
    EXPECT_EQ(reader.Status(), 200) << c.name;
    EXPECT_TRUE(reader.HeadersDone()) << c.name;
    EXPECT_EQ(buffer.Size(), body.size()) << c.name;
    EXPECT_EQ(watcher.Verdict(buffer.Size()), std::optional<bool>(true)) << c.name;
  }
}

TEST(ReplyReader, OnlyALengthThatFramesTheBodyIsWatched) {
  // libcurl ignores Content-Length beside a Transfer-Encoding and decodes
  // every Content-Encoding named: a body checked against such a length
  // would be judged on bytes that are not the body.
  std::string body = jsonOfSize(300000);
  // The length matches the body exactly, so a row that is not watched owes that to its other
  // header and not to a wrong size.
  const std::string length = "Content-Length: 300000\r\n";
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    // The order of the lines must not matter, as the reader decides only at the empty line: a
    // Transfer-Encoding ahead of the length still voids it, and a later "identity" does not undo
    // gzip. An empty coding is not "identity" and counts as encoded.
    bool watched;
    // clang-format off
  } cases[] = {
      {"plain length", {length}, true},
      {"identity", {length, "Content-Encoding: identity\r\n"}, true},
      {"chunked", {length, "Transfer-Encoding: chunked\r\n"}, false},
      {"chunked named first", {"transfer-encoding: chunked\r\n", length}, false},
      {"gzip", {length, "Content-Encoding: gzip\r\n"}, false},
      {"gzip, then identity", {"Content-Encoding: gzip\r\n", length,
                               "Content-Encoding: identity\r\n"}, false},
      {"empty coding", {length, "Content-Encoding:\r\n"}, false},
  };
  // clang-format on
  for (const Case& c : cases) {
    // The status line has to come first, because it resets what the reader holds from earlier
    // header lines.
    std::vector<std::string> lines = {"HTTP/1.1 200 OK\r\n"};
    lines.insert(lines.end(), c.lines.begin(), c.lines.end());
    lines.push_back("\r\n");
    platform::Buffer buffer;
    ValidatingWatcher watcher;
    ReplyReader reader(&buffer, nullptr, &watcher);
    ASSERT_TRUE(feed(reader, lines, body)) << c.name;
    // The body lands whole in either case; without a usable length the buffer grows as the pieces
    // arrive.
    EXPECT_EQ(buffer.View(), body) << c.name;
    std::optional<bool> verdict = c.watched ? std::optional<bool>(true) : std::nullopt;
    EXPECT_EQ(watcher.Verdict(buffer.Size()), verdict) << c.name;
  }
}

TEST(ReplyReader, TrailersAfterAChunkedBodyChangeNothing) {
  platform::Buffer buffer;
  ReplyReader reader(&buffer, nullptr, nullptr);
  ASSERT_TRUE(
      feed(reader, {"HTTP/1.1 200 OK\r\n", "Transfer-Encoding: chunked\r\n", "\r\n"}, "{\"a\":1}"));
  EXPECT_TRUE(reader.OnHeader("X-Checksum: 1\r\n"));
  // Before the end of the headers this line would start a new reply with status 302. Now it only
  // adds to the count of header bytes.
  EXPECT_TRUE(reader.OnHeader("HTTP/1.1 302 Found\r\n"));
  // Taken as a second end of the headers, this would clear the buffer, which the last check would
  // show.
  EXPECT_TRUE(reader.OnHeader("\r\n"));
  EXPECT_EQ(reader.Status(), 200);
  EXPECT_EQ(buffer.View(), "{\"a\":1}");
}

TEST(ReplyReader, LocationDecidesTheRedirect) {
  struct Case {
    std::string status, location;
    // Following takes both a redirect status and a location that is not empty after trimming, so a
    // value of spaces alone does not count.
    bool follow;
  } cases[] = {
      {"302", "Location: /next\r\n", true},      {"302", "Location:\r\n", false},
      {"302", "Location:   \r\n", false},        {"302", "X-Other: 1\r\n", false},
      {"307", "location: https://x/\r\n", true}, {"200", "Location: /next\r\n", false},
  };
  for (const Case& c : cases) {
    platform::Buffer buffer;
    ReplyReader reader(&buffer, nullptr, nullptr);
    ASSERT_TRUE(feed(reader, {"HTTP/1.1 " + c.status + " X\r\n", c.location, "\r\n"}, "gone"));
    EXPECT_EQ(reader.Follow(), c.follow) << c.status << " " << c.location;
    // The body of a followed redirect is accepted but not stored, so feed still succeeds and the
    // buffer stays empty.
    EXPECT_EQ(buffer.View(), c.follow ? "" : "gone") << c.status << " " << c.location;
  }
}

TEST(ReplyReader, LimitsOnHeadersAndBody) {
  {
    platform::Buffer buffer;
    ReplyReader reader(&buffer, nullptr, nullptr);
    EXPECT_TRUE(reader.OnHeader("HTTP/1.1 200 OK\r\n"));
    std::string line = "X-A: " + std::string(1000, 'v') + "\r\n";
    bool going = true;
    for (int i = 0; i < 2000 && going; ++i) going = reader.OnHeader(line);
    EXPECT_FALSE(going);
    EXPECT_EQ(reader.Stopped(), ReplyReader::StopReason::kHeadersTooLarge);
  }
  // The first length is one byte over the cap. The second does not fit 64 bits; the reader takes
  // it as UINT64_MAX, so it is refused and not ignored.
  for (std::string length : {"1073741825", "99999999999999999999999"}) {
    platform::Buffer buffer;
    ReplyReader reader(&buffer, nullptr, nullptr);
    EXPECT_FALSE(
        feed(reader, {"HTTP/1.1 200 OK\r\n", "Content-Length: " + length + "\r\n", "\r\n"}, ""))
        << length;
    EXPECT_EQ(reader.Stopped(), ReplyReader::StopReason::kBodyTooLarge) << length;
    // The refusal comes before Reserve, so no room was taken.
    EXPECT_EQ(buffer.Capacity(), 0u) << length;
  }
  {
    // A length of exactly the cap is taken (the room is reserved, not yet
    // touched); the body may then not grow past it.
    platform::Buffer buffer;
    ReplyReader reader(&buffer, nullptr, nullptr);
    // Three bytes fall short of the announced length, but the reader does not judge that, so feed
    // returns true.
    ASSERT_TRUE(
        feed(reader, {"HTTP/1.1 200 OK\r\n", "Content-Length: 1073741824\r\n", "\r\n"}, "abc"));
    EXPECT_EQ(buffer.Capacity(), kMaxBodyBytes);
    EXPECT_EQ(buffer.View(), "abc");
  }
}

}  // namespace
}  // namespace kivo::client
