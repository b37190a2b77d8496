/*
 * Builds an Endpoints value by copying the constants of build_config.h into strings of its own.
 * Each call returns a fresh value, so changing one affects no other caller.
 */
#include "base/endpoints.h"

#include "build_config.h"

namespace kivo {

Endpoints DefaultEndpoints() {
  return Endpoints{
      .restBase = std::string(build::kRestBase),
      .webAppOrigin = std::string(build::kWebAppOrigin),
      .authOrigin = std::string(build::kAuthOrigin),
      .siteOrigin = std::string(build::kSiteOrigin),
      .siteDomain = std::string(build::kSiteDomain),
      .productBffBase = std::string(build::kProductBffBase),
      .functionBffBase = std::string(build::kFunctionBffBase),
      .statusSummaryUrl = std::string(build::kStatusSummaryUrl),
      .updateBase = std::string(build::kUpdateBase),
  };
}

}  // namespace kivo
