#ifndef QUORVEL_COBOL_SCAN_H
#define QUORVEL_COBOL_SCAN_H

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cobol/copybooks.h"
#include "cobol/diagnostic.h"
#include "cobol/expander.h"
#include "cobol/layout.h"
#include "cobol/pattern.h"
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
  kReturn,   // EXEC CICS RETURN TRANSID(...): the target is a transaction
  kStart,    // EXEC CICS START TRANSID(...): the target is a transaction
  kRun,      // EXEC CICS RUN TRANSID(...): the target is a transaction
  // FUNCTION name(...) of a function the REPOSITORY paragraph declares: the target is the
  // function (its AS name when the REPOSITORY gives one). Intrinsic functions are none.
  kFunction,
};

// "call", "dynamic", "link", "xctl", "system", "return", "start", "run", "function".
const char* kindName(TransferKind kind);

// Whether a transfer of `kind` names a transaction (RETURN, START and RUN TRANSID), not a
// program. Their targets are found alike: a literal, the literals a VALUE, MOVE or SET gives
// the item, or a name built by STRING, a pattern that the model matches against the CSD's
// transactions.
bool namesTransaction(TransferKind kind);

// How sure a target is: a literal or a constant names it (kExact); a value of the program's own
// data reaches the statement (kResolved); a pattern or another program's value may give it
// (kPossible).
enum class Certainty : std::uint8_t { kExact, kResolved, kPossible };

// A field of a record that a copybook describes: the copybook (its file's name without folders
// and extension) and the field's name in it, both upper case. Programs that share a COMMAREA
// share its copybook, so this names one field across them.
struct Field {
  std::string copybook;
  std::string name;
};

// A literal that a program stores in a copybook field (a MOVE, a SET of a condition, a VALUE)
// and that reaches a statement handing a COMMAREA to its target.
struct FieldValue {
  Field field;
  std::string value;  // trailing spaces dropped
  Location at;        // the MOVE, SET or VALUE
};

// One target of one transfer statement. A statement whose target is a data item gives one
// Transfer per literal the program gives that item.
struct Transfer {
  TransferKind kind = TransferKind::kCall;
  // The program called (for kReturn, kStart and kRun, the transaction; for kFunction, the
  // function), at full length, trailing
  // spaces dropped. For a data item with no known literal, the item's name as written.
  std::string target;
  bool resolved = true;  // false: `target` is a data name with no literal found
  // Of a resolved target; an unresolved one names its data item for certain (kExact).
  Certainty certainty = Certainty::kExact;
  Location site;  // the CALL / EXEC keyword's statement, at its verb
  // The data item that named the target (for a CALL of a constant, the constant's name);
  // empty for a literal.
  std::string via;
  std::optional<Location> assignment;  // where `via` got this literal: VALUE, MOVE or SET
  // "COMEN02Y:44": the table whose VALUEs gave `via`, an item of it, this target (the file's
  // stem and the line of its OCCURS entry); empty otherwise.
  std::string table;
  // Of an unresolved target: why no program name is known, as a sentence without its period.
  std::string why;
  // The pattern of a built name ('?' one character not known, '*' a run of them; see
  // pattern.h): the target itself when it is one, which the model matches against the
  // inputs' names; or the pattern whose unknown places known values filled to give the
  // target. Empty for a name given whole. Its targets are kPossible.
  std::string pattern;
  // Said of the site when the program's flow could not be followed, its every value taken:
  // "flow not followed: ALTER".
  std::string note;
  // For a statement a copybook brought in: the COPY of the source's own text that did (the
  // member's name in it), through any nesting. None for a statement of the source's own text.
  std::optional<Location> copiedAt;
  // The statement hands its target a COMMAREA: CALL ... USING, LINK or XCTL ... COMMAREA,
  // RETURN TRANSID ... COMMAREA.
  bool commarea = false;
  // With `commarea`: the literals the program stores in copybook fields that reach the
  // statement, by field, value and place. Every target of one statement has the same.
  std::vector<FieldValue> passes;
  // `via` is a field that the program receives from its callers (an item of the LINKAGE
  // SECTION, or of a record a MOVE from one fills), and what the callers store in it may reach
  // the statement: the values that they give it are targets too. A field of the program's own
  // text is none: only a copybook names it to the callers.
  std::optional<Field> received;
  std::uint16_t origin = 0;  // Token::origin of the statement, which scanSource turns into copiedAt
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
  bool function = false;              // a FUNCTION-ID, not a PROGRAM-ID
  bool procedureDivision = false;
  bool cutOff = false;              // the line budget ended its reading
  std::vector<Transfer> transfers;  // in source order
  // The data description entries and their layout, with ScanOptions::keepData only.
  std::vector<DataEntry> data;
  Layout layout;
};

struct ScanOptions {
  FormatOption format = FormatOption::kAuto;
  ExpandOptions expand;
  SystemRoutines system;
  bool keepData = false;  // give each unit its data entries and their layout
};

struct SourceResult {
  std::vector<ProgramUnit> programs;  // in source order; nested ones after their parent
  std::vector<CopyUse> copies;
  Diagnostics diagnostics;  // lexing, expansion and scanning, in the order met
};

// The reading of one source's program text, fed one token at a time as a compiler meets it
// (copybooks expanded): program units, their entry points and the transfers of their
// PROCEDURE DIVISIONs, with data items given a program name by VALUE, MOVE or SET resolved
// once all the file is read. Tokens need not outlive feed(): what is kept is copied.
class Analyzer {
 public:
  // `path` names the source, for the warning of a file without a program. Diagnostics are
  // appended to `diagnostics` as they are met. `outerProgram` is called at each PROGRAM-ID
  // at the outer level after the first, so that the token source can start a new program.
  Analyzer(std::string path, const SystemRoutines& system, Diagnostics& diagnostics,
           std::function<void()> outerProgram = {});
  ~Analyzer();
  Analyzer(const Analyzer&) = delete;
  Analyzer& operator=(const Analyzer&) = delete;

  void feed(const Token& token);
  // The token source stopped early (the line budget ran out): every open unit is cut off.
  void cutOff();
  // Whether finish() gives each unit its data entries and their layout.
  void keepData(bool keep);
  // The end of the text: resolves the transfers and gives the units, in source order.
  std::vector<ProgramUnit> finish();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

// Scans the source `bytes`, named `path`, fetching copybooks through `cache`.
SourceResult scanSource(std::string bytes, const std::string& path, const ScanOptions& options,
                        CopybookCache& cache);

}  // namespace quorvel::cobol

#endif  // QUORVEL_COBOL_SCAN_H
