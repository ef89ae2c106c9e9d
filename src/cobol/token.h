#ifndef QUORVEL_COBOL_TOKEN_H
#define QUORVEL_COBOL_TOKEN_H

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvel::cobol {

// How the lines of a source are laid out.
enum class SourceFormat : std::uint8_t {
  kFixed,  // columns 1-6 sequence, 7 indicator, 8-72 program text
  kFree,   // the whole line is program text
};

// What the caller asks for a file that carries no format directive of its own.
enum class FormatOption : std::uint8_t { kAuto, kFixed, kFree };

enum class TokenKind : std::uint8_t {
  kWord,       // a COBOL word or number as written: PAYMAIN, ws-pgm, 01, 9(5)V99 pieces
  kLiteral,    // an alphanumeric, national or hex literal; text is its value
  kPeriod,     // the separator period
  kPunct,      // ( ) : , ; = == + * / < > & and other single separators
  kDirective,  // a compiler-directing line other than a format switch: ">>IF X DEFINED"
};

// Bits of Token::flags.
enum TokenFlag : std::uint8_t {
  kDebugLine = 1 << 0,        // from a D/d line (fixed) or a >>D line (free)
  kAreaA = 1 << 1,            // fixed format: begins in columns 8-11
  kHexLiteral = 1 << 2,       // X"..." (text holds the hex digits as written)
  kNationalLiteral = 1 << 3,  // N"..." or NX"..."
  kGlued = 1 << 4,            // no space or line break between this token and the one before
  kUnterminated = 1 << 5,     // a literal whose closing quote was missing on its line
  kCommaGlued = 1 << 6,       // one ',' and no blank between this token and the one before
};

// One token of a source or copybook. `text` points into storage owned by whatever produced
// the token (a LexedFile, or an Expander for text it made), and `file` to that file's name;
// both stay valid as long as their owner does.
struct Token {
  TokenKind kind = TokenKind::kWord;
  std::uint8_t flags = 0;
  // The COPY in the source's own text that brought the token in: 1 + an index into
  // Expander::outerCopies(); 0 for the source's own text, or when not known.
  std::uint16_t origin = 0;
  std::uint32_t line = 0;    // 1-based physical line in `file`
  std::uint32_t column = 0;  // 1-based byte column of its first character on that line
  std::uint32_t length = 0;  // bytes it spans on that line (to the line end when continued)
  std::string_view text;
  const std::string* file = nullptr;

  bool has(TokenFlag flag) const { return (flags & flag) != 0; }
};

// Whether `text` equals the upper-case ASCII `upper`, letter case ignored.
inline bool equalsUpper(std::string_view text, std::string_view upper) {
  if (text.size() != upper.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != upper[i]) return false;
  }
  return true;
}

// Whether `a` and `b` are the same but for the case of ASCII letters.
inline bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

// A word token that is `upper`, letter case ignored.
inline bool isWord(const Token& token, std::string_view upper) {
  return token.kind == TokenKind::kWord && equalsUpper(token.text, upper);
}

// `text` with ASCII letters in upper case.
inline std::string toUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

}  // namespace quorvel::cobol

#endif  // QUORVEL_COBOL_TOKEN_H
