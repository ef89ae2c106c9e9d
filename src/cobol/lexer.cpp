#include "cobol/lexer.h"

#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

// The lexer reads a file once, a physical line at a time, and turns each line's program text
// into tokens whose texts are slices of the file's own bytes. Only texts that are not
// contiguous in the file (a literal with doubled quotes, a word or literal joined across a
// continuation line) are built, into LexedFile::extra.
//
// Conventions worth knowing when reading tokens:
// - Token::column is the 1-based byte column on the physical line. Tabs count as one byte
//   there; they are expanded to the next multiple of 8 only to find the fixed-format areas
//   (indicator in column 7, Area A in 8-11, the end of program text after column 72).
// - `,` and `;` are separators like a space: no token is emitted for them.
// - `.` is a kPeriod when a separator, the line's end or a `*>` comment follows it; inside a
//   word or number (`9.5`, `.99` after `9(5)`) it stays in the word.
// - `(` `)` `:` `=` `==` `&` are kPunct tokens, and so are `>=` `<=` and a run made only of
//   `+ - * / < >` (`**`, `-`, `<>`); such characters inside a word (`WS-A`, `+5`) stay in it.
// - NX"..." carries both kNationalLiteral and kHexLiteral.

namespace quorvel::cobol {
namespace {

// The classes that go on a word come first, so that one comparison tells them.
enum CharClass : std::uint8_t {
  kWordC,    // anything else that may be part of a word
  kPrefixC,  // X Z G B N, either case: a word, or the prefix of a literal (X"..")
  kOperC,    // + - / < >: part of a word, or when a word starts with them, an operator
  kStar,     // `*`: part of a word unless it starts a `*>` comment
  kDot,      // `.`
  kSep,      // blank, control byte, `,` `;`
  kQuote,    // `'` `"`
  kPunc,     // ( ) : &
  kEqual,    // =
};

// A byte of one of these classes continues a word wherever it stands.
inline bool continuesWord(std::uint8_t cls) { return cls <= kOperC; }

struct ClassTable {
  std::uint8_t at[256];
  constexpr ClassTable() : at() {
    for (int c = 0; c < 256; ++c) at[c] = kWordC;
    for (int c = 0; c <= 32; ++c) at[c] = kSep;
    at[127] = kSep;
    at[static_cast<unsigned char>(',')] = kSep;
    at[static_cast<unsigned char>(';')] = kSep;
    at[static_cast<unsigned char>('*')] = kStar;
    at[static_cast<unsigned char>('.')] = kDot;
    at[static_cast<unsigned char>('\'')] = kQuote;
    at[static_cast<unsigned char>('"')] = kQuote;
    at[static_cast<unsigned char>('(')] = kPunc;
    at[static_cast<unsigned char>(')')] = kPunc;
    at[static_cast<unsigned char>(':')] = kPunc;
    at[static_cast<unsigned char>('&')] = kPunc;
    at[static_cast<unsigned char>('=')] = kEqual;
    for (char c : {'X', 'Z', 'G', 'B', 'N', 'x', 'z', 'g', 'b', 'n'}) {
      at[static_cast<unsigned char>(c)] = kPrefixC;
    }
    for (char c : {'+', '-', '/', '<', '>'}) at[static_cast<unsigned char>(c)] = kOperC;
  }
};

constexpr ClassTable kClasses;

inline std::uint8_t classOf(char c) { return kClasses.at[static_cast<unsigned char>(c)]; }
inline bool isBlank(char c) { return c == ' ' || c == '\t'; }
inline bool isQuote(char c) { return c == '\'' || c == '"'; }
inline bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
inline bool isOperator(char c) {
  return c == '+' || c == '-' || c == '*' || c == '/' || c == '<' || c == '>';
}
inline char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Blanks here are spaces, tabs and other control bytes: a stray NUL separates like a space.
inline const char* skipSpaces(const char* p, const char* e);
inline const char* skipSeparators(const char* p, const char* e) {
  p = skipSpaces(p, e);
  while (p < e && classOf(*p) == kSep) ++p;
  return p;
}

// Past a run of spaces, 8 at a time while it lasts: fixed-format text is mostly blanks.
inline const char* skipSpaces(const char* p, const char* e) {
  static constexpr std::uint64_t kEight = 0x2020202020202020u;
  while (e - p >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    if (w != kEight) break;
    p += 8;
  }
  while (p < e && *p == ' ') ++p;
  return p;
}

// The 0-based visual column of `p` on the line starting at `line`, tabs to multiples of 8.
std::size_t visualColumn(const char* line, const char* p) {
  std::size_t v = 0;
  for (const char* q = line; q < p; ++q) v = (*q == '\t') ? (v / 8 + 1) * 8 : v + 1;
  return v;
}

// The end of a literal's body that starts at `p`: the closing quote, or `e` when it is not
// closed on this line. `doubled` is set when a doubled quote stands for one.
const char* findClosingQuote(const char* p, const char* e, char quote, bool& doubled) {
  for (;;) {
    const void* hit = std::memchr(p, quote, static_cast<std::size_t>(e - p));
    if (hit == nullptr) return e;
    const char* z = static_cast<const char*>(hit);
    if (z + 1 < e && z[1] == quote) {
      doubled = true;
      p = z + 2;
      continue;
    }
    return z;
  }
}

void appendUndoubled(std::string& out, std::string_view body, char quote) {
  for (std::size_t i = 0; i < body.size(); ++i) {
    out.push_back(body[i]);
    if (body[i] == quote && i + 1 < body.size() && body[i + 1] == quote) ++i;
  }
}

// The word of a directive at `p`: letters, digits, `-` and `_`.
std::string_view wordAt(const char* p, const char* e) {
  const char* s = p;
  while (p < e && (isLetter(*p) || (*p >= '0' && *p <= '9') || *p == '-' || *p == '_')) ++p;
  return std::string_view(s, static_cast<std::size_t>(p - s));
}

const char* skipBlanks(const char* p, const char* e) {
  while (p < e && isBlank(*p)) ++p;
  return p;
}

class Lexer {
 public:
  Lexer(LexedFile& out, SourceFormat format) : out_(out), format_(format) {}

  void run() {
    const char* p = out_.bytes.data();
    const char* end = p + out_.bytes.size();
    end_ = end;
    // About 12 bytes a token is usual: room for 8 keeps the vector from growing.
    out_.tokens.reserve(out_.bytes.size() / 8 + 16);
    // The next CR and tab of the file, looked for again only once passed: most files have
    // neither, and then each costs one search of the whole file.
    const char* nextCr = find(p, '\r');
    nextTab_ = find(p, '\t');
    while (p < end) {
      const void* nl = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
      const char* lineEnd = nl ? static_cast<const char*>(nl) : end;
      const char* next = nl ? lineEnd + 1 : end;
      if (nextCr < p) nextCr = find(p, '\r');
      if (nextCr < lineEnd) {
        // A CR ends the line, alone or before its LF.
        next = (nextCr + 1 < end && nextCr[1] == '\n') ? nextCr + 2 : nextCr + 1;
        lineEnd = nextCr;
      }
      ++line_;
      if (format_ == SourceFormat::kFixed) {
        fixedLine(p, lineEnd);
      } else {
        freeLine(p, lineEnd);
      }
      p = next;
    }
    finishLiteral();
    out_.lines = line_;
    out_.endFormat = format_;
  }

 private:
  // ---- fixed format ----

  void fixedLine(const char* s, const char* e) {
    std::size_t len = static_cast<std::size_t>(e - s);
    char ind = ' ';
    const char* textBegin = e;
    const char* textEnd = e;
    if (nextTab_ < s) nextTab_ = find(s, '\t');
    hasTab_ = nextTab_ < s + (len < 72 ? len : 72);
    if (!hasTab_) {
      if (len >= 7) {
        ind = s[6];
        textBegin = s + 7;
        textEnd = len > 72 ? s + 72 : e;
      }
    } else {
      fixedAreasWithTabs(s, e, ind, textBegin, textEnd);
    }
    lineStart_ = s;

    // A directive may begin before the program area: `>>` as the line's first non-blank.
    const char* limit = textBegin < e ? textEnd : e;
    const char* first = blankSequenceArea(s, len) ? s + 7 : skipBlanks(s, len > 7 ? s + 7 : e);
    if (first + 1 < limit && first[0] == '>' && first[1] == '>') {
      finishLiteral();
      directiveOrDebug(first, limit);
      return;
    }
    if (textBegin >= textEnd) return;  // no program text
    if (static_cast<unsigned char>(ind) < 32 || ind == 127) ind = ' ';

    switch (ind) {
      case ' ':
      case 'D':
      case 'd': {
        const char* t = skipSeparators(textBegin, textEnd);
        if (t == textEnd) return;  // blank: a continuation may still follow
        finishLiteral();
        pendingWord_ = kNone;
        std::uint8_t flags = (ind == ' ') ? 0 : kDebugLine;
        if (flags == 0 && t + 1 < textEnd && t[0] == '>' && t[1] == '>') {
          directiveOrDebug(t, textEnd);
          return;
        }
        lexText(t, textEnd, flags, false);
        notePendingWord();
        return;
      }
      case '*':
      case '/':
        return;
      case '>':
        if (*textBegin == '>') {
          finishLiteral();
          pendingWord_ = kNone;
          directiveOrDebug(textBegin - 1, textEnd);
          return;
        }
        break;
      case '-':
        continuationLine(textBegin, textEnd);
        return;
      case '$': {
        finishLiteral();
        pendingWord_ = kNone;
        dollarDirective(textBegin - 1, textEnd);
        return;
      }
      default:
        break;
    }
    // Any other indicator makes a comment line, as the usual compilers read it; once said
    // per file, as a file that does it tends to do it on every line.
    if (!warnedIndicator_) {
      warnedIndicator_ = true;
      std::string shown = (static_cast<unsigned char>(ind) >= 127)
                              ? std::string("\\x") + hex(static_cast<unsigned char>(ind))
                              : std::string(1, ind);
      addDiagnostic("comment-indicator", column(textBegin - 1), 1,
                    "column 7 holds '" + shown + "': such lines are read as comments");
    }
  }

  // Whether the line has 8 bytes or more and the first 7 are spaces, the usual case, told at
  // once.
  static bool blankSequenceArea(const char* s, std::size_t len) {
    if (len < 8) return false;
    std::uint64_t w;
    std::memcpy(&w, s, 8);
    // The first 7 bytes in memory order, whatever the byte order of the machine.
    constexpr unsigned char kSpaces[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', 0};
    constexpr unsigned char kMask[8] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0};
    std::uint64_t spaces;
    std::uint64_t mask;
    std::memcpy(&spaces, kSpaces, 8);
    std::memcpy(&mask, kMask, 8);
    return (w & mask) == spaces;
  }

  static std::string hex(unsigned char c) {
    const char* digits = "0123456789ABCDEF";
    return std::string{digits[c >> 4], digits[c & 15]};
  }

  // The areas of a fixed-format line that holds tabs: each tab advances to the next multiple
  // of 8 columns. A tab that covers column 7 leaves the indicator blank.
  static void fixedAreasWithTabs(const char* s, const char* e, char& ind, const char*& textBegin,
                                 const char*& textEnd) {
    std::size_t v = 0;
    bool haveIndicator = false;
    textBegin = e;
    textEnd = e;
    for (const char* q = s; q < e; ++q) {
      if (v >= 72) {
        textEnd = q;
        break;
      }
      std::size_t w = (*q == '\t') ? 8 - v % 8 : 1;
      if (!haveIndicator && v + w > 6) {
        haveIndicator = true;
        ind = (v == 6 && *q != '\t') ? *q : ' ';
        textBegin = q + 1;
      }
      v += w;
    }
    if (!haveIndicator) textBegin = textEnd = e;
  }

  void continuationLine(const char* textBegin, const char* textEnd) {
    const char* t = skipSeparators(textBegin, textEnd);
    if (t == textEnd) return;
    if (literal_.token != kNone) {
      if (isQuote(*t)) {
        continueLiteral(t + 1, textEnd);
        pendingWord_ = kNone;
        notePendingWord();
        return;
      }
      finishLiteral();
    }
    std::size_t join = pendingWord_;
    pendingWord_ = kNone;
    if (join != kNone && startsWord(t, textEnd)) {
      // The word of the line before runs on: its first piece keeps the token.
      const char* piece = wordEnd(t + 1, textEnd);
      Token& word = out_.tokens[join];
      // Built once per word and appended to in place: a word continued over many lines
      // keeps no copy of each of its beginnings.
      if (pendingBuilt_ == nullptr || pendingBuilt_->data() != word.text.data()) {
        pendingBuilt_ = &out_.extra.emplace_back(word.text);
        pendingCut_ = false;
      }
      const std::size_t length = static_cast<std::size_t>(piece - t);
      if (pendingBuilt_->size() + length <= kLongestWord) {
        pendingBuilt_->append(t, length);
      } else if (!pendingCut_) {
        pendingCut_ = true;
        out_.diagnostics.push_back(
            Diagnostic{Diagnostic::Severity::kWarning, "long-word",
                       Location{out_.path, word.line, word.column, word.length},
                       "a word continued past " + std::to_string(kLongestWord) +
                           " characters: the rest of it is left out"});
      }
      word.text = *pendingBuilt_;
      if (skipSeparators(piece, textEnd) == textEnd) {
        pendingWord_ = join;  // and may run on again
        return;
      }
      t = piece;
    }
    lexText(t, textEnd, 0, true);
    notePendingWord();
  }

  // After a fixed-format line: its last token, when a word made on this line, may be carried
  // on by a continuation line.
  void notePendingWord() {
    if (format_ != SourceFormat::kFixed || out_.tokens.empty()) return;
    const Token& last = out_.tokens.back();
    if (last.line == line_ && last.kind == TokenKind::kWord) {
      pendingWord_ = out_.tokens.size() - 1;
    } else {
      pendingWord_ = kNone;
    }
  }

  // ---- free format ----

  void freeLine(const char* s, const char* e) {
    lineStart_ = s;
    hasTab_ = false;
    const char* t = skipSeparators(s, e);
    if (t == e) return;
    if (t + 1 < e && t[0] == '*' && t[1] == '>') return;
    if (literal_.token != kNone) {
      if (*t == '-') {
        const char* q = skipBlanks(t + 1, e);
        if (q < e && isQuote(*q)) {
          continueLiteral(q + 1, e);
          return;
        }
      }
      finishLiteral();
    }
    if (t + 1 < e && t[0] == '>' && t[1] == '>') {
      directiveOrDebug(t, e);
      return;
    }
    if (t[0] == '$' && t + 1 < e && isLetter(t[1])) {
      dollarDirective(t, e);
      return;
    }
    lexText(t, e, 0, false);
  }

  // ---- directives ----

  // `>>D` starts a debugging line; `>>SOURCE` switches the format; any other `>>` line is
  // one kDirective token.
  void directiveOrDebug(const char* d, const char* e) {
    if (d + 2 < e && upper(d[2]) == 'D' && (d + 3 == e || isBlank(d[3]))) {
      lexText(d + 3, e, kDebugLine, false);
      notePendingWord();
      return;
    }
    pendingWord_ = kNone;
    const char* end = directiveEnd(d, e);
    const char* p = skipBlanks(d + 2, end);
    std::string_view keyword = wordAt(p, end);
    if (equalsUpper(keyword, "SOURCE") || equalsUpper(keyword, "FORMAT")) {
      p = skipBlanks(p + keyword.size(), end);
      std::string_view w = wordAt(p, end);
      if (equalsUpper(keyword, "SOURCE") && equalsUpper(w, "FORMAT")) {
        p = skipBlanks(p + w.size(), end);
        w = wordAt(p, end);
      }
      if (equalsUpper(w, "IS")) {
        p = skipBlanks(p + w.size(), end);
        w = wordAt(p, end);
      }
      if (!switchFormat(w)) {
        addDiagnostic("bad-directive", column(d), static_cast<std::uint32_t>(end - d),
                      "format directive names no known format: " + std::string(d, end));
      }
      return;
    }
    emitDirective(d, end);
  }

  // `$SET SOURCEFORMAT"FREE"` and its spellings switch the format; other `$SET` options are
  // ignored; other `$` lines ($IF, $ELSE, $END, $DISPLAY) are one kDirective token.
  void dollarDirective(const char* d, const char* e) {
    const char* end = directiveEnd(d, e);
    const char* p = skipBlanks(d + 1, end);
    std::string_view keyword = wordAt(p, end);
    if (!equalsUpper(keyword, "SET")) {
      emitDirective(d, end);
      return;
    }
    static constexpr std::string_view kOption = "SOURCEFORMAT";
    for (p += keyword.size(); p + kOption.size() <= end; ++p) {
      if (upper(*p) != 'S' || !equalsUpper(std::string_view(p, kOption.size()), kOption)) continue;
      p = skipBlanks(p + kOption.size(), end);
      if (p < end && (isQuote(*p) || *p == '(')) p = skipBlanks(p + 1, end);
      std::string_view w = wordAt(p, end);
      if (!switchFormat(w)) {
        addDiagnostic("bad-directive", column(d), static_cast<std::uint32_t>(end - d),
                      "format directive names no known format: " + std::string(d, end));
      }
      return;
    }
  }

  bool switchFormat(std::string_view name) {
    if (equalsUpper(name, "FREE")) {
      format_ = SourceFormat::kFree;
    } else if (equalsUpper(name, "FIXED")) {
      format_ = SourceFormat::kFixed;
    } else {
      return false;
    }
    return true;
  }

  // The end of a directive's text: before a `*>` comment outside quotes, trailing blanks off.
  static const char* directiveEnd(const char* d, const char* e) {
    char quote = 0;
    const char* p = d;
    for (; p < e; ++p) {
      if (quote != 0) {
        if (*p == quote) quote = 0;
      } else if (isQuote(*p)) {
        quote = *p;
      } else if (*p == '*' && p + 1 < e && p[1] == '>') {
        break;
      }
    }
    while (p > d && classOf(p[-1]) == kSep) --p;
    return p;
  }

  void emitDirective(const char* d, const char* end) {
    push(TokenKind::kDirective, 0, d, static_cast<std::size_t>(end - d),
         std::string_view(d, static_cast<std::size_t>(end - d)));
  }

  // ---- tokens ----

  // Lexes program text [p, e). `glued` tells whether the first token touches the one before.
  void lexText(const char* p, const char* e, std::uint8_t lineFlags, bool glued) {
    bool comma = false;
    while (p < e) {
      const std::uint8_t cls = classOf(*p);
      if (cls == kSep) {
        // A comma between two words with no blank is part of a picture string: ZZ,ZZ9.
        comma = glued && *p == ',' && p + 1 < e && classOf(p[1]) != kSep;
        // Mostly one space between tokens: a longer run is looked at 8 bytes at a time.
        ++p;
        if (p < e && *p == ' ') p = skipSpaces(p + 1, e);
        glued = false;
        continue;
      }
      std::uint8_t flags = glued ? static_cast<std::uint8_t>(lineFlags | kGlued) : lineFlags;
      if (comma) flags = static_cast<std::uint8_t>(flags | kCommaGlued);
      comma = false;
      glued = true;
      const char* start = p;
      switch (cls) {
        case kWordC:
          p = wordEnd(p + 1, e);
          push(TokenKind::kWord, flags, start, static_cast<std::size_t>(p - start),
               std::string_view(start, static_cast<std::size_t>(p - start)));
          continue;
        case kPrefixC:
          if (p + 1 < e && isPrefix(p, e)) {
            p = prefixedLiteral(p, e, flags);
            continue;
          }
          p = wordEnd(p + 1, e);
          push(TokenKind::kWord, flags, start, static_cast<std::size_t>(p - start),
               std::string_view(start, static_cast<std::size_t>(p - start)));
          continue;
        case kStar:
          if (p + 1 < e && p[1] == '>') return;  // a comment to the end of the line
          [[fallthrough]];
        case kOperC:
          p = wordEnd(p + 1, e);
          if (p - start == 1 && (*start == '<' || *start == '>') && p < e && *p == '=') ++p;
          wordOrOperator(start, p, flags);
          continue;
        case kDot:
          if (p + 1 < e && dotInWord(p, e)) {
            p = wordEnd(p + 1, e);
            push(TokenKind::kWord, flags, start, static_cast<std::size_t>(p - start),
                 std::string_view(start, static_cast<std::size_t>(p - start)));
          } else {
            ++p;
            push(TokenKind::kPeriod, flags, start, 1, std::string_view(start, 1));
          }
          continue;
        case kQuote:
          p = literal(start, p, e, flags, 0);
          continue;
        case kPunc:
          ++p;
          push(TokenKind::kPunct, flags, start, 1, std::string_view(start, 1));
          continue;
        default: {  // kEqual
          std::size_t n = (p + 1 < e && p[1] == '=') ? 2 : 1;
          p += n;
          push(TokenKind::kPunct, flags, start, n, std::string_view(start, n));
          continue;
        }
      }
    }
  }

  // Whether a word (not a literal, operator run or comment) starts at `p`.
  static bool startsWord(const char* p, const char* e) {
    switch (classOf(*p)) {
      case kWordC:
      case kOperC:
        return true;
      case kPrefixC:
        return !(p + 1 < e && isPrefix(p, e));
      case kStar:
        return !(p + 1 < e && p[1] == '>');
      case kDot:
        return p + 1 < e && dotInWord(p, e);
      default:
        return false;
    }
  }

  // A `.` that continues a word or number: one followed by something that can be in a word.
  static bool dotInWord(const char* p, const char* e) {
    std::uint8_t next = classOf(p[1]);
    if (continuesWord(next)) return true;
    if (next == kStar) return !(p + 2 < e && p[2] == '>');
    return false;
  }

  static const char* wordEnd(const char* p, const char* e) {
    while (p < e) {
      const std::uint8_t cls = classOf(*p);
      if (continuesWord(cls)) {
        ++p;
      } else if (cls == kStar) {
        if (p + 1 < e && p[1] == '>') break;
        ++p;
      } else if (cls == kDot && p + 1 < e && dotInWord(p, e)) {
        ++p;
      } else {
        break;
      }
    }
    return p;
  }

  void wordOrOperator(const char* start, const char* end, std::uint8_t flags) {
    std::size_t n = static_cast<std::size_t>(end - start);
    TokenKind kind = TokenKind::kWord;
    if (isOperator(*start)) {
      kind = TokenKind::kPunct;
      for (const char* q = start + 1; q < end; ++q) {
        if (!isOperator(*q) && *q != '=') {
          kind = TokenKind::kWord;
          break;
        }
      }
    }
    push(kind, flags, start, n, std::string_view(start, n));
  }

  // X"..", N"..", NX"..", Z"..", G"..", B"..": the letters touch the quote.
  static bool isPrefix(const char* p, const char* e) {
    char c = upper(*p);
    if (c == 'X' || c == 'Z' || c == 'G' || c == 'B') return isQuote(p[1]);
    if (c == 'N') {
      if (isQuote(p[1])) return true;
      return p + 2 < e && upper(p[1]) == 'X' && isQuote(p[2]);
    }
    return false;
  }

  const char* prefixedLiteral(const char* p, const char* e, std::uint8_t flags) {
    const char* start = p;
    char c = upper(*p);
    std::uint8_t kindFlags = 0;
    if (c == 'X') {
      kindFlags = kHexLiteral;
    } else if (c == 'N') {
      kindFlags = kNationalLiteral;
      if (upper(p[1]) == 'X') {
        kindFlags |= kHexLiteral;
        ++p;
      }
    }
    return literal(start, p + 1, e, flags, kindFlags);
  }

  // The literal whose token starts at `start` (its prefix, or its quote) and whose opening
  // quote is at `q`. Returns where lexing goes on.
  const char* literal(const char* start, const char* q, const char* e, std::uint8_t flags,
                      std::uint8_t kindFlags) {
    const char quote = *q;
    const char* body = q + 1;
    bool doubled = false;
    const char* close = findClosingQuote(body, e, quote, doubled);
    std::string_view raw(body, static_cast<std::size_t>(close - body));
    std::string_view text = raw;
    if (doubled) {
      std::string& built = out_.extra.emplace_back();
      built.reserve(raw.size());
      appendUndoubled(built, raw, quote);
      text = built;
    }
    const char* after = close < e ? close + 1 : e;
    push(TokenKind::kLiteral, static_cast<std::uint8_t>(flags | kindFlags), start,
         static_cast<std::size_t>(after - start), text);
    if (close == e) {
      literal_.token = out_.tokens.size() - 1;
      literal_.quote = quote;
      literal_.built = doubled ? &out_.extra.back() : nullptr;
      // A short fixed-format line is read as blank up to column 72.
      literal_.pad = 0;
      if (format_ == SourceFormat::kFixed) {
        std::size_t v =
            hasTab_ ? visualColumn(lineStart_, e) : static_cast<std::size_t>(e - lineStart_);
        if (v < 72) literal_.pad = 72 - v;
      }
    }
    return after;
  }

  // The open literal goes on at `p`, just after the continuation line's quote.
  void continueLiteral(const char* p, const char* e) {
    Token& token = out_.tokens[literal_.token];
    if (literal_.built == nullptr) {
      std::string& built = out_.extra.emplace_back(token.text);
      literal_.built = &built;
    }
    std::string& built = *literal_.built;
    built.append(literal_.pad, ' ');
    const char quote = literal_.quote;
    bool doubled = false;
    const char* close = findClosingQuote(p, e, quote, doubled);
    std::string_view raw(p, static_cast<std::size_t>(close - p));
    if (doubled) {
      appendUndoubled(built, raw, quote);
    } else {
      built.append(raw);
    }
    token.text = built;
    if (close == e) {
      literal_.pad = 0;
      if (format_ == SourceFormat::kFixed) {
        std::size_t v =
            hasTab_ ? visualColumn(lineStart_, e) : static_cast<std::size_t>(e - lineStart_);
        if (v < 72) literal_.pad = 72 - v;
      }
      return;
    }
    literal_ = OpenLiteral{};
    lexText(close + 1, e, 0, true);
  }

  // A literal left open that no continuation line carried on: it ends at its line's end.
  void finishLiteral() {
    if (literal_.token == kNone) return;
    Token& token = out_.tokens[literal_.token];
    token.flags |= kUnterminated;
    Location where{out_.path, token.line, token.column, token.length};
    out_.diagnostics.push_back(Diagnostic{Diagnostic::Severity::kWarning, "unterminated-literal",
                                          std::move(where),
                                          "literal has no closing quote on its line"});
    literal_ = OpenLiteral{};
  }

  void push(TokenKind kind, std::uint8_t flags, const char* start, std::size_t length,
            std::string_view text) {
    std::size_t offset = static_cast<std::size_t>(start - lineStart_);
    if (format_ == SourceFormat::kFixed && offset <= 10 && kind != TokenKind::kDirective) {
      std::size_t v = hasTab_ ? visualColumn(lineStart_, start) : offset;
      if (v >= 7 && v <= 10) flags |= kAreaA;
    }
    // Filled in place: a Token built aside and copied in stalls on its partial writes.
    Token& token = out_.tokens.emplace_back();
    token.kind = kind;
    token.flags = flags;
    token.line = line_;
    token.column = static_cast<std::uint32_t>(offset + 1);
    token.length = static_cast<std::uint32_t>(length);
    token.text = text;
    token.file = &out_.path;
  }

  const char* find(const char* from, char c) const {
    const void* hit = std::memchr(from, c, static_cast<std::size_t>(end_ - from));
    return hit ? static_cast<const char*>(hit) : end_;
  }

  std::uint32_t column(const char* p) const {
    return static_cast<std::uint32_t>(p - lineStart_ + 1);
  }

  void addDiagnostic(const char* code, std::uint32_t col, std::uint32_t length,
                     std::string message) {
    out_.diagnostics.push_back(Diagnostic{Diagnostic::Severity::kWarning, code,
                                          Location{out_.path, line_, col, length},
                                          std::move(message)});
  }

  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  // A word continued over many lines is cut here: no compiler takes a word of a tenth of it.
  static constexpr std::size_t kLongestWord = 4096;

  struct OpenLiteral {
    std::size_t token = kNone;  // the literal token still open at its line's end
    char quote = '"';
    std::string* built = nullptr;  // its text once built in `extra`
    std::size_t pad = 0;           // blanks up to column 72 on a short fixed-format line
  };

  LexedFile& out_;
  SourceFormat format_;
  std::uint32_t line_ = 0;
  const char* lineStart_ = nullptr;
  bool hasTab_ = false;
  const char* end_ = nullptr;
  const char* nextTab_ = nullptr;
  bool warnedIndicator_ = false;
  std::size_t pendingWord_ = kNone;      // a word at a fixed line's end, for a continuation
  std::string* pendingBuilt_ = nullptr;  // in `extra`, the text of the word last continued
  bool pendingCut_ = false;              // that word reached kLongestWord
  OpenLiteral literal_;
};

}  // namespace

std::shared_ptr<const LexedFile> lexFile(std::string bytes, std::string path, FormatOption format) {
  auto file = std::make_shared<LexedFile>();
  file->path = std::move(path);
  file->bytes = std::move(bytes);  // moved first: token texts point into this buffer
  SourceFormat start = format == FormatOption::kFixed  ? SourceFormat::kFixed
                       : format == FormatOption::kFree ? SourceFormat::kFree
                                                       : detectFormat(file->bytes);
  file->startFormat = start;
  Lexer lexer(*file, start);
  lexer.run();
  return file;
}

// The first line that holds anything but blanks decides; the file is free format when
// - its first non-blank is in columns 1-6 and starts `*>` (a free-format comment), or
// - it starts in column 1 with `>>SOURCE ... FREE`, or
// - its first non-blank is a letter in columns 1-6 and either column 7 holds a letter other
//   than D (no indicator is a letter but D: `ID DIVISION.`, `data division.`), or the word
//   runs on through columns 7 and 8 (`IDENTIFICATION DIVISION.`, `program-id. x.`).
// Everything else is fixed format, the default of the usual compilers: sequence numbers,
// sequence fields that end by column 6 (`AB1234*`), comment lines (`      * text`,
// `000100* text`), and text that starts in column 7 or later. Tabs count to the next
// multiple of 8 columns here as in the lexer.
SourceFormat detectFormat(std::string_view bytes) {
  const char* p = bytes.data();
  const char* end = p + bytes.size();
  while (p < end) {
    const char* e = p;
    while (e < end && *e != '\n' && *e != '\r') ++e;
    const char* first = skipBlanks(p, e);
    if (first == e) {
      p = e + 1;
      continue;
    }
    // Lay out the first 9 columns of the line, tabs expanded.
    char cols[9] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    std::size_t v = 0;
    std::size_t firstCol = 0;
    bool haveFirst = false;
    for (const char* q = p; q < e && v < 9; ++q) {
      if (*q == '\t') {
        v = (v / 8 + 1) * 8;
        continue;
      }
      if (!haveFirst && *q != ' ') {
        haveFirst = true;
        firstCol = v;
      }
      cols[v++] = *q;
    }
    if (!haveFirst || firstCol > 5) return SourceFormat::kFixed;
    if (cols[firstCol] == '*' && cols[firstCol + 1] == '>') return SourceFormat::kFree;
    if (first == p && e - p >= 2 && p[0] == '>' && p[1] == '>') {
      const char* w = skipBlanks(p + 2, e);
      std::string_view keyword = wordAt(w, e);
      if (!equalsUpper(keyword, "SOURCE")) return SourceFormat::kFixed;
      for (const char* q = w + keyword.size(); q + 4 <= e; ++q) {
        if (equalsUpper(std::string_view(q, 4), "FREE")) return SourceFormat::kFree;
      }
      return SourceFormat::kFixed;
    }
    if (!isLetter(cols[firstCol])) return SourceFormat::kFixed;
    auto wordChar = [](char c) {
      return isLetter(c) || (c >= '0' && c <= '9') || c == '-' || c == '_';
    };
    if (isLetter(cols[6]) && upper(cols[6]) != 'D') return SourceFormat::kFree;
    bool runsOn = true;
    for (std::size_t c = firstCol; c <= 7 && runsOn; ++c) runsOn = wordChar(cols[c]);
    return runsOn ? SourceFormat::kFree : SourceFormat::kFixed;
  }
  return SourceFormat::kFixed;
}

}  // namespace quorvel::cobol
