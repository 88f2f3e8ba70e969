// SPDX-License-Identifier: MIT
#pragma once
// The fixture catalogs (fixtures/*.po, compiled by msgfmt) as bytes.
#include <fstream>
#include <iterator>
#include <string>

#include "ports/utf8_path.h"

namespace tavix::test {

// `name` is "pl-little", "ru-big", ...
inline std::string FixtureBytes(const std::string& name) {
  std::ifstream in(PathFromUtf8(std::string(TAVIX_CATALOG_FIXTURES) + "/" + name + ".mo"), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace tavix::test
