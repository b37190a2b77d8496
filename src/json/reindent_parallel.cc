// Re-indenting a long valid text on several threads. The text is cut into
// parts of about a megabyte, each starting right after a comma outside
// strings: there the walk of json/reindent.cc needs nothing from before but
// the depth, and writes the same bytes it would have written in one go.
// Finding the cuts (PartFinder) follows only the strings and the nesting,
// several times faster than re-indenting, and is done a part at a time by
// whichever thread has nothing else to do.
//
// Output keeps its order through a turn: the part whose turn it is writes
// straight to the output; the others hold theirs in memory, and a part
// that would hold more than a few megabytes waits for its turn. When the
// part in turn ends, its thread writes what the parts after it hold and
// passes the turn on, so exactly one thread writes at any time.
#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "json/reindent_parts.h"

namespace kivo::json {
namespace {

constexpr size_t kPartSize = 256 << 10;
// Output held over all parts whose turn has not come.
constexpr size_t kHeldMaximum = 2 << 20;
// A bound on the threads started: the output is written by one thread at a
// time whatever their number, and the held output is shared by all, so
// many more would mostly wait.
constexpr int kMostThreads = 8;

// The first byte after the next comma outside strings in [p, stop), with
// the depth there, following strings and nesting from `n` at `p`.
std::optional<PartStart> afterComma(const char* p, const char* stop, const Nesting& n) {
  bool inString = n.inString != 0;
  bool escaped = n.escaped != 0;
  long depth = n.depth;
  for (; p < stop; ++p) {
    const char c = *p;
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    switch (c) {
      case '"': inString = true; break;
      case '{':
      case '[': ++depth; break;
      case '}':
      case ']': --depth; break;
      case ',': return PartStart{p + 1, depth};
      default: break;
    }
  }
  return std::nullopt;
}

// Output held for a part: a buffer of ReindentBuffer::kSize bytes, the
// first `size` of them written.
struct Piece {
  char* data;
  size_t size;
};

// One part, and the output it holds until its turn.
struct Part {
  std::string_view text;
  long depth = 0;
  std::vector<Piece> held;  // allocates nothing until used
  bool finished = false;
};

class Parts {
 public:
  Parts(std::string_view text, Output& out, Engine engine)
      : out_(out),
        engine_(engine),
        end_(text.data() + text.size()),
        finder_(text, kPartSize, engine),
        next_{text.data(), 0} {}

  // What each thread runs: takes the next part, finds one when none is
  // waiting, until every part is taken.
  void Work() {
    ReindentBuffer buffer;
    std::unique_lock lock(mutex_);
    for (;;) {
      if (taken_ < parts_.size()) {
        const size_t index = taken_++;
        Part& part = parts_[index];
        lock.unlock();
        PartOutput output(*this, index);
        ReindentPart(part.text, part.depth, output, engine_, buffer);
        lock.lock();
        part.finished = true;
        if (index == turn_ && !draining_) drain(lock);
        continue;
      }
      if (foundAll_) return;
      if (!finding_) {
        finding_ = true;
        lock.unlock();
        const PartStart start = next_;
        next_ = finder_.Next();
        lock.lock();
        finding_ = false;
        Part& part = parts_.emplace_back();
        part.text = std::string_view(start.at, static_cast<size_t>(next_.at - start.at));
        part.depth = start.depth;
        foundAll_ = next_.at == end_;
        changed_.notify_all();
        continue;
      }
      changed_.wait(lock);
    }
  }

 private:
  class PartOutput : public Output {
   public:
    PartOutput(Parts& parts, size_t index) : parts_(parts), index_(index) {}
    void Write(std::string_view text) override { parts_.write(index_, text); }

   private:
    Parts& parts_;
    const size_t index_;
  };

  void write(size_t index, std::string_view text) {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (index == turn_ && !draining_) {
        // Only this part's thread writes now: it alone can end the turn.
        lock.unlock();
        out_.Write(text);
        return;
      }
      // The part in turn while its held output is being written: held too,
      // and written after the rest.
      if (index == turn_ || held_ + text.size() <= kHeldMaximum) {
        while (!text.empty()) {
          const size_t n = std::min(text.size(), ReindentBuffer::kSize);
          Piece piece{freeBuffer(), n};
          std::memcpy(piece.data, text.data(), n);
          parts_[index].held.push_back(piece);
          held_ += n;
          text.remove_prefix(n);
        }
        return;
      }
      changed_.wait(lock);
    }
  }

  // Called by the thread of the part in turn once it has ended: writes
  // what the parts after it hold, in order, passing the turn over each
  // part that has ended, and stops at the first that has not.
  void drain(std::unique_lock<std::mutex>& lock) {
    draining_ = true;
    while (turn_ < parts_.size()) {
      Part& part = parts_[turn_];
      if (!part.held.empty()) {
        std::vector<Piece> pieces;
        pieces.swap(part.held);
        lock.unlock();
        for (const Piece& piece : pieces) out_.Write(std::string_view(piece.data, piece.size));
        lock.lock();
        for (const Piece& piece : pieces) {
          held_ -= piece.size;
          free_.push_back(piece.data);
        }
        changed_.notify_all();
        continue;
      }
      if (!part.finished) break;
      ++turn_;
    }
    draining_ = false;
    changed_.notify_all();
  }

  // A buffer for held output: one given back, or a new one. Buffers are
  // kept to the end, so that each of their pages is fresh only once.
  char* freeBuffer() {
    if (free_.empty()) {
      buffers_.push_back(std::make_unique_for_overwrite<char[]>(ReindentBuffer::kSize));
      return buffers_.back().get();
    }
    char* buffer = free_.back();
    free_.pop_back();
    return buffer;
  }

  Output& out_;
  const Engine engine_;
  const char* const end_;

  std::mutex mutex_;
  std::condition_variable changed_;  // a part found, output written, the turn passed
  // Used by one thread at a time, the one that set finding_.
  PartFinder finder_;
  PartStart next_;  // where the next part to be found starts
  bool finding_ = false;
  bool foundAll_ = false;
  std::deque<Part> parts_;  // grows at the back; references stay valid
  size_t taken_ = 0;        // parts handed to a thread
  size_t turn_ = 0;         // the part whose output is written now
  bool draining_ = false;   // a thread is writing held output (drain)
  size_t held_ = 0;         // bytes held over all parts
  std::vector<std::unique_ptr<char[]>> buffers_;
  std::vector<char*> free_;  // buffers not holding anything
};

}  // namespace

PartFinder::PartFinder(std::string_view text, size_t size, Engine engine)
    : end_(text.data() + text.size()),
      // At least a block, so that each search starts past the last cut.
      size_(std::max(size, Structure::kBlockSize)),
      engine_(engine),
      scanned_(text.data()),
      cut_(text.data()) {}

PartStart PartFinder::Next() {
  const char* target = cut_;
  for (;;) {
    // The rest as one part rather than leave a sliver after it.
    if (static_cast<size_t>(end_ - target) < size_ + size_ / 2) break;
    target += size_;
    const size_t blocks = static_cast<size_t>(target - scanned_) / Structure::kBlockSize;
    ScanNesting(scanned_, blocks, nesting_, engine_);
    scanned_ += blocks * Structure::kBlockSize;
    const char* stop = scanned_ + std::min(kSearch, static_cast<size_t>(end_ - scanned_));
    if (std::optional<PartStart> start = afterComma(scanned_, stop, nesting_)) {
      cut_ = start->at;
      return *start;
    }
  }
  cut_ = end_;
  return PartStart{end_, 0};
}

void ReindentInParallel(std::string_view text, Output& out, Engine engine, int threads) {
  Parts parts(text, out, engine);
  std::vector<std::thread> helpers;
  for (int i = 1; i < std::min(threads, kMostThreads); ++i) {
    try {
      helpers.emplace_back([&parts] { parts.Work(); });
    } catch (const std::system_error&) {
      break;  // fewer threads: the same bytes, later
    }
  }
  parts.Work();
  for (std::thread& helper : helpers) helper.join();
}

}  // namespace kivo::json
