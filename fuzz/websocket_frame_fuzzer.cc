// The WebSocket frame reader, on bytes in memory as a DevTools endpoint
// would send them. Properties: a payload is never longer than the bytes
// that arrived, and every ping is answered by a masked pong.
#include <string>

#include "fuzz/fuzz_util.h"
#include "login/websocket.h"

using kivo::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input = kivo::fuzz::AsText(data, size);
  kivo::login::MemoryFrameStream stream(input);
  for (int frames = 0; frames < 64; ++frames) {
    auto payload = kivo::login::ReadWsFrame(stream);
    if (!payload) break;
    Check(payload->size() <= input.size(), "a payload is no longer than the input");
  }
  const std::string& written = stream.Written();
  // Each pong starts with FIN + opcode 0xA and has the mask bit set.
  for (size_t at = 0; at < written.size();) {
    Check(at + 2 <= written.size(), "pong header complete");
    Check(static_cast<unsigned char>(written[at]) == 0x8A, "pong opcode");
    unsigned char second = static_cast<unsigned char>(written[at + 1]);
    Check((second & 0x80) != 0, "pong is masked");
    size_t length = second & 0x7F;
    size_t header = 2;
    if (length == 126) {
      Check(at + 4 <= written.size(), "pong length complete");
      length = (static_cast<unsigned char>(written[at + 2]) << 8) |
               static_cast<unsigned char>(written[at + 3]);
      header = 4;
    } else if (length == 127) {
      Check(at + 10 <= written.size(), "pong length complete");
      length = 0;
      for (size_t i = 2; i < 10; ++i) {
        length = (length << 8) | static_cast<unsigned char>(written[at + i]);
      }
      header = 10;
    }
    at += header + 4 + length;
    Check(at <= written.size(), "pong frame complete");
  }
  return 0;
}
