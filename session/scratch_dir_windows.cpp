// SPDX-License-Identifier: MIT
#include <windows.h>
// After windows.h:
#include <sddl.h>

#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "session/scratch_dir.h"

namespace tavix {
namespace {

// The user's own SID as text ("S-1-5-21-…"), or empty when it cannot be had.
std::wstring CurrentUserSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  std::wstring text;
  if (size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
    LPWSTR sid = nullptr;
    if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid)) {
      text = sid;
      LocalFree(sid);
    }
  }
  CloseHandle(token);
  return text;
}

// A protected access list (nothing inherited from %TEMP%) with one entry:
// full control for this user, passed on to the scratch file.
PSECURITY_DESCRIPTOR PrivateDescriptor() {
  const std::wstring sid = CurrentUserSid();
  if (sid.empty()) return nullptr;
  const std::wstring sddl = L"D:P(A;OICI;FA;;;" + sid + L")";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
    return nullptr;
  return descriptor;
}

}  // namespace

std::filesystem::path ScratchParentDirectory() {
  std::error_code error;
  const std::filesystem::path parent = std::filesystem::temp_directory_path(error);
  return error ? std::filesystem::path() : parent;
}

std::optional<std::filesystem::path> CreateScratchDirectory() {
  std::error_code error;
  const std::filesystem::path parent = std::filesystem::temp_directory_path(error);
  if (error) return std::nullopt;
  PSECURITY_DESCRIPTOR descriptor = PrivateDescriptor();
  if (descriptor == nullptr) return std::nullopt;
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};

  // CreateDirectoryW fails on an existing name, so a name someone else
  // already took is never shared: another random name is tried instead.
  std::random_device random;
  std::optional<std::filesystem::path> made;
  for (int attempt = 0; attempt < 100 && !made; ++attempt) {
    wchar_t name[32];
    swprintf(name, 32, L"tavix-upgrade-%08x", static_cast<unsigned>(random()));
    const std::filesystem::path candidate = parent / name;
    if (CreateDirectoryW(candidate.c_str(), &attributes))
      made = candidate;
    else if (GetLastError() != ERROR_ALREADY_EXISTS)
      break;
  }
  LocalFree(descriptor);
  return made;
}

void RemoveScratchDirectory(const std::filesystem::path& directory) {
  std::error_code ignored;
  std::filesystem::remove_all(directory, ignored);
}

}  // namespace tavix
