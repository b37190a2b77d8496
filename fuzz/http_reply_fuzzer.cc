// What the HTTP client's header and body callbacks do with a reply, driven
// the way libcurl drives them, with the body check running on its second
// thread. The input is header lines up to the first empty one, then the
// body; the first byte cuts the body into pieces and may add up to 1 MiB of
// white space after it, so that a reply announcing a big Content-Length
// starts the body check and makes the buffer grow under it. Properties:
// nothing is read after it is freed (AddressSanitizer), and a reply read to
// the end without a stop holds exactly the body that was fed.
#include <string>

#include "client/reply_reader.h"
#include "client/validating_watcher.h"
#include "fuzz/fuzz_util.h"
#include "platform/buffer.h"

using kivo::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto in = kivo::fuzz::SplitFirstByte(data, size);
  std::string_view text = in.text;
  kivo::platform::Buffer body;
  kivo::client::ValidatingWatcher watcher;
  kivo::client::ReplyReader reader(&body, nullptr, &watcher);

  bool stopped = false;
  while (!text.empty() && !stopped) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl == std::string_view::npos ? text.size() : nl + 1);
    text.remove_prefix(line.size());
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
  return 0;
}
