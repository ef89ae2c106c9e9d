#include "view/lsp/text.h"

#include <algorithm>
#include <cstring>
#include <tuple>

namespace quorvel::view::lsp {

namespace {

// Lines after a verb that its target may stand on: CICS options can take a line each.
constexpr std::uint32_t kTargetLines = 12;

// The bytes of the UTF-8 sequence that starts with `lead` (1 for a byte that starts none)
// and whether it needs two UTF-16 units.
struct Sequence {
  std::size_t bytes;
  std::uint32_t units;
};

Sequence sequenceAt(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = 1;
  if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
  } else if (lead >= 0xE0) {
    length = lead <= 0xEF ? 3 : 1;
  } else if (lead >= 0xC2) {
    length = 2;
  }
  if (length == 1 || at + length > text.size()) return {1, 1};
  for (std::size_t k = 1; k < length; ++k) {
    if ((static_cast<unsigned char>(text[at + k]) & 0xC0) != 0x80) return {1, 1};
  }
  return {length, length == 4 ? 2u : 1u};
}

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool sameWord(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

}  // namespace

bool Span::contains(std::uint32_t atLine, std::uint32_t atColumn) const {
  if (atLine < line || atLine > endLine) return false;
  if (atLine == line && atColumn < column) return false;
  // The place just past a word still names it, as editors put the cursor there.
  if (atLine == endLine && atColumn > endColumn) return false;
  return true;
}

bool Span::operator<(const Span& other) const {
  return std::tie(line, column, endLine, endColumn) <
         std::tie(other.line, other.column, other.endLine, other.endColumn);
}

TextLines::TextLines(std::string text) : text_(std::move(text)) {
  const char* begin = text_.data();
  const char* end = begin + text_.size();
  starts_.reserve(text_.size() / 64 + 1);
  ends_.reserve(text_.size() / 64 + 1);
  // Lines end at LF mostly: memchr finds those, and a CR is looked for again only once passed.
  const auto find = [end](const char* from, char c) {
    const void* at = std::memchr(from, c, static_cast<std::size_t>(end - from));
    return at != nullptr ? static_cast<const char*>(at) : end;
  };
  const char* nextCr = find(begin, '\r');
  for (const char* p = begin; p < end;) {
    const char* lineEnd = find(p, '\n');
    const char* next = lineEnd < end ? lineEnd + 1 : end;
    if (nextCr < p) nextCr = find(p, '\r');
    if (nextCr < lineEnd) {
      lineEnd = nextCr;
      next = nextCr + 1 < end && nextCr[1] == '\n' ? nextCr + 2 : nextCr + 1;
    }
    starts_.push_back(static_cast<std::size_t>(p - begin));
    ends_.push_back(static_cast<std::size_t>(lineEnd - begin));
    p = next;
  }
}

std::string_view TextLines::line(std::uint32_t line) const {
  if (line == 0 || line > starts_.size()) return {};
  return std::string_view(text_).substr(starts_[line - 1], ends_[line - 1] - starts_[line - 1]);
}

std::size_t TextLines::offset(std::uint32_t line) const {
  if (line == 0) return 0;
  return line > starts_.size() ? text_.size() : starts_[line - 1];
}

WideLines::WideLines(std::string_view text) {
  // Most sources hold ASCII alone: eight bytes at a time tell, before any line is looked at.
  std::size_t at = 0;
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  for (; at + 8 <= text.size(); at += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + at, 8);
    if ((word & kHigh) != 0) break;
  }
  while (at < text.size() && static_cast<unsigned char>(text[at]) < 0x80) ++at;
  if (at == text.size()) return;
  const TextLines lines{std::string(text)};
  for (std::uint32_t line = 1; line <= lines.lineCount(); ++line) {
    const std::string_view row = lines.line(line);
    const bool wide = std::any_of(row.begin(), row.end(),
                                  [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    if (wide) lines_.emplace(line, std::string(row));
  }
}

const std::string* WideLines::find(std::uint32_t line) const {
  const auto found = lines_.find(line);
  return found == lines_.end() ? nullptr : &found->second;
}

std::uint32_t editorColumn(std::string_view line, std::uint32_t column, bool utf16) {
  const std::size_t bytes = column > 0 ? column - 1 : 0;
  if (!utf16) return static_cast<std::uint32_t>(bytes);
  std::uint32_t units = 0;
  std::size_t at = 0;
  while (at < bytes && at < line.size()) {
    const Sequence sequence = sequenceAt(line, at);
    at += sequence.bytes;
    units += sequence.units;
  }
  if (at < bytes) units += static_cast<std::uint32_t>(bytes - at);
  return units;
}

std::uint32_t byteColumn(std::string_view line, std::uint32_t column, bool utf16) {
  if (!utf16) return column + 1;
  std::uint32_t units = 0;
  std::size_t at = 0;
  while (units < column && at < line.size()) {
    const Sequence sequence = sequenceAt(line, at);
    if (units + sequence.units > column) break;  // inside a surrogate pair
    at += sequence.bytes;
    units += sequence.units;
  }
  if (units < column && at >= line.size()) at += column - units;
  return static_cast<std::uint32_t>(at + 1);
}

Word wordAt(std::string_view line, std::uint32_t column) {
  Word word;
  std::size_t at = column > 0 ? column - 1 : 0;
  if (at >= line.size() || !isWordByte(line[at])) {
    if (at == 0 || at > line.size() || !isWordByte(line[at - 1])) return word;
    --at;
  }
  std::size_t begin = at;
  std::size_t end = at;
  while (begin > 0 && isWordByte(line[begin - 1])) --begin;
  while (end < line.size() && isWordByte(line[end])) ++end;
  word.text = line.substr(begin, end - begin);
  word.column = static_cast<std::uint32_t>(begin + 1);
  word.endColumn = static_cast<std::uint32_t>(end + 1);
  return word;
}

Found findTarget(const TextLines& text, std::uint32_t line, std::uint32_t column,
                 std::string_view literal, std::string_view word) {
  Found found;
  if (literal.empty() && word.empty()) return found;
  for (std::uint32_t at = line; at < line + kTargetLines && at <= text.lineCount(); ++at) {
    const std::string_view row = text.line(at);
    std::size_t from = at == line && column > 0 ? column - 1 : 0;
    for (std::size_t i = from; i < row.size(); ++i) {
      const char c = row[i];
      if (word.empty()) {
        if (c != '\'' && c != '"') continue;
        // A literal continued on the next line shows only its start here.
        const std::string_view after = row.substr(i + 1);
        const bool starts = after.size() >= literal.size()
                                ? after.substr(0, literal.size()) == literal
                                : literal.substr(0, after.size()) == after && !after.empty();
        if (!starts) {
          const std::size_t close = row.find(c, i + 1);
          if (close == std::string_view::npos) break;
          i = close;  // a literal holding no target: step over it whole
          continue;
        }
        std::size_t close = row.find(c, i + 1 + std::min(after.size(), literal.size()));
        close = close == std::string_view::npos ? row.size() : close + 1;
        found.found = true;
        found.span = {at, static_cast<std::uint32_t>(i + 1), at,
                      static_cast<std::uint32_t>(close + 1)};
        return found;
      }
      if (!isWordByte(c) || (i > 0 && isWordByte(row[i - 1]))) continue;
      std::size_t end = i;
      while (end < row.size() && isWordByte(row[end])) ++end;
      if (sameWord(row.substr(i, end - i), word)) {
        found.found = true;
        found.span = {at, static_cast<std::uint32_t>(i + 1), at,
                      static_cast<std::uint32_t>(end + 1)};
        return found;
      }
      i = end - 1;
    }
  }
  return found;
}

}  // namespace quorvel::view::lsp
