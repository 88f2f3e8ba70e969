// SPDX-License-Identifier: MIT
#include "channel/windows/unit_lock.h"

#include <windows.h>

#include <sddl.h>

#include <map>
#include <mutex>

#include "channel/windows/interface_path.h"

namespace tavix {
namespace {

struct Held {
  HANDLE mutex = nullptr;
  int users = 0;
};

// The mutexes this program holds, by name, with the opens that use each.
std::mutex heldMutex;
std::map<std::wstring, Held> held;

// Who may open the unit's mutex: everyone, anonymous callers and services
// included, for waiting on it and reading its security (SYNCHRONIZE |
// MUTEX_MODIFY_STATE | READ_CONTROL), at every integrity level (a low
// mandatory label, no write-up above it). So a program of another user, an
// elevated one or one in a sandbox that meets our mutex finds it held
// instead of being refused access to it, and ours finds theirs the same way.
constexpr const wchar_t* kOpenToAll = L"D:(A;;0x120001;;;WD)(A;;0x120001;;;AN)S:(ML;;NW;;;LW)";

// The access a program asks for when it creates or meets the mutex: enough
// to hold it, and granted to all by the descriptor above.
constexpr DWORD kHoldAccess = SYNCHRONIZE;

// True when `name` was made afresh and `mutex` now holds it. Every other
// outcome means another program has the unit: the name exists (ours to
// see), or it exists where we may not open it (access denied: another
// user's or an elevated program's), or it names another kind of object.
// None of them may be answered by a lock under another name: the other
// program would be in the middle of its transfer.
bool CreateFresh(const std::wstring& name, HANDLE& mutex) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kOpenToAll, SDDL_REVISION_1, &descriptor, nullptr))
    descriptor = nullptr;  // The creator's default security: the lock still works for this user.
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  mutex = CreateMutexExW(descriptor ? &attributes : nullptr, name.c_str(), 0, kHoldAccess);
  const DWORD error = GetLastError();
  if (descriptor) LocalFree(descriptor);
  if (mutex == nullptr) return false;
  if (error != ERROR_ALREADY_EXISTS) return true;
  CloseHandle(mutex);
  mutex = nullptr;
  return false;
}

}  // namespace

std::unique_ptr<UnitLock> UnitLock::Take(const std::string& path) {
  const std::wstring name = UnitLockName(path);
  std::lock_guard lock(heldMutex);
  Held& entry = held[name];
  if (entry.users == 0) {
    // Global: programs of every session share one unit.
    if (!CreateFresh(L"Global\\" + name, entry.mutex)) {
      held.erase(name);
      return nullptr;
    }
  }
  ++entry.users;
  return std::unique_ptr<UnitLock>(new UnitLock(name));
}

UnitLock::~UnitLock() {
  std::lock_guard lock(heldMutex);
  const auto entry = held.find(name_);
  if (entry == held.end() || --entry->second.users > 0) return;
  CloseHandle(entry->second.mutex);
  held.erase(entry);
}

}  // namespace tavix
