#include "sandbox/loopback_server.h"

#include <httplib.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

namespace kivo::sandbox {

Result<int> BindLoopback(httplib::Server& server, int port) {
  bool bound = port == 0 ? (port = server.bind_to_any_port("127.0.0.1")) > 0
                         : server.bind_to_port("127.0.0.1", port);
  if (!bound) {
    return Fail("listen on 127.0.0.1:" + std::to_string(std::max(port, 0)) +
                ": port in use or not allowed");
  }
  return port;
}

Result<void> ServeBound(httplib::Server& server, std::thread& thread,
                        std::chrono::milliseconds limit) {
  // Whether the serving thread has returned; shared, as the thread outlives
  // this call when the start succeeds.
  struct Ended {
    std::mutex mu;
    std::condition_variable cv;
    bool ended = false;
  };
  auto ended = std::make_shared<Ended>();
  thread = std::thread([&server, ended] {
    server.listen_after_bind();
    std::lock_guard<std::mutex> lock(ended->mu);
    ended->ended = true;
    ended->cv.notify_all();
  });
  // httplib offers no wake-up for "listening"; a poll every millisecond
  // costs at most that much of the start.
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!server.is_running()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      // stop() does nothing until the server runs, so ask again until the
      // thread has returned, however late it started.
      std::unique_lock<std::mutex> lock(ended->mu);
      while (!ended->ended) {
        lock.unlock();
        server.stop();
        lock.lock();
        ended->cv.wait_for(lock, std::chrono::milliseconds(10), [&] { return ended->ended; });
      }
      lock.unlock();
      thread.join();
      return Fail("start server: not accepting connections after " + std::to_string(limit.count()) +
                  " ms");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return {};
}

}  // namespace kivo::sandbox
