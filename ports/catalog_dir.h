// SPDX-License-Identifier: MIT
#pragma once
// Where the compiled catalogs of a program are: <dir>/<language>/LC_MESSAGES/
// <domain>.mo under the directory this names.
#include <filesystem>

namespace tavix {

// The directory named by TAVIX_LOCALEDIR when it is set; else the build
// tree's catalogs for a program that runs from the build tree (tests, the
// demo tried before it is installed); else `installed`, the installed
// program's own.
std::filesystem::path CatalogDirectory(const std::filesystem::path& program, const std::filesystem::path& installed);

}  // namespace tavix
