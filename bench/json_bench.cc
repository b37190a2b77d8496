// Throughput of the JSON hot path: validating and re-indenting whole replies
// held in memory, with the output thrown away. The corpus files are read
// from the directory named by KIVO_BENCH_CORPUS (default
// /tmp/kivo-bench-corpus); see README.md for how to make them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>

#include "base/output.h"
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
      std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp/kivo-bench-corpus") +
      "/" + name;
  std::ifstream in(path, std::ios::binary);
  if (!in) return nullptr;
  std::ostringstream text;
  text << in.rdbuf();
  return &files.emplace(name, text.str()).first->second;
}

// Runs `body` over the named file, or skips with a message when it is
// missing or the text is not valid.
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

void validate(benchmark::State& state, const std::string& name) {
  runOver(state, name, [](const std::string& text) {
    benchmark::DoNotOptimize(kivo::json::IsValid(text));
  });
}

// IsValid's work done as a download goes: the text handed over in pieces
// of 64 KiB, as they would arrive (here all at once, on one thread).
void streamingValidate(benchmark::State& state, const std::string& name) {
  constexpr size_t kPiece = 64 * 1024;
  runOver(state, name, [](const std::string& text) {
    kivo::json::StreamingValidator validator(text.data(), text.size());
    for (size_t available = 0; available < text.size();) {
      available = std::min(text.size(), available + kPiece);
      validator.Advance(available);
    }
    benchmark::DoNotOptimize(validator.Finish());
  });
}

void reindent(benchmark::State& state, const std::string& name) {
  DiscardOutput out;
  runOver(state, name,
          [&out](const std::string& text) { kivo::json::Reindent(text, out); });
  benchmark::DoNotOptimize(out.Written());
}

// What the tool does with every reply: validate, then re-indent.
void validateAndReindent(benchmark::State& state, const std::string& name) {
  DiscardOutput out;
  runOver(state, name, [&out](const std::string& text) {
    if (kivo::json::IsValid(text)) kivo::json::Reindent(text, out);
  });
  benchmark::DoNotOptimize(out.Written());
}

#define KIVO_JSON_BENCH(fn)                                                  \
  BENCHMARK_CAPTURE(fn, expenses_10m, std::string("expenses-10m.json"));      \
  BENCHMARK_CAPTURE(fn, expenses_10m_pretty,                                  \
                    std::string("expenses-10m-pretty.json"));                 \
  BENCHMARK_CAPTURE(fn, strings_10m, std::string("strings-10m.json"));        \
  BENCHMARK_CAPTURE(fn, numbers_10m, std::string("numbers-10m.json"))

KIVO_JSON_BENCH(validate);
KIVO_JSON_BENCH(streamingValidate);
KIVO_JSON_BENCH(reindent);
KIVO_JSON_BENCH(validateAndReindent);

}  // namespace

BENCHMARK_MAIN();
