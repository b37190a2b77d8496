#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "json/reindent.h"
#include "json/reindent_parts.h"
#include "json/test_texts.h"
#include "json/validate.h"

namespace kivo::json {
namespace {

// An array of values made by TextMaker, about `size` bytes long.
std::string arrayOf(testing::TextMaker& maker, size_t size, int depth, bool compact) {
  std::string text = "[";
  while (text.size() < size) text += maker.Value(depth, compact) + (compact ? "," : " ,\n\t");
  return text + "0]";
}

// Texts whose cuts land in every kind of place: inside strings full of
// escapes, brackets and commas, in runs of white space, next to empty
// containers, deeper than the indent written in one move, and a string
// much longer than the way a comma is looked for.
std::vector<std::string> trickyTexts(size_t size) {
  testing::TextMaker maker(77);
  std::vector<std::string> texts = {arrayOf(maker, size, 7, true), arrayOf(maker, size, 7, false)};
  std::string deep = std::string(40, '[') + arrayOf(maker, size, 3, true);
  for (int i = 0; i < 40; ++i) deep += i % 2 == 0 ? ",{ }]" : ",[]]";
  texts.push_back(deep);
  std::string longString = "\"";
  while (longString.size() < 3 * PartFinder::kSearch) longString += "a,\\\"[{\\\\,} ";
  longString += '"';
  texts.push_back("{\"a\":[" + longString + "," + longString +
                  "],\"b\":" + arrayOf(maker, size / 2, 5, true) + ",\"c\":" + longString + "}");
  return texts;
}

// Cut into small parts, a text re-indents part by part, each at the depth
// the finder gives, to exactly the bytes of the whole: a cut inside a
// string, at the wrong depth or anywhere but after a comma would show.
TEST(ReindentParts, PartsJoinToTheWholeText) {
  for (const std::string& text : trickyTexts(200000)) {
    ASSERT_TRUE(IsValid(text)) << testing::Describe(text);
    const std::string want = testing::ReferenceReindent(text);
    const char* const end = text.data() + text.size();
    for (Engine engine : kAllEngines) {
      if (!EngineSupported(engine)) continue;
      for (size_t size : {64, 333, 4096, 50000}) {
        PartFinder finder(text, size, engine);
        StringOutput out;
        ReindentBuffer buffer;
        PartStart part{text.data(), 0};
        int parts = 0;
        for (;;) {
          const PartStart next = finder.Next();
          ASSERT_GT(next.at, part.at);
          ASSERT_LE(next.at, end);
          ReindentPart(std::string_view(part.at, static_cast<size_t>(next.at - part.at)),
                       part.depth, out, engine, buffer);
          ++parts;
          if (next.at == end) break;
          EXPECT_EQ(next.at[-1], ',');
          part = next;
        }
        EXPECT_TRUE(out.Text() == want)
            << EngineName(engine) << ", parts of " << size << ", " << testing::Describe(text);
        EXPECT_GT(parts, static_cast<int>(text.size() / size / 4)) << size;
      }
    }
  }
}

// Counts writes that overlap and checks that pieces stay buffer-sized; the
// first write is slow, so that the other threads run ahead, fill what may
// be held and have to wait for their turn.
class CheckingOutput : public Output {
 public:
  void Write(std::string_view text) override {
    if (busy_.exchange(true)) overlaps_++;
    if (writes_++ == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    largest_ = std::max(largest_, text.size());
    text_.append(text);
    busy_.store(false);
  }
  std::string text_;
  size_t largest_ = 0;
  std::atomic<int> overlaps_ = 0;

 private:
  std::atomic<bool> busy_ = false;
  int writes_ = 0;
};

TEST(Reindent, ThreadsWriteTheSameBytesInOrder) {
  for (const std::string& text : trickyTexts(3000000)) {
    ASSERT_TRUE(IsValid(text)) << testing::Describe(text);
    StringOutput alone;
    Reindent(text, alone, BestEngine(), 1);
    for (int threads : {2, 3, 8}) {
      CheckingOutput out;
      Reindent(text, out, BestEngine(), threads);
      EXPECT_TRUE(out.text_ == alone.Text()) << threads << " threads, " << testing::Describe(text);
      EXPECT_EQ(out.overlaps_, 0);
      EXPECT_LE(out.largest_, 65u * 1024);
    }
  }
}

}  // namespace
}  // namespace kivo::json
