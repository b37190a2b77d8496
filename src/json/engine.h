// The instruction sets the JSON hot path can run on. Every function that
// scans text takes an Engine, so tests and benchmarks run each engine on
// the same inputs through the same calls; the program passes BestEngine().
#pragma once

#include <optional>
#include <string_view>

namespace kivo::json {

enum class Engine {
  kPortable,  // plain C++, any machine: the reference the others must match
  kSse2,      // any x86-64 machine
  kAvx2,      // x86-64 with AVX2, BMI1/2 and POPCNT
  kAvx512,    // x86-64 with AVX-512 (F, BW, VBMI2) besides
};

inline constexpr Engine kAllEngines[] = {Engine::kPortable, Engine::kSse2, Engine::kAvx2,
                                         Engine::kAvx512};

// Whether this machine (and build) runs `engine`.
bool EngineSupported(Engine engine);

// The fastest engine this machine runs.
Engine BestEngine();

// "portable", "sse2", "avx2" or "avx512".
std::string_view EngineName(Engine engine);

// The engine of that name, or nullopt.
std::optional<Engine> EngineNamed(std::string_view name);

}  // namespace kivo::json
