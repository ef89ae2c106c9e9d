#ifndef QUORVEL_COBOL_SCAN_H
#define QUORVEL_COBOL_SCAN_H

#include <optional>
#include <string>
#include <vector>

#include "cobol/copybooks.h"
#include "cobol/diagnostic.h"
#include "cobol/expander.h"
#include "cobol/system_routines.h"
#include "cobol/token.h"

// The COBOL source library: what programs a source holds and what each of them calls.
namespace quorvel::cobol {

enum class TransferKind {
  kCall,     // CALL 'LIT', or CALL of a level-78 or CONSTANT name
  kDynamic,  // CALL identifier
  kLink,     // EXEC CICS LINK PROGRAM(...)
  kXctl,     // EXEC CICS XCTL PROGRAM(...)
  kSystem,   // a CALL of a runtime routine (see SystemRoutines)
};

// "call", "dynamic", "link", "xctl", "system".
const char* kindName(TransferKind kind);

// One target of one transfer statement. A statement whose target is a data item gives one
// Transfer per literal the program gives that item.
struct Transfer {
  TransferKind kind = TransferKind::kCall;
  // The program called, at full length, trailing spaces dropped. For a data item with no
  // known literal, the item's name as written.
  std::string target;
  bool resolved = true;                // false: `target` is a data name with no literal found
  Location site;                       // the CALL / EXEC keyword's statement, at its verb
  std::string via;                     // the data item that named the target; empty for a literal
  std::optional<Location> assignment;  // where `via` got this literal: VALUE, MOVE or SET
};

struct EntryPoint {
  std::string name;
  Location where;
};

struct ProgramUnit {
  std::string name;                   // the PROGRAM-ID at full length
  Location definition;                // the PROGRAM-ID's name
  std::optional<std::size_t> parent;  // index of the enclosing unit of a nested program
  std::vector<EntryPoint> entries;    // ENTRY 'name'
  bool procedureDivision = false;
  bool cutOff = false;              // the line budget ended its reading
  std::vector<Transfer> transfers;  // in source order
};

struct ScanOptions {
  FormatOption format = FormatOption::kAuto;
  ExpandOptions expand;
  SystemRoutines system;
};

struct SourceResult {
  std::vector<ProgramUnit> programs;  // in source order; nested ones after their parent
  std::vector<CopyUse> copies;
  Diagnostics diagnostics;  // lexing, expansion and scanning, in the order met
};

// Scans the source `bytes`, named `path`, fetching copybooks through `cache`.
SourceResult scanSource(std::string bytes, const std::string& path, const ScanOptions& options,
                        CopybookCache& cache);

}  // namespace quorvel::cobol

#endif  // QUORVEL_COBOL_SCAN_H
