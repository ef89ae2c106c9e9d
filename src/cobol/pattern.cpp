#include "cobol/pattern.h"

#include <algorithm>

#include "cobol/token.h"

namespace quorvel::cobol {

namespace {

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool sameWidth(const std::vector<std::string>& choices) {
  return std::all_of(choices.begin(), choices.end(),
                     [&](const std::string& choice) { return choice.size() == choices[0].size(); });
}

void dropTrailingSpaces(std::string& text) { text.erase(text.find_last_not_of(' ') + 1); }

// The length of the shortest name a pattern matches.
std::size_t shortest(std::string_view pattern) {
  return static_cast<std::size_t>(
      std::count_if(pattern.begin(), pattern.end(), [](char c) { return c != '*'; }));
}

}  // namespace

bool isNamePattern(std::string_view text) {
  return text.find_first_of("?*") != std::string_view::npos;
}

std::string_view literalPrefix(std::string_view pattern) {
  return pattern.substr(0, std::min(pattern.find_first_of("?*"), pattern.size()));
}

bool matchesNamePattern(std::string_view pattern, std::string_view name) {
  // The greedy match with one point to come back to, at the last '*'.
  std::size_t p = 0;
  std::size_t n = 0;
  std::size_t star = std::string_view::npos;
  std::size_t resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || upper(pattern[p]) == upper(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::string fitted(std::string_view text, std::size_t width) {
  std::string out(text.substr(0, width));
  out.resize(width, ' ');
  return out;
}

bool joinPieces(const std::vector<NamePiece>& pieces, BuiltName& out, bool& tooLong) {
  out = BuiltName();
  std::size_t combinations = 1;
  bool known = true;
  for (const NamePiece& piece : pieces) {
    if (piece.choices.empty()) {
      out.pattern += piece.unknown;
      out.possible = true;
      known = false;
      continue;
    }
    if (!piece.certain) out.possible = true;
    if (piece.choices.size() == 1 && piece.exact) {
      out.pattern += piece.choices[0];
    } else {
      out.pattern += sameWidth(piece.choices) ? std::string(piece.choices[0].size(), '?') : "*";
      out.possible = true;
    }
    combinations = std::min(combinations * piece.choices.size(), kMostNames + 1);
  }
  dropTrailingSpaces(out.pattern);
  if (shortest(out.pattern) > kLongestName) {
    tooLong = true;
    return false;
  }
  if (out.pattern.find(' ') != std::string::npos ||
      std::all_of(out.pattern.begin(), out.pattern.end(),
                  [](char c) { return c == '?' || c == '*'; })) {
    return false;
  }
  if (known && combinations <= kMostNames && out.possible) {
    std::vector<std::string> names{std::string()};
    for (const NamePiece& piece : pieces) {
      std::vector<std::string> longer;
      longer.reserve(names.size() * piece.choices.size());
      for (const std::string& head : names) {
        for (const std::string& choice : piece.choices) longer.push_back(head + choice);
      }
      names = std::move(longer);
    }
    for (std::string& name : names) {
      dropTrailingSpaces(name);
      // A value with a space inside, or a pattern of its own, names no program.
      if (name.empty() || name.size() > kLongestName || name.find(' ') != std::string::npos ||
          isNamePattern(name)) {
        continue;
      }
      if (std::find(out.names.begin(), out.names.end(), name) == out.names.end()) {
        out.names.push_back(std::move(name));
      }
    }
    // No value fits: the pattern stands, as when none is known.
  } else if (!out.possible) {
    out.names.push_back(out.pattern);
  }
  return true;
}

}  // namespace quorvel::cobol
