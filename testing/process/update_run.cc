/*
 * Runs the update command on the calling thread against a slowed local download site, while a
 * second thread makes the stop request in the middle of the download. That thread judges the
 * moment by the directory alone: a temporary file beside the executable means the release has
 * begun to reach the disk. Once both have ended, the checks run in order and the first that fails
 * supplies the returned text.
 */
#include "testing/process/update_run.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "build_config.h"
#include "cli/run.h"
#include "testing/files/temp_dir.h"
#include "testing/servers/fake_download_site.h"
#include "update/update.h"

namespace kivo::testing {

std::string UpdateAndStop(const std::function<void()>& stop) {
  const std::string asset = update::AssetName(std::string(build::kOS), std::string(build::kArch));
  const std::string exeName = build::kOS == "windows" ? "kivo.exe" : "kivo";
  ReleaseKey key;
  FakeDownloadSite site;
  site.Serve("/version.txt", 200, "0.9.0");
  // The body is 10 + 1,048,576 bytes. In pieces of 4096 with 50 ms before each, that makes 257
  // pieces and nearly 13 seconds, a wide window for the stop request.
  site.Publish(asset, "0.9.0", "#!/bin/sh\n" + std::string(1 << 20, '#'), key);
  site.Slow("/releases/" + asset, 4096, std::chrono::milliseconds(50));
  TempDir dir;
  WriteAll(dir.File(exeName), "old build");

  StringOutput out, err;
  cli::Environment env;
  env.out = &out;
  env.err = &err;
  env.watchInterrupts = true;
  env.update = update::UpdateConfig{
      .updateBase = site.Base(),
      .version = "1.0.0",
      .os = std::string(build::kOS),
      .arch = std::string(build::kArch),
      .publicKey = key.PublicKeyLine(),
      .executablePath = dir.File(exeName),
      .cancel = nullptr,
  };
  std::thread stopper([&] {
    // Gives up after 1000 rounds of 10 ms, so the join below ends even if no temporary file
    // appears.
    for (int i = 0; i < 1000; ++i) {
      for (const std::string& name : dir.Names()) {
        if (name.starts_with(exeName + ".tmp-")) {
          stop();
          return;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  Result<void> got = cli::Run({"update"}, env);
  // The thread uses `dir`, `exeName` and `stop` by reference, so it must end before this function
  // returns.
  stopper.join();
  if (got) return "the update was not cancelled";
  if (got.error().Message() != "update cancelled") return "error: " + got.error().Message();
  if (ReadAll(dir.File(exeName)) != "old build") return "the executable changed";
  std::vector<std::string> names = dir.Names();
  if (names != std::vector<std::string>{exeName}) {
    std::string list;
    for (const std::string& name : names) list += " " + name;
    return "in the directory:" + list;
  }
  return "";
}

}  // namespace kivo::testing
