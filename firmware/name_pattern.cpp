#include "firmware/name_pattern.h"

namespace tavix {
namespace {

char Folded(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool MatchesNamePattern(std::string_view pattern, std::string_view name) {
  // A name starting with a period is matched only by a pattern that spells
  // the period out.
  if (!name.empty() && name.front() == '.' && (pattern.empty() || pattern.front() != '.')) return false;

  // Greedy match with one backtrack point: the last '*' seen and where in
  // the name it was last tried.
  std::size_t p = 0, n = 0;
  std::size_t starAt = std::string_view::npos, resumeAt = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starAt = p++;
      resumeAt = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || Folded(pattern[p]) == Folded(name[n]))) {
      ++p;
      ++n;
    } else if (starAt != std::string_view::npos) {
      p = starAt + 1;
      n = ++resumeAt;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace tavix
