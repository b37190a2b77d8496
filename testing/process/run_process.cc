/*
 * Gives the executable's path as fixed at build time by a macro.
 */
#include "testing/process/run_process.h"

namespace kivo::testing {

std::string KivoBinary() { return KIVO_BINARY_PATH; }

}  // namespace kivo::testing
