// SPDX-License-Identifier: MIT
#include "channel/windows/unit_lock.h"

#include <windows.h>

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

enum class Creation { Made, Exists, Failed };

Creation CreateFresh(const std::wstring& name, HANDLE& mutex) {
  mutex = CreateMutexW(nullptr, FALSE, name.c_str());
  if (mutex == nullptr) return Creation::Failed;
  if (GetLastError() != ERROR_ALREADY_EXISTS) return Creation::Made;
  CloseHandle(mutex);
  mutex = nullptr;
  return Creation::Exists;
}

}  // namespace

std::unique_ptr<UnitLock> UnitLock::Take(const std::string& path) {
  const std::wstring name = UnitLockName(path);
  std::lock_guard lock(heldMutex);
  Held& entry = held[name];
  if (entry.users == 0) {
    // Global: programs of every session share one unit. Where the global
    // namespace is closed to this user, the session's own still keeps two
    // programs of this session apart.
    Creation made = CreateFresh(L"Global\\" + name, entry.mutex);
    if (made == Creation::Failed) made = CreateFresh(L"Local\\" + name, entry.mutex);
    if (made != Creation::Made) {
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
