// Finding the end of an array or object while checking it, at the speed of
// validation: for ParseShallow, which builds values for the top of a text
// only and must still check the parts it does not build. Internal to the
// json folder.
#pragma once

#include <memory>
#include <string_view>

namespace kivo::json {

// Skips arrays and objects of one text, front to back, with one pass of the
// validation machinery (json/structure.h, json/walk.h) over the text from
// the first of them on. What lies between them the caller reads itself;
// that must be valid JSON for the skipper to follow.
class ValueSkipper {
 public:
  // `rest`: the text from the first array or object to be skipped (which
  // must not stand inside a string) to the end of the whole text. Nothing
  // is read yet.
  explicit ValueSkipper(std::string_view rest);
  ~ValueSkipper();
  ValueSkipper(const ValueSkipper&) = delete;
  ValueSkipper& operator=(const ValueSkipper&) = delete;

  // `p`: a '{' or '[' in `rest`, outside strings, at or after the end of
  // the last value skipped, where at most `maxDepth` levels of nesting are
  // allowed (the value itself counts as one). Returns one past its closing
  // bracket when the value is valid JSON. Returns nullptr when it is not,
  // and also when a fault lies shortly after it (the text is checked in
  // batches of 2 KiB); the caller then checks the value by other means.
  // Once it has returned nullptr, it always does.
  const char* Skip(const char* p, int maxDepth);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace kivo::json
