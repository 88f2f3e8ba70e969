/*
 * Scores each command against the typed word with an edit-distance table and returns the closest,
 * falling back to a prefix match when none is near enough; the order of the list settles ties in
 * both passes.
 */
#include "cli/command_suggestion.h"

#include <algorithm>

namespace tavix::cli {
namespace {

// Optimal string alignment distance: insertions, deletions, substitutions
// and swaps of neighbours.
std::size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // The index guard keeps d[i - 2][j - 2] inside the table. For "ab" and "ba" this gives
      // d[0][0] + 1 = 1 instead of two substitutions.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

}  // namespace

std::optional<std::string> SuggestCommand(std::string_view word, const std::vector<std::string>& commands) {
  std::optional<std::string> best;
  std::size_t bestDistance = 3;
  for (const std::string& command : commands) {
    const std::size_t distance = EditDistance(word, command);
    // The strict comparison keeps the first of equals. The second test drops commands sharing too
    // little: "xy" to "ls" costs 2, not below the length 2.
    if (distance < bestDistance && distance < command.size()) best = command, bestDistance = distance;
  }
  // A word of one letter or none would be a prefix of too much; the empty word begins every
  // command.
  if (best || word.size() < 2) return best;
  for (const std::string& command : commands)
    if (command.compare(0, word.size(), word) == 0) return command;
  return std::nullopt;
}

}  // namespace tavix::cli
