// Throughput of the JSON hot path: validating and re-indenting whole replies
// held in memory, with the output thrown away, on every engine this machine
// runs (named <benchmark>/<engine>/<file>). The corpus files are read from
// the directory named by KIVO_BENCH_CORPUS (default /tmp/kivo-bench-corpus);
// bench/make_corpus.py writes them (see README.md).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

#include "base/output.h"
#include "json/engine.h"
#include "json/reindent.h"
#include "json/validate.h"

namespace {

// Counts what it is given and drops it, like a fast pipe.
class DiscardOutput : public kivo::Output {
 public:
  void Write(std::string_view text) override { written_ += text.size(); }
  size_t Written() const { return written_; }

 private:
  size_t written_ = 0;
};

const std::string* corpusFile(const std::string& name) {
  // Loaded once per process and kept: the benchmarks measure processing,
  // not reading files.
  static std::map<std::string, std::string> files;
  auto it = files.find(name);
  if (it != files.end()) return &it->second;
  const char* dir = std::getenv("KIVO_BENCH_CORPUS");
  std::string path =
      std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp/kivo-bench-corpus") + "/" + name;
  std::ifstream in(path, std::ios::binary);
  if (!in) return nullptr;
  std::ostringstream text;
  text << in.rdbuf();
  return &files.emplace(name, text.str()).first->second;
}

// Runs `body` over the named file, or skips with a message when it is
// missing or the text is not valid.
using kivo::json::Engine;

template <class Body>
void runOver(benchmark::State& state, const std::string& name, Body body) {
  const std::string* text = corpusFile(name);
  if (text == nullptr) {
    state.SkipWithError(("missing corpus file " + name).c_str());
    return;
  }
  if (!kivo::json::IsValid(*text)) {
    state.SkipWithError(("not valid JSON: " + name).c_str());
    return;
  }
  for (auto _ : state) body(*text);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text->size()));
}

// What each benchmark does with one text on one engine.
using Step = void (*)(const std::string& text, Engine engine, DiscardOutput& out);

void validate(const std::string& text, Engine engine, DiscardOutput&) {
  benchmark::DoNotOptimize(kivo::json::IsValid(text, engine));
}

// The same with every number checked by the walk, one at a time: what the
// checks on the bit masks in number-dense stretches gain.
void validateOneAtATime(const std::string& text, Engine engine, DiscardOutput&) {
  benchmark::DoNotOptimize(
      kivo::json::IsValid(text, engine, kivo::json::NumberChecks::kOneAtATime));
}

// IsValid's work done as a download goes: the text handed over in pieces
// of 64 KiB, as they would arrive (here all at once, on one thread).
void streamingValidate(const std::string& text, Engine engine, DiscardOutput&) {
  constexpr size_t kPiece = 64 * 1024;
  kivo::json::StreamingValidator validator(text.data(), text.size(), engine);
  for (size_t available = 0; available < text.size();) {
    available = std::min(text.size(), available + kPiece);
    validator.Advance(available);
  }
  benchmark::DoNotOptimize(validator.Finish());
}

void reindent(const std::string& text, Engine engine, DiscardOutput& out) {
  kivo::json::Reindent(text, out, engine);
}

// What the tool does with every reply: validate, then re-indent.
void validateAndReindent(const std::string& text, Engine engine, DiscardOutput& out) {
  if (kivo::json::IsValid(text, engine)) kivo::json::Reindent(text, out, engine);
}

// The same two with re-indenting on every core, as the tool does with a
// long reply.
int cores() { return static_cast<int>(std::thread::hardware_concurrency()); }

void reindentOnAllCores(const std::string& text, Engine engine, DiscardOutput& out) {
  kivo::json::Reindent(text, out, engine, cores());
}

void validateAndReindentOnAllCores(const std::string& text, Engine engine, DiscardOutput& out) {
  if (kivo::json::IsValid(text, engine)) kivo::json::Reindent(text, out, engine, cores());
}

// `threads`: whether the step runs threads of its own; its time is then
// the time that passes, since CPU time would count the calling thread only.
constexpr struct {
  const char* name;
  Step step;
  bool threads = false;
} kBenchmarks[] = {
    {"validate", validate},
    {"validateOneAtATime", validateOneAtATime},
    {"streamingValidate", streamingValidate},
    {"reindent", reindent},
    {"validateAndReindent", validateAndReindent},
    {"reindentOnAllCores", reindentOnAllCores, true},
    {"validateAndReindentOnAllCores", validateAndReindentOnAllCores, true},
};

constexpr const char* kFiles[] = {"expenses-10m.json", "expenses-10m-pretty.json",
                                  "strings-10m.json", "numbers-10m.json"};

}  // namespace

int main(int argc, char** argv) {
  for (const auto& b : kBenchmarks) {
    for (Engine engine : kivo::json::kAllEngines) {
      if (!kivo::json::EngineSupported(engine)) continue;
      for (const char* file : kFiles) {
        std::string name = std::string(b.name) + "/" + std::string(kivo::json::EngineName(engine)) +
                           "/" + std::string(file).substr(0, std::string(file).size() - 5);
        const Step step = b.step;
        benchmark::internal::Benchmark* registered = benchmark::RegisterBenchmark(
            name.c_str(), [step, engine, file](benchmark::State& state) {
              DiscardOutput out;
              runOver(state, file, [&](const std::string& text) { step(text, engine, out); });
              benchmark::DoNotOptimize(out.Written());
            });
        if (b.threads) registered->UseRealTime();
      }
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
