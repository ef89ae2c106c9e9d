#ifndef QUORVEL_COBOL_EXPANDER_H
#define QUORVEL_COBOL_EXPANDER_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cobol/copybooks.h"
#include "cobol/diagnostic.h"
#include "cobol/lexer.h"
#include "cobol/token.h"

namespace quorvel::cobol {

namespace expander_detail {

// The words some stage of the expander reacts to (keyword() in expander.cpp tells them apart),
// each as a bit of a small table, hashed from its length and its first and last two letters:
// most words have none of these shapes, and next() passes them on without asking the stages.
struct WordShapes {
  static constexpr std::size_t kLongest = 15;
  std::uint64_t bits[64] = {};

  // Of the 4096 bits, the one for a word of `n` letters, 2 to kLongest, letter case ignored.
  static constexpr unsigned bit(std::size_t n, char first, char beforeLast, char last) {
    const std::uint32_t key = static_cast<std::uint32_t>(n) |
                              (static_cast<unsigned char>(first) & 31u) << 4 |
                              (static_cast<unsigned char>(beforeLast) & 31u) << 9 |
                              (static_cast<unsigned char>(last) & 31u) << 14;
    return static_cast<std::uint32_t>(key * 0x1B873593u) >> 20;
  }

  constexpr WordShapes() {
    constexpr std::string_view kWords[] = {
        "ID",           "COPY",         "EXEC",          "MODE",           "DATA",
        "AUTHOR",       "REPLACE",      "REMARKS",       "DIVISION",       "END-EXEC",
        "SECURITY",     "PROCEDURE",    "DEBUGGING",     "PROGRAM-ID",     "ENVIRONMENT",
        "INSTALLATION", "DATE-WRITTEN", "DATE-COMPILED", "IDENTIFICATION",
    };
    for (std::string_view w : kWords) {
      const unsigned b = bit(w.size(), w[0], w[w.size() - 2], w[w.size() - 1]);
      bits[b >> 6] |= std::uint64_t{1} << (b & 63);
    }
  }
};

inline constexpr WordShapes kWordShapes{};

// False for a word that is surely none of those words.
inline bool mayBeStageWord(std::string_view s) {
  const std::size_t n = s.size();
  if (n < 2 || n > WordShapes::kLongest) return false;
  const unsigned b = WordShapes::bit(n, s[0], s[n - 2], s[n - 1]);
  return ((kWordShapes.bits[b >> 6] >> (b & 63)) & 1) != 0;
}

}  // namespace expander_detail

struct ExpandOptions {
  // -D NAME[=VALUE]: names defined for >>IF; a name without a value is defined as true.
  std::vector<std::pair<std::string, std::optional<std::string>>> defines;
  std::size_t maxCopyDepth = 50;
  // Lines of copybook text a program may take in, and tokens that REPLACING and REPLACE may
  // put into it. Past either, the rest of the program is read without its copybooks and with
  // no text replaced, up to the next program (see Expander::startProgram).
  std::size_t lineBudget = 10'000'000;
  std::size_t replacementBudget = 20'000'000;
};

// A COPY statement met while expanding, for editors: where it stands and what it named.
struct CopyUse {
  Location where;                   // the member's name in the COPY statement
  std::string member;               // as written
  std::optional<std::string> path;  // the copybook found; none when missing
};

// The program text of one source as a compiler sees it, one token at a time: COPY members
// and EXEC SQL INCLUDE expanded (with REPLACING), REPLACE applied, conditional compilation
// decided, debugging lines kept only under WITH DEBUGGING MODE, comment-entries dropped.
// Memory stays bounded by the nesting depth, not by the expanded size.
class Expander {
 public:
  // `main` and `cache` must outlive the expander; diagnostics are appended to `diagnostics`.
  Expander(std::shared_ptr<const LexedFile> main, CopybookCache& cache,
           const ExpandOptions& options, Diagnostics& diagnostics);
  ~Expander();
  Expander(const Expander&) = delete;
  Expander& operator=(const Expander&) = delete;

  // The next token; false at the end of the text. Inline:
  // most tokens come from the fast range, at the cost of a few instructions.
  bool next(Token& token) {
    if (fast_.pos != fast_.end) {
      const Token& t = *fast_.pos;
      if ((t.flags & (kDebugLine | kUnterminated)) == 0 && t.kind != TokenKind::kDirective &&
          (t.kind != TokenKind::kWord || !expander_detail::mayBeStageWord(t.text))) {
        ++fast_.pos;
        token = t;
        token.origin = fast_.origin;
        return true;
      }
    }
    return slowNext(token);
  }

  // The program being read ended (END PROGRAM, or a new PROGRAM-ID at the outer level): the
  // debugging mode starts again for the next one and, when the token next() gave last is the
  // source's own text, neither copied nor replaced, so do the budgets, and a spent budget's
  // copying and replacing come back.
  void startProgram();

  const std::vector<CopyUse>& copies() const { return copies_; }
  // The COPY statements of the source's own text that brought copybooks in, as Token::origin
  // counts them: the member's name in each.
  const std::vector<Location>& outerCopies() const { return outerCopies_; }

 private:
  class Impl;
  // The rest of the current file's tokens while no stage holds a token or has a replacing in
  // force: next() gives those no stage reacts to straight from there. Empty otherwise.
  struct FastRange {
    const Token* pos = nullptr;
    const Token* end = nullptr;
    std::uint16_t origin = 0;  // of the frame the range runs over
  };
  bool slowNext(Token& token);
  std::vector<CopyUse> copies_;  // before impl_, which appends to it
  std::vector<Location> outerCopies_;
  FastRange fast_;  // before impl_, which sets it
  std::unique_ptr<Impl> impl_;
};

// Appends the diagnostics of the lexing of `file` but those the expander gives itself for
// the text it keeps: a literal without its closing quote in a comment-entry or in a debugging
// line left out is no fault.
void appendLexerDiagnostics(const LexedFile& file, Diagnostics& diagnostics);

}  // namespace quorvel::cobol

#endif  // QUORVEL_COBOL_EXPANDER_H
