#pragma once
// "did you mean 'upgrade'?" for a misspelt command.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavix::cli {

// The command `word` most likely meant: the closest by edits (a swap of two
// neighbours counts as one), at most two edits away, or one that begins
// with `word`; nothing when none is close.
std::optional<std::string> SuggestCommand(std::string_view word, const std::vector<std::string>& commands);

}  // namespace tavix::cli
