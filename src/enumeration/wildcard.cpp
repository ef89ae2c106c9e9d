#include "enumeration/wildcard.h"

namespace quorvel {
namespace {

// The character at `text[i]`: a UTF-8 character as its code point, or a byte that is no part of
// one as 0xDC00 plus the byte (a value no character has), so that it matches only itself.
// `length` gets the number of bytes it takes.
char32_t characterAt(std::string_view text, std::size_t i, std::size_t& length) {
  const auto lead = static_cast<unsigned char>(text[i]);
  length = 1;
  if (lead < 0x80) return lead;
  std::size_t more = 0;
  char32_t value = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    more = 1;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    more = 2;
    value = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    more = 3;
    value = lead & 0x07;
  } else {
    return 0xDC00 + lead;
  }
  if (text.size() - i <= more) return 0xDC00 + lead;
  for (std::size_t k = 1; k <= more; ++k) {
    const auto next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xC0) != 0x80) return 0xDC00 + lead;
    value = (value << 6) | (next & 0x3F);
  }
  const char32_t least[] = {0, 0x80, 0x800, 0x10000};
  if (value < least[more] || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) {
    return 0xDC00 + lead;
  }
  length = more + 1;
  return value;
}

std::size_t characterLength(std::string_view text, std::size_t i) {
  std::size_t length = 1;
  if (static_cast<unsigned char>(text[i]) >= 0x80) characterAt(text, i, length);
  return length;
}

// Whether the characters at pattern[p] and name[n] are one, and their lengths in bytes.
bool sameCharacter(std::string_view pattern, std::size_t p, std::string_view name, std::size_t n,
                   SameLetterRule sameLetter, std::size_t& patternLength, std::size_t& nameLength) {
  const auto a = static_cast<unsigned char>(pattern[p]);
  const auto b = static_cast<unsigned char>(name[n]);
  if (a < 0x80 && b < 0x80) {
    patternLength = nameLength = 1;
    return sameAsciiLetter(a, b);
  }
  const char32_t first = characterAt(pattern, p, patternLength);
  const char32_t second = characterAt(name, n, nameLength);
  return first == second || sameLetter(first, second);
}

// Greedy matching with one backtrack point: the last "*" seen. Linear in practice, and never
// worse than pattern length times name length.
bool matchesPlain(std::string_view pattern, std::string_view name, SameLetterRule sameLetter) {
  std::size_t p = 0;
  std::size_t n = 0;
  std::size_t starAt = std::string_view::npos;
  std::size_t resumeAt = 0;
  while (n < name.size()) {
    std::size_t patternLength = 1;
    std::size_t nameLength = 1;
    if (p < pattern.size() && pattern[p] == '*') {
      starAt = p++;
      resumeAt = n;
    } else if (p < pattern.size() && pattern[p] == '?') {
      ++p;
      n += characterLength(name, n);
    } else if (p < pattern.size() &&
               sameCharacter(pattern, p, name, n, sameLetter, patternLength, nameLength)) {
      p += patternLength;
      n += nameLength;
    } else if (starAt != std::string_view::npos) {
      p = starAt + 1;
      resumeAt += characterLength(name, resumeAt);
      n = resumeAt;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

bool matchesWildcard(std::string_view pattern, std::string_view name, SameLetterRule sameLetter) {
  if (matchesPlain(pattern, name, sameLetter)) return true;
  constexpr std::string_view kAnyExtension = ".*";
  const bool endsWithAnyExtension =
      pattern.size() >= kAnyExtension.size() &&
      pattern.substr(pattern.size() - kAnyExtension.size()) == kAnyExtension;
  return endsWithAnyExtension && name.find('.') == std::string_view::npos &&
         matchesPlain(pattern.substr(0, pattern.size() - kAnyExtension.size()), name, sameLetter);
}

}  // namespace quorvel
