#include "view/front/jcl_reader.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace quorvel::view::jcl {
namespace {

constexpr const char* kPath = "jcl/JOB1.jcl";

std::string lines(std::initializer_list<const char*> text) {
  std::string out;
  for (const char* line : text) out += std::string(line) + "\n";
  return out;
}

// `text` padded to column 71, then `tail` in columns 72 on.
std::string card(const std::string& text, const std::string& tail) {
  return text + std::string(71 - text.size(), ' ') + tail;
}

std::string at(const Place& place) {
  const std::string line = std::to_string(place.line);
  return place.file == kPath ? line : place.file + ":" + line;
}

// "job NAME: PROGRAM step S via &P (line 7) @8", "procedure P: procedure Q step S @3"; a place
// outside the member read is "file:line".
std::vector<std::string> steps(const Result& result) {
  std::vector<std::string> out;
  for (const Unit& unit : result.units) {
    const std::string owner =
        std::string(unit.kind == UnitKind::kJob ? "job " : "procedure ") + unit.name + ": ";
    for (const Step& step : unit.steps) {
      std::string text = owner + (step.procedure ? "procedure " : "") + step.target;
      if (!step.name.empty()) text += " step " + step.name;
      if (!step.via.empty()) text += " via " + step.via;
      if (step.assignment) text += " (line " + std::to_string(step.assignment->line) + ")";
      out.push_back(text + " @" + at(step.at));
    }
  }
  return out;
}

std::vector<std::string> units(const Result& result) {
  std::vector<std::string> out;
  for (const Unit& unit : result.units) {
    out.push_back(std::string(unit.kind == UnitKind::kJob ? "job " : "procedure ") + unit.name +
                  (unit.inStream ? " in-stream" : "") + " @" + at(unit.at));
  }
  return out;
}

std::vector<std::string> notes(const Result& result) {
  std::vector<std::string> out;
  for (const Note& note : result.notes) out.push_back(at(note.at) + ": " + note.message);
  return out;
}

// Cataloged procedures and INCLUDE groups in memory: member NAME is proc/NAME.prc.
class Library {
 public:
  explicit Library(std::map<std::string, std::string> members) : members_(std::move(members)) {}

  MemberLookup lookup() const {
    return [this](std::string_view name) -> std::optional<Member> {
      std::string upper(name);
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      const auto found = members_.find(upper);
      if (found == members_.end()) return std::nullopt;
      return Member{upper, "proc/" + upper + ".prc", found->second};
    };
  }

 private:
  std::map<std::string, std::string> members_;
};

struct Case {
  const char* name;
  std::string text;
  std::map<std::string, std::string> library;
  std::vector<std::string> expected;
  std::vector<std::string> expectedNotes;
};

void runCases(const std::vector<Case>& cases, bool procedure = false) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Library library(c.library);
    const Result result = readJcl({"JOB1", kPath, c.text}, procedure, library.lookup());
    EXPECT_EQ(steps(result), c.expected);
    EXPECT_EQ(notes(result), c.expectedNotes);
  }
}

TEST(JclReaderTest, JobsAndProgramSteps) {
  runCases({
      {"a JOB card names the job; EXEC PGM= runs a program; comments and data are no steps",
       lines({
           "//POSTTRAN JOB 'POSTTRAN',CLASS=A,MSGCLASS=0,",
           "// NOTIFY=&SYSUID",
           "//* //STEP00 EXEC PGM=COMMENT",
           "//STEP15 EXEC PGM=CBTRN02C",
           "//SYSIN    DD *",
           "STEP99 EXEC PGM=NOTDATA",
           "/*",
           "//STEP20   EXEC  PGM=IDCAMS,COND=(0,NE)",
           "//  EXEC PGM=NONAME",
       }),
       {},
       {"job POSTTRAN: CBTRN02C step STEP15 @4", "job POSTTRAN: IDCAMS step STEP20 @8",
        "job POSTTRAN: NONAME @9"},
       {}},
      {"DD * data ends at a // line too; DD DATA and DLM= only at their delimiter",
       lines({
           "//J JOB",
           "//A EXEC PGM=ONE",
           "//SYSIN DD DATA,DLM=$$",
           "//B EXEC PGM=INDATA",
           "$$",
           "//C EXEC PGM=TWO",
           "//SYSIN DD *",
           "//D EXEC PGM=THREE",
       }),
       {},
       {"job J: ONE step A @2", "job J: TWO step C @6", "job J: THREE step D @8"},
       {}},
      {"a member without JOB card is a job of the member's name; columns 72-80 are ignored",
       card("//S1 EXEC PGM=FIRST", "PGM=NOT") + "\n" + card("//S2 EXEC PGM=SECOND,", "X00010000") +
           "\n" + card("//  COND=(0,NE)", "00020000") + "\n",
       {},
       {"job JOB1: FIRST step S1 @1", "job JOB1: SECOND step S2 @2"},
       {}},
      {"several JOB cards are several jobs; after the null statement nothing runs",
       lines({
           "//ONE JOB",
           "//S EXEC PGM=A",
           "//TWO JOB",
           "//S EXEC PGM=B",
           "//",
           "//S EXEC PGM=AFTEREND",
       }),
       {},
       {"job ONE: A step S @2", "job TWO: B step S @4"},
       {}},
      {"continuations: a comma goes on in the next // line, a quoted string in column 16",
       lines({
           "//J JOB",
           "//S1 EXEC REGION=0M,",
           "//*  a comment between the lines",
           "//   COND=(0,NE),",
           "//          PGM=CONTINUE",
           "//S2 EXEC PARM='A LONG PARAMETER THAT RUNS ON TO THE SEVENTY-FIRST COLUMN",
           "//             OF THE LINE',PGM=AFTERQ",
       }),
       {},
       {"job J: CONTINUE step S1 @5", "job J: AFTERQ step S2 @7"},
       {}},
      {"PGM=*.STEP.DD refers back: left out with a note; an EXEC without PGM or PROC too",
       lines({
           "//J JOB",
           "//LKED EXEC PGM=IEWL",
           "//GO EXEC PGM=*.LKED.SYSLMOD",
           "//BAD EXEC COND=(0,NE)",
       }),
       {},
       {"job J: IEWL step LKED @2"},
       {"3: PGM=*.LKED.SYSLMOD runs a program that an earlier step made; it is left out",
        "4: EXEC names no program (PGM=) and no procedure"}},
  });
}

TEST(JclReaderTest, ProceduresAndSymbols) {
  runCases({
      {"EXEC PROC=NAME and EXEC NAME call cataloged procedures; symbols: EXEC, PROC, SET",
       lines({
           "//J JOB",
           "// SET HLQ=PROD",
           "//S1 EXEC PROC=RUNIT,PROG=PAYMAIN",
           "//S2 EXEC RUNIT",
           "//S3 EXEC PGM=&HLQ.X",
       }),
       {{"RUNIT", lines({"//RUNIT PROC PROG=DEFAULT", "//R EXEC PGM=&PROG", "// PEND"})}},
       {"job J: procedure RUNIT step S1 @3", "job J: procedure RUNIT step S2 @4",
        "job J: PRODX step S3 via &HLQ (line 2) @5",
        "procedure RUNIT: PAYMAIN step R via &PROG (line 3) @proc/RUNIT.prc:2",
        "procedure RUNIT: DEFAULT step R via &PROG (line 1) @proc/RUNIT.prc:2"},
       {}},
      {"in-stream procedures: PROC ... PEND, called before a cataloged one of the same name",
       lines({
           "//J JOB",
           "//RUNIT PROC P=INSTREAM",
           "//R EXEC PGM=&P",
           "//  PEND",
           "//S1 EXEC RUNIT",
       }),
       {{"RUNIT", lines({"//R EXEC PGM=CATALOG"})}},
       {"job J: procedure RUNIT step S1 @5", "procedure RUNIT: INSTREAM step R via &P (line 2) @3"},
       {}},
      {"nested procedures: the outer EXEC's value reaches an inner one that sets none",
       lines({"//J JOB", "//S EXEC OUTER,PVAL=GIVEN"}),
       {{"OUTER", lines({"//OUTER PROC", "//O EXEC INNER"})},
        {"INNER", lines({"//INNER PROC", "//I EXEC PGM=&PVAL"})}},
       {"job J: procedure OUTER step S @2",
        "procedure OUTER: procedure INNER step O @proc/OUTER.prc:2",
        "procedure INNER: GIVEN step I via &PVAL (line 2) @proc/INNER.prc:2"},
       {}},
      {"an unset symbol and a missing procedure are notes; &&TEMP is no symbol",
       lines({
           "//J JOB",
           "//S1 EXEC PGM=&NOWHERE",
           "//S2 EXEC MISSING",
           "//DD1 DD DSN=&&TEMP",
       }),
       {},
       {"job J: procedure MISSING step S2 @3"},
       {"2: PGM=&NOWHERE: the symbol &NOWHERE is not set, so the step is left out",
        "3: the procedure MISSING is not found; its steps are left out"}},
      {"INCLUDE MEMBER= reads the group's statements in place",
       lines({"//J JOB", "//  INCLUDE MEMBER=STEPS", "//LAST EXEC PGM=LAST"}),
       {{"STEPS", lines({"//INC1 EXEC PGM=INCLUDED"})}},
       {"job J: INCLUDED step INC1 @proc/STEPS.prc:1", "job J: LAST step LAST @3"},
       {}},
  });
}

TEST(JclReaderTest, ProgramsOfTsoAndImsSteps) {
  runCases({
      {"under IKJEFT01/1A/1B, RUN PROGRAM() of SYSTSIN, across a TSO continuation, and CALL",
       lines({
           "//J JOB",
           "//TSO EXEC PGM=IKJEFT1B",
           "//SYSTSIN DD *",
           " DSN SYSTEM(DB2P)",
           " RUN PROGRAM(PAYDB2) PLAN(PAYPLAN) -",
           "     LIB('PAY.LOAD')",
           " RUN PLAN(X) -",
           "     PROG(SECOND)",
           " CALL 'PAY.LOAD(THIRD)'",
           " END",
           "/*",
       }),
       {},
       {"job J: IKJEFT1B step TSO @2", "job J: PAYDB2 step TSO via SYSTSIN @5",
        "job J: SECOND step TSO via SYSTSIN @8", "job J: THIRD step TSO via SYSTSIN @9"},
       {}},
      {"an IMS region names its program in PARM=; another step's SYSTSIN is only data",
       lines({
           "//J JOB",
           "//IMS EXEC PGM=DFSRRC00,PARM='DLI,PAYIMS,PAYPSB'",
           "//BMP EXEC PGM=DFSRRC00,PARM=(BMP,&APP,PSB)",
           "//OTHER EXEC PGM=MYPROG",
           "//SYSTSIN DD *",
           " RUN PROGRAM(NOTRUN)",
       }),
       {},
       {"job J: DFSRRC00 step IMS @2", "job J: PAYIMS step IMS via PARM @2",
        "job J: DFSRRC00 step BMP @3", "job J: MYPROG step OTHER @4"},
       {"3: PARM of the IMS region: the symbol &APP is not set"}},
  });
}

TEST(JclReaderTest, DfhcsdupInputInStreamIsHandedOn) {
  const std::string text = lines({
      "//J JOB",
      "//CSD EXEC PGM=DFHCSDUP",
      "//SYSIN DD *",
      "  DEFINE TRANSACTION(T1) GROUP(G) PROGRAM(P1)",
      "/*",
  });
  const Result result = readJcl({"J", kPath, text}, false, {});
  ASSERT_EQ(result.csd.size(), 1u);
  EXPECT_EQ(result.csd[0].firstLine, 4u);
  EXPECT_EQ(result.csd[0].text, "  DEFINE TRANSACTION(T1) GROUP(G) PROGRAM(P1)");
}

TEST(JclReaderTest, AProcedureMemberIsNamedByTheMember) {
  // The PROC statement's own label says REPROC; the member is TRANREPT.
  const std::string text =
      lines({"//REPROC PROC", "//STEP01R EXEC PROC=REPROC", "//STEP10R EXEC PGM=CBTRN03C",
             "// PEND", "//AFTER EXEC PGM=AFTERPEND"});
  const Library library({{"REPROC", lines({"//REPROC PROC", "//PRC001 EXEC PGM=IDCAMS"})}});
  const Result result = readJcl({"TRANREPT", kPath, text}, true, library.lookup());
  EXPECT_EQ(units(result), (std::vector<std::string>{"procedure TRANREPT @1",
                                                     "procedure REPROC @proc/REPROC.prc:1"}));
  EXPECT_EQ(steps(result),
            (std::vector<std::string>{"procedure TRANREPT: procedure REPROC step STEP01R @2",
                                      "procedure TRANREPT: CBTRN03C step STEP10R @3",
                                      "procedure REPROC: IDCAMS step PRC001 @proc/REPROC.prc:2"}));
  EXPECT_TRUE(result.notes.empty());
  // Read on its own, a procedure's symbol without a default is no note: a caller gives it.
  const Result alone = readJcl({"P", kPath, lines({"//P PROC", "//S EXEC PGM=&WHO"})}, false, {});
  EXPECT_EQ(units(alone), std::vector<std::string>{"procedure P @1"});
  EXPECT_TRUE(alone.notes.empty());
}

TEST(JclReaderTest, BadInputGivesNotesAndEnds) {
  const std::string longLine = "//S1 EXEC PGM=LONG" + std::string(9990, 'X');
  const char binary[] = "//J JOB\n//S EXEC PGM=A\n\x01\x02\0\x7f//S\n";
  runCases({
      {"a NUL byte: not JCL",
       std::string(binary, sizeof binary - 1),
       {},
       {},
       {"3: holds a NUL byte, so it is no JCL text; it is passed over"}},
      {"a line of 10,000 characters is read to column 71",
       lines({"//J JOB", longLine.c_str(), "//S2 EXEC PGM=NEXT"}),
       {},
       {"job J: NEXT step S2 @3"},
       {"2: a line of 10008 characters: JCL ends at column 71, and the rest is ignored",
        "2: PGM=LONG" + std::string(53, 'X') + " is no name of a program; the step is left out"}},
      {"an in-stream procedure without PEND runs to the end of the member",
       lines({"//J JOB", "//P PROC", "//S EXEC PGM=INPROC", "//CALL EXEC P"}),
       {},
       {"procedure P: INPROC step S @3", "procedure P: procedure P step CALL @4"},
       {"2: the in-stream procedure P has no PEND: it is taken to end at the end of the member",
        "4: the procedure P calls itself (through P); it is not read again"}},
      {"a procedure that calls itself, directly or through another, is read once",
       lines({"//J JOB", "//S EXEC LOOP"}),
       {{"LOOP", lines({"//LOOP PROC", "//A EXEC PGM=INLOOP", "//B EXEC LOOP", "//C EXEC OTHER"})},
        {"OTHER", lines({"//OTHER PROC", "//D EXEC LOOP"})}},
       {"job J: procedure LOOP step S @2", "procedure LOOP: INLOOP step A @proc/LOOP.prc:2",
        "procedure LOOP: procedure LOOP step B @proc/LOOP.prc:3",
        "procedure LOOP: procedure OTHER step C @proc/LOOP.prc:4",
        "procedure OTHER: procedure LOOP step D @proc/OTHER.prc:2"},
       {"proc/LOOP.prc:3: the procedure LOOP calls itself (through LOOP); it is not read again",
        "proc/OTHER.prc:2: the procedure LOOP calls itself (through LOOP, OTHER); it is not read "
        "again"}},
      {"a continuation that never comes, and a quoted string open to the end",
       lines({"//J JOB", "//S EXEC PGM=A,", "//T EXEC PGM=B,PARM='OPEN"}),
       {},
       {"job J: A step S @2", "job J: B step T @3"},
       {"2: the statement ends with a continuation, but line 3 does not continue it",
        "3: the statement goes on past the end of the member"}},
  });
}

TEST(JclReaderTest, ExpansionsAreBounded) {
  // Each procedure calls the next ten times, twenty deep: the depth and the statement budget
  // end it.
  std::map<std::string, std::string> library;
  for (int level = 0; level < 20; ++level) {
    std::string text = "//P" + std::to_string(level) + " PROC\n";
    for (int call = 0; call < 10; ++call) {
      text += "//S" + std::to_string(call) + " EXEC P" + std::to_string(level + 1) + "\n";
    }
    library["P" + std::to_string(level)] = text;
  }
  const Library members(library);
  Options options;
  options.statementBudget = 5000;
  const Result result =
      readJcl({"J", kPath, lines({"//J JOB", "//S EXEC P0"})}, false, members.lookup(), options);
  ASSERT_FALSE(result.notes.empty());
  EXPECT_NE(notes(result).back().find("expand past 5000 statements"), std::string::npos)
      << notes(result).back();
  // One call a level: the depth alone ends it.
  std::map<std::string, std::string> chain;
  for (int level = 0; level < 20; ++level) {
    chain["P" + std::to_string(level)] = "//S EXEC P" + std::to_string(level + 1) + "\n";
  }
  const Library links(chain);
  const Result deep =
      readJcl({"J", kPath, lines({"//J JOB", "//S EXEC P0"})}, false, links.lookup());
  EXPECT_EQ(notes(deep), std::vector<std::string>{"proc/P14.prc:1: procedures nest more than 15 "
                                                  "deep here: P15 is not read"});
}

// SET A=&A&A... doubles a value each time; the value is cut at the 255 characters JCL allows,
// whichever way the symbol gets it, and the rest of the member is read.
TEST(JclReaderTest, SymbolValuesAreCutAtTheLengthJclAllows) {
  std::string twentySix = "// SET A=";
  for (int i = 0; i < 26; ++i) twentySix += "&A";
  std::vector<const char*> job{"//J JOB", "// SET A=X"};
  for (int i = 0; i < 7; ++i) job.push_back(twentySix.c_str());
  job.push_back("//S EXEC PGM=&A");
  job.push_back("//NEXT EXEC PGM=NEXT");
  std::string text;
  for (const char* line : job) text += std::string(line) + "\n";
  const std::string cut =
      ": the value of the symbol A is longer than the 255 characters JCL allows a symbol: it is "
      "cut there";
  const std::string sixty(60, 'Y');
  runCases({
      {"seven 26-fold SETs",
       text,
       {},
       {"job J: NEXT step NEXT @11"},
       {"4" + cut, "5" + cut, "6" + cut, "7" + cut, "8" + cut, "9" + cut,
        "10: PGM=&A is no name of a program; the step is left out"}},
      {"a value given by the EXEC that calls a procedure, and by a PROC default",
       lines({"//J JOB", ("// SET A=" + sixty).c_str(), "//S EXEC P,V=&A&A&A&A&A",
              "//NEXT EXEC PGM=NEXT"}),
       {{"P", lines({"//P PROC V=,D=&A&A&A&A&A", "//R EXEC PGM=&V", "//Q EXEC PGM=LAST"})}},
       {"job J: procedure P step S @3", "job J: NEXT step NEXT @4",
        "procedure P: LAST step Q @proc/P.prc:3"},
       {"proc/P.prc:1: the value of the symbol D is longer than the 255 characters JCL allows a "
        "symbol: it is cut there",
        "3: the value of the symbol V is longer than the 255 characters JCL allows a symbol: it "
        "is cut there",
        "proc/P.prc:2: PGM=&V is no name of a program; the step is left out"}},
  });
}

// Messages that say what happened: a symbol not set is named even when another symbol carries
// it, and a plain job that is too long is not blamed on procedures.
TEST(JclReaderTest, NotesNameTheirTrueCause) {
  runCases({
      {"an unset symbol through another",
       lines({"//J JOB", "// SET A=&B", "//S EXEC PGM=&A", "//T EXEC PGM=&A.X"}),
       {},
       {},
       {"3: PGM=&A: the symbol &B is not set, so the step is left out",
        "4: PGM=&A.X: the symbol &B is not set, so the step is left out"}},
      {"names longer than JCL allows are none",
       lines({"//JOBNAMEISLONG JOB", "//STEPNAMEISLONG EXEC PGM=A", "//PROCNAMEISLONG PROC",
              "//R EXEC PGM=B", "// PEND"}),
       {},
       {"job JOB1: A @2"},
       {"1: the job name JOBNAMEISLONG is longer than the 8 characters JCL allows; it is read as "
        "a job named after its member",
        "2: the step name STEPNAMEISLONG is longer than the 8 characters JCL allows; it is read "
        "as one without name",
        "3: the procedure name PROCNAMEISLONG is longer than the 8 characters JCL allows; it is "
        "read as one without name"}},
  });
  Options options;
  options.statementBudget = 3;
  const Result plain = readJcl({"J", kPath,
                                lines({"//J JOB", "//A EXEC PGM=A", "//B EXEC PGM=B",
                                       "//C EXEC PGM=C", "//D EXEC PGM=D", "//E EXEC PGM=E"})},
                               false, {}, options);
  EXPECT_EQ(notes(plain), std::vector<std::string>{"5: the member holds more than 3 statements: "
                                                   "the rest of it is not read"});
  EXPECT_EQ(steps(plain).size(), 3u);
}

TEST(JclReaderTest, UtilitiesAreKnownInAnyLetterCase) {
  for (const char* name : {"IDCAMS", "sort", "IEBGENER", "IEFBR14", "IKJEFT01", "DFSRRC00"}) {
    EXPECT_TRUE(isUtility(name)) << name;
  }
  EXPECT_FALSE(isUtility("CBTRN02C"));
}

}  // namespace
}  // namespace quorvel::view::jcl
