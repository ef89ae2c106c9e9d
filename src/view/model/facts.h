#ifndef QUORVEL_VIEW_MODEL_FACTS_H
#define QUORVEL_VIEW_MODEL_FACTS_H

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// What the fronts (the report reader, the source reader) say about a system; the graph is
// built from these alone.
namespace quorvel::view {

// How one program reaches another.
enum class CallKind {
  kCall,     // CALL of a literal (every call a report holds)
  kDynamic,  // CALL of a data item, its target a literal the program gives the item
  kLink,     // EXEC CICS LINK
  kXctl,     // EXEC CICS XCTL
  kSystem,   // CALL of a runtime routine
};

// "call", "dynamic", "link", "xctl", "system".
const char* kindName(CallKind kind);

struct ReportInfo {
  std::string path;
  std::string date;      // yymmdd as stored
  std::size_t programs;  // matrix rows
  std::size_t columns;   // read from the name rows
  bool tagJump;
};

// Where a transfer statement stands.
struct Site {
  std::string file;  // a path that opens from the current directory
  unsigned line = 0;
  unsigned column = 0;  // 0 when unknown (reports)
  unsigned length = 0;
  std::string via;  // the data item that named the target; empty for a literal
  // Where `via` was given this target (VALUE, MOVE or SET); none for a literal.
  std::optional<std::string> assignmentFile;
  std::optional<unsigned> assignmentLine;
};

struct ProgramFact {
  std::string name;                   // at full length
  std::optional<std::string> source;  // a path that opens from the current directory
  std::optional<unsigned> line;       // of its PROGRAM-ID; none from a report
  std::optional<std::size_t> report;  // index into Facts::reports; none for a source
  std::size_t row = 0;                // 1-based line of its report's matrix row
  std::vector<std::string> entries;   // alternate entry points (ENTRY 'name')
  std::string where;                  // "FILE:LINE", for warnings
};

struct CallFact {
  std::size_t caller = 0;  // index into Facts::programs
  std::string callee;      // as written
  CallKind kind = CallKind::kCall;
  bool dataName = false;  // the callee is a data item whose target is not known
  unsigned count = 1;     // statements; 1 to 9, or 10 with atLeast from a report
  bool atLeast = false;
  std::optional<unsigned> line;  // the first statement's
  std::vector<Site> sites;       // one per statement where it is known
};

struct Facts {
  std::vector<ReportInfo> reports;
  std::size_t sources = 0;  // source files read
  std::vector<ProgramFact> programs;
  std::vector<CallFact> calls;
  std::vector<std::string> columns;  // every column name of the reports
};

}  // namespace quorvel::view

#endif  // QUORVEL_VIEW_MODEL_FACTS_H
