// Where text goes: standard output, standard error, or a string in tests.
// Writes never fail from the caller's point of view: a closed pipe or a full
// disk is ignored, as a command-line tool's output may be cut off at will.
#pragma once

#include <string>
#include <string_view>

namespace kivo {

class Output {
 public:
  virtual ~Output() = default;
  // Writes all of `text`, or as much as the destination takes.
  virtual void Write(std::string_view text) = 0;
  // Pushes out anything buffered.
  virtual void Flush() {}
};

// Collects everything written, for tests and for building text.
class StringOutput : public Output {
 public:
  void Write(std::string_view text) override { text_.append(text); }
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace kivo
