#ifndef QUORVEL_VIEW_MODEL_FACTS_H
#define QUORVEL_VIEW_MODEL_FACTS_H

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// What the fronts (the report reader, the source reader) say about a system; the graph is
// built from these alone.
namespace quorvel::view {

// How one program reaches another, or a job, procedure or transaction starts one.
enum class CallKind {
  kCall,         // CALL of a literal (every call a report holds)
  kDynamic,      // CALL of a data item, its target a literal the program gives the item
  kLink,         // EXEC CICS LINK
  kXctl,         // EXEC CICS XCTL
  kSystem,       // CALL of a runtime routine
  kStep,         // a JCL step that runs a program: EXEC PGM=
  kProcedure,    // a JCL step that runs a procedure: EXEC PROC= or EXEC name
  kTransaction,  // a CICS transaction's program: DEFINE TRANSACTION ... PROGRAM()
  kReturn,       // EXEC CICS RETURN TRANSID(): a program to a transaction
  kStart,        // EXEC CICS START TRANSID(): a program to a transaction
  kCopy,         // COPY or EXEC SQL INCLUDE: a program or copybook to a copybook
  kFunction,     // FUNCTION name(...) of a function the REPOSITORY paragraph declares
  kRun,          // EXEC CICS RUN TRANSID(): a program to a transaction
  kService,      // a JCL step of DFHLS2WS or DFHWS2LS: its job to the web service, the service
                 // to the program of its PGMNAME=
  kBuild,        // a compile or link-edit step names the program it compiles or binds
};

// "call", "dynamic", "link", "xctl", "system", "step", "procedure", "transaction", "return",
// "start", "copy", "function", "run", "service", "build".
const char* kindName(CallKind kind);

// What a node of the graph is. Programs, modules and system routines share one name space;
// each other kind has its own, so a job and a program may have one name.
enum class NodeKind {
  kProgram,      // a program of the inputs
  kModule,       // called, but in no input: a program outside the system
  kSystem,       // a runtime routine (CBL_*, CEE*, ...) or a utility a step runs (IDCAMS, ...)
  kDataName,     // the data item of a dynamic call whose target is not known
  kJob,          // a JCL job
  kProcedure,    // a JCL procedure, cataloged or in-stream
  kTransaction,  // a CICS transaction
  kCopybook,     // a COPY member, found or missing
  kFunction,     // a user-defined function (FUNCTION-ID), in the inputs or only invoked
  kService,      // a web service that a DFHLS2WS or DFHWS2LS step sets up for its program
  kBuild,        // a job that only compiles and binds programs: no start of work. It shares
                 // the name space of jobs.
};

// "program", "module", "system", "data", "job", "procedure", "transaction", "copybook",
// "function", "service", "build".
const char* kindName(NodeKind kind);

// How sure an edge is. kExact: a literal or a constant names the target, or an input defines
// the edge (a report's cell, a JCL step, a CSD definition). kResolved: a value of the
// program's own data reaches the statement. kPossible: a pattern or another program's value
// may give it. An edge is as sure as its surest statement.
enum class Certainty { kExact, kResolved, kPossible };

// "exact", "resolved", "possible".
const char* certaintyName(Certainty certainty);

// Which edges count. By default every one; `exact` (--exact) keeps the exact and resolved ones
// and leaves the possible ones out, so that every answer rests on the inputs' own words.
struct CertaintyFilter {
  bool exact = false;
};

// Whether a statement or an edge of `certainty` counts under `filter`.
bool keeps(const CertaintyFilter& filter, Certainty certainty);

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
  std::string
      via;  // the data item (or JCL symbol, "&NAME") that named the target; empty for a literal
  std::string step;  // the JCL step's name, for a step or a procedure call; may be empty
  // Where `via` was given this target (VALUE, MOVE or SET); none for a literal.
  std::optional<std::string> assignmentFile;
  std::optional<unsigned> assignmentLine;
  // For a statement that a copybook brought in: the COPY in the program's own file that did
  // (the outermost one). None for a statement of that file, or when it is not known.
  std::optional<std::string> copiedAtFile;
  std::optional<unsigned> copiedAtLine;
  Certainty certainty = Certainty::kExact;
};

struct ProgramFact {
  std::string name;                   // at full length
  std::optional<std::string> source;  // a path that opens from the current directory
  std::optional<unsigned> line;       // of its PROGRAM-ID; none from a report
  std::optional<std::size_t> report;  // index into Facts::reports; none for a source
  std::size_t row = 0;                // 1-based line of its report's matrix row
  std::vector<std::string> entries;   // alternate entry points (ENTRY 'name')
  std::string where;                  // "FILE:LINE", for warnings
  bool function = false;              // a FUNCTION-ID unit: a node of kind kFunction
};

// A job, procedure or transaction, as JCL or a CSD defines it, or a copybook a COPY found.
struct NodeFact {
  NodeKind kind = NodeKind::kJob;  // kJob, kBuild, kProcedure, kTransaction, kService, kCopybook
  std::string name;
  std::string file;   // a path that opens from the current directory
  unsigned line = 0;  // 0 for a copybook
  std::string group;  // a transaction's CSD group; empty for the others
  std::string where;  // "FILE:LINE", for warnings
};

// A program a CSD defines (DEFINE PROGRAM).
struct DefinitionFact {
  std::string name;
  std::string group;
  std::string file;
  unsigned line = 0;
};

// A field of a record that a copybook describes: the copybook's name and the field's name in
// it, both upper case. Programs that share a COMMAREA share its copybook, so this names one
// field across them.
struct FieldName {
  std::string copybook;
  std::string field;
};

// A literal that the caller stores in a copybook field, reaching the statement.
struct FieldValueFact {
  FieldName field;
  std::string value;  // trailing spaces dropped
  std::string file;   // of the MOVE, SET or VALUE that stored it
  unsigned line = 0;
};

// What a transfer statement of a source tells of the COMMAREA, for the pass across programs
// (see commarea.h). Every target of one statement has the same.
struct CommareaFact {
  // The statement hands its target a COMMAREA: CALL ... USING, LINK or XCTL ... COMMAREA,
  // RETURN TRANSID ... COMMAREA.
  bool handsOver = false;
  // With handsOver: the literals stored in copybook fields that reach the statement, sorted.
  std::vector<FieldValueFact> values;
  // The statement's data item is this field, and what the program's callers store in it may
  // reach the statement.
  std::optional<FieldName> received;
};

struct CallFact {
  std::size_t caller = 0;  // index into Facts::programs, unless callerNode
  std::optional<std::size_t>
      callerNode;      // index into Facts::nodes: a job, procedure, transaction or copybook
  std::string callee;  // as written
  // kJob, kProcedure, kTransaction, kService, kFunction or kCopybook: the callee is one of these;
  // kSystem: a system
  // routine or utility; none: a program or called name (a module, or a system routine for
  // kSystem calls).
  std::optional<NodeKind> calleeKind;
  CallKind kind = CallKind::kCall;
  bool dataName = false;  // the callee is a data item whose target is not known
  // The callee is a pattern of a built name ('?' one character, '*' a run of them): its
  // targets are the programs (for a transaction kind, the transactions) of the inputs that
  // match it; see expandPatterns.
  bool pattern = false;
  unsigned count = 1;  // statements; 1 to 9, or 10 with atLeast from a report
  bool atLeast = false;
  std::optional<unsigned> line;  // the first statement's
  std::vector<Site> sites;       // one per statement where it is known
  // Of a call with no sites (a report's cell, a step, a definition); else that of its surest
  // site.
  Certainty certainty = Certainty::kExact;
  CommareaFact commarea;  // of a transfer statement of a source
};

struct Facts {
  std::vector<ReportInfo> reports;
  std::size_t sources = 0;     // source files read
  std::size_t jclMembers = 0;  // JCL jobs and procedures read
  std::size_t csdFiles = 0;    // CSD inputs read
  std::vector<ProgramFact> programs;
  std::vector<NodeFact> nodes;  // jobs, procedures, transactions and copybooks found
  std::vector<DefinitionFact> definitions;
  std::vector<CallFact> calls;
  std::vector<std::string> columns;  // every column name of the reports
  // Every file the fronts read, as they opened it: sources, copybooks, JCL members, procedures,
  // INCLUDE groups and CSD files. An output never replaces one of them.
  std::vector<std::string> filesRead;
};

// Facts alike in every field: a file read again that says the same changes no graph.
bool operator==(const ReportInfo& a, const ReportInfo& b);
bool operator==(const Site& a, const Site& b);
bool operator==(const ProgramFact& a, const ProgramFact& b);
bool operator==(const NodeFact& a, const NodeFact& b);
bool operator==(const DefinitionFact& a, const DefinitionFact& b);
bool operator==(const CallFact& a, const CallFact& b);
bool operator==(const Facts& a, const Facts& b);
inline bool operator!=(const Facts& a, const Facts& b) { return !(a == b); }

// Moves the facts of `part` (one file's, or one front's) to the end of `facts`, its indices
// into programs, nodes and reports moved with them: facts joined in the order of their inputs.
void appendFacts(Facts&& part, Facts& facts);

}  // namespace quorvel::view

#endif  // QUORVEL_VIEW_MODEL_FACTS_H
