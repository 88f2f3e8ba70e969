// SPDX-License-Identifier: MIT
#include "test_directory.h"

#include <unistd.h>

#include <chrono>
#include <string>

namespace tavix::testing {

std::filesystem::path MakeTestDirectory(std::string_view stem) {
  // The remainder keeps the name short, at most ten digits: a count of 2'000'000'021 becomes 7.
  const auto tick = std::chrono::steady_clock::now().time_since_epoch().count() % 1'000'000'007;
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    (std::string(stem) + "-" + std::to_string(getpid()) + "-" + std::to_string(tick));
  // Creates missing parents too and throws on failure; an existing directory is no error.
  std::filesystem::create_directories(dir);
  return dir;
}

}  // namespace tavix::testing
