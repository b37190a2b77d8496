// The service addresses a command talks to. The program uses the values
// fixed at build time (DefaultEndpoints); tests pass loopback ones.
#pragma once

#include <string>

namespace kivo {

struct Endpoints {
  std::string restBase;          // origin of the REST API
  std::string webAppOrigin;      // origin of the web application
  std::string authOrigin;        // origin of the authentication server
  std::string siteOrigin;        // origin of the root domain
  std::string siteDomain;        // registrable domain shared by all hosts
  std::string productBffBase;    // origin of the web app's BFF
  std::string functionBffBase;   // origin of the second BFF deployment
  std::string statusSummaryUrl;  // whole URL of the status page summary
  std::string updateBase;        // origin of the download site
};

// The endpoints compiled into this build.
Endpoints DefaultEndpoints();

}  // namespace kivo
