// Error values. Every failure in kivo travels up as an Error inside a
// Result<T>; each layer that knows something the cause does not adds a short
// lower-case context, and the whole chain reads "context: cause".
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <utility>

namespace kivo {

class Error {
 public:
  // An error with a message of its own and no cause.
  explicit Error(std::string message);
  // An error that wraps `cause` behind `context`; Message() reads
  // "context: cause".
  Error(std::string context, Error cause);

  // The whole chain, for printing.
  std::string Message() const;
  // This layer's own text, without the cause.
  const std::string& Context() const { return message_; }
  // The wrapped cause, or nullptr when there is none.
  const Error* Cause() const { return cause_.get(); }

 private:
  std::string message_;
  std::shared_ptr<const Error> cause_;  // shared so Error stays cheap to copy
};

// What every fallible function returns: the value, or the Error that says
// why there is none. [[nodiscard]] on the type itself, so that dropping a
// Result anywhere is a compile error (the build turns the warning into one);
// a deliberate drop is written `(void)`.
template <class T>
class [[nodiscard]] Result : public std::expected<T, Error> {
 public:
  using std::expected<T, Error>::expected;
};

// Shorthands for the failure side of a Result.
inline std::unexpected<Error> Fail(std::string message) {
  return std::unexpected(Error(std::move(message)));
}
inline std::unexpected<Error> Fail(std::string context, Error cause) {
  return std::unexpected(Error(std::move(context), std::move(cause)));
}

}  // namespace kivo
