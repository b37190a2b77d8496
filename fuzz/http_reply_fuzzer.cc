// What the HTTP client's header and body callbacks do with a reply, driven
// the way libcurl drives them, with the body check running on its second
// thread. The input is header lines up to the first empty one, then the
// body; the first byte cuts the body into pieces and may add up to 1 MiB of
// white space after it, so that a reply announcing a big Content-Length
// starts the body check and makes the buffer grow under it. Properties:
// nothing is read after it is freed (AddressSanitizer); a reply read to the
// end without a stop holds exactly the body that was fed; the body check
// starts only for a reply whose length frames the body as it lands (no
// Transfer-Encoding line, no Content-Encoding line but "identity"); and a
// verdict of the check, when there is one for the body as it finally
// stands, is the verdict of validating that body whole.
#include <string>

#include "base/ascii.h"
#include "client/reply_reader.h"
#include "client/validating_watcher.h"
#include "fuzz/fuzz_util.h"
#include "json/validate.h"
#include "platform/buffer.h"

using kivo::fuzz::Check;

namespace {

// The body check, noting whether it was ever started.
class NotingWatcher : public kivo::client::BodyWatcher {
 public:
  void Start(long status, const char* data, size_t size) override {
    started = true;
    check.Start(status, data, size);
  }
  void Received(size_t received) override { check.Received(received); }
  void Stop() override { check.Stop(); }

  kivo::client::ValidatingWatcher check;
  bool started = false;
};

// Whether a header line makes Content-Length say nothing of the body as it
// lands: a transfer coding frames the body, a content coding changes it.
bool voidsLength(std::string_view line) {
  size_t colon = line.find(':');
  if (colon == std::string_view::npos || line.starts_with(" ") || line.starts_with("\t")) {
    return false;
  }
  std::string_view name = line.substr(0, colon);
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r' ||
                            value.back() == '\n')) {
    value.remove_suffix(1);
  }
  if (kivo::ascii::EqualsIgnoreCase(name, "Transfer-Encoding")) return true;
  return kivo::ascii::EqualsIgnoreCase(name, "Content-Encoding") &&
         !kivo::ascii::EqualsIgnoreCase(value, "identity");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto in = kivo::fuzz::SplitFirstByte(data, size);
  std::string_view text = in.text;
  kivo::platform::Buffer body;
  NotingWatcher watcher;
  kivo::client::ReplyReader reader(&body, nullptr, &watcher);

  bool stopped = false;
  bool lengthVoid = false;  // in the reply whose headers are being read
  while (!text.empty() && !stopped) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl == std::string_view::npos ? text.size() : nl + 1);
    text.remove_prefix(line.size());
    if (line.starts_with("HTTP/")) lengthVoid = false;
    lengthVoid = lengthVoid || voidsLength(line);
    stopped = !reader.OnHeader(line);
    if (line == "\r\n" || line == "\n") break;
  }

  std::string fed;
  uint32_t state = in.param * 2654435761u + 7;
  auto feed = [&](std::string_view piece) {
    if (stopped) return;
    stopped = !reader.OnBody(piece);
    if (!stopped) fed.append(piece);
  };
  while (!text.empty()) {
    state = state * 1103515245u + 12345u;
    size_t piece = 1 + (state >> 16) % 300;
    feed(text.substr(0, piece));
    text.remove_prefix(std::min(piece, text.size()));
  }
  size_t filler = (in.param & 1) ? static_cast<size_t>(in.param >> 1) * 8192 : 0;
  const std::string spaces(8192, ' ');
  for (size_t done = 0; done < filler; done += spaces.size()) feed(spaces);
  reader.Finish();

  if (!stopped && reader.HeadersDone() && !reader.Follow() &&
      reader.Stopped() == kivo::client::ReplyReader::StopReason::kNone) {
    Check(body.View() == fed, "the buffer holds exactly the body fed");
  }
  if (reader.HeadersDone()) {
    Check(!(watcher.started && lengthVoid),
          "no check against a length that does not frame the body");
  }
  if (std::optional<bool> verdict = watcher.check.Verdict(body.Size())) {
    Check(*verdict == kivo::json::IsValid(body.View()), "a verdict holds for the whole final body");
  }
  return 0;
}
