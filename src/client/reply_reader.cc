// ReplyReader: the header block is parsed line by line and ends only at an
// exactly empty line. A line of white space (an obsolete folded header
// line) or any other malformed line is ignored: taking it for the end would
// start the body early, and a second "end" would then move the buffer under
// a watcher that is still reading it.
#include "client/reply_reader.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <new>
#include <system_error>

#include "base/ascii.h"
#include "client/redirect.h"

namespace kivo::client {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

bool isEmptyLine(std::string_view line) { return line == "\r\n" || line == "\n"; }

}  // namespace

ReplyReader::ReplyReader(platform::Buffer* body, const BodySink* sink, BodyWatcher* watcher)
    : body_(body), sink_(sink), watcher_(watcher) {}

ReplyReader::~ReplyReader() { Finish(); }

void ReplyReader::Finish() { stopWatching(); }

void ReplyReader::stopWatching() {
  if (watching_) {
    watching_ = false;
    watcher_->Stop();
  }
}

void ReplyReader::startReply(long status) {
  stopWatching();
  status_ = status;
  headersDone_ = false;
  follow_ = false;
  location_.clear();
  contentLength_.reset();
  encoded_ = false;
  transferEncoded_ = false;
}

bool ReplyReader::OnHeader(std::string_view line) {
  headerBytes_ += line.size();
  if (headerBytes_ > kMaxHeaderBytes) {
    stopped_ = StopReason::kHeadersTooLarge;
    return false;
  }
  // Once the final reply's headers are done, what comes is trailers of a
  // chunked body: they change nothing.
  if (headersDone_) return true;
  try {
    if (line.starts_with("HTTP/")) {
      // A new reply: an interim 1xx may come before the final one.
      long status = 0;
      size_t sp = line.find(' ');
      if (sp != std::string_view::npos) {
        std::string_view code = trim(line.substr(sp + 1));
        std::from_chars(code.data(), code.data() + code.size(), status);
      }
      startReply(status);
      return true;
    }
    if (isEmptyLine(line)) {
      if (status_ >= 200) return endHeaders();
      return true;  // the end of an interim reply; the final one follows
    }
    if (line.front() == ' ' || line.front() == '\t') return true;  // folded: ignored
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return true;
    std::string_view name = line.substr(0, colon);
    std::string_view value = trim(line.substr(colon + 1));
    if (ascii::EqualsIgnoreCase(name, "Location")) {
      location_ = std::string(value);
    } else if (ascii::EqualsIgnoreCase(name, "Content-Length")) {
      uint64_t length = 0;
      auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
      if (ec == std::errc() && end == value.data() + value.size()) {
        contentLength_ = length;
      } else if (ec == std::errc::result_out_of_range) {
        contentLength_ = UINT64_MAX;
      }
    } else if (ascii::EqualsIgnoreCase(name, "Transfer-Encoding")) {
      // The body is framed by the transfer coding, and libcurl then ignores
      // Content-Length (as HTTP/1.1 requires): so does the reader.
      transferEncoded_ = true;
    } else if (ascii::EqualsIgnoreCase(name, "Content-Encoding")) {
      // libcurl decodes every coding named, line after line: one line
      // naming anything but "identity" makes the body encoded, whatever
      // the lines after it say.
      encoded_ = encoded_ || !ascii::EqualsIgnoreCase(value, "identity");
    }
    return true;
  } catch (const std::bad_alloc&) {
    stopped_ = StopReason::kOutOfMemory;
    return false;
  }
}

bool ReplyReader::endHeaders() {
  headersDone_ = true;
  follow_ = IsRedirect(status_, location_);
  if (follow_ || body_ == nullptr) return true;
  // The watcher lets go before the buffer is touched.
  stopWatching();
  body_->Clear();
  // Only a length that frames the body as it lands is taken: none when a
  // transfer coding frames it, none when libcurl decodes it.
  if (!contentLength_ || transferEncoded_ || encoded_) return true;
  if (*contentLength_ > kMaxBodyBytes) {
    stopped_ = StopReason::kBodyTooLarge;
    return false;
  }
  try {
    body_->Reserve(static_cast<size_t>(*contentLength_));
  } catch (const std::bad_alloc&) {
    stopped_ = StopReason::kOutOfMemory;
    return false;
  }
  // The whole body fits the buffer as reserved, so it will not move while
  // the watcher reads it (a longer body stops the watcher first).
  if (watcher_ != nullptr) {
    watching_ = true;
    watcher_->Start(status_, body_->Data(), static_cast<size_t>(*contentLength_));
  }
  return true;
}

bool ReplyReader::OnBody(std::string_view piece) {
  if (follow_) return true;  // a redirect's own body is of no use
  if (sink_ != nullptr && body_ == nullptr) {
    if (!(*sink_)(piece)) {
      stopped_ = StopReason::kSinkStopped;
      return false;
    }
    return true;
  }
  if (body_ == nullptr) return true;
  size_t size = body_->Size();
  if (piece.size() > kMaxBodyBytes - std::min<uint64_t>(size, kMaxBodyBytes)) {
    stopWatching();
    stopped_ = StopReason::kBodyTooLarge;
    return false;
  }
  try {
    if (piece.size() > body_->Capacity() - size) {
      // Growing moves the buffer: the watcher lets go first. Growth doubles
      // but never past the cap.
      stopWatching();
      size_t want = std::max(size + piece.size(), body_->Capacity() * 2);
      body_->Reserve(static_cast<size_t>(std::min<uint64_t>(want, kMaxBodyBytes)));
    }
    body_->Append(piece);
  } catch (const std::bad_alloc&) {
    stopWatching();
    stopped_ = StopReason::kOutOfMemory;
    return false;
  }
  if (watching_) watcher_->Received(body_->Size());
  return true;
}

}  // namespace kivo::client
