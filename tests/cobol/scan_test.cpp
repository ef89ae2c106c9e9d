#include "cobol/scan.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "cobol/copybooks.h"
#include "cobol/lexer.h"

namespace quorvel::cobol {
namespace {

// Copybooks held in memory: member NAME is the file cpy/NAME.cpy.
class MemorySource : public CopybookSource {
 public:
  explicit MemorySource(const std::vector<std::pair<std::string, std::string>>& members) {
    for (const auto& [name, text] : members) texts_["cpy/" + toUpper(name) + ".cpy"] = text;
  }

  std::optional<std::string> locate(std::string_view member, std::string_view,
                                    const std::string&) const override {
    std::string path = "cpy/" + toUpper(member) + ".cpy";
    if (texts_.count(path) == 0) return std::nullopt;
    return path;
  }

  std::optional<std::string> read(const std::string& path) const override {
    auto it = texts_.find(path);
    if (it == texts_.end()) return std::nullopt;
    return it->second;
  }

 private:
  std::map<std::string, std::string> texts_;
};

using Members = std::vector<std::pair<std::string, std::string>>;

constexpr const char* kPath = "src/main.cbl";

// Lines joined: line N of the text is element N-1.
std::string lines(std::initializer_list<const char*> text) {
  std::string out;
  for (const char* line : text) {
    out += line;
    out += '\n';
  }
  return out;
}

std::string at(const Location& where) {
  const std::string line = std::to_string(where.line);
  return where.file == kPath ? line : where.file + ":" + line;
}

// "dynamic PAYCALC via WS-CALC-MODULE @12 (assign @9)"; a place outside the main source is
// "file:line".
std::string describe(const Transfer& transfer) {
  std::string out = std::string(kindName(transfer.kind)) + " " + transfer.target;
  if (!transfer.resolved) out += " unresolved";
  if (!transfer.via.empty()) out += " via " + transfer.via;
  if (!transfer.table.empty()) out += "(table " + transfer.table + ")";
  out += " @" + at(transfer.site);
  if (transfer.assignment) out += " (assign @" + at(*transfer.assignment) + ")";
  return out;
}

std::string codeAt(const Diagnostic& diagnostic) {
  return diagnostic.code + "@" + at(diagnostic.where);
}

SourceResult scan(const std::string& source, const Members& members = {},
                  FormatOption format = FormatOption::kFree, ScanOptions options = {}) {
  MemorySource memory(members);
  CopybookCache cache(memory);
  options.format = format;
  return scanSource(source, kPath, options, cache);
}

// Every transfer of every unit, each as "UNIT: transfer".
std::vector<std::string> transfers(const SourceResult& result) {
  std::vector<std::string> out;
  for (const ProgramUnit& unit : result.programs) {
    for (const Transfer& transfer : unit.transfers)
      out.push_back(unit.name + ": " + describe(transfer));
  }
  return out;
}

std::vector<std::string> codes(const SourceResult& result) {
  std::vector<std::string> out;
  for (const Diagnostic& diagnostic : result.diagnostics) out.push_back(codeAt(diagnostic));
  return out;
}

struct Case {
  const char* name;
  std::string source;
  Members members;
  std::vector<std::string> expected;
};

void runCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SourceResult result = scan(c.source, c.members);
    EXPECT_EQ(transfers(result), c.expected);
  }
}

TEST(ScanTest, StaticCalls) {
  runCases({
      {"any case, either quote, several per line, across lines, in IF and EVALUATE",
       lines({
           "IDENTIFICATION DIVISION.",
           "PROGRAM-ID. PAYMAIN.",
           "PROCEDURE DIVISION.",
           "    CALL 'PAYCALC' USING WS-A WS-B.",
           "    call \"paytax\". Call 'A1' CALL 'A2'",
           "    CALL",
           "      'SPANNED'",
           "    IF WS-A = 'X' CALL 'INIF' ELSE CALL 'INELSE' END-IF",
           "    EVALUATE TRUE WHEN OTHER CALL 'INEVAL' END-EVALUATE",
           "    CALL 'CHECK' ON EXCEPTION CALL 'FALLBACK' END-CALL",
           "    GOBACK.",
       }),
       {},
       {
           "PAYMAIN: call PAYCALC @4",
           "PAYMAIN: call paytax @5",
           "PAYMAIN: call A1 @5",
           "PAYMAIN: call A2 @5",
           "PAYMAIN: call SPANNED @6",
           "PAYMAIN: call INIF @8",
           "PAYMAIN: call INELSE @8",
           "PAYMAIN: call INEVAL @9",
           "PAYMAIN: call CHECK @10",
           "PAYMAIN: call FALLBACK @10",
       }},
      {"no CALL in a literal, a comment, EXEC SQL or before the PROCEDURE DIVISION",
       lines({
           "IDENTIFICATION DIVISION.",
           "PROGRAM-ID. QUIET.",
           "DATA DIVISION.",
           "WORKING-STORAGE SECTION.",
           "01 WS-A PIC X(20) VALUE 'CALL ''NOPE'''.",
           "PROCEDURE DIVISION.",
           "    DISPLAY 'CALL NOPE' *> CALL 'NOPE'",
           "    EXEC SQL CALL NOPE END-EXEC",
           "    EXEC SQL SELECT A INTO :B FROM T WHERE C = 'CALL' END-EXEC",
           "    EXEC CICS SEND MAP('CALL') MAPSET('NOPE') END-EXEC",
           "    CALL 'AFTER'.",
       }),
       {},
       {"QUIET: call AFTER @11"}},
      {"CALL followed by no target is skipped",
       lines({
           "PROGRAM-ID. ODD.",
           "PROCEDURE DIVISION.",
           "    CALL. CALL USING X. CALL ' '.",
           "    CALL MOVE 'X' TO Y.",
           "    CALL 'LAST'.",
       }),
       {},
       {"ODD: call LAST @5"}},
      {"a literal with trailing spaces, a long name",
       lines({
           "PROGRAM-ID. TRIM.",
           "PROCEDURE DIVISION.",
           "    CALL 'PAYCALC  ' CALL 'A-PROGRAM-NAME-LONGER-THAN-EIGHT'.",
       }),
       {},
       {"TRIM: call PAYCALC @3", "TRIM: call A-PROGRAM-NAME-LONGER-THAN-EIGHT @3"}},
  });
}

TEST(ScanTest, ConstantsCallLikeLiterals) {
  runCases({
      {"level 78 and CONSTANT, any case",
       lines({
           "PROGRAM-ID. CONSTS.",
           "DATA DIVISION.",
           "WORKING-STORAGE SECTION.",
           "78 C-PGM VALUE 'PAYCALC'.",
           "01 C-TAX CONSTANT AS 'PAYTAX'.",
           "78 C-JOINED VALUE 'PAY' & 'JOIN'.",
           "PROCEDURE DIVISION.",
           "    CALL C-PGM. CALL c-tax. CALL C-JOINED.",
       }),
       {},
       {
           "CONSTS: call PAYCALC via C-PGM @8",
           "CONSTS: call PAYTAX via c-tax @8",
           "CONSTS: call PAYJOIN via C-JOINED @8",
       }},
  });
  // A constant whose value is no literal names no program, and says so.
  const SourceResult numeric =
      scan(lines({"PROGRAM-ID. CONSTS.", "DATA DIVISION.", "WORKING-STORAGE SECTION.",
                  "78 C-NUM VALUE 12.", "PROCEDURE DIVISION.", "    CALL C-NUM."}));
  ASSERT_EQ(numeric.programs.size(), 1u);
  ASSERT_EQ(numeric.programs[0].transfers.size(), 1u);
  const Transfer& unresolved = numeric.programs[0].transfers[0];
  EXPECT_FALSE(unresolved.resolved);
  EXPECT_EQ(unresolved.why, "the constant C-NUM has no literal that names a program");
}

TEST(ScanTest, SystemRoutines) {
  runCases({
      {"literal and dynamic calls of runtime routines",
       lines({
           "PROGRAM-ID. SYS.",
           "DATA DIVISION.",
           "WORKING-STORAGE SECTION.",
           "01 WS-MQ PIC X(8).",
           "PROCEDURE DIVISION.",
           "    CALL 'CBL_OPEN_FILE' CALL 'CEEDAYS' CALL 'CBLTDLI'",
           "    CALL 'mqopen' CALL 'MQPUTX' CALL 'DSNTIAR' CALL 'C$SLEEP'",
           "    MOVE 'MQGET' TO WS-MQ",
           "    CALL WS-MQ.",
       }),
       {},
       {
           "SYS: system CBL_OPEN_FILE @6",
           "SYS: system CEEDAYS @6",
           "SYS: system CBLTDLI @6",
           "SYS: system mqopen @7",
           "SYS: call MQPUTX @7",
           "SYS: system DSNTIAR @7",
           "SYS: system C$SLEEP @7",
           "SYS: system MQGET via WS-MQ @9 (assign @8)",
       }},
  });
}

TEST(ScanTest, DynamicTargets) {
  runCases({
      {"VALUE, MOVE, one of several receivers, SET TRUE, SET TO ENTRY",
       lines({
           "PROGRAM-ID. DYN.",
           "DATA DIVISION.",
           "WORKING-STORAGE SECTION.",
           "01 WS-CALC-MODULE PIC X(8) VALUE 'PAYCALC'.",
           "01 WS-B PIC X(8).",
           "01 WS-C PIC X(8).",
           "01 WS-D PIC X(8).",
           "   88 D-ONE VALUE 'DONE'.",
           "   88 D-TWO VALUES ARE 'DTWO' 'DTHREE'.",
           "01 WS-PTR USAGE IS PROCEDURE-POINTER.",
           "01 WS-X PIC X(8).",
           "PROCEDURE DIVISION.",
           "    CALL WS-CALC-MODULE",
           "    MOVE 'BPROG' TO WS-B",
           "    CALL WS-B",
           "    MOVE 'CPROG' TO WS-X WS-C",
           "       WS-X",
           "    CALL WS-C",
           "    SET D-TWO TO TRUE",
           "    CALL WS-D",
           "    SET WS-PTR TO ENTRY 'EPROG'",
           "    CALL WS-PTR.",
       }),
       {},
       {
           "DYN: dynamic PAYCALC via WS-CALC-MODULE @13 (assign @4)",
           "DYN: dynamic BPROG via WS-B @15 (assign @14)",
           "DYN: dynamic CPROG via WS-C @18 (assign @16)",
           "DYN: dynamic DTWO via WS-D @20 (assign @19)",
           "DYN: dynamic EPROG via WS-PTR @22 (assign @21)",
       }},
      {"a constant item moved, a changed item moved, a reference-modified MOVE",
       lines({
           "PROGRAM-ID. ITEMS.",
           "DATA DIVISION.",
           "WORKING-STORAGE SECTION.",
           "01 WS-K PIC X(8) VALUE 'KPROG'.",
           "01 WS-CH PIC X(8) VALUE 'CHPROG'.",
           "01 WS-E PIC X(8).",
           "01 WS-F PIC X(8).",
           "01 WS-G PIC X(8).",
           "PROCEDURE DIVISION.",
           "    MOVE WS-K TO WS-E",
           "    CALL WS-E",
           "    ACCEPT WS-CH",
           "    MOVE WS-CH TO WS-F",
           "    CALL WS-F",
           "    MOVE 'RPROG' TO WS-G(1:5)",
           "    CALL WS-G.",
       }),
       {},
       {
           "ITEMS: dynamic KPROG via WS-E @11 (assign @10)",
           "ITEMS: dynamic WS-F unresolved via WS-F @14",
           "ITEMS: dynamic WS-G unresolved via WS-G @16",
       }},
      {"every literal an item gets, once each, with the first place it got it",
       lines({
           "PROGRAM-ID. MANY.",
           "DATA DIVISION.",
           "WORKING-STORAGE SECTION.",
           "01 WS-J PIC X(8) VALUE 'J1'.",
           "PROCEDURE DIVISION.",
           "    MOVE 'J2' TO WS-J",
           "    PERFORM CALLER",
           "    MOVE 'J1' TO WS-J",
           "    PERFORM CALLER",
           "    MOVE 'J2' TO WS-J",
           "    PERFORM CALLER",
           "    MOVE 'J3' TO WS-J",
           "    PERFORM CALLER",
           "    GOBACK.",
           "CALLER.",
           "    CALL ws-j.",
       }),
       {},
       {
           "MANY: dynamic J2 via ws-j @16 (assign @6)",
           "MANY: dynamic J1 via ws-j @16 (assign @8)",
           "MANY: dynamic J3 via ws-j @16 (assign @12)",
       }},
      {"qualified and subscripted items, joined and blank literals, figurative values",
       lines({
           "PROGRAM-ID. FORMS.",
           "DATA DIVISION.",
           "WORKING-STORAGE SECTION.",
           "01 WS-GRP.",
           "   05 WS-Q PIC X(8).",
           "   05 WS-T PIC X(8) OCCURS 3 VALUE 'TPROG   '.",
           "01 WS-S PIC X(8) VALUE SPACES.",
           "01 WS-BL PIC X(8) VALUE '    '.",
           "01 WS-AMP PIC X(8).",
           "PROCEDURE DIVISION.",
           "    MOVE 'QPROG' TO WS-Q OF WS-GRP",
           "    CALL WS-Q IN WS-GRP",
           "    CALL WS-T(2) USING WS-Q",
           "    MOVE SPACES TO WS-S MOVE ALL 'X' TO WS-S",
           "    CALL WS-S",
           "    CALL WS-BL",
           "    MOVE 'PAY' & 'CALC' TO WS-AMP",
           "    CALL WS-AMP.",
       }),
       {},
       {
           "FORMS: dynamic QPROG via WS-Q @12 (assign @11)",
           "FORMS: dynamic TPROG via WS-T(table main:6) @13 (assign @6)",
           "FORMS: dynamic WS-S unresolved via WS-S @15",
           "FORMS: dynamic WS-BL unresolved via WS-BL @16",
           "FORMS: dynamic PAYCALC via WS-AMP @18 (assign @17)",
       }},
      {"an item never given a literal, and one declared nowhere",
       lines({
           "PROGRAM-ID. NONE.",
           "DATA DIVISION.",
           "WORKING-STORAGE SECTION.",
           "01 WS-PGM PIC X(8).",
           "PROCEDURE DIVISION.",
           "    ACCEPT WS-PGM",
           "    CALL WS-PGM CALL WS-UNKNOWN.",
       }),
       {},
       {
           "NONE: dynamic WS-PGM unresolved via WS-PGM @7",
           "NONE: dynamic WS-UNKNOWN unresolved via WS-UNKNOWN @7",
       }},
      {"SET TRUE of a qualified condition name picks its owner",
       lines({
           "PROGRAM-ID. CONDS.",
           "DATA DIVISION.",
           "WORKING-STORAGE SECTION.",
           "01 WS-A PIC X(8).",
           "   88 GO-ON VALUE 'APROG'.",
           "01 WS-B PIC X(8).",
           "   88 GO-ON VALUE 'BPROG'.",
           "PROCEDURE DIVISION.",
           "    SET GO-ON OF WS-B TO TRUE",
           "    CALL WS-A CALL WS-B.",
       }),
       {},
       {
           "CONDS: dynamic WS-A unresolved via WS-A @10",
           "CONDS: dynamic BPROG via WS-B @10 (assign @9)",
       }},
  });
}

// Each statement either changes WS-K, so that a MOVE of it gives no literal, or leaves it.
TEST(ScanTest, WhatChangesAnItem) {
  struct Change {
    const char* statement;
    bool changes;
  };
  const std::vector<Change> changes = {
      {"ACCEPT WS-K", true},
      {"INITIALIZE WS-O WS-K", true},
      {"SET WS-K TO WS-O", true},
      {"READ IN-FILE INTO WS-K AT END CONTINUE END-READ", true},
      {"STRING 'A' DELIMITED BY SIZE INTO WS-K", true},
      {"UNSTRING WS-O DELIMITED BY ',' INTO WS-O WS-K", true},
      {"ADD 1 TO WS-K", true},
      {"ADD 1 TO WS-O GIVING WS-K ROUNDED", true},
      {"COMPUTE WS-K = 1", true},
      {"SUBTRACT 1 FROM WS-K", true},
      {"MULTIPLY 2 BY WS-K", true},
      {"DIVIDE 2 INTO WS-K", true},
      {"CALL 'SUB' USING WS-K", true},
      {"CALL 'SUB' USING BY CONTENT WS-O BY REFERENCE WS-K", true},
      {"MOVE CORRESPONDING WS-O TO WS-K", true},
      {"MOVE 'X' TO WS-K(1:1)", true},
      {"SET K-ON TO TRUE", true},
      {"INSPECT WS-K REPLACING ALL 'A' BY 'B'", true},
      {"PERFORM VARYING WS-K FROM 1 BY 1 UNTIL WS-O = 'X' CONTINUE END-PERFORM", true},
      {"CALL 'SUB' USING BY CONTENT WS-K", false},
      {"CALL 'SUB' USING BY VALUE WS-K", false},
      {"DISPLAY WS-K", false},
      {"IF WS-K = 'A' CONTINUE END-IF", false},
      {"MOVE WS-K TO WS-O", false},
      {"EXEC CICS LINK PROGRAM(WS-K) END-EXEC", false},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.statement);
    const std::string source =
        "PROGRAM-ID. CHG.\n"
        "DATA DIVISION.\n"
        "WORKING-STORAGE SECTION.\n"
        "01 WS-K PIC X(8) VALUE 'KPROG'.\n"
        "   88 K-ON VALUE 'ON'.\n"
        "01 WS-O PIC X(8).\n"
        "01 WS-E PIC X(8).\n"
        "PROCEDURE DIVISION.\n"
        "    " +
        std::string(change.statement) +
        ".\n"
        "    MOVE WS-K TO WS-E\n"
        "    CALL WS-E.\n";
    const SourceResult result = scan(source);
    ASSERT_EQ(result.programs.size(), 1U);
    std::vector<std::string> got;
    for (const Transfer& transfer : result.programs[0].transfers) {
      if (transfer.via == "WS-E") got.push_back(describe(transfer));
    }
    const std::string expected = change.changes ? "dynamic WS-E unresolved via WS-E @11"
                                                : "dynamic KPROG via WS-E @11 (assign @10)";
    EXPECT_EQ(got, std::vector<std::string>{expected});
  }
}

TEST(ScanTest, CicsTransfers) {
  runCases({
      {"LINK and XCTL with a literal or a data name, options in any order across lines",
       lines({
           "PROGRAM-ID. COMEN01C.",
           "DATA DIVISION.",
           "WORKING-STORAGE SECTION.",
           "01 CDEMO-TO-PROGRAM PIC X(8).",
           "01 WS-PGM PIC X(8).",
           "78 C-PGM VALUE 'CONSTPGM'.",
           "PROCEDURE DIVISION.",
           "    EXEC CICS XCTL PROGRAM('COSGN00C') END-EXEC.",
           "    EXEC CICS LINK COMMAREA(WS-AREA)",
           "         LENGTH(LENGTH OF WS-AREA)",
           "         PROGRAM ( WS-PGM ) END-EXEC",
           "    MOVE 'COMEN02C' TO CDEMO-TO-PROGRAM",
           "    exec cics xctl program(CDEMO-TO-PROGRAM)",
           "         commarea(CARDDEMO-COMMAREA) end-exec",
           "    EXEC CICS LINK PROGRAM (\"COBIL00C\") COMMAREA(X) END-EXEC",
           "    EXEC CICS RETURN TRANSID('CM00') END-EXEC",
           "    EXEC CICS LOAD PROGRAM('NOTCALL') END-EXEC",
           "    EXEC CICS LINK PROGRAM(C-PGM) END-EXEC.",
       }),
       {},
       {
           "COMEN01C: xctl COSGN00C @8",
           "COMEN01C: link WS-PGM unresolved via WS-PGM @9",
           "COMEN01C: xctl COMEN02C via CDEMO-TO-PROGRAM @13 (assign @12)",
           "COMEN01C: link COBIL00C @15",
           "COMEN01C: return CM00 @16",
           "COMEN01C: link CONSTPGM via C-PGM @18",
       }},
      {"RETURN and START name a transaction by TRANSID, a literal or a data name resolved as "
       "for LINK; RETURN without TRANSID, STARTBR and a LINK's TRANSID name none",
       lines({
           "PROGRAM-ID. COSGN00C.",
           "DATA DIVISION.",
           "WORKING-STORAGE SECTION.",
           "01 WS-TRANID PIC X(4) VALUE 'CC00'.",
           "01 WS-NEXT PIC X(4).",
           "01 WS-NONE PIC X(4).",
           "PROCEDURE DIVISION.",
           "    EXEC CICS RETURN",
           "              TRANSID (WS-TRANID)",
           "              COMMAREA (CARDDEMO-COMMAREA)",
           "    END-EXEC",
           "    MOVE 'CM00' TO WS-NEXT",
           "    exec cics start interval(0) transid(ws-next) end-exec",
           "    EXEC CICS START TRANSID('CT01') FROM(X) END-EXEC",
           "    EXEC CICS RETURN TRANSID(WS-NONE) END-EXEC",
           "    EXEC CICS RETURN END-EXEC",
           "    EXEC CICS STARTBR FILE('F') RIDFLD(K) END-EXEC",
           "    EXEC CICS LINK PROGRAM('REMOTE') TRANSID('MIRR') END-EXEC",
       }),
       {},
       {
           "COSGN00C: return CC00 via WS-TRANID @8 (assign @4)",
           "COSGN00C: start CM00 via ws-next @13 (assign @12)",
           "COSGN00C: start CT01 @14",
           "COSGN00C: return WS-NONE unresolved via WS-NONE @15",
           "COSGN00C: link REMOTE @18",
       }},
  });
}

// A menu table as real systems write one: FILLER VALUEs of number, name and program, and a
// table that redefines them with one occurrence more than they fill.
const char* const kMenuTable = R"(
01 MENU-OPTIONS.
   05 MENU-COUNT PIC 9(2) VALUE 3.
   05 MENU-DATA.
      10 FILLER PIC 9(2) VALUE 1.
      10 FILLER PIC X(10) VALUE 'View'.
      10 FILLER PIC X(8) VALUE 'PGMVIEW'.
      10 FILLER PIC 9(2) VALUE 2.
      10 FILLER PIC X(10) VALUE 'Update'.
      10 FILLER PIC X(8) VALUE 'PGMUPDT'.
      10 FILLER PIC 9(2) VALUE 3.
      10 FILLER PIC X(10) VALUE 'Spare'.
      10 FILLER PIC X(8) VALUE SPACES.
   05 MENU-TABLE REDEFINES MENU-DATA.
      10 MENU-OPT OCCURS 4 TIMES.
         15 MENU-NUM PIC 9(2).
         15 MENU-NAME PIC X(10).
         15 MENU-PGM PIC X(8).
)";

TEST(ScanTest, TargetsFromTables) {
  runCases({
      {"XCTL, LINK and CALL through a subscripted item take the names at its place in each "
       "occurrence; a reference modification or another item of the table does not",
       lines({
           "PROGRAM-ID. MENU.",
           "DATA DIVISION.",
           "WORKING-STORAGE SECTION.",
           "COPY MENUTAB.",
           "01 WS-OPT PIC 9(2).",
           "PROCEDURE DIVISION.",
           "    EXEC CICS XCTL PROGRAM(MENU-PGM(WS-OPT)) END-EXEC",
           "    CALL MENU-PGM (WS-OPT) USING WS-OPT",
           "    EXEC CICS LINK PROGRAM(MENU-PGM(WS-OPT)(1:8)) END-EXEC",
           "    EXEC CICS LINK PROGRAM(MENU-NAME(WS-OPT)) END-EXEC",
           "    GOBACK.",
       }),
       {{"MENUTAB", kMenuTable}},
       {
           "MENU: xctl PGMVIEW via MENU-PGM(table MENUTAB:15) @7 (assign @cpy/MENUTAB.cpy:7)",
           "MENU: xctl PGMUPDT via MENU-PGM(table MENUTAB:15) @7 (assign @cpy/MENUTAB.cpy:10)",
           "MENU: dynamic PGMVIEW via MENU-PGM(table MENUTAB:15) @8 (assign @cpy/MENUTAB.cpy:7)",
           "MENU: dynamic PGMUPDT via MENU-PGM(table MENUTAB:15) @8 (assign @cpy/MENUTAB.cpy:10)",
           "MENU: link MENU-PGM unresolved via MENU-PGM @9",
           "MENU: link View via MENU-NAME(table MENUTAB:15) @10 (assign @cpy/MENUTAB.cpy:6)",
           "MENU: link Update via MENU-NAME(table MENUTAB:15) @10 (assign @cpy/MENUTAB.cpy:9)",
           "MENU: link Spare via MENU-NAME(table MENUTAB:15) @10 (assign @cpy/MENUTAB.cpy:12)",
       }},
      {"an OCCURS item with its own VALUE; a MOVE to the table adds its literal",
       lines({
           "PROGRAM-ID. DISP.",
           "DATA DIVISION.",
           "WORKING-STORAGE SECTION.",
           "01 STEPS.",
           "   05 STEP-PGM PIC X(8) OCCURS 5 VALUE 'DEFAULT'.",
           "PROCEDURE DIVISION.",
           "    MOVE 'SPECIAL' TO STEP-PGM(2)",
           "    CALL STEP-PGM(I)",
           "    GOBACK.",
       }),
       {},
       {
           "DISP: dynamic DEFAULT via STEP-PGM(table main:5) @8 (assign @5)",
           "DISP: dynamic SPECIAL via STEP-PGM(table main:5) @8 (assign @7)",
       }},
  });
}

TEST(ScanTest, ATableWithoutNamesSaysWhy) {
  const SourceResult result = scan(lines({
      "PROGRAM-ID. MENU.",
      "DATA DIVISION.",
      "WORKING-STORAGE SECTION.",
      "01 T.",
      "   05 T-PGM PIC X(8) OCCURS 3.",
      "PROCEDURE DIVISION.",
      "    EXEC CICS XCTL PROGRAM(T-PGM(1)) END-EXEC",
      "    EXEC CICS XCTL PROGRAM(WS-OTHER) END-EXEC",
  }));
  ASSERT_EQ(result.programs.size(), 1u);
  const std::vector<Transfer>& transfers = result.programs[0].transfers;
  ASSERT_EQ(transfers.size(), 2u);
  EXPECT_FALSE(transfers[0].resolved);
  EXPECT_EQ(transfers[0].why,
            "no VALUE of the table at main:5 puts a program name where T-PGM lies");
  EXPECT_EQ(transfers[1].why, "no VALUE, MOVE or SET in MENU gives WS-OTHER a program name");
}

// Tables too large to read, or of no size known, end at once with a warning.
TEST(ScanTest, BadTablesEndWithAWarning) {
  struct Bad {
    const char* name;
    const char* entry;
  };
  for (const Bad& bad : {
           Bad{"10,000 occurrences", "   05 T-PGM PIC X(8) OCCURS 10000 VALUE 'ONE'."},
           Bad{"DEPENDING ON with no maximum", "   05 T-PGM PIC X(8) OCCURS DEPENDING ON N."},
           Bad{"sizes past any storage",
               "   05 T-PGM PIC X(999999999) OCCURS 999999999 VALUE 'ONE'."},
       }) {
    SCOPED_TRACE(bad.name);
    const SourceResult result = scan(lines({
        "PROGRAM-ID. BIG.",
        "DATA DIVISION.",
        "WORKING-STORAGE SECTION.",
        "01 T.",
        bad.entry,
        "PROCEDURE DIVISION.",
        "    CALL T-PGM(N)",
    }));
    ASSERT_EQ(result.programs.size(), 1u);
    EXPECT_EQ(result.programs[0].transfers.size(), 1u);
    const std::vector<std::string> warnings = codes(result);
    EXPECT_FALSE(warnings.empty());
    for (const std::string& warning : warnings) EXPECT_EQ(warning, "data-layout@5");
  }
}

// A program of one data item WS-PGM (VALUE 'START') and the given procedure lines, from line 5.
std::string flowProgram(std::initializer_list<const char*> procedure) {
  std::string out = lines({
      "PROGRAM-ID. FLOW.",
      "DATA DIVISION.",
      "WORKING-STORAGE SECTION.",
      "01 WS-PGM PIC X(8) VALUE 'START'.",
  });
  out += "PROCEDURE DIVISION.\n";
  return out + lines(procedure);
}

// A CICS program with the COMMAREA copybook COCOM in WORKING-STORAGE, the copybook LKAREA
// and its own DFHCOMMAREA in the LINKAGE SECTION, and the given procedure lines, from line 11.
std::string commareaProgram(std::initializer_list<const char*> procedure) {
  std::string out = lines({
      "PROGRAM-ID. XFER.",
      "DATA DIVISION.",
      "WORKING-STORAGE SECTION.",
      "COPY COCOM.",
      "01 WS-OWN PIC X(8).",
      "LINKAGE SECTION.",
      "01 DFHCOMMAREA.",
      "  05 LK-BYTE PIC X OCCURS 1 TO 32767 TIMES DEPENDING ON EIBCALEN.",
      "COPY LKAREA.",
  });
  out += "PROCEDURE DIVISION.\n";
  return out + lines(procedure);
}

const Members kCommareaBooks = {
    {"COCOM",
     "01 CARDDEMO-COMMAREA.\n  05 CDEMO-FROM-PROGRAM PIC X(8).\n"
     "  05 CDEMO-TO-PROGRAM PIC X(8).\n"},
    {"LKAREA", "01 LK-AREA.\n  05 LK-PGM PIC X(8).\n"},
};

// Each transfer with what it tells of the COMMAREA: " commarea" when it hands one over, the
// field it receives, the values it passes.
std::vector<std::string> commareaTransfers(const SourceResult& result) {
  std::vector<std::string> out;
  for (const ProgramUnit& unit : result.programs) {
    for (const Transfer& transfer : unit.transfers) {
      std::string line = describe(transfer);
      if (transfer.commarea) line += " commarea";
      if (transfer.received) {
        line += " received " + transfer.received->copybook + " " + transfer.received->name;
      }
      for (const FieldValue& value : transfer.passes) {
        line += " pass " + value.field.copybook + " " + value.field.name + "=" + value.value + "@" +
                at(value.at);
      }
      out.push_back(line);
    }
  }
  return out;
}

TEST(ScanTest, FieldsReceivedFromCallers) {
  const std::vector<Case> cases = {
      {"the MOVE from DFHCOMMAREA fills the working copy: what callers store reaches the XCTL",
       commareaProgram({
           "    MOVE DFHCOMMAREA(1:EIBCALEN) TO CARDDEMO-COMMAREA",
           "    EXEC CICS XCTL PROGRAM(CDEMO-TO-PROGRAM) COMMAREA(CARDDEMO-COMMAREA) END-EXEC.",
       }),
       kCommareaBooks,
       {"xctl CDEMO-TO-PROGRAM unresolved via CDEMO-TO-PROGRAM @12 commarea received COCOM "
        "CDEMO-TO-PROGRAM"}},
      {"a program that sets the field on every path does not inherit, even from an item",
       commareaProgram({
           "    MOVE DFHCOMMAREA(1:EIBCALEN) TO CARDDEMO-COMMAREA",
           "    IF A = 1 MOVE 'PGMA' TO CDEMO-TO-PROGRAM",
           "    ELSE MOVE WS-OWN TO CDEMO-TO-PROGRAM END-IF",
           "    EXEC CICS XCTL PROGRAM(CDEMO-TO-PROGRAM) END-EXEC.",
       }),
       kCommareaBooks,
       {"xctl PGMA via CDEMO-TO-PROGRAM @14 (assign @12)"}},
      {"set on one path only: its own value and the callers' both",
       commareaProgram({
           "    MOVE DFHCOMMAREA(1:EIBCALEN) TO CARDDEMO-COMMAREA",
           "    IF A = 1 MOVE 'PGMA' TO CDEMO-TO-PROGRAM END-IF",
           "    EXEC CICS XCTL PROGRAM(CDEMO-TO-PROGRAM) END-EXEC.",
       }),
       kCommareaBooks,
       {"xctl PGMA via CDEMO-TO-PROGRAM @13 (assign @12) received COCOM CDEMO-TO-PROGRAM"}},
      {"nothing is received before the MOVE from DFHCOMMAREA, and a paragraph only PERFORMs "
       "reach returns to them, not into the next one",
       commareaProgram({
           "MAIN-PARA.",
           "    IF EIBCALEN = 0",
           "        MOVE 'PGMA' TO CDEMO-TO-PROGRAM",
           "        PERFORM LEAVE-PARA",
           "    ELSE",
           "        MOVE DFHCOMMAREA(1:EIBCALEN) TO CARDDEMO-COMMAREA",
           "        PERFORM WORK-PARA",
           "    END-IF",
           "    EXEC CICS RETURN END-EXEC.",
           "WORK-PARA.",
           "    MOVE 'X' TO WS-OWN.",
           "LEAVE-PARA.",
           "    EXEC CICS XCTL PROGRAM(CDEMO-TO-PROGRAM) END-EXEC.",
       }),
       kCommareaBooks,
       {"xctl PGMA via CDEMO-TO-PROGRAM @23 (assign @13)"}},
      {"an item of the LINKAGE SECTION is received from the start; a record of the program's "
       "own text names no field to its callers",
       commareaProgram({
           "    CALL LK-PGM",
           "    MOVE DFHCOMMAREA TO WS-OWN",
           "    CALL WS-OWN.",
       }),
       kCommareaBooks,
       {"dynamic LK-PGM unresolved via LK-PGM @11 received LKAREA LK-PGM",
        "dynamic WS-OWN unresolved via WS-OWN @13"}},
      {"the literals in copybook fields of the record handed over that reach the statement; none "
       "for a LINK without a COMMAREA, nor from a record not handed over",
       commareaProgram({
           "    MOVE 'PGMA' TO CDEMO-TO-PROGRAM",
           "    MOVE 'GONE' TO CDEMO-FROM-PROGRAM",
           "    MOVE 'XFER' TO CDEMO-FROM-PROGRAM",
           "    MOVE 'LOCAL' TO WS-OWN",
           "    MOVE 'NOTHANDED' TO LK-PGM",
           "    EXEC CICS LINK PROGRAM('OTHER') END-EXEC",
           "    CALL 'SUB' USING CARDDEMO-COMMAREA",
           "    MOVE 'Some text' TO CDEMO-TO-PROGRAM",
           "    EXEC CICS XCTL PROGRAM('NEXT') COMMAREA(CARDDEMO-COMMAREA) END-EXEC.",
       }),
       kCommareaBooks,
       {"link OTHER @16",
        "call SUB @17 commarea pass COCOM CDEMO-FROM-PROGRAM=XFER@13 pass COCOM "
        "CDEMO-TO-PROGRAM=PGMA@11",
        "xctl NEXT @19 commarea pass COCOM CDEMO-FROM-PROGRAM=XFER@13"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(commareaTransfers(scan(c.source, c.members)), c.expected);
  }
}

// Values that many fields carry to many statements are bounded, with a warning.
TEST(ScanTest, TheValuesHandedOverAreBoundedPerStatement) {
  std::string copybook = "01 BIG-AREA.\n";
  std::string procedure;
  for (int i = 0; i < 100; ++i) {
    const std::string n = std::to_string(1000 + i);
    copybook += "  05 F" + n + " PIC X(8).\n";
    procedure += "    MOVE 'V" + n + "' TO F" + n + "\n";
  }
  for (int i = 0; i < 3; ++i) procedure += "    CALL 'SUB' USING BIG-AREA\n";
  const SourceResult result =
      scan(lines({"PROGRAM-ID. BIG.", "DATA DIVISION.", "WORKING-STORAGE SECTION.", "COPY BIG.",
                  "PROCEDURE DIVISION."}) +
               procedure + "    GOBACK.\n",
           {{"BIG", copybook}});
  ASSERT_EQ(result.programs.size(), 1u);
  ASSERT_EQ(result.programs[0].transfers.size(), 3u);
  for (const Transfer& transfer : result.programs[0].transfers) {
    EXPECT_EQ(transfer.passes.size(), 64u);
  }
  EXPECT_EQ(codes(result), (std::vector<std::string>{"commarea-values@1"}));
}

TEST(ScanTest, OnlyTheValuesThatReachATransfer) {
  runCases({
      {"a MOVE before the CALL on every path replaces the VALUE; both branches of an IF reach",
       flowProgram({
           "    MOVE 'UDATECNV' TO WS-PGM",
           "    CALL WS-PGM",
           "    IF A = 1 MOVE 'P1' TO WS-PGM ELSE MOVE 'P2' TO WS-PGM END-IF",
           "    CALL WS-PGM",
           "    IF A = 1 MOVE 'P3' TO WS-PGM END-IF",
           "    CALL WS-PGM.",
       }),
       {},
       {
           "FLOW: dynamic UDATECNV via WS-PGM @7 (assign @6)",
           "FLOW: dynamic P1 via WS-PGM @9 (assign @8)",
           "FLOW: dynamic P2 via WS-PGM @9 (assign @8)",
           "FLOW: dynamic P1 via WS-PGM @11 (assign @8)",
           "FLOW: dynamic P2 via WS-PGM @11 (assign @8)",
           "FLOW: dynamic P3 via WS-PGM @11 (assign @10)",
       }},
      {"each WHEN of an EVALUATE on its own; XCTL ends the run",
       flowProgram({
           "    EVALUATE TRUE",
           "      WHEN A = 1",
           "        MOVE 'VIEW' TO WS-PGM",
           "        EXEC CICS XCTL PROGRAM(WS-PGM) END-EXEC",
           "      WHEN A = 2",
           "        MOVE 'UPDATE' TO WS-PGM",
           "        EXEC CICS XCTL PROGRAM(WS-PGM) END-EXEC",
           "      WHEN OTHER",
           "        MOVE 'OTHER' TO WS-PGM",
           "    END-EVALUATE",
           "    EXEC CICS XCTL PROGRAM(WS-PGM) END-EXEC.",
       }),
       {},
       {
           "FLOW: xctl VIEW via WS-PGM @9 (assign @8)",
           "FLOW: xctl UPDATE via WS-PGM @12 (assign @11)",
           "FLOW: xctl START via WS-PGM @16 (assign @4)",
           "FLOW: xctl OTHER via WS-PGM @16 (assign @14)",
       }},
      {"PERFORM THRU comes back from its last paragraph; a range that ends the run does not; "
       "a section runs to its last paragraph",
       flowProgram({
           "MAIN-PARA.",
           "    PERFORM SET-A THRU SET-A-EXIT",
           "    CALL WS-PGM",
           "    IF A = 1 PERFORM SET-B END-IF",
           "    CALL WS-PGM",
           "    PERFORM SET-C",
           "    CALL WS-PGM",
           "    GOBACK.",
           "SET-A.",
           "    MOVE 'PA' TO WS-PGM.",
           "SET-A-EXIT.",
           "    EXIT.",
           "SET-B.",
           "    MOVE 'PB' TO WS-PGM",
           "    CALL WS-PGM",
           "    GOBACK.",
           "SET-C SECTION.",
           "C-ONE.",
           "    MOVE 'PC1' TO WS-PGM.",
           "C-TWO.",
           "    MOVE 'PC2' TO WS-PGM.",
       }),
       {},
       {
           "FLOW: dynamic PA via WS-PGM @8 (assign @15)",
           "FLOW: dynamic PA via WS-PGM @10 (assign @15)",
           "FLOW: dynamic PC2 via WS-PGM @12 (assign @26)",
           "FLOW: dynamic PB via WS-PGM @20 (assign @19)",
       }},
      {"GO TO jumps over a MOVE, GO TO DEPENDING may also go on, NEXT SENTENCE skips to the "
       "period",
       flowProgram({
           "P1.",
           "    GO TO P2.",
           "    MOVE 'SKIPPED' TO WS-PGM.",
           "P2.",
           "    CALL WS-PGM",
           "    GO TO P3 P4 DEPENDING ON N",
           "    MOVE 'FELL' TO WS-PGM.",
           "P3.",
           "    IF A = 1 NEXT SENTENCE END-IF MOVE 'NOTNEXT' TO WS-PGM.",
           "    CALL WS-PGM.",
           "P4.",
           "    GOBACK.",
       }),
       {},
       {
           "FLOW: dynamic START via WS-PGM @10 (assign @4)",
           "FLOW: dynamic START via WS-PGM @15 (assign @4)",
           "FLOW: dynamic FELL via WS-PGM @15 (assign @12)",
           "FLOW: dynamic NOTNEXT via WS-PGM @15 (assign @14)",
       }},
      {"round an inline PERFORM, a later MOVE reaches an earlier CALL; EXIT PERFORM leaves it",
       flowProgram({
           "    PERFORM UNTIL DONE",
           "      CALL WS-PGM",
           "      MOVE 'AGAIN' TO WS-PGM",
           "      IF A = 1 EXIT PERFORM END-IF",
           "      MOVE 'LAST' TO WS-PGM",
           "    END-PERFORM",
           "    CALL WS-PGM.",
       }),
       {},
       {
           "FLOW: dynamic START via WS-PGM @7 (assign @4)",
           "FLOW: dynamic LAST via WS-PGM @7 (assign @10)",
           "FLOW: dynamic START via WS-PGM @12 (assign @4)",
           "FLOW: dynamic AGAIN via WS-PGM @12 (assign @8)",
           "FLOW: dynamic LAST via WS-PGM @12 (assign @10)",
       }},
      {"the imperative of AT END may not run; a READ INTO and a CALL USING change the item; "
       "a MOVE to one occurrence leaves the others",
       lines({
           "PROGRAM-ID. FLOW.",
           "DATA DIVISION.",
           "WORKING-STORAGE SECTION.",
           "01 WS-PGM PIC X(8) VALUE 'START'.",
           "01 T.",
           "   05 T-PGM PIC X(8) OCCURS 3 VALUE 'TSTART'.",
           "PROCEDURE DIVISION.",
           "    READ F AT END MOVE 'EOF' TO WS-PGM END-READ",
           "    CALL WS-PGM",
           "    READ F INTO WS-PGM",
           "    CALL WS-PGM",
           "    CALL 'GETNAME' USING WS-PGM",
           "    CALL WS-PGM",
           "    MOVE 'T2' TO T-PGM(2)",
           "    CALL T-PGM(I).",
       }),
       {},
       {
           "FLOW: dynamic START via WS-PGM @9 (assign @4)",
           "FLOW: dynamic EOF via WS-PGM @9 (assign @8)",
           "FLOW: dynamic WS-PGM unresolved via WS-PGM @11",
           "FLOW: call GETNAME @12",
           "FLOW: dynamic WS-PGM unresolved via WS-PGM @13",
           "FLOW: dynamic TSTART via T-PGM(table main:6) @15 (assign @6)",
           "FLOW: dynamic T2 via T-PGM(table main:6) @15 (assign @14)",
       }},
  });
}

// Several items are followed through one program's flow together: each must get what it
// gets in a program of that item alone, also when their values fill more than one pass.
TEST(ScanTest, ItemsFollowedTogetherAnswerAsAlone) {
  constexpr int kItems = 4;
  constexpr int kMoves = 20;  // 4 items of 22 values each: more than one pass of 64 bits
  // The program with every item, or (only >= 0) with the statements of one item, the others'
  // left as CONTINUE so that lines and the shape of the flow stay.
  const auto program = [&](int only) {
    const auto mine = [&](int item) { return only < 0 || only == item; };
    std::vector<std::string> text = {"PROGRAM-ID. MANY.", "DATA DIVISION.",
                                     "WORKING-STORAGE SECTION."};
    for (int i = 0; i < kItems; ++i) {
      text.push_back("01 P" + std::to_string(i) + " PIC X(8) VALUE 'V" + std::to_string(i) + "'.");
    }
    text.push_back("PROCEDURE DIVISION.");
    text.push_back("MAIN-PARA.");
    for (int k = 0; k < kMoves; ++k) {
      for (int i = 0; i < kItems; ++i) {
        const std::string item = "P" + std::to_string(i);
        text.push_back(
            "    IF A = " + std::to_string(k) + " " +
            (mine(i) ? "MOVE 'N" + std::to_string(i) + "K" + std::to_string(k) + "' TO " + item
                     : std::string("CONTINUE")) +
            " END-IF");
        if (k % 5 == 4) text.push_back(mine(i) ? "    CALL " + item : "    CONTINUE");
        if (k == 10 && i == 1) text.push_back(mine(i) ? "    READ F INTO P1" : "    CONTINUE");
      }
    }
    text.push_back("    PERFORM SUB");
    for (int i = 0; i < kItems; ++i) {
      text.push_back(mine(i) ? "    CALL P" + std::to_string(i) : "    CONTINUE");
    }
    text.push_back("    GOBACK.");
    text.push_back("SUB.");
    for (int i = 0; i < kItems; i += 2) {
      text.push_back(mine(i) ? "    MOVE 'S" + std::to_string(i) + "' TO P" + std::to_string(i)
                             : "    CONTINUE");
    }
    std::string out;
    for (const std::string& line : text) out += line + "\n";
    return out;
  };
  const auto answers = [](const SourceResult& result, const std::string& item) {
    std::vector<std::string> out;
    for (const Transfer& transfer : result.programs.at(0).transfers) {
      if (transfer.via != item) continue;
      out.push_back(transfer.target + " @" + std::to_string(transfer.site.line) + " <- " +
                    (transfer.assignment ? std::to_string(transfer.assignment->line) : "-") +
                    transfer.note);
    }
    return out;
  };
  const SourceResult together = scan(program(-1));
  for (int i = 0; i < kItems; ++i) {
    const std::string item = "P" + std::to_string(i);
    SCOPED_TRACE(item);
    const std::vector<std::string> alone = answers(scan(program(i)), item);
    EXPECT_FALSE(alone.empty());
    EXPECT_EQ(answers(together, item), alone);
  }
}

TEST(ScanTest, WhereTheFlowCannotBeFollowedEveryValueCounts) {
  struct Unfollowed {
    const char* name;
    std::string source;
    std::string note;
  };
  const std::vector<Unfollowed> cases = {
      {"ALTER",
       flowProgram({"P1.", "    ALTER P2 TO PROCEED TO P3", "    MOVE 'B' TO WS-PGM",
                    "    CALL WS-PGM.", "P2.", "    GO TO P3.", "P3.", "    GOBACK."}),
       "flow not followed: ALTER"},
      {"a PERFORM of no paragraph",
       flowProgram({"    PERFORM NOWHERE", "    MOVE 'B' TO WS-PGM", "    CALL WS-PGM."}),
       "flow not followed: PERFORM of NOWHERE, which is no paragraph or section of the program"},
  };
  for (const Unfollowed& c : cases) {
    SCOPED_TRACE(c.name);
    const SourceResult result = scan(c.source);
    ASSERT_EQ(result.programs.size(), 1u);
    std::vector<std::string> targets;
    for (const Transfer& transfer : result.programs[0].transfers) {
      targets.push_back(transfer.target);
      EXPECT_EQ(transfer.note, c.note);
    }
    EXPECT_EQ(targets, (std::vector<std::string>{"START", "B"}));
  }
}

// Loops of GO TO, and a great many paragraphs, end at once with the right answer.
TEST(ScanTest, FlowOfBadShapesEnds) {
  std::string cycle = flowProgram({"P1.", "    GO TO P2.", "P2.", "    MOVE 'LOOP' TO WS-PGM",
                                   "    GO TO P1.", "P3.", "    CALL WS-PGM."});
  const SourceResult looping = scan(cycle);
  ASSERT_EQ(looping.programs.size(), 1u);
  // P3 follows no path: every value counts.
  EXPECT_EQ(looping.programs[0].transfers.size(), 2u);

  std::string many = flowProgram({"    MOVE 'FIRST' TO WS-PGM."});
  for (int i = 0; i < 100000; ++i) {
    many += "P" + std::to_string(i) + ". PERFORM P" + std::to_string(i + 1) + ".\n";
  }
  many += "P100000. CALL WS-PGM.\n";
  const SourceResult result = scan(many);
  ASSERT_EQ(result.programs.size(), 1u);
  ASSERT_EQ(result.programs[0].transfers.size(), 1u);
  EXPECT_EQ(result.programs[0].transfers[0].target, "FIRST");
}

TEST(ScanTest, RunTransidNamesATransactionAsStartDoes) {
  runCases({
      {"RUN TRANSID of a literal or an item given by VALUE or MOVE; RUN without TRANSID is none",
       lines({
           "PROGRAM-ID. OCRDISP.",
           "DATA DIVISION.",
           "WORKING-STORAGE SECTION.",
           "01 WS-TRAN PIC X(4) VALUE 'OCR1'.",
           "01 WS-NEXT PIC X(4).",
           "PROCEDURE DIVISION.",
           "    EXEC CICS RUN TRANSID('OCR2') CHILD(WS-CHILD) END-EXEC",
           "    EXEC CICS RUN CHANNEL('ORDERS') TRANSID(WS-TRAN) END-EXEC",
           "    MOVE 'OCR3' TO WS-NEXT",
           "    EXEC CICS RUN TRANSID(WS-NEXT) END-EXEC",
           "    EXEC CICS RUN CHILD(WS-CHILD) END-EXEC.",
       }),
       {},
       {
           "OCRDISP: run OCR2 @7",
           "OCRDISP: run OCR1 via WS-TRAN @8 (assign @4)",
           "OCRDISP: run OCR3 via WS-NEXT @10 (assign @9)",
       }},
  });
  EXPECT_TRUE(namesTransaction(TransferKind::kRun));
  EXPECT_FALSE(namesTransaction(TransferKind::kFunction));
}

TEST(ScanTest, FunctionsThatTheRepositoryDeclares) {
  const auto caller = [](std::initializer_list<const char*> repository,
                         std::initializer_list<const char*> procedure) {
    std::string text = lines(
        {"PROGRAM-ID. USER.", "ENVIRONMENT DIVISION.", "CONFIGURATION SECTION.", "REPOSITORY."});
    for (const char* line : repository) text += std::string(line) + "\n";
    text += lines(
        {"DATA DIVISION.", "WORKING-STORAGE SECTION.", "01 WS-X PIC X(8).", "PROCEDURE DIVISION."});
    for (const char* line : procedure) text += std::string(line) + "\n";
    return text;
  };
  runCases({
      {"a declared function is a transfer at its FUNCTION word, an intrinsic none",
       caller({"    FUNCTION get-config", "    FUNCTION ALL INTRINSIC."},
              {"    MOVE FUNCTION get-config('PORT') TO WS-X",
               "    DISPLAY FUNCTION TRIM(WS-X) FUNCTION GET-CONFIG ('HOST')."}),
       {},
       {"USER: function get-config @11", "USER: function get-config @12"}},
      {"AS names the function called; several names in one entry; INTRINSIC declares none",
       caller({"    FUNCTION pay-round AS 'to-cents' audit-log", "    FUNCTION TRIM REVERSE",
               "             INTRINSIC", "    CLASS money AS 'Money'", "    PROGRAM get-more."},
              {"    COMPUTE WS-X = FUNCTION pay-round(1) + FUNCTION audit-log",
               "    DISPLAY FUNCTION reverse(WS-X) FUNCTION money FUNCTION get-more."}),
       {},
       {"USER: function to-cents @14", "USER: function audit-log @14"}},
      {"inside an argument list and a subscript, the inner function too",
       caller({"    FUNCTION outer inner."},
              {"    DISPLAY WS-X(FUNCTION inner(1)) FUNCTION outer(FUNCTION inner(2))."}),
       {},
       {"USER: function inner @10", "USER: function outer @10", "USER: function inner @10"}},
      {"no REPOSITORY: FUNCTION words are intrinsics",
       lines({"PROGRAM-ID. PLAIN.", "PROCEDURE DIVISION.",
              "    DISPLAY FUNCTION get-config('X') FUNCTION CURRENT-DATE."}),
       {},
       {}},
  });
}

TEST(ScanTest, FunctionIdUnitsAndTheRepositoriesOfTheUnitsThatHoldThem) {
  const SourceResult result = scan(lines({
      "FUNCTION-ID. get-config.",
      "PROCEDURE DIVISION RETURNING R.",
      "    GOBACK.",
      "END FUNCTION get-config.",
      "PROGRAM-ID. OUTER.",
      "ENVIRONMENT DIVISION.",
      "CONFIGURATION SECTION.",
      "REPOSITORY. FUNCTION get-config.",
      "SPECIAL-NAMES. DECIMAL-POINT IS COMMA.",
      "PROCEDURE DIVISION.",
      "    CALL 'INNER'.",
      "PROGRAM-ID. INNER.",
      "PROCEDURE DIVISION.",
      "    DISPLAY FUNCTION get-config('X').",
      "END PROGRAM INNER.",
      "END PROGRAM OUTER.",
  }));
  ASSERT_EQ(result.programs.size(), 3u);
  EXPECT_TRUE(result.programs[0].function);
  EXPECT_EQ(result.programs[0].name, "get-config");
  EXPECT_FALSE(result.programs[1].function);
  EXPECT_FALSE(result.programs[2].function);
  EXPECT_EQ(transfers(result),
            (std::vector<std::string>{"OUTER: call INNER @11", "INNER: function get-config @14"}));
}

TEST(ScanTest, CopybooksCarryTheirPlaces) {
  runCases({
      {"PROCEDURE DIVISION and CALLs from a copybook; a VALUE from a copybook",
       lines({
           "PROGRAM-ID. USECOPY.",
           "DATA DIVISION.",
           "WORKING-STORAGE SECTION.",
           "COPY PGMNAMES.",
           "COPY PROCHEAD.",
           "    CALL WS-SUB",
           "    COPY CALLS.",
           "    CALL WS-SUB",
           "    CALL 'MAIN2'.",
       }),
       {
           {"PGMNAMES", "01 WS-SUB PIC X(8)\n   VALUE 'SUBPROG'.\n"},
           {"PROCHEAD", "PROCEDURE DIVISION.\n"},
           {"CALLS", "*> calls\nCALL 'FROMCPY'\nMOVE 'CPYSUB' TO WS-SUB.\n"},
       },
       {
           "USECOPY: dynamic SUBPROG via WS-SUB @6 (assign @cpy/PGMNAMES.cpy:2)",
           "USECOPY: call FROMCPY @cpy/CALLS.cpy:2",
           "USECOPY: dynamic CPYSUB via WS-SUB @8 (assign @cpy/CALLS.cpy:3)",
           "USECOPY: call MAIN2 @9",
       }},
  });
  const SourceResult result = scan(lines({"PROGRAM-ID. P.", "COPY PROCHEAD.", "GOBACK."}),
                                   {{"PROCHEAD", "PROCEDURE DIVISION.\n"}});
  ASSERT_EQ(result.programs.size(), 1U);
  EXPECT_TRUE(result.programs[0].procedureDivision);
  EXPECT_EQ(codes(result), std::vector<std::string>{});
  ASSERT_EQ(result.copies.size(), 1U);
  EXPECT_EQ(result.copies[0].member, "PROCHEAD");
}

TEST(ScanTest, FixedFormatSitesAreTheCallKeyword) {
  // Sequence numbers in columns 1-6, the indicator in 7, text to 72, an identification field.
  const auto card = [](char indicator, std::string text) {
    text.resize(65, ' ');
    return std::string("000100") + indicator + text + "PAYMAIN1\n";
  };
  const std::string source = card(' ', "IDENTIFICATION DIVISION.") +
                             card(' ', "PROGRAM-ID. PAYMAIN.") + card(' ', "PROCEDURE DIVISION.") +
                             card('*', "    CALL 'COMMENT'.") +
                             card(' ', "    IF X = 1 CALL 'PAYCALC'") + card(' ', "    END-IF.");
  const SourceResult result = scan(source, {}, FormatOption::kFixed);
  ASSERT_EQ(result.programs.size(), 1U);
  ASSERT_EQ(result.programs[0].transfers.size(), 1U);
  const Transfer& transfer = result.programs[0].transfers[0];
  EXPECT_EQ(describe(transfer), "call PAYCALC @5");
  EXPECT_EQ(transfer.site.column, 21U);
  EXPECT_EQ(transfer.site.length, 4U);
  EXPECT_EQ(result.programs[0].definition.line, 2U);
  EXPECT_EQ(result.programs[0].definition.column, 20U);
}

TEST(ScanTest, ProgramIdForms) {
  const SourceResult result = scan(lines({
      "IDENTIFICATION DIVISION.",
      "PROGRAM-ID. PayMain.",
      "PROCEDURE DIVISION. GOBACK.",
      "END PROGRAM PayMain.",
      "PROGRAM-ID 'quoted-name'.",
      "PROCEDURE DIVISION. GOBACK.",
      "END PROGRAM 'quoted-name'.",
      "ID DIVISION.",
      "PROGRAM-ID. A-VERY-LONG-PROGRAM-NAME-OF-THIRTY IS INITIAL PROGRAM.",
      "PROCEDURE DIVISION. GOBACK.",
      "END PROGRAM A-VERY-LONG-PROGRAM-NAME-OF-THIRTY.",
      "FUNCTION-ID. DOUBLER.",
      "PROCEDURE DIVISION. CALL 'INFUNC'.",
      "END FUNCTION DOUBLER.",
  }));
  std::vector<std::string> names;
  for (const ProgramUnit& unit : result.programs) {
    names.push_back(unit.name + "@" + at(unit.definition));
    EXPECT_FALSE(unit.parent.has_value()) << unit.name;
    EXPECT_TRUE(unit.procedureDivision) << unit.name;
  }
  EXPECT_EQ(names,
            (std::vector<std::string>{"PayMain@2", "quoted-name@5",
                                      "A-VERY-LONG-PROGRAM-NAME-OF-THIRTY@9", "DOUBLER@12"}));
  EXPECT_EQ(transfers(result), std::vector<std::string>{"DOUBLER: call INFUNC @13"});
  EXPECT_EQ(codes(result), std::vector<std::string>{});
}

TEST(ScanTest, NestedPrograms) {
  const SourceResult result = scan(lines({
      "PROGRAM-ID. OUTER.",                      // 1
      "DATA DIVISION.",                          // 2
      "WORKING-STORAGE SECTION.",                // 3
      "01 WS-PGM PIC X(8) VALUE 'OUTERVAL'.",    // 4
      "01 WS-OWN PIC X(8) VALUE 'OWNOUTER'.",    // 5
      "PROCEDURE DIVISION.",                     // 6
      "    CALL 'INNER1' CALL WS-PGM.",          // 7
      "PROGRAM-ID. INNER1.",                     // 8
      "DATA DIVISION.",                          // 9
      "WORKING-STORAGE SECTION.",                // 10
      "01 WS-OWN PIC X(8) VALUE 'OWNINNER'.",    // 11
      "PROCEDURE DIVISION.",                     // 12
      "    CALL WS-PGM CALL WS-OWN.",            // 13
      "  PROGRAM-ID. DEEPEST.",                  // 14
      "  PROCEDURE DIVISION. CALL 'FROMDEEP'.",  // 15
      "  END PROGRAM DEEPEST.",                  // 16
      "END PROGRAM INNER1.",                     // 17
      "PROGRAM-ID. INNER2.",                     // 18
      "PROCEDURE DIVISION.",                     // 19
      "    CALL WS-OWN.",                        // 20
      "END PROGRAM INNER2.",                     // 21
      "END PROGRAM OUTER.",                      // 22
      "PROGRAM-ID. NEXTONE.",                    // 23
      "PROCEDURE DIVISION. CALL WS-PGM.",        // 24
  }));
  ASSERT_EQ(result.programs.size(), 5U);
  std::vector<std::string> tree;
  for (const ProgramUnit& unit : result.programs) {
    tree.push_back(unit.name + (unit.parent ? " in " + result.programs[*unit.parent].name : ""));
  }
  EXPECT_EQ(tree, (std::vector<std::string>{"OUTER", "INNER1 in OUTER", "DEEPEST in INNER1",
                                            "INNER2 in OUTER", "NEXTONE"}));
  EXPECT_EQ(transfers(result), (std::vector<std::string>{
                                   "OUTER: call INNER1 @7",
                                   "OUTER: dynamic OUTERVAL via WS-PGM @7 (assign @4)",
                                   "INNER1: dynamic OUTERVAL via WS-PGM @13 (assign @4)",
                                   "INNER1: dynamic OWNINNER via WS-OWN @13 (assign @11)",
                                   "DEEPEST: call FROMDEEP @15",
                                   "INNER2: dynamic OWNOUTER via WS-OWN @20 (assign @5)",
                                   "NEXTONE: dynamic WS-PGM unresolved via WS-PGM @24",
                               }));
}

TEST(ScanTest, BatchOfProgramsWithoutEndProgram) {
  const std::string source = lines({
      "IDENTIFICATION DIVISION.",
      "PROGRAM-ID. FIRST1.",
      "DATA DIVISION.",
      "WORKING-STORAGE SECTION.",
      "01 WS-PGM PIC X(8) VALUE 'FIRSTVAL'.",
      "PROCEDURE DIVISION.",
      "    CALL 'A'.",
      "IDENTIFICATION DIVISION.",
      "PROGRAM-ID. SECOND2.",
      "PROCEDURE DIVISION.",
      "    CALL 'B' CALL WS-PGM.",
  });
  const SourceResult result = scan(source);
  ASSERT_EQ(result.programs.size(), 2U);
  EXPECT_FALSE(result.programs[0].parent.has_value());
  EXPECT_FALSE(result.programs[1].parent.has_value());
  EXPECT_EQ(transfers(result), (std::vector<std::string>{
                                   "FIRST1: call A @7",
                                   "SECOND2: call B @11",
                                   "SECOND2: dynamic WS-PGM unresolved via WS-PGM @11",
                               }));
}

TEST(ScanTest, EachOuterProgramStartsAfresh) {
  // The token source is told of each new outer program, not of nested ones.
  auto lexed = lexFile(lines({
                           "PROGRAM-ID. ONE.",
                           "PROCEDURE DIVISION. GOBACK.",
                           "PROGRAM-ID. NESTED.",
                           "PROCEDURE DIVISION. GOBACK.",
                           "END PROGRAM NESTED.",
                           "END PROGRAM ONE.",
                           "PROGRAM-ID. TWO.",
                           "PROCEDURE DIVISION. GOBACK.",
                           "END PROGRAM TWO.",
                           "PROGRAM-ID. THREE.",
                           "PROCEDURE DIVISION. GOBACK.",
                       }),
                       kPath, FormatOption::kFree);
  Diagnostics diagnostics;
  SystemRoutines system;
  int started = 0;
  Analyzer analyzer(kPath, system, diagnostics, [&started] { ++started; });
  for (const Token& token : lexed->tokens) analyzer.feed(token);
  EXPECT_EQ(analyzer.finish().size(), 4U);
  EXPECT_EQ(started, 2);
}

TEST(ScanTest, EntryPoints) {
  const SourceResult result = scan(lines({
      "PROGRAM-ID. MULTI.",
      "PROCEDURE DIVISION.",
      "    DISPLAY 'ENTRY ''NOTONE'''.",
      "    ENTRY 'ALT1' USING WS-A.",
      "    entry \"ALT2\".",
      "    CALL 'AFTER'.",
  }));
  ASSERT_EQ(result.programs.size(), 1U);
  std::vector<std::string> entries;
  for (const EntryPoint& entry : result.programs[0].entries) {
    entries.push_back(entry.name + "@" + at(entry.where));
  }
  EXPECT_EQ(entries, (std::vector<std::string>{"ALT1@4", "ALT2@5"}));
  EXPECT_EQ(transfers(result), std::vector<std::string>{"MULTI: call AFTER @6"});
}

TEST(ScanTest, ProgramIdNeedNotMatchTheFileName) {
  // The file is main.cbl; the unit is named by its PROGRAM-ID alone.
  const SourceResult result = scan("PROGRAM-ID. PAYROLL.\nPROCEDURE DIVISION. GOBACK.\n");
  ASSERT_EQ(result.programs.size(), 1U);
  EXPECT_EQ(result.programs[0].name, "PAYROLL");
  EXPECT_EQ(result.programs[0].definition.file, kPath);
}

TEST(ScanTest, Warnings) {
  struct Warning {
    const char* name;
    std::string source;
    std::vector<std::string> codes;
    std::size_t units;
  };
  const std::vector<Warning> cases = {
      {"no PROCEDURE DIVISION, at the PROGRAM-ID",
       lines({"IDENTIFICATION DIVISION.", "  PROGRAM-ID. DATAONLY.", "DATA DIVISION."}),
       {"no-procedure-division@2"},
       1},
      {"one unit of two without",
       lines({"PROGRAM-ID. A.", "END PROGRAM A.", "PROGRAM-ID. B.", "PROCEDURE DIVISION."}),
       {"no-procedure-division@1"},
       2},
      {"no program", lines({"01 WS-A PIC X.", "CALL 'X'."}), {"no-program@1"}, 0},
      {"an empty file", "", {"no-program@1"}, 0},
  };
  for (const Warning& c : cases) {
    SCOPED_TRACE(c.name);
    const SourceResult result = scan(c.source);
    EXPECT_EQ(codes(result), c.codes);
    EXPECT_EQ(result.programs.size(), c.units);
  }
}

TEST(ScanTest, LineBudgetCutsTheProgramOff) {
  ScanOptions options;
  options.expand.lineBudget = 2;
  const SourceResult result =
      scan(lines({"PROGRAM-ID. BIG.", "DATA DIVISION.", "COPY BIGCOPY.", "PROCEDURE DIVISION."}),
           {{"BIGCOPY", "01 A PIC X.\n01 B PIC X.\n01 C PIC X.\n"}}, FormatOption::kFree, options);
  ASSERT_EQ(result.programs.size(), 1U);
  EXPECT_TRUE(result.programs[0].cutOff);
  EXPECT_EQ(codes(result), std::vector<std::string>{"line-budget@3"});
}

// Ten members, each copying the next ten times, the last holding a CALL: the CALL is one
// transfer however often it is copied, the budget cuts the first program off, and the program
// after its END PROGRAM is read whole with a budget of its own.
TEST(ScanTest, CopybookBombCutsOffOnlyItsOwnProgram) {
  Members members;
  for (int level = 0; level < 10; ++level) {
    std::string text;
    for (int i = 0; i < 10; ++i) {
      text += level < 9 ? "COPY B" + std::to_string(level + 1) + ".\n" : "CALL 'BOMBED'.\n";
    }
    members.emplace_back("B" + std::to_string(level), text);
  }
  ScanOptions options;
  options.expand.lineBudget = 50'000;
  const SourceResult result =
      scan(lines({"PROGRAM-ID. P1.", "PROCEDURE DIVISION.", "COPY B0.", "CALL 'MINE'.",
                  "END PROGRAM P1.", "PROGRAM-ID. P2.", "PROCEDURE DIVISION.", "CALL 'AFTER'.",
                  "COPY B9.", "END PROGRAM P2."}),
           members, FormatOption::kFree, options);
  ASSERT_EQ(result.programs.size(), 2U);
  EXPECT_TRUE(result.programs[0].cutOff);
  EXPECT_FALSE(result.programs[1].cutOff);
  std::vector<std::string> expected;
  for (const char* unit : {"P1", "P2"}) {
    if (unit == std::string("P2")) expected.push_back("P2: call AFTER @8");
    for (int line = 1; line <= 10; ++line) {
      expected.push_back(std::string(unit) + ": call BOMBED @cpy/B9.cpy:" + std::to_string(line));
    }
    if (unit == std::string("P1")) expected.push_back("P1: call MINE @4");
  }
  EXPECT_EQ(transfers(result), expected);
  EXPECT_EQ(codes(result), std::vector<std::string>{"line-budget@cpy/B8.cpy:5"});
}

// A program boundary that replacement or a copybook brings in gives no budgets of their own:
// otherwise text that puts in END PROGRAM and PROGRAM-ID with every copy resets them without
// end, and the reading never ends.
TEST(ScanTest, ProgramsThatCopiedTextStartsShareTheBudgets) {
  ScanOptions options;
  options.expand.replacementBudget = 40;
  std::string replaced =
      lines({"PROGRAM-ID. P1.", "REPLACE ==X== BY ==END PROGRAM P. PROGRAM-ID. P.",
             "    PROCEDURE DIVISION. CALL 'IN'==.", "PROCEDURE DIVISION."});
  for (int i = 0; i < 100; ++i) replaced += "X\n";
  const SourceResult byReplace = scan(replaced, {}, FormatOption::kFree, options);
  EXPECT_EQ(codes(byReplace), std::vector<std::string>{"replacement-budget@8"});

  options = ScanOptions();
  options.expand.lineBudget = 50;
  const Members members = {
      {"OUTER", std::string(10, ' ') + "COPY INNER.\n" +
                    lines({"COPY INNER.", "COPY INNER.", "COPY INNER.", "COPY INNER."})},
      {"INNER", lines({"END PROGRAM P.", "PROGRAM-ID. P.", "PROCEDURE DIVISION.", "COPY LEAF.",
                       "COPY LEAF.", "COPY LEAF.", "COPY LEAF.", "COPY LEAF."})},
      {"LEAF", lines({"CALL 'L1'.", "CALL 'L2'.", "CALL 'L3'."})},
  };
  std::string copied = lines({"PROGRAM-ID. P1.", "PROCEDURE DIVISION."});
  for (int i = 0; i < 10; ++i) copied += "COPY OUTER.\n";
  const SourceResult byCopy = scan(copied, members, FormatOption::kFree, options);
  ASSERT_FALSE(byCopy.diagnostics.empty());
  EXPECT_EQ(byCopy.diagnostics[0].code, "line-budget");
}

// A copybook of a few lines thousands of tokens long spends the line budget as the lines of
// as many tokens would.
TEST(ScanTest, ALongLineSpendsTheLineBudgetByItsTokens) {
  ScanOptions options;
  options.expand.lineBudget = 50;
  std::string leaf = "DISPLAY";
  for (int i = 0; i < 640; ++i) leaf += " X";
  const std::string source =
      lines({"PROGRAM-ID. P1.", "PROCEDURE DIVISION.", "COPY LEAF.", "COPY LEAF.", "COPY LEAF.",
             "COPY LEAF.", "COPY LEAF.", "COPY LEAF.", "CALL 'AFTER'."});
  const SourceResult result = scan(source, {{"LEAF", leaf + ".\n"}}, FormatOption::kFree, options);
  EXPECT_EQ(codes(result), std::vector<std::string>{"line-budget@8"});
  ASSERT_EQ(result.programs.size(), 1u);
  EXPECT_EQ(transfers(result), std::vector<std::string>{"P1: call AFTER @9"});
}

// A second PROCEDURE DIVISION header in one program goes on with the flow of the first.
TEST(ScanTest, ASecondProcedureDivisionGoesOnWithTheFlow) {
  const SourceResult result =
      scan(flowProgram({"    MOVE 'FIRST' TO WS-PGM", "PROCEDURE DIVISION.", "    CALL WS-PGM",
                        "    MOVE 'SECOND' TO WS-PGM", "    CALL WS-PGM."}));
  EXPECT_EQ(transfers(result), (std::vector<std::string>{
                                   "FLOW: dynamic FIRST via WS-PGM @8 (assign @6)",
                                   "FLOW: dynamic SECOND via WS-PGM @10 (assign @9)",
                               }));
}

// Constructs that no end closes, by the thousand, and ends of constructs that are not open:
// each end finds its construct at once, and the flow is what it is in a short program.
TEST(ScanTest, UnclosedConstructsByTheThousand) {
  std::vector<std::string> shapes;
  for (const char* open : {"IF WS-PGM = 'A'", "EVALUATE TRUE", "READ F AT END",
                           "PERFORM UNTIL WS-PGM = 'A'", "IF WS-PGM = 'A' ELSE"}) {
    for (const char* end : {"END-IF", "WHEN OTHER", "ELSE", "END-EVALUATE", "END-PERFORM",
                            "EXIT PERFORM", "END-READ"}) {
      std::string many = flowProgram({"    MOVE 'FIRST' TO WS-PGM"});
      for (int i = 0; i < 3000; ++i) many += std::string("    ") + open + "\n";
      for (int i = 0; i < 3000; ++i) many += std::string("    ") + end + "\n";
      many += "    CALL WS-PGM.\n";
      const SourceResult result = scan(many);
      ASSERT_EQ(result.programs.size(), 1u);
      for (const Transfer& transfer : result.programs[0].transfers) {
        shapes.push_back(std::string(open) + " / " + end + ": " + transfer.target);
      }
    }
  }
  // A path from the MOVE reaches the CALL whatever the shape; in these shapes one from the
  // start does too, or an EXIT PERFORM outside an inline PERFORM leaves the flow unfollowed.
  std::vector<std::string> fromStart;
  std::size_t fromMove = 0;
  for (const std::string& shape : shapes) {
    if (shape.size() > 5 && shape.substr(shape.size() - 5) == "START") fromStart.push_back(shape);
    if (shape.size() > 5 && shape.substr(shape.size() - 5) == "FIRST") ++fromMove;
  }
  EXPECT_EQ(fromMove, 35u);
  EXPECT_EQ(fromStart, (std::vector<std::string>{
                           "IF WS-PGM = 'A' / EXIT PERFORM: START",
                           "EVALUATE TRUE / END-IF: START",
                           "EVALUATE TRUE / WHEN OTHER: START",
                           "EVALUATE TRUE / ELSE: START",
                           "EVALUATE TRUE / END-PERFORM: START",
                           "EVALUATE TRUE / EXIT PERFORM: START",
                           "EVALUATE TRUE / END-READ: START",
                           "READ F AT END / EXIT PERFORM: START",
                           "PERFORM UNTIL WS-PGM = 'A' / EXIT PERFORM: START",
                           "IF WS-PGM = 'A' ELSE / EXIT PERFORM: START",
                       }));
}

// Programs nested thousands deep: END PROGRAM of an outer one closes those inside it, and a
// FUNCTION finds the innermost unit that declares it.
TEST(ScanTest, ProgramsNestedThousandsDeep) {
  std::string source = lines(
      {"PROGRAM-ID. TOP.", "ENVIRONMENT DIVISION.", "REPOSITORY.", "    FUNCTION F AS 'TOPF'."});
  for (int i = 0; i < 3000; ++i) source += "PROGRAM-ID. N" + std::to_string(i) + ".\n";
  source += lines({"PROGRAM-ID. LAST.", "ENVIRONMENT DIVISION.", "REPOSITORY.",
                   "    FUNCTION F AS 'LASTF'.", "PROCEDURE DIVISION.", "    DISPLAY FUNCTION F.",
                   "END PROGRAM LAST."});
  for (int i = 0; i < 3000; ++i)
    source += "PROCEDURE DIVISION. DISPLAY FUNCTION F. END PROGRAM X.\n";
  source += lines(
      {"END PROGRAM TOP.", "PROGRAM-ID. AFTER.", "PROCEDURE DIVISION.", "    DISPLAY FUNCTION F."});
  const SourceResult result = scan(source);
  ASSERT_EQ(result.programs.size(), 3003u);
  std::map<std::string, int> targets;
  for (const ProgramUnit& unit : result.programs) {
    for (const Transfer& transfer : unit.transfers) ++targets[unit.name + " " + transfer.target];
  }
  // LAST calls its own; each unknown END PROGRAM closes the innermost unit, so the 3,000
  // PROCEDURE DIVISIONs are those of N2999 down to N0, which see TOP's; AFTER sees none.
  EXPECT_EQ(targets["LAST LASTF"], 1);
  EXPECT_EQ(targets["N0 TOPF"], 1);
  EXPECT_EQ(targets["N2999 TOPF"], 1);
  EXPECT_EQ(targets.size(), 3001u);
  EXPECT_EQ(result.programs.back().name, "AFTER");
  EXPECT_FALSE(result.programs.back().parent.has_value());
}

TEST(ScanTest, SystemRoutinesTable) {
  SystemRoutines system;
  for (const char* name :
       {"CBL_TOUPPER", "cbl_toupper", "C$JUSTIFY", "SYSTEM", "CEE3ABD", "DFHEI1", "DSNHLI",
        "CBLTDLI", "AIBTDLI", "MQCONNX", "MQBUFMH", "IGZEOPT", "ILBOABN0"}) {
    EXPECT_TRUE(system.contains(name)) << name;
  }
  for (const char* name : {"PAYCALC", "SYSTEMX", "MQPUTX", "TDLIX", "CBL", ""}) {
    EXPECT_FALSE(system.contains(name)) << name;
  }
  system.add("pay*");
  system.add("ZZSORT");
  system.add("*");
  EXPECT_TRUE(system.contains("PAYCALC"));
  EXPECT_TRUE(system.contains("zzsort"));
  EXPECT_FALSE(system.contains("ZZSORT2"));
  EXPECT_FALSE(system.contains("OTHER"));
}

TEST(ScanTest, OnlyTheTextKeptWarnsOfALiteralWithoutItsClosingQuote) {
  // Fixed format: column 7 is the indicator.
  const auto fixedText = [](std::initializer_list<const char*> text) {
    std::string out;
    for (const char* line : text) out += std::string("      ") + line + "\n";
    return out;
  };
  const struct {
    const char* name;
    std::string source;
    std::vector<std::string> expected;
  } cases[] = {
      {"a comment-entry is no program text",
       fixedText({" IDENTIFICATION DIVISION.", " PROGRAM-ID. P.", " AUTHOR. Pat O'Hara.",
                  " PROCEDURE DIVISION.", "     GOBACK."}),
       {}},
      {"a debugging line is left out without WITH DEBUGGING MODE",
       fixedText({" IDENTIFICATION DIVISION.", " PROGRAM-ID. P.", " PROCEDURE DIVISION.",
                  "D    DISPLAY 'LEFT OPEN.", "     GOBACK."}),
       {}},
      {"a debugging line kept under WITH DEBUGGING MODE is read",
       fixedText({" IDENTIFICATION DIVISION.", " PROGRAM-ID. P.", " ENVIRONMENT DIVISION.",
                  " CONFIGURATION SECTION.", " SOURCE-COMPUTER. X WITH DEBUGGING MODE.",
                  " PROCEDURE DIVISION.", "D    DISPLAY 'LEFT OPEN.", "     GOBACK."}),
       {"unterminated-literal@7"}},
      {"program text is read",
       fixedText({" IDENTIFICATION DIVISION.", " PROGRAM-ID. P.", " PROCEDURE DIVISION.",
                  "     DISPLAY 'LEFT OPEN.", "     GOBACK."}),
       {"unterminated-literal@4"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(codes(scan(c.source, {}, FormatOption::kFixed)), c.expected);
  }
}

TEST(ScanTest, AStatementOfACopybookKnowsTheOutermostCopyThatBroughtItIn) {
  const SourceResult result =
      scan(lines({"IDENTIFICATION DIVISION.", "PROGRAM-ID. P.", "PROCEDURE DIVISION.",
                  "    CALL 'OWN'.", "    COPY OUTER.", "    COPY INNER.", "    GOBACK."}),
           {{"OUTER", "CALL 'FROMOUTER'.\nCOPY INNER."}, {"INNER", "\n\nCALL 'FROMINNER'."}});
  std::vector<std::string> got;
  for (const Transfer& transfer : result.programs.at(0).transfers) {
    got.push_back(describe(transfer) +
                  (transfer.copiedAt ? " copied at " + at(*transfer.copiedAt) : ""));
  }
  EXPECT_EQ(got, (std::vector<std::string>{
                     "call OWN @4",
                     "call FROMOUTER @cpy/OUTER.cpy:1 copied at 5",
                     // One statement of INNER brought in twice is one site: the first COPY.
                     "call FROMINNER @cpy/INNER.cpy:3 copied at 5",
                 }));
}

// A program of the given data items (after WS-PGM PIC X(8), line 4) and procedure lines: the
// data from line 5, PROCEDURE DIVISION after them.
std::string builtProgram(std::initializer_list<const char*> data,
                         std::initializer_list<const char*> procedure) {
  std::string out = lines({
      "PROGRAM-ID. BUILT.",
      "DATA DIVISION.",
      "WORKING-STORAGE SECTION.",
      "01 WS-PGM PIC X(8).",
  });
  out += lines(data);
  out += "PROCEDURE DIVISION.\n";
  return out + lines(procedure);
}

// As describe, with the pattern and the certainty: "dynamic SBANK20P via WS-PGM @9 (assign @7)
// [SBANK??P] possible".
std::vector<std::string> builtTransfers(const SourceResult& result) {
  std::vector<std::string> out;
  for (const ProgramUnit& unit : result.programs) {
    for (const Transfer& transfer : unit.transfers) {
      std::string line = describe(transfer);
      if (!transfer.pattern.empty()) line += " [" + transfer.pattern + "]";
      if (transfer.resolved) {
        line += transfer.certainty == Certainty::kPossible   ? " possible"
                : transfer.certainty == Certainty::kResolved ? " resolved"
                                                             : " exact";
      }
      out.push_back(line);
    }
  }
  return out;
}

TEST(ScanTest, BuiltNamesArePatterns) {
  const struct {
    const char* name;
    std::string source;
    std::vector<std::string> expected;
  } cases[] = {
      {"an item's characters not known are '?', as many as its reference modification says",
       builtProgram({"01 LK-MAPSET PIC X(7)."},
                    {"    STRING 'SBANK' DELIMITED BY SIZE LK-MAPSET(6:2) DELIMITED BY SIZE",
                     "           'P' DELIMITED BY SIZE INTO WS-PGM", "    CALL WS-PGM."}),
       {"dynamic SBANK??P via WS-PGM @9 (assign @7) [SBANK??P] possible"}},
      {"an item's width from the layout; its known value fills the pattern",
       builtProgram(
           {"01 WS-MAPSET PIC X(7) VALUE 'BANK20M'.", "01 WS-SUFFIX PIC X(2)."},
           {"    STRING 'SBANK' WS-MAPSET(5:2) 'P' DELIMITED BY SIZE INTO WS-PGM",
            "    CALL WS-PGM", "    STRING 'S' WS-SUFFIX 'P' DELIMITED BY SIZE INTO WS-PGM",
            "    CALL WS-PGM."}),
       {"dynamic SBANK20P via WS-PGM @9 (assign @8) [SBANK??P] possible",
        "dynamic S??P via WS-PGM @11 (assign @10) [S??P] possible"}},
      {"literals only give the name itself, resolved",
       builtProgram({},
                    {"    STRING 'PAY' 'CALC' DELIMITED BY SIZE INTO WS-PGM", "    CALL WS-PGM."}),
       {"dynamic PAYCALC via WS-PGM @7 (assign @6) resolved"}},
      {"DELIMITED BY SPACE or a literal: a known value up to it, an unknown one as '*'",
       builtProgram({"01 WS-PREFIX PIC X(8) VALUE 'PAY'.", "01 LK-NAME PIC X(8)."},
                    {"    STRING WS-PREFIX DELIMITED BY SPACE 'CALC' DELIMITED BY SIZE",
                     "      INTO WS-PGM", "    CALL WS-PGM",
                     "    STRING 'X' LK-NAME DELIMITED BY '-' INTO WS-PGM", "    CALL WS-PGM."}),
       {"dynamic PAYCALC via WS-PGM @10 (assign @8) [???CALC] possible",
        "dynamic X* via WS-PGM @12 (assign @11) [X*] possible"}},
      {"a template's place filled from an item takes its 88-level VALUEs, never the '?' itself",
       builtProgram({"01 WS-BUS PIC X(8) VALUE 'BCASH0?P'.", "01 LK-CODE PIC X.",
                     "   88 LK-BALANCE VALUE '1'.", "   88 LK-OTHER VALUE '2' '3'."},
                    {"    MOVE LK-CODE TO WS-BUS(7:1)", "    CALL WS-BUS."}),
       {"dynamic BCASH01P via WS-BUS @11 (assign @10) [BCASH0?P] possible",
        "dynamic BCASH02P via WS-BUS @11 (assign @10) [BCASH0?P] possible",
        "dynamic BCASH03P via WS-BUS @11 (assign @10) [BCASH0?P] possible"}},
      {"filled from a literal, the name is resolved; from an item of no known value, a pattern; "
       "an 88 of THRU lists no values",
       builtProgram(
           {"01 WS-BUS PIC X(8) VALUE 'BCASH0?P'.", "01 LK-CODE PIC X.",
            "   88 LK-ANY VALUE '1' THRU '9'."},
           {"    MOVE '5' TO WS-BUS(7:1)", "    CALL WS-BUS", "    MOVE 'BCASH0?P' TO WS-BUS",
            "    MOVE LK-CODE TO WS-BUS(7:1)", "    CALL WS-BUS."}),
       {"dynamic BCASH05P via WS-BUS @10 (assign @9) resolved",
        "dynamic BCASH0?P via WS-BUS @13 (assign @12) [BCASH0?P] possible"}},
      {"a VALUE with '?' that reaches the transfer is a pattern too",
       builtProgram({"01 WS-BUS PIC X(8) VALUE 'BCASH0?P'."}, {"    CALL WS-BUS."}),
       {"dynamic BCASH0?P via WS-BUS @7 (assign @5) [BCASH0?P] possible"}},
      {"the STRING is an assignment: it kills the VALUE on its path, not on the other",
       builtProgram({"01 WS-NEXT PIC X(8) VALUE 'START'.", "01 LK-N PIC 9."},
                    {"    STRING 'NEXT' LK-N DELIMITED BY SIZE INTO WS-NEXT", "    CALL WS-NEXT",
                     "    MOVE 'START' TO WS-NEXT",
                     "    IF LK-N = 1 STRING 'NEXT' LK-N DELIMITED BY SIZE INTO WS-NEXT END-IF",
                     "    CALL WS-NEXT."}),
       {"dynamic NEXT? via WS-NEXT @9 (assign @8) [NEXT?] possible",
        "dynamic START via WS-NEXT @12 (assign @10) resolved",
        "dynamic NEXT? via WS-NEXT @12 (assign @11) [NEXT?] possible"}},
      {"WITH POINTER, or no known character: no name",
       builtProgram(
           {"01 LK-A PIC X(8).", "01 WS-P PIC 99."},
           {"    STRING 'PAY' DELIMITED BY SIZE INTO WS-PGM WITH POINTER WS-P", "    CALL WS-PGM",
            "    STRING LK-A DELIMITED BY SIZE INTO WS-PGM", "    CALL WS-PGM."}),
       {"dynamic WS-PGM unresolved via WS-PGM @9", "dynamic WS-PGM unresolved via WS-PGM @11"}},
      {"a transaction id built by STRING is a pattern of a transaction",
       builtProgram({"01 WS-COUNT PIC 9."},
                    {"    STRING 'OCR' WS-COUNT DELIMITED BY SIZE INTO WS-PGM",
                     "    EXEC CICS RUN TRANSID(WS-PGM) END-EXEC."}),
       {"run OCR? via WS-PGM @8 (assign @7) [OCR?] possible"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const SourceResult result = scan(c.source);
    EXPECT_EQ(builtTransfers(result), c.expected);
    EXPECT_EQ(codes(result), std::vector<std::string>{});
  }
}

TEST(ScanTest, BuiltNamesOfBadShapesEndWithAWarning) {
  // A STRING of 1,000 parts, and one of an item too long for a program name: bounded, and
  // said at the transfer they reach; a STRING of log text that reaches none says nothing.
  std::string parts = "    STRING";
  for (int i = 0; i < 1000; ++i) parts += " 'A' LK-A";
  const std::string many = parts + " DELIMITED BY SIZE INTO WS-PGM";
  const std::string source = builtProgram(
      {"01 LK-A PIC X.", "01 LK-LONG PIC X(40).", "01 WS-LOG PIC X(80)."},
      {many.c_str(), "    CALL WS-PGM", "    STRING 'A' LK-LONG DELIMITED BY SIZE INTO WS-PGM",
       "    CALL WS-PGM", "    STRING 'LOG' LK-LONG LK-LONG DELIMITED BY SIZE INTO WS-LOG."});
  const SourceResult result = scan(source);
  EXPECT_EQ(builtTransfers(result),
            (std::vector<std::string>{"dynamic WS-PGM unresolved via WS-PGM @10",
                                      "dynamic WS-PGM unresolved via WS-PGM @12"}));
  EXPECT_EQ(codes(result), (std::vector<std::string>{"built-name@10", "built-name@12"}));
  ASSERT_EQ(result.programs.size(), 1u);
  EXPECT_EQ(result.programs[0].transfers[0].why,
            "WS-PGM is built by a STRING of more than 64 parts at line 9");
  EXPECT_EQ(result.programs[0].transfers[1].why,
            "WS-PGM is built by a name longer than 30 characters at line 11");
}

}  // namespace
}  // namespace quorvel::cobol
