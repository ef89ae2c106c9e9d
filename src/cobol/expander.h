#ifndef QUORVEL_COBOL_EXPANDER_H
#define QUORVEL_COBOL_EXPANDER_H

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cobol/copybooks.h"
#include "cobol/diagnostic.h"
#include "cobol/lexer.h"
#include "cobol/token.h"

namespace quorvel::cobol {

struct ExpandOptions {
  // -D NAME[=VALUE]: names defined for >>IF; a name without a value is defined as true.
  std::vector<std::pair<std::string, std::optional<std::string>>> defines;
  std::size_t maxCopyDepth = 50;
  // Lines of copybook text a program may take in; past it the program is cut off.
  std::size_t lineBudget = 10'000'000;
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

  // The next token; false at the end of the text, or once the line budget is spent.
  bool next(Token& token);

  // The program being read ended (END PROGRAM, or a new PROGRAM-ID at the outer level): the
  // line budget and the debugging mode start again for the next one.
  void startProgram();

  const std::vector<CopyUse>& copies() const { return copies_; }

 private:
  class Impl;
  std::vector<CopyUse> copies_;  // before impl_, which appends to it
  std::unique_ptr<Impl> impl_;
};

}  // namespace quorvel::cobol

#endif  // QUORVEL_COBOL_EXPANDER_H
