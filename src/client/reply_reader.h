// Reads one reply the way libcurl hands it over: the header lines one at a
// time, then the decoded body in pieces. This is everything behind the HTTP
// client's header and write callbacks, kept free of libcurl so that it can
// be driven from memory.
//
// Driving it (tests, fuzzing): construct it over a body buffer and, when
// the body is to be checked while it arrives, a BodyWatcher (such as
// ValidatingWatcher); call OnHeader once per line exactly as libcurl would,
// line ending included ("HTTP/1.1 200 OK\r\n", "Content-Length: 5\r\n",
// then "\r\n"; interim 1xx replies come first with their own empty line;
// trailer lines of a chunked body come after body pieces); call OnBody with
// each piece of the body; stop at the first call that returns false; call
// Finish (the destructor calls it too). The buffer then holds the body.
//
// Limits: the header lines of a reply, interim ones and trailers included,
// may hold at most kMaxHeaderBytes in all; a body kept in memory at most
// kMaxBodyBytes after decoding, refused up front when an unencoded reply
// announces more. Content-Length counts only in a reply without
// Transfer-Encoding whose every Content-Encoding line is "identity". Allocation failures in
// OnHeader and OnBody are caught and reported as StopReason::kOutOfMemory, never thrown: libcurl is
// C and cannot pass an exception on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "client/http.h"
#include "platform/buffer.h"

namespace kivo::client {

// The most bytes of a reply body held in memory, counted after decoding.
inline constexpr uint64_t kMaxBodyBytes = uint64_t{1} << 30;
inline constexpr std::string_view kBodyTooLarge = "body larger than 1 GiB";
// The most bytes of header lines in one reply.
inline constexpr size_t kMaxHeaderBytes = size_t{1} << 20;
inline constexpr std::string_view kHeadersTooLarge = "headers too large";

class ReplyReader {
 public:
  enum class StopReason { kNone, kHeadersTooLarge, kBodyTooLarge, kSinkStopped, kOutOfMemory };

  // The body goes to `body` (cleared when the final reply's headers end),
  // or piece by piece to `sink` when `body` is null; neither is owned and
  // both must outlive the reader. `watcher` (may be null) hears of a body
  // that lands in `body` with a known size; it is stopped before the buffer
  // is cleared, grown or left.
  ReplyReader(platform::Buffer* body, const BodySink* sink, BodyWatcher* watcher);
  ~ReplyReader();
  ReplyReader(const ReplyReader&) = delete;
  ReplyReader& operator=(const ReplyReader&) = delete;

  // One header line, with its line ending. Returns false to abort.
  bool OnHeader(std::string_view line);
  // One piece of the (decoded) body. Returns false to abort.
  bool OnBody(std::string_view piece);
  // No more calls will come: stops the watcher. Safe to call twice.
  void Finish();

  // The status of the last status line seen (0 before any).
  long Status() const { return status_; }
  // Whether the final (non-1xx) reply's header block has ended.
  bool HeadersDone() const { return headersDone_; }
  // Whether the reply is a redirect to follow (its body is then dropped).
  bool Follow() const { return follow_; }
  // The reply's Location, trimmed; empty when there is none.
  const std::string& Location() const { return location_; }
  StopReason Stopped() const { return stopped_; }

 private:
  void startReply(long status);
  bool endHeaders();
  void stopWatching();

  platform::Buffer* body_;
  const BodySink* sink_;
  BodyWatcher* watcher_;
  bool watching_ = false;

  size_t headerBytes_ = 0;
  long status_ = 0;
  bool headersDone_ = false;
  bool follow_ = false;
  std::string location_;
  std::optional<uint64_t> contentLength_;
  bool encoded_ = false;          // a Content-Encoding other than identity
  bool transferEncoded_ = false;  // a Transfer-Encoding line (Content-Length is then void)
  StopReason stopped_ = StopReason::kNone;
};

}  // namespace kivo::client
