/*
 * Closes sockets with closesocket and other handles with CloseHandle, clearing `handle_` first so
 * a second call does nothing.
 */
#include "platform/handle.h"

#include <windows.h>
#include <winsock2.h>

namespace kivo::platform {

void OwnedHandle::Close() {
  if (handle_ == kInvalid) return;
  Native h = std::exchange(handle_, kInvalid);
  if (kind_ == Kind::kSocket) {
    ::closesocket(static_cast<SOCKET>(h));
  } else {
    ::CloseHandle(reinterpret_cast<HANDLE>(h));
  }
}

}  // namespace kivo::platform
