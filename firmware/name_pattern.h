#pragma once
// The match of a file name against a pattern such as "*Target Software*.bin":
// '*' stands for any run of characters, '?' for one; letters match whatever
// their case, and a wildcard never matches the period that begins a hidden
// file's name. One matcher on every platform, so Linux and Windows pick up
// the same firmware file.
#include <string_view>

namespace tavix {

bool MatchesNamePattern(std::string_view pattern, std::string_view name);

}  // namespace tavix
