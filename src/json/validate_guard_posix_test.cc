// POSIX only: the guard pages come from mmap and mprotect.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "json/test_texts.h"
#include "json/validate.h"

namespace kivo::json {
namespace {

// A text mapped so that it ends right before a page that may not be read,
// and whose pages from a given one on can be made unreadable too: a read
// there stops the test with a fault.
class GuardedText {
 public:
  explicit GuardedText(const std::string& text)
      : page_(static_cast<size_t>(sysconf(_SC_PAGESIZE))) {
    const size_t textPages = (text.size() + page_ - 1) / page_;
    length_ = (textPages + 1) * page_;
    void* p = mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return;
    base_ = static_cast<char*>(p);
    guard_ = base_ + textPages * page_;
    data_ = guard_ - text.size();
    std::copy(text.begin(), text.end(), data_);
    ok_ = mprotect(guard_, page_, PROT_NONE) == 0;
  }
  ~GuardedText() {
    if (base_ != nullptr) munmap(base_, length_);
  }
  GuardedText(const GuardedText&) = delete;
  GuardedText& operator=(const GuardedText&) = delete;

  bool Ok() const { return ok_; }
  const char* Data() const { return data_; }
  size_t PageSize() const { return page_; }
  // The page boundaries inside the text, as offsets from its start.
  std::vector<size_t> Boundaries() const {
    std::vector<size_t> out;
    for (char* b = base_ + page_; b < guard_; b += page_) {
      if (b > data_) out.push_back(static_cast<size_t>(b - data_));
    }
    return out;
  }
  // Makes the text from offset `from` (a boundary) on unreadable or
  // readable again.
  bool Hide(size_t from) { return protect(from, PROT_NONE); }
  bool Show(size_t from) { return protect(from, PROT_READ); }

 private:
  bool protect(size_t from, int how) {
    char* at = data_ + from;
    return mprotect(at, static_cast<size_t>(guard_ - at), how) == 0;
  }
  size_t page_;
  size_t length_ = 0;
  char* base_ = nullptr;
  char* guard_ = nullptr;
  char* data_ = nullptr;
  bool ok_ = false;
};

// Feeds `text` so that each Advance ends at a page boundary beyond which
// nothing may be read, then the whole text with nothing readable after
// it. Over-reading crashes; the verdict must be IsValid's.
void expectNoReadPastAvailable(const std::string& text, Engine engine) {
  GuardedText guarded(text);
  ASSERT_TRUE(guarded.Ok());
  StreamingValidator validator(guarded.Data(), text.size(), engine);
  std::vector<size_t> boundaries = guarded.Boundaries();
  if (!boundaries.empty()) {
    ASSERT_TRUE(guarded.Hide(boundaries[0]));
  }
  for (size_t b : boundaries) {
    validator.Advance(b);
    ASSERT_TRUE(guarded.Show(b));
    if (b + guarded.PageSize() < text.size()) {
      ASSERT_TRUE(guarded.Hide(b + guarded.PageSize()));
    }
  }
  validator.Advance(text.size());
  EXPECT_EQ(validator.Finish(), IsValid(text))
      << EngineName(engine) << ", " << testing::Describe(text);
}

TEST(StreamingValidator, NeverReadsPastAvailable) {
  std::vector<Engine> engines;
  for (Engine e : kAllEngines) {
    if (EngineSupported(e)) engines.push_back(e);
  }
  size_t round = 0;
  // Each text on another engine, in turn.
  auto expectNoReadPast = [&](const std::string& text) {
    expectNoReadPastAvailable(text, engines[round++ % engines.size()]);
  };
  // A unit with every kind of token; the trailing white space moves which
  // of its bytes meet each page boundary, the leading white space where
  // the blocks start relative to the boundaries.
  const std::string unit =
      "{\"k\\u00e9y\\\"\":[-12.5e+3,true,false,null,\"a\\\\\\u12aB\\/\"],"
      "\"n\":1234567,\"m\":[0,-0.5,1E9,[],{}],\"s\":\"<&>\"}";
  std::string body = "[";
  while (body.size() < 3 * 4096) body += unit + ",";
  body += "0]";
  std::string dense = "[";
  while (dense.size() < 3 * 4096) dense += "1,-2.5,3e7,0.25,";
  dense += "0]";
  for (const std::string* b : {&body, &dense}) {
    for (size_t lead : {0, 1, 2, 3, 4, 5, 31, 60, 61, 62, 63}) {
      for (size_t trail = 0; trail < 128; ++trail) {
        expectNoReadPast(std::string(lead, ' ') + *b + std::string(trail, ' '));
      }
    }
  }
  // Texts that end in a token, and invalid ones.
  for (size_t trail = 0; trail < 70; ++trail) {
    std::string spaces(5000 + trail, ' ');
    expectNoReadPast(spaces + "-12.5e+7");
    expectNoReadPast(spaces + "true");
    expectNoReadPast(spaces + "\"abc\\u12");
    expectNoReadPast(body.substr(0, 8000 + trail));
    expectNoReadPast(body.substr(0, 8000 + trail) + "\\u12G4");
  }
}

}  // namespace
}  // namespace kivo::json
