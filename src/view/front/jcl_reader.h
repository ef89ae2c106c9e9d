#ifndef QUORVEL_VIEW_FRONT_JCL_READER_H
#define QUORVEL_VIEW_FRONT_JCL_READER_H

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The JCL reader: what jobs and procedures a member of JCL holds, and the programs and
// procedures each of their steps runs. It reads text it is given and does no I/O: cataloged
// procedures and INCLUDE members come through a lookup the caller provides.
namespace quorvel::view::jcl {

// One member of JCL: a job's, a procedure's or an INCLUDE group's text.
struct Member {
  std::string name;  // the member name (a file's stem): names a job without JOB statement
  std::string path;  // for places
  std::string_view text;
};

// The member of a cataloged procedure or INCLUDE group by name, as written (letter case is the
// lookup's to ignore); none when there is no such member. Its text must outlive the reading.
using MemberLookup = std::function<std::optional<Member>(std::string_view name)>;

struct Place {
  std::string file;
  unsigned line = 0;
  unsigned column = 0;  // 1-based; 0 when unknown
  unsigned length = 0;
};

// What a step does with its target.
enum class Role {
  kRun,      // runs the program or procedure
  kService,  // a DFHLS2WS or DFHWS2LS step: the target is the web service's program (PGMNAME=)
  kBuild,    // a compile or link-edit step: the target is a member it compiles or binds
};

// One step, or one program that a step's TSO commands or IMS region runs, or that a service
// or build step names.
struct Step {
  std::string name;  // the step's name; empty when it has none
  Role role = Role::kRun;
  bool procedure = false;  // it runs a procedure, not a program
  std::string target;      // the program or procedure, after symbols are substituted
  Place at;                // the name in the text
  // "&NAME" when a symbol gave the name, "SYSTSIN" for a TSO RUN PROGRAM(), "PARM" for the
  // program of an IMS region, "PGMNAME" for a service's, the DD name (or "NAME", "INCLUDE"
  // for a binder's control statement) for a member a build step names; empty for a name as
  // written.
  std::string via;
  std::optional<Place> assignment;  // where the symbol got its value
};

enum class UnitKind { kJob, kProcedure };

struct Unit {
  UnitKind kind = UnitKind::kJob;
  std::string name;
  Place at;  // the JOB or PROC statement; line 1 of the member when there is none
  bool inStream = false;
  // A job whose steps only compile and bind (see isBuildProgram), with the system's utilities
  // around them: it runs nothing of the system.
  bool build = false;
  std::vector<Step> steps;  // in the order met, each once
};

// DFHCSDUP commands found in-stream under a step that runs DFHCSDUP.
struct CsdText {
  std::string file;
  unsigned firstLine = 0;  // the line of the first byte of `text`
  std::string_view text;   // a slice of the member's text
};

struct Note {
  Place at;
  std::string message;
};

struct Result {
  // The jobs, in order; then each procedure once, in the order met: a procedure called several
  // times holds the steps of every call (a symbol may give each call another program).
  std::vector<Unit> units;
  std::vector<CsdText> csd;
  std::vector<Note> notes;  // each once
};

struct Options {
  unsigned maxDepth = 15;                 // procedures and INCLUDE groups within one another
  std::size_t statementBudget = 1000000;  // statements read, expansions included, per member
};

// Whether `program` is a utility of the system (IDCAMS, SORT, IEBGENER, IEFBR14, ...).
bool isUtility(std::string_view program);
// Whether `program` compiles, translates or binds programs: IGYCRCTL, DFHECP1$, DSNHPC, IEWL,
// HEWL, IEWBLINK. A step of one names the members of its data sets (DSN=LIB(MEMBER)) and of
// the binder's NAME and INCLUDE statements as built. A procedure that runs one is a compile
// procedure, and so are IGYWC, IGYWCL, DFHYITVL and DFHZITCL when no input holds them.
bool isBuildProgram(std::string_view program);
// DFHLS2WS and DFHWS2LS: procedures that set up a web service for the program that the
// PGMNAME= line of their in-stream SYSUT1 names; no input need hold them.
bool isServiceProcedure(std::string_view procedure);

// Reads `member`: as a job, or as the cataloged procedure named by the member name when
// `procedure` is set or when the member has no JOB statement and begins with a PROC statement.
// Columns 72 to 80 are ignored, //* lines are comments, and continuations follow the JCL rules.
// Each procedure called is expanded with the symbols of its call: the EXEC's values, then
// the PROC statement's defaults, then those of SET statements and of the caller. A procedure
// read on its own (not from a job) has its defaults alone, and a symbol they leave unset is
// no note there. A symbol's value is cut at the 255 characters JCL allows, and a job, step or
// procedure name of more than 8 characters is taken as none. Bad input (a binary member, long
// lines, an in-stream procedure without PEND, a procedure that calls itself) gives a note,
// never a failure.
Result readJcl(const Member& member, bool procedure, const MemberLookup& lookup,
               const Options& options = {});

}  // namespace quorvel::view::jcl

#endif  // QUORVEL_VIEW_FRONT_JCL_READER_H
