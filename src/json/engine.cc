// Engine support is asked of the processor at run time; the x86 engines
// exist only in x86-64 builds.
#include "json/engine.h"

namespace kivo::json {

// Answers which engines can run and maps them to names and back: BestEngine probes candidates
// through EngineSupported, and EngineNamed searches kAllEngines by EngineName, so each name is
// spelled once.
bool EngineSupported(Engine engine) {
  switch (engine) {
    case Engine::kPortable: return true;
#if defined(__x86_64__)
    case Engine::kSse2: return true;
    case Engine::kAvx2:
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
             __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
    case Engine::kAvx512:
      return EngineSupported(Engine::kAvx2) && __builtin_cpu_supports("avx512f") &&
             __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi2");
#endif
    // Outside x86-64 builds the three x86 engines land here, which leaves BestEngine with
    // kPortable.
    default: return false;
  }
}

Engine BestEngine() {
  // The first supported engine wins, so the list must run from fastest to slowest.
  for (Engine e : {Engine::kAvx512, Engine::kAvx2, Engine::kSse2}) {
    if (EngineSupported(e)) return e;
  }
  return Engine::kPortable;
}

std::string_view EngineName(Engine engine) {
  switch (engine) {
    case Engine::kPortable: return "portable";
    case Engine::kSse2: return "sse2";
    case Engine::kAvx2: return "avx2";
    case Engine::kAvx512: return "avx512";
  }
  return "?";
}

// Case matters: "AVX2" gives nullopt. An engine found by name may still be unsupported on this
// machine.
std::optional<Engine> EngineNamed(std::string_view name) {
  for (Engine e : kAllEngines) {
    if (EngineName(e) == name) return e;
  }
  return std::nullopt;
}

}  // namespace kivo::json
