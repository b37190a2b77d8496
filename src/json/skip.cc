// One Structure scans the text from the first skipped value on, batch by
// batch, and one walk state follows it from skip to skip: the positions of
// the tokens the caller read itself are passed over on the way to the next
// bracket to skip. Nothing is allocated per skip.
#include "json/skip.h"

#include "json/scan.h"
#include "json/structure.h"
#include "json/walk.h"

namespace kivo::json {

struct ValueSkipper::State {
  explicit State(std::string_view rest)
      : structure(rest, Structure::Purpose::kValidate,
                  scan::Fast::BlockEngine()),
        end(rest.data() + rest.size()) {}

  Structure structure;
  const char* const end;
  walk::DepthStack stack;
  walk::WalkState walk;
  bool failed = false;
};

ValueSkipper::ValueSkipper(std::string_view rest)
    : state_(std::make_unique<State>(rest)) {}
ValueSkipper::~ValueSkipper() = default;

const char* ValueSkipper::Skip(const char* p, int maxDepth) {
  State& s = *state_;
  if (s.failed) return nullptr;
  s.stack.Reset(maxDepth);
  s.walk.at = p;
  if (walk::Walk<scan::Fast, walk::WalkMode::kSkip>(
          s.structure, s.stack, s.walk, s.end, true) != walk::Verdict::kValid) {
    s.failed = true;
    return nullptr;
  }
  return s.walk.at;
}

}  // namespace kivo::json
