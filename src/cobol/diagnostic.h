#ifndef QUORVEL_COBOL_DIAGNOSTIC_H
#define QUORVEL_COBOL_DIAGNOSTIC_H

#include <cstdint>
#include <string>
#include <vector>

namespace quorvel::cobol {

// A place in a source or copybook, as its file is named by the caller.
struct Location {
  std::string file;
  std::uint32_t line = 0;    // 1-based
  std::uint32_t column = 0;  // 1-based byte column; 0 when only the line is known
  std::uint32_t length = 0;  // bytes on that line; 0 when unknown
};

struct Diagnostic {
  enum class Severity { kWarning, kInformation };
  Severity severity = Severity::kWarning;
  // A stable name of the rule, for scripts and editors: "missing-copybook", "copy-cycle",
  // "copy-depth", "line-budget", "comment-indicator", "no-procedure-division", "no-program",
  // "unterminated-literal", "bad-directive", "unbalanced-if", "unterminated-copy",
  // "copybook-program" (a program source taken for a member), "copybook-refused" (a member
  // not read: outside the folders, or not a regular file), "built-name" (a transfer reached
  // only by a name built too long, or of too many parts, to be a program's), "commarea-values"
  // (more values in the fields a program hands over than are followed).
  std::string code;
  Location where;
  std::string message;  // without the place: "copybook CUSTREC not found"
};

using Diagnostics = std::vector<Diagnostic>;

}  // namespace quorvel::cobol

#endif  // QUORVEL_COBOL_DIAGNOSTIC_H
