// Where work starts and what only builds it: web services that JCL sets up, jobs that only
// compile and bind, programs the CSD defines; and user-defined functions as dependencies.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "view_test_support.h"

namespace quorvel::view::testing {
namespace {

// The folder is given as "sys/", so that the paths below it are expected with "/" on every
// system (see source_front_test).
class StartsTest : public ScratchTest {
 protected:
  // A system of one transaction, a web service, a batch job, a build job and dead code:
  // POLICY is the service's program, PAYCALC is only compiled and bound by BLDPAY (through a
  // compile procedure and directly), PAYRUN is compiled by COMPGO and then run there, OLDPGM
  // is defined in the CSD and started by nothing, and LOST is neither.
  static void writeSystem() {
    fs::create_directories("sys");
    for (const char* name : {"POLICY", "PAYCALC", "PAYRUN", "OLDPGM", "LOST", "MENU"}) {
      writeFile(std::string("sys/") + name + ".cbl", program(name, "", line("    GOBACK.")));
    }
    writeFile("sys/WSSETUP.jcl", textLines({
                                     "//WSSETUP JOB",
                                     "//LS2WS   EXEC DFHLS2WS,JAVADIR='java'",
                                     "//INPUT.SYSUT1 DD *",
                                     "LANG=COBOL",
                                     "PGMNAME=POLICY",
                                     "URI=/policy/add",
                                     "/*",
                                     "//WS2LS   EXEC PROC=DFHWS2LS",
                                     "//INPUT.SYSUT1 DD *",
                                     "PGMNAME=MENU",
                                     "/*",
                                 }));
    writeFile("sys/COBCL.prc", textLines({
                                   "//COBCL   PROC MEM=",
                                   "//COBOL   EXEC PGM=IGYCRCTL",
                                   "//SYSIN   DD DSN=APP.SOURCE(&MEM),DISP=SHR",
                                   "//SYSLIN  DD DSN=&&LOADSET,DISP=(,PASS)",
                                   "//LKED    EXEC PGM=HEWL",
                                   "//SYSLMOD DD DSN=APP.LOAD(&MEM),DISP=SHR",
                               }));
    writeFile("sys/BLDPAY.jcl", textLines({
                                    "//BLDPAY  JOB",
                                    "//CLEAN   EXEC PGM=IEFBR14",
                                    "//BUILD   EXEC COBCL,MEM=PAYCALC",
                                    "//AGAIN   EXEC PGM=IEWL",
                                    "//SYSLMOD DD DSN=APP.LOAD(+1),DISP=SHR",
                                    "//SYSLIN  DD *",
                                    "  INCLUDE OBJLIB(PAYCALC,CEESTART)",
                                    "  NAME PAYCALC(R)",
                                    "/*",
                                }));
    writeFile("sys/COMPGO.jcl", textLines({
                                    "//COMPGO  JOB",
                                    "//BUILD   EXEC COBCL,MEM=PAYRUN",
                                    "//GO      EXEC PGM=PAYRUN",
                                }));
    writeFile("sys/APP.csd", textLines({
                                 " DEFINE TRANSACTION(MN00) GROUP(APP) PROGRAM(MENU)",
                                 " DEFINE PROGRAM(OLDPGM) GROUP(APP)",
                                 " DEFINE PROGRAM(MENU) GROUP(APP)",
                             }));
  }
};

TEST_F(StartsTest, AServiceStepNamesItsProgramAsAnEntryWithItsJob) {
  writeSystem();
  const ViewRun run = view({"entry", "sys/"});
  EXPECT_EQ(run.status, 0) << run.err;
  // The service procedures are in no input, and that is no warning.
  EXPECT_EQ(run.err.find("DFHLS2WS"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("DFHWS2LS"), std::string::npos) << run.err;
  EXPECT_EQ(run.out,
            "job COMPGO\n"
            "LOST\n"
            "service MENU\n"
            "transaction MN00\n"
            "OLDPGM\n"
            "service POLICY\n"
            "job WSSETUP\n"
            "build jobs, which compile and bind, run nothing and are no entry: 1\n"
            "  build BLDPAY\n");
  const nlohmann::json json = viewJson({"sys/"});
  ASSERT_EQ(json["services"].size(), 2u);
  EXPECT_EQ(json["services"][1]["name"], "POLICY");
  EXPECT_EQ(json["services"][1]["kind"], "service");
  EXPECT_EQ(json["services"][1]["line"], 5);
  EXPECT_EQ(json["services"][1]["jobs"], nlohmann::json::array({"WSSETUP"}));
  std::vector<std::string> services;
  for (const auto& call : json["calls"]) {
    if (call["kind"] != "service") continue;
    services.push_back(call["callerKind"].get<std::string>() + " " +
                       call["caller"].get<std::string>() + ">" + call["callee"].get<std::string>() +
                       " step " + call["sites"][0]["step"].get<std::string>());
  }
  EXPECT_EQ(services, (std::vector<std::string>{
                          "service MENU>MENU step WS2LS", "service POLICY>POLICY step LS2WS",
                          "job WSSETUP>MENU step WS2LS", "job WSSETUP>POLICY step LS2WS"}));
  const ViewRun callees = view({"callees", "--kind", "service", "POLICY", "sys/"});
  EXPECT_EQ(callees.out, "service POLICY\n  POLICY (1, line 5) service\n");
  // A job is no service: --kind names the kind it looked for.
  const ViewRun none = view({"callees", "--kind", "service", "WSSETUP", "sys/"});
  EXPECT_EQ(none.status, kNameNotFound);
  EXPECT_EQ(none.err, "quorvel-view: service WSSETUP is in no input\n");
}

TEST_F(StartsTest, BuildJobsAreApartAndWhatTheyOnlyBuildIsNeitherEntryNorUnreached) {
  writeSystem();
  const nlohmann::json json = viewJson({"sys/"});
  std::map<std::string, std::string> jobs;
  for (const auto& job : json["jobs"]) jobs[job["name"]] = job["kind"];
  // COMPGO compiles too, but then runs what it built: a job.
  EXPECT_EQ(jobs, (std::map<std::string, std::string>{
                      {"BLDPAY", "build"}, {"COMPGO", "job"}, {"WSSETUP", "job"}}));
  std::map<std::string, std::vector<std::string>> built;  // caller -> "CALLEE via (line)"
  for (const auto& call : json["calls"]) {
    if (call["kind"] != "build") continue;
    for (const auto& site : call["sites"]) {
      built[call["caller"]].push_back(call["callee"].get<std::string>() + " " +
                                      site["via"].get<std::string>() + " " +
                                      std::to_string(site["line"].get<int>()));
    }
  }
  // The compile procedure's own DD statements name the member its symbol gives, and the
  // binder's INCLUDE and NAME statements name theirs; a generation (+1) and CEESTART, which is
  // no program of the inputs, are none.
  EXPECT_EQ(built,
            (std::map<std::string, std::vector<std::string>>{
                {"BLDPAY", {"PAYCALC INCLUDE 7", "PAYCALC NAME 8"}},
                {"COBCL",
                 {"PAYCALC SYSIN 3", "PAYCALC SYSLMOD 6", "PAYRUN SYSIN 3", "PAYRUN SYSLMOD 6"}}}));
  const ViewRun unreached = view({"unreached", "sys/"});
  EXPECT_EQ(unreached.status, 0) << unreached.err;
  EXPECT_EQ(unreached.out,
            "LOST\n"
            "OLDPGM (defined in the CSD: group APP, sys/APP.csd:2)\n"
            "only compiled or bound, never run, so left out: 1\n"
            "  PAYCALC\n");
  // The build job and what it builds stay in the graph, for impact: the kind names it.
  const ViewRun callers = view({"callers", "--all", "--kind", "program", "PAYCALC", "sys/"});
  EXPECT_EQ(callers.out,
            "PAYCALC\n"
            "  build BLDPAY (2, line 7) build via INCLUDE\n"
            "  procedure COBCL (2, line 3) build via SYSIN\n"
            "    build BLDPAY (1, line 3) procedure in step BUILD [seen]\n"
            "    job COMPGO (1, line 2) procedure in step BUILD\n");
  const ViewRun byKind = view({"callees", "--kind", "build", "BLDPAY", "sys/"});
  EXPECT_EQ(byKind.status, 0) << byKind.err;
  const ViewRun asJob = view({"callees", "--kind", "job", "BLDPAY", "sys/"});
  EXPECT_EQ(asJob.out, byKind.out);
}

TEST_F(StartsTest, AProgramOfTheCsdThatSomethingRunsIsNotUnreached) {
  writeSystem();
  // MENU is defined in the CSD too, but its transaction starts it.
  const ViewRun run = view({"unreached", "sys/"});
  EXPECT_EQ(run.out.find("MENU"), std::string::npos) << run.out;
  const ViewRun summary = view({"summary", "sys/"});
  EXPECT_NE(summary.out.find("services: 2\n"), std::string::npos) << summary.out;
  EXPECT_NE(summary.out.find("build jobs: 1\n  build BLDPAY\n"), std::string::npos) << summary.out;
  EXPECT_NE(summary.out.find("unreached programs: 2\n  LOST\n  OLDPGM (defined in the CSD"),
            std::string::npos)
      << summary.out;
}

TEST_F(StartsTest, FunctionsAreNodesOfTheirOwnAndTheirInvocationsEdges) {
  copyFixture("functions");
  const nlohmann::json json = viewJson({"functions"});
  std::vector<std::string> programs;
  for (const auto& program : json["programs"]) {
    programs.push_back(program["kind"].get<std::string>() + " " +
                       program["name"].get<std::string>());
  }
  EXPECT_EQ(programs, (std::vector<std::string>{"program REPORTER", "function get-config",
                                                "function to-cents"}));
  std::vector<std::string> calls;
  for (const auto& call : json["calls"]) {
    calls.push_back(call["caller"].get<std::string>() + ">" + call["callee"].get<std::string>() +
                    " " + call["kind"].get<std::string>() + " " +
                    call["calleeKind"].get<std::string>() + " " +
                    std::to_string(call["count"].get<int>()));
  }
  // Intrinsic functions (TRIM, UPPER-CASE, REVERSE) are none; pay-round is called by its AS
  // name.
  EXPECT_EQ(calls, (std::vector<std::string>{"REPORTER>get-config function function 2",
                                             "REPORTER>to-cents function function 1",
                                             "to-cents>get-config function function 1"}));
  const ViewRun callers = view({"callers", "--kind", "function", "GET-CONFIG", "functions"});
  EXPECT_EQ(callers.status, 0) << callers.err;
  EXPECT_EQ(callers.out,
            "function get-config\n"
            "  REPORTER (2, line 44) function\n"
            "  function to-cents (1, line 25) function\n");
  // A program is no function, though a function of its name could be.
  const ViewRun none = view({"callers", "--kind", "function", "REPORTER", "functions"});
  EXPECT_EQ(none.status, kNameNotFound);
  EXPECT_EQ(none.err, "quorvel-view: function REPORTER is in no input\n");
  const ViewRun dot = view({"dot", "functions"});
  EXPECT_NE(dot.out.find("[label=\"get-config\", shape=box, style=rounded]"), std::string::npos)
      << dot.out;
  EXPECT_NE(dot.out.find("[label=\"2\", arrowhead=open]"), std::string::npos) << dot.out;
}

// A function and a program of one name are two nodes; a function invoked that no input
// defines is unresolved, and no module.
TEST_F(StartsTest, AFunctionHasANameSpaceOfItsOwn) {
  fs::create_directories("app");
  writeFile("app/TOTAL.cbl",
            textLines({"       IDENTIFICATION DIVISION.", "       PROGRAM-ID. TOTAL.",
                       "       ENVIRONMENT DIVISION.", "       CONFIGURATION SECTION.",
                       "       REPOSITORY. FUNCTION total FUNCTION missing.",
                       "       PROCEDURE DIVISION.",
                       "           DISPLAY FUNCTION total(1) FUNCTION missing(2).",
                       "       END PROGRAM TOTAL.", "       IDENTIFICATION DIVISION.",
                       "       FUNCTION-ID. total.", "       PROCEDURE DIVISION RETURNING R.",
                       "           GOBACK.", "       END FUNCTION total."}));
  const ViewRun run = view({"unresolved", "app"});
  EXPECT_EQ(run.out,
            "missing programs (no source in the inputs): 1\n  function missing\n"
            "    TOTAL (1, line 7) function\n");
  const ViewRun both = view({"callees", "TOTAL", "app"});
  EXPECT_EQ(both.out,
            "TOTAL\n"
            "  function missing (1, line 7) function\n"
            "  function total (1, line 7) function\n"
            "function total: no callees in these inputs\n");
}

}  // namespace
}  // namespace quorvel::view::testing
