// kivo-sandbox: the Kivo service on one machine, for trying kivo and for
// writing scripts against it without an account. Eight servers on
// 127.0.0.1, on consecutive ports from a base: REST API, product BFF,
// function BFF, web app, auth server, root site, status page, download
// site. The servers run on threads of their own from Start until Stop (or
// the object's end).
#pragma once

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/endpoints.h"
#include "base/error.h"
#include "build_config.h"
#include "sandbox/routes.h"

namespace kivo::sandbox {

// The default first port, fixed at build time (KIVO_SANDBOX_PORT_BASE,
// from which a kivo built for the sandbox also takes its origins); the
// others follow it.
inline constexpr int kDefaultPortBase = build::kSandboxPortBase;
inline constexpr int kServerCount = 8;

struct SandboxOptions {
  int portBase = kDefaultPortBase;  // 0: any free ports
  bool autoSignIn = false;
  std::string dataDir;         // folder of the demo data files
  std::string releaseFile;     // the build published; empty: none
  std::string releaseKeyFile;  // secret release key line; empty: none
  std::string releaseVersion;  // the version published
};

// The endpoints of a sandbox whose servers listen on portBase,
// portBase + 1, ... in the order above.
Endpoints EndpointsAt(int portBase);

class Sandbox {
 public:
  Sandbox();
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  // Loads the data, makes the token key, signs the release and starts the
  // servers. Fails with "load demo data: ...", "sign release: ..." or
  // "listen on 127.0.0.1:<port>: port in use or not allowed".
  Result<void> Start(const SandboxOptions& options);
  // Stops the servers and waits for their threads. Safe to call twice.
  void Stop();

  // Where the servers listen, once started.
  const Endpoints& GetEndpoints() const { return context_.endpoints; }
  const DemoData& Data() const { return *data_; }
  // The token of the demo user, as the auth server would hand it out now.
  std::string DemoToken() const;

 private:
  std::unique_ptr<DemoData> data_;
  std::unique_ptr<TokenSigner> signer_;
  SessionStore sessions_;
  DownloadSite downloads_;
  Context context_;
  std::vector<std::unique_ptr<httplib::Server>> servers_;
  std::vector<std::thread> threads_;
};

}  // namespace kivo::sandbox
