#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "view_test_support.h"

namespace quorvel::view::testing {
namespace {

// Folders are given with a "/" where the paths below them are expected with "/": quorvel-view
// keeps the separator a folder is typed with, and gives a bare name the system's own.
class JclFrontTest : public ScratchTest {
 protected:
  // The calls of `json` by "CALLERKIND CALLER>CALLEE".
  static std::map<std::string, nlohmann::json> callsOf(const nlohmann::json& json) {
    std::map<std::string, nlohmann::json> calls;
    for (const auto& call : json["calls"]) {
      calls[call["callerKind"].get<std::string>() + " " + call["caller"].get<std::string>() + ">" +
            call["callee"].get<std::string>()] = call;
    }
    return calls;
  }

  // An online system: MENU is started by its transaction MN00 and returns to it; it passes
  // control to ORDER, whose transaction OR00 it is, and ORDER starts MENU's transaction again.
  // SOLO only returns to its own transaction; BATCH runs in no job and no transaction.
  static void writeOnline() {
    fs::create_directories("online");
    writeFile("online/MENU.cbl", program("MENU", line("01 WS-TRAN PIC X(4) VALUE 'MN00'."),
                                         line("    EXEC CICS RETURN TRANSID(WS-TRAN) END-EXEC") +
                                             line("    EXEC CICS XCTL PROGRAM('ORDER') END-EXEC")));
    writeFile("online/ORDER.cbl",
              program("ORDER", "",
                      line("    EXEC CICS RETURN TRANSID('OR00') END-EXEC") +
                          line("    EXEC CICS START TRANSID('MN00') END-EXEC")));
    writeFile("online/SOLO.cbl",
              program("SOLO", "", line("    EXEC CICS RETURN TRANSID('SO00') END-EXEC")));
    writeFile("online/BATCH.cbl", program("BATCH", "", line("    CALL 'SUB'.")));
    writeFile("online/ONLINE.csd", textLines({
                                       "* THE ONLINE TRANSACTIONS",
                                       " DEFINE TRANSACTION(MN00) GROUP(SHOP) PROGRAM(MENU)",
                                       " DEFINE TRANSACTION(OR00) GROUP(SHOP)",
                                       "        PROGRAM(ORDER)",
                                       " DEFINE TRANSACTION(SO00) GROUP(SHOP) PROGRAM(SOLO)",
                                       " DEFINE PROGRAM(MENU) GROUP(SHOP)",
                                   }));
  }
};

TEST_F(JclFrontTest, TheExamplesStartAtTheirJobAndTransaction) {
  copyFixture("examples");
  const ViewRun entry = view({"entry", "examples/"});
  EXPECT_EQ(entry.status, 0) << entry.err;
  EXPECT_EQ(entry.err, "");
  EXPECT_EQ(entry.out, "transaction PAYR\njob PAYRUN\n");
  const ViewRun unreached = view({"unreached", "examples/"});
  EXPECT_EQ(unreached.status, 0) << unreached.err;
  EXPECT_EQ(unreached.out, "");
  // The COBOL sources alone still start at PAYMAIN.
  EXPECT_EQ(view({"entry", "--ext-jcl", "none", "--ext-csd", "none", "examples/"}).out,
            "PAYMAIN\n");
  EXPECT_EQ(view({"callers", "--all", "--flat", "PAYTAX", "examples/"}).out,
            "PAYCALC\nPAYMAIN\nPAYRUN\nPAYSTEP\n");

  const nlohmann::json json = viewJson({"examples/"});
  EXPECT_EQ(json["format"], "quorvel-view/7");
  const auto calls = callsOf(json);
  const nlohmann::json& run = calls.at("procedure PAYSTEP>PAYMAIN");
  EXPECT_EQ(run["kind"], "step");
  EXPECT_FALSE(run.contains("calleeKind")) << run;
  EXPECT_EQ(run["sites"][0]["step"], "RUN");
  EXPECT_EQ(run["sites"][0]["via"], "&PROG");
  EXPECT_EQ(run["sites"][0]["assignment"]["line"], 7);
  EXPECT_EQ(calls.at("job PAYRUN>PAYSTEP")["calleeKind"], "procedure");
  EXPECT_EQ(calls.at("job PAYRUN>PAYSTEP")["kind"], "procedure");
  EXPECT_EQ(calls.at("job PAYRUN>SORT")["calleeKind"], "system");
  EXPECT_EQ(calls.at("transaction PAYR>PAYRPT")["kind"], "transaction");
  EXPECT_EQ(calls.at("program PAYMAIN>PAYCALC")["kind"], "dynamic");
  EXPECT_EQ(json["jobs"], nlohmann::json::parse(R"([{"name": "PAYRUN", "kind": "job",
      "source": "examples/PAYRUN.jcl", "line": 1}])"));
  EXPECT_EQ(json["procedures"][0]["resolved"], true);
  EXPECT_EQ(json["transactions"][0]["group"], "PAYROLL");
  EXPECT_EQ(json["definitions"][0]["name"], "PAYRPT");
  EXPECT_EQ(json["jclMembers"], 1);
  EXPECT_EQ(json["csdFiles"], 1);
}

TEST_F(JclFrontTest, AJobAndAProgramOfOneNameAreTwoNodes) {
  fs::create_directories("sys");
  writeFile("sys/CBEXPORT.cbl", program("CBEXPORT", "", line("    CALL 'SUB'.")));
  writeFile("sys/CBEXPORT.JCL", textLines({
                                    "//CBEXPORT JOB 'EXPORT'",
                                    "//STEP01 EXEC PGM=IDCAMS",
                                    "//STEP02 EXEC PGM=CBEXPORT",
                                }));
  const ViewRun callers = view({"callers", "--all", "SUB", "sys/"});
  EXPECT_EQ(callers.out,
            "SUB\n"
            "  CBEXPORT (1, line 6)\n"
            "    job CBEXPORT (1, line 3) step STEP02\n");
  // The name is both: each of them, unless --kind picks one.
  EXPECT_EQ(view({"callees", "CBEXPORT", "sys/"}).out,
            "CBEXPORT\n"
            "  SUB (1, line 6)\n"
            "job CBEXPORT\n"
            "  CBEXPORT (1, line 3) step STEP02\n"
            "  IDCAMS (1, line 2) step STEP01\n");
  EXPECT_EQ(view({"callees", "--kind", "program", "CBEXPORT", "sys/"}).out,
            "CBEXPORT\n  SUB (1, line 6)\n");
  EXPECT_EQ(view({"callees", "--flat", "--kind", "job", "cbexport", "sys/"}).out,
            "CBEXPORT\nIDCAMS\n");
  const ViewRun none = view({"callers", "--kind", "transaction", "CBEXPORT", "sys/"});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err, "quorvel-view: transaction CBEXPORT is in no input\n");
  EXPECT_EQ(view({"entry", "sys/"}).out, "job CBEXPORT\n");

  const ViewRun quickfix = view({"quickfix", "sys/"});
  EXPECT_EQ(quickfix.out,
            "sys/CBEXPORT.JCL:2:19: job CBEXPORT runs IDCAMS in step STEP01\n"
            "sys/CBEXPORT.JCL:3:19: job CBEXPORT runs CBEXPORT in step STEP02\n"
            "sys/CBEXPORT.cbl:6:12: CBEXPORT calls SUB\n");
  const ViewRun tags = view({"tags", "sys/"});
  EXPECT_NE(tags.out.find("CBEXPORT\tsys/CBEXPORT.JCL\t1\n"), std::string::npos) << tags.out;
  EXPECT_NE(tags.out.find("CBEXPORT\tsys/CBEXPORT.cbl\t2\n"), std::string::npos) << tags.out;
  const ViewRun dot = view({"dot", "sys/"});
  EXPECT_NE(dot.out.find("[label=\"CBEXPORT\", shape=cds"), std::string::npos) << dot.out;
  EXPECT_NE(dot.out.find("[label=\"1\", color=\"#a05a00\"]"), std::string::npos) << dot.out;
}

TEST_F(JclFrontTest, TransactionsStartTheirProgramsAndProgramsReturnToThem) {
  writeOnline();
  const nlohmann::json json = viewJson({"online/"});
  const auto calls = callsOf(json);
  EXPECT_EQ(calls.at("transaction MN00>MENU")["kind"], "transaction");
  EXPECT_EQ(calls.at("program MENU>MN00")["kind"], "return");
  EXPECT_EQ(calls.at("program MENU>MN00")["calleeKind"], "transaction");
  EXPECT_EQ(calls.at("program MENU>MN00")["sites"][0]["via"], "WS-TRAN");
  EXPECT_EQ(calls.at("program ORDER>MN00")["kind"], "start");
  EXPECT_EQ(json["transactions"].size(), 3u);

  // MENU and ORDER reach each other through ORDER's start of MN00; SOLO's return to its own
  // transaction is no ring.
  EXPECT_EQ(view({"cycles", "online/"}).out, "MENU ORDER\n");
  EXPECT_EQ(view({"callers", "--depth", "2", "SOLO", "online/"}).out,
            "SOLO\n"
            "  transaction SO00 (1, line 5) transaction\n"
            "    SOLO (1, line 6) return [own transaction]\n");
  EXPECT_EQ(view({"entry", "online/"}).out,
            "BATCH\ntransaction MN00\ntransaction OR00\ntransaction SO00\n");
  EXPECT_EQ(view({"unreached", "online/"}).out, "BATCH\n");
  EXPECT_NE(view({"quickfix", "online/"})
                .out.find("online/MENU.cbl:7:22: MENU returns to transaction MN00 via WS-TRAN "
                          "(line 5)\n"),
            std::string::npos);
  // Without the CSD the transactions are unresolved, and there is no telling what is dead.
  const ViewRun alone = view({"unreached", "--ext-csd", "none", "online/"});
  EXPECT_EQ(alone.status, 2);
  EXPECT_EQ(alone.err.rfind("quorvel-view: unreached needs the jobs (JCL) or the CICS", 0), 0u)
      << alone.err;
  EXPECT_NE(view({"unresolved", "--ext-csd", "none", "online/"}).out.find("transaction MN00\n"),
            std::string::npos);
}

TEST_F(JclFrontTest, ProceduresAreFoundAmongTheInputsBesideTheJobAndInProclib) {
  fs::create_directories("jobs");
  fs::create_directories("procs");
  fs::create_directories("lib");
  writeFile("jobs/NIGHTLY.jcl", textLines({
                                    "//NIGHTLY JOB",
                                    "//S1 EXEC INPUTS",
                                    "//S2 EXEC BESIDE",
                                    "//S3 EXEC PROC=INLIB",
                                    "//S4 EXEC NOWHERE",
                                }));
  writeFile("procs/INPUTS.Prc", textLines({"//INPUTS PROC", "//A EXEC PGM=FROMINP"}));
  writeFile("jobs/beside.proc", textLines({"//B EXEC PGM=FROMBES"}));
  writeFile("lib/INLIB", textLines({"//C EXEC PGM=FROMLIB"}));
  const ViewRun run =
      view({"callees", "--all", "--flat", "NIGHTLY", "jobs/", "procs/", "--proclib", "lib/"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "BESIDE\nFROMBES\nFROMINP\nFROMLIB\nINLIB\nINPUTS\nNOWHERE\n");
  EXPECT_EQ(run.err,
            "quorvel-view: warning: jobs/NIGHTLY.jcl:5: the procedure NOWHERE is not found; its "
            "steps are left out\n"
            "quorvel-view: 1 warning (--quiet leaves them out)\n");
  // A procedure nothing calls still runs its programs; they are reached by no job.
  EXPECT_EQ(view({"unreached", "jobs/", "procs/"}).out, "");
  EXPECT_NE(view({"summary", "--quiet", "procs/"}).out.find("jobs: 0\nprocedures: 1\n"),
            std::string::npos);
}

TEST_F(JclFrontTest, AJobOfTwoMembersIsOneNodeWithAWarningNamingBoth) {
  fs::create_directories("twice");
  writeFile("twice/A.jcl", textLines({"//NIGHTLY JOB", "//S EXEC PGM=FIRST"}));
  writeFile("twice/B.jcl",
            textLines({"//* THE SAME JOB CARD", "//NIGHTLY JOB", "//S EXEC PGM=SECOND"}));
  const ViewRun run = view({"callees", "NIGHTLY", "twice/"});
  EXPECT_EQ(run.out,
            "job NIGHTLY\n"
            "  FIRST (1, line 2) step S\n"
            "  SECOND (1, line 3) step S\n");
  EXPECT_EQ(run.err,
            "quorvel-view: warning: twice/B.jcl:2: job NIGHTLY is also at twice/A.jcl:1; both "
            "are shown as one\n"
            "quorvel-view: 1 warning (--quiet leaves them out)\n");
}

TEST_F(JclFrontTest, BadInputWarnsWithItsPlaceAndNeverStops) {
  fs::create_directories("bad");
  writeFile("bad/BINARY.jcl", std::string("//J JOB\n\x01\x02\0\x03\n", 13));
  writeFile("bad/LONG.jcl", "//LONG JOB\n//S1 EXEC PGM=A" + std::string(10000, ' ') + "X\n");
  writeFile("bad/OPEN.jcl", textLines({"//OPEN JOB", "//P PROC", "//S EXEC PGM=INPROC"}));
  writeFile("bad/SELF.prc", textLines({"//SELF PROC", "//S EXEC SELF"}));
  writeFile("bad/BINARY.csd", std::string("\0\0\0", 3));
  const ViewRun run = view({"summary", "bad/"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err,
            "quorvel-view: warning: bad/BINARY.jcl:2: holds a NUL byte, so it is no JCL text; it "
            "is passed over\n"
            "quorvel-view: warning: bad/LONG.jcl:2: a line of 10016 characters: JCL ends at "
            "column 71, and the rest is ignored\n"
            "quorvel-view: warning: bad/OPEN.jcl:2: the in-stream procedure P has no PEND: it is "
            "taken to end at the end of the member\n"
            "quorvel-view: warning: bad/SELF.prc:2: the procedure SELF calls itself (through "
            "SELF); it is not read again\n"
            "quorvel-view: warning: bad/BINARY.csd:1: holds a NUL byte, so it is no DFHCSDUP "
            "input; it is passed over\n"
            "quorvel-view: 5 warnings (--quiet leaves them out)\n");
  // Named on the command line, a file that holds nothing to read is an error.
  const ViewRun named = view({"summary", "bad/BINARY.jcl"});
  EXPECT_EQ(named.status, 2);
  EXPECT_EQ(named.err,
            "quorvel-view: bad/BINARY.jcl:2: holds a NUL byte, so it is no JCL text; it is "
            "passed over\n");
  const ViewRun empty = view({"summary", "bad/BINARY.csd"});
  EXPECT_EQ(empty.status, 2);
}

TEST_F(JclFrontTest, FolderSearchTakesEachKindByItsExtensionsInAnyCase) {
  fs::create_directories("mixed");
  writeFile("mixed/A.JCL", textLines({"//A JOB", "//S EXEC PGM=PA"}));
  writeFile("mixed/B.job", textLines({"//B JOB", "//S EXEC PGM=PB"}));
  writeFile("mixed/T.CSD", " DEFINE TRANSACTION(TT) PROGRAM(PT)\n");
  EXPECT_EQ(view({"entry", "mixed"}).out, "job A\ntransaction TT\n");
  EXPECT_EQ(view({"entry", "mixed", "--ext-jcl", "jcl,JOB", "--ext-csd", "none"}).out,
            "job A\njob B\n");
  const ViewRun none = view({"entry", "mixed", "--ext-jcl", "none", "--ext-csd", "none"});
  EXPECT_EQ(none.status, 2);
  EXPECT_EQ(none.err,
            "quorvel-view: mixed: holds no COBOL source, JCL or CSD (.cbl, .cob, .cobol, .prc, "
            ".proc; see --ext, --ext-jcl, --ext-proc and --ext-csd)\n");
}

// A job whose SETs double a value seven times over, and a CSD name of 21,299 characters: each
// ends in a warning at its place, and the rest is read and drawn.
TEST_F(JclFrontTest, RunawaySymbolsAndNamesEndInAWarning) {
  fs::create_directories("hostile");
  std::string bomb = "//BOMB JOB\n// SET A=X\n";
  for (int i = 0; i < 7; ++i) {
    bomb += "// SET A=";
    for (int j = 0; j < 26; ++j) bomb += "&A";
    bomb += "\n";
  }
  writeFile("hostile/BOMB.jcl", bomb + "//S EXEC PGM=&A\n//NEXT EXEC PGM=NEXT\n");
  std::string csd = " DEFINE TRANSACTION(\n";
  for (int i = 0; i < 300; ++i) csd += std::string(70, 'X') + "\n";
  writeFile("hostile/LONG.csd", csd + ") PROGRAM(P)\n DEFINE TRANSACTION(T1) PROGRAM(P1)\n");
  const ViewRun run = view({"dot", "hostile/"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "digraph calls {\n"
            "  charset=\"UTF-8\";\n"
            "  node [shape=box];\n"
            "  n0 [label=\"BOMB\", shape=cds, style=filled, fillcolor=\"#fde9c8\"];\n"
            "  n1 [label=\"NEXT\", shape=ellipse, style=dashed];\n"
            "  n2 [label=\"P1\", shape=ellipse, style=dashed];\n"
            "  n3 [label=\"T1\", shape=hexagon, style=filled, fillcolor=\"#dcebfa\"];\n"
            "  n0 -> n1 [label=\"1\", color=\"#a05a00\"];\n"
            "  n3 -> n2 [label=\"1\", color=\"#1f5fbf\", style=bold];\n"
            "}\n");
  for (const char* warning :
       // One message of six SETs is one line.
       {"quorvel-view: warning: the value of the symbol A is longer than the 255 characters JCL "
        "allows a symbol: it is cut there (at 6 places: hostile/BOMB.jcl:4, hostile/BOMB.jcl:5, "
        "hostile/BOMB.jcl:6 and 3 more; --verbose lists them all)\n",
        "quorvel-view: warning: hostile/BOMB.jcl:10: PGM=&A is no name of a program; the step is "
        "left out\n",
        "quorvel-view: warning: hostile/LONG.csd:1: the transaction name XXXXXXXXXXXXXXXX... "
        "(21299 characters) is longer than the 4 characters CICS allows; the definition is left "
        "out\n"}) {
    EXPECT_NE(run.err.find(warning), std::string::npos) << run.err;
  }
}

// -I, -D, --system and --proclib take one value each time, as a compiler's options do: the
// inputs after them are inputs.
TEST_F(JclFrontTest, OptionsTakeOneValueEachSoTheInputsAfterThemAreRead) {
  fs::create_directories("cbl");
  fs::create_directories("cpy");
  fs::create_directories("cpy2");
  fs::create_directories("jcl");
  fs::create_directories("proc");
  writeFile("cbl/MAIN.cbl", program("MAIN", line("COPY REC."), line("    CALL 'SUB'.")));
  writeFile("cpy/REC.cpy", line("01 REC PIC X."));
  writeFile("cpy2/OTHER.cpy", line("01 OTHER PIC X."));
  writeFile("jcl/RUN.jcl", textLines({"//RUN JOB", "//S EXEC NIGHT"}));
  writeFile("proc/NIGHT.prc", textLines({"//NIGHT PROC", "//N EXEC PGM=MAIN"}));
  const std::vector<std::vector<std::string>> uses = {
      {"cbl", "-I", "cpy", "jcl", "--proclib", "proc"},
      {"-I", "cpy2", "-I", "cpy", "cbl", "jcl", "--proclib", "proc"},
      {"-Icpy", "cbl", "-D", "X", "jcl", "--proclib", "proc"},
      {"cbl", "--system", "SUB", "--proclib", "proc", "jcl", "-I", "cpy"},
  };
  for (const std::vector<std::string>& use : uses) {
    std::vector<std::string> args{"summary"};
    args.insert(args.end(), use.begin(), use.end());
    const ViewRun run = view(args);
    SCOPED_TRACE(args[1] + " " + args[2] + " " + args[3]);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("sources: 1\nJCL members: 1\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("entry points: 1\n  job RUN\n"), std::string::npos) << run.out;
    // REC is found in cpy, and NIGHT in proc, whatever comes after them.
    EXPECT_EQ(run.err.find("not found"), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace quorvel::view::testing
