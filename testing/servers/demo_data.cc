/*
 * Loads the demo data from a directory fixed at build time and moves it to the heap, owned by the
 * caller.
 */
#include "testing/servers/demo_data.h"

#include <cstdio>
#include <cstdlib>

namespace kivo::testing {

std::unique_ptr<sandbox::DemoData> LoadDemoDataOrAbort(const char* what) {
  auto data = sandbox::DemoData::Load(KIVO_SANDBOX_DATA_DIR);
  if (!data) {
    std::fprintf(stderr, "%s: %s\n", what, data.error().Message().c_str());
    std::abort();
  }
  return std::make_unique<sandbox::DemoData>(std::move(*data));
}

}  // namespace kivo::testing
