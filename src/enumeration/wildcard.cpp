#include "enumeration/wildcard.h"

namespace quorvel {
namespace {

char foldCase(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Greedy matching with one backtrack point: the last "*" seen. Linear in practice, and never
// worse than pattern length times name length.
bool matchesPlain(std::string_view pattern, std::string_view name) {
  std::size_t p = 0;
  std::size_t n = 0;
  std::size_t starAt = std::string_view::npos;
  std::size_t resumeAt = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starAt = p++;
      resumeAt = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || foldCase(pattern[p]) == foldCase(name[n]))) {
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

}  // namespace

bool matchesWildcard(std::string_view pattern, std::string_view name) {
  if (matchesPlain(pattern, name)) return true;
  constexpr std::string_view kAnyExtension = ".*";
  const bool endsWithAnyExtension =
      pattern.size() >= kAnyExtension.size() &&
      pattern.substr(pattern.size() - kAnyExtension.size()) == kAnyExtension;
  return endsWithAnyExtension && name.find('.') == std::string_view::npos &&
         matchesPlain(pattern.substr(0, pattern.size() - kAnyExtension.size()), name);
}

}  // namespace quorvel
