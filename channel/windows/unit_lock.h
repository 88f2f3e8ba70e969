// SPDX-License-Identifier: MIT
#pragma once
// Exclusive use of a unit across programs: a named mutex, named after the
// unit's interface path, exists while a program has the unit open. A second
// program finds the name taken and sends nothing; so does a program that
// may not open the name at all, or finds another kind of object under it.
// The mutex is open to every user and integrity level, so that programs of
// other users or elevated ones meet it as held. Within this program the
// same unit may be opened again (a new scan reopens the chosen unit while
// the report threads still hold the old device): those opens share the one
// mutex, which goes when the last of them is closed.
#include <memory>
#include <string>

namespace tavix {

class UnitLock {
 public:
  // The lock for `path`, or null when another program holds it.
  static std::unique_ptr<UnitLock> Take(const std::string& path);

  ~UnitLock();
  UnitLock(const UnitLock&) = delete;
  UnitLock& operator=(const UnitLock&) = delete;

 private:
  explicit UnitLock(std::wstring name) : name_(std::move(name)) {}
  std::wstring name_;
};

}  // namespace tavix
