#ifndef QUORVEL_VIEW_LSP_TEXT_H
#define QUORVEL_VIEW_LSP_TEXT_H

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// Places in a file's text: the library counts 1-based byte columns, an editor counts 0-based
// UTF-16 code units (or bytes, when it says it can).
namespace quorvel::view::lsp {

// A stretch of one file's text in library terms: 1-based lines, 1-based byte columns, the end
// column just past the last byte.
struct Span {
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  std::uint32_t endLine = 0;
  std::uint32_t endColumn = 0;

  bool contains(std::uint32_t atLine, std::uint32_t atColumn) const;
  bool operator==(const Span& other) const {
    return line == other.line && column == other.column && endLine == other.endLine &&
           endColumn == other.endColumn;
  }
  bool operator<(const Span& other) const;
};

// The lines of one text, without their line ends (LF, CR LF or a lone CR).
class TextLines {
 public:
  TextLines() = default;
  explicit TextLines(std::string text);

  const std::string& text() const { return text_; }
  std::size_t lineCount() const { return starts_.size(); }
  // The 1-based line `line`; empty past the end.
  std::string_view line(std::uint32_t line) const;
  // The byte offset where 1-based `line` starts; the text's size past the end.
  std::size_t offset(std::uint32_t line) const;

 private:
  std::string text_;
  std::vector<std::size_t> starts_;
  std::vector<std::size_t> ends_;
};

// Only the lines of a text that hold bytes beyond ASCII: on every other line a byte column is
// a UTF-16 column. Most COBOL has none, so this costs nothing for most files.
class WideLines {
 public:
  WideLines() = default;
  explicit WideLines(std::string_view text);
  // The line when it holds a byte beyond ASCII; null otherwise.
  const std::string* find(std::uint32_t line) const;

 private:
  std::map<std::uint32_t, std::string> lines_;
};

// The editor's column (0-based, in UTF-16 code units or in bytes) of the 1-based byte column
// `column` of `line`. Bytes that are not UTF-8 count one unit each, as a Latin-1 reading
// would show them; columns past the line's end count one each.
std::uint32_t editorColumn(std::string_view line, std::uint32_t column, bool utf16);
// The 1-based byte column of the editor's 0-based `column` on `line`; a column inside a
// character's encoding is taken at that character.
std::uint32_t byteColumn(std::string_view line, std::uint32_t column, bool utf16);

// Whether `c` may be part of a COBOL word.
inline bool isWordByte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '$' || c == '#' || c == '@';
}

// The word (letters, digits, hyphens) that the 1-based byte `column` of `line` stands on or
// just after, with its span's columns; empty when there is none.
struct Word {
  std::string_view text;
  std::uint32_t column = 0;     // 1-based
  std::uint32_t endColumn = 0;  // past the end
};
Word wordAt(std::string_view line, std::uint32_t column);

// Where the target of a transfer statement stands, searched from its verb onwards: the
// quoted literal starting with `literal`, or the word `word` (letter case ignored, empty when
// the target was a literal). The search covers the verb's line and the few after it; none
// when the target is not there.
struct Found {
  bool found = false;
  Span span;
};
Found findTarget(const TextLines& text, std::uint32_t line, std::uint32_t column,
                 std::string_view literal, std::string_view word);

}  // namespace quorvel::view::lsp

#endif  // QUORVEL_VIEW_LSP_TEXT_H
