// SPDX-License-Identifier: MIT
#include "channel/windows/interface_path.h"

#include <charconv>
#include <cstdio>

namespace tavix {
namespace {

// Pulls the USB ids out of a HID interface path and derives a unit's lock name from it. Both ids
// go through one marker search that wants four hex digits right after the first match: "vid_0483"
// gives 0x0483, while a path ending in "vid_04" fails.
bool HexMarker(std::string_view path, std::string_view marker, std::uint16_t& value) {
  const std::size_t at = path.find(marker);
  if (at == std::string_view::npos) return false;
  const std::string_view digits = path.substr(at + marker.size(), 4);
  if (digits.size() != 4) return false;
  unsigned parsed = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), parsed, 16);
  // Parsing stops at the first non-hex character, so "04g3" leaves `end` short and is refused.
  if (error != std::errc() || end != digits.data() + digits.size()) return false;
  value = static_cast<std::uint16_t>(parsed);
  return true;
}

char Folded(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

bool IdsFromInterfacePath(std::string_view path, std::uint16_t& vendorId, std::uint16_t& productId) {
  std::uint16_t vendor = 0, product = 0;
  // Both ids land in locals first, so a failure leaves the caller's values untouched.
  if (!HexMarker(path, "vid_", vendor) || !HexMarker(path, "pid_", product)) return false;
  vendorId = vendor;
  productId = product;
  return true;
}

std::wstring UnitLockName(std::string_view path) {
  // FNV-1a over the upper-cased path: object names cannot hold backslashes
  // past the namespace and are limited in length, interface paths are long.
  std::uint64_t hash = 14695981039346656037ull;
  for (const char c : path) {
    // The cast keeps bytes above 0x7F from sign-extending into the hash.
    hash ^= static_cast<unsigned char>(Folded(c));
    hash *= 1099511628211ull;
  }
  wchar_t name[64];
  std::swprintf(name, 64, L"tavix-upgrade-unit-%016llx", static_cast<unsigned long long>(hash));
  return name;
}

}  // namespace tavix
