/*
 * Closes the descriptor once, marking it invalid first; `kind_` is ignored.
 */
#include "platform/handle.h"

#include <unistd.h>

namespace kivo::platform {

void OwnedHandle::Close() {
  if (handle_ != kInvalid) ::close(static_cast<int>(std::exchange(handle_, kInvalid)));
}

}  // namespace kivo::platform
