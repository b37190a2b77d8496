// The Windows file helpers shared between files: the private security
// descriptor and quiet removal.
#include "platform/win32_files.h"

#include <windows.h>
#include <sddl.h>

#include <string>
#include <vector>

namespace kivo::platform {
namespace {

// The current user's SID as text ("S-1-5-21-..."), or empty.
std::wstring currentUserSid() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  // The first query passes no buffer and is expected to fail; its use is the byte count it leaves
  // in `size`. If that stays zero, the result is empty.
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buf(size);
  std::wstring out;
  if (size != 0 && ::GetTokenInformation(token, TokenUser, buf.data(), size, &size)) {
    wchar_t* text = nullptr;
    // The SID points into `buf`, so the text must be made while `buf` is alive.
    if (::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buf.data())->User.Sid, &text)) {
      out = text;
      ::LocalFree(text);
    }
  }
  ::CloseHandle(token);
  return out;
}

}  // namespace

struct PrivateSecurity::Attributes {
  SECURITY_ATTRIBUTES value{};
};

PrivateSecurity::PrivateSecurity(bool privateOnly, bool inherit)
    : attributes_(std::make_unique<Attributes>()) {
  SECURITY_ATTRIBUTES& attributes = attributes_->value;
  attributes.nLength = sizeof attributes;
  attributes.bInheritHandle = FALSE;
  attributes.lpSecurityDescriptor = nullptr;
  if (!privateOnly) {
    ok_ = true;  // the default security is all that was asked for
    return;
  }
  std::wstring sid = currentUserSid();
  // Leaves ok_ false with a null descriptor, which Windows takes as default security. Callers must
  // therefore test Failed() before passing Get() on.
  if (sid.empty()) return;
  // OICI hands the entry to files and subfolders alike. Without it, a SID S gives
  // "D:P(A;;FA;;;S)(A;;FA;;;SY)(A;;FA;;;BA)".
  std::wstring flags = inherit ? L"OICI" : L"";
  // "P": protected, so nothing is inherited from the parent folder.
  std::wstring sddl = L"D:P(A;" + flags + L";FA;;;" + sid + L")(A;" + flags + L";FA;;;SY)(A;" +
                      flags + L";FA;;;BA)";
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd,
                                                             nullptr)) {
    attributes.lpSecurityDescriptor = sd;
    ok_ = true;
  }
}

PrivateSecurity::~PrivateSecurity() {
  // The conversion call allocated the descriptor, so it is released with LocalFree; it is null for
  // default security or after a failure.
  if (attributes_->value.lpSecurityDescriptor != nullptr) {
    ::LocalFree(attributes_->value.lpSecurityDescriptor);
  }
}

void* PrivateSecurity::Get() { return &attributes_->value; }

bool PrivateSecurity::Failed() const { return !ok_; }

// 0600 & 077 is 0, so true; 0640 & 077 is 040, so false.
bool OwnerOnly(unsigned mode) { return (mode & 077) == 0; }

void RemoveQuietly(const std::wstring& path) {
  DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return;
  // DeleteFileW refuses a read-only file, so that bit is cleared first and the other attributes
  // are kept.
  if (attributes & FILE_ATTRIBUTE_READONLY) {
    ::SetFileAttributesW(path.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
  }
  ::DeleteFileW(path.c_str());
}

}  // namespace kivo::platform
