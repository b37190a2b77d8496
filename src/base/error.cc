/*
 * Links errors into a chain from the outermost context to the root cause.
 */
#include "base/error.h"

namespace kivo {

Error::Error(std::string message) : message_(std::move(message)) {}

Error::Error(std::string context, Error cause)
    : message_(std::move(context)), cause_(std::make_shared<const Error>(std::move(cause))) {}

std::string Error::Message() const {
  std::string out = message_;
  // Adds message_ of each layer, since Message() of a cause would already include the causes below
  // it.
  for (const Error* e = cause_.get(); e != nullptr; e = e->cause_.get()) {
    out += ": ";
    out += e->message_;
  }
  return out;
}

}  // namespace kivo
