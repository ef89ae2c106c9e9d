#include "view/front/source_front.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "view_test_support.h"

namespace quorvel::view::testing {
namespace {

// Folders are given with a "/" where the paths below them are expected with "/": quorvel-view
// keeps the separator a folder is typed with, and gives a bare name the system's own.
class SourceFrontTest : public ScratchTest {};

TEST_F(SourceFrontTest, TheExamplesStartAtPaymainAloneThroughTheirDynamicCalls) {
  copyFixture("examples");
  // Their COBOL sources alone: the job and the CSD beside them start PAYMAIN (see
  // jcl_front_test).
  for (const auto& entry : fs::directory_iterator("examples")) {
    if (entry.path().extension() != ".CBL") fs::remove(entry.path());
  }
  const ViewRun entry = view({"entry", "examples"});
  EXPECT_EQ(entry.status, 0) << entry.err;
  EXPECT_EQ(entry.out, "PAYMAIN\n");

  const ViewRun callers = view({"callers", "--all", "--flat", "PAYTAX", "examples/"});
  EXPECT_EQ(callers.out, "PAYCALC\nPAYMAIN\n");

  const nlohmann::json json = viewJson({"examples"});
  EXPECT_EQ(json["format"], "quorvel-view/7");
  std::map<std::string, nlohmann::json> byEdge;
  for (const auto& call : json["calls"]) {
    byEdge[call["caller"].get<std::string>() + ">" + call["callee"].get<std::string>()] = call;
  }
  const nlohmann::json& calc = byEdge.at("PAYMAIN>PAYCALC");
  EXPECT_EQ(calc["kind"], "dynamic");
  EXPECT_EQ(calc["line"], 76);
  ASSERT_EQ(calc["sites"].size(), 1u);
  EXPECT_EQ(calc["sites"][0]["via"], "WS-CALC-MODULE");
  EXPECT_EQ(calc["sites"][0]["assignment"]["line"], 59);
  const nlohmann::json& tax = byEdge.at("PAYCALC>PAYTAX");
  EXPECT_EQ(tax["kind"], "dynamic");
  EXPECT_EQ(tax["sites"][0]["assignment"]["line"], 53);
  // Every statement counts, not only the first.
  EXPECT_EQ(byEdge.at("PAYMAIN>PAYEMPL")["count"], 3);
  EXPECT_EQ(byEdge.at("PAYMAIN>PAYEMPL")["sites"].size(), 3u);
  for (const auto& program : json["programs"]) {
    EXPECT_TRUE(program["line"].is_number()) << program;
  }
}

TEST_F(SourceFrontTest, TheAnswerIsTheSameForAnyNumberOfThreads) {
  copyFixture("examples");
  const ViewRun one = view({"json", "-j", "1", "examples"});
  for (const char* threads : {"2", "7", "32"}) {
    const ViewRun many = view({"json", "-j", threads, "examples"});
    EXPECT_EQ(many.out, one.out) << threads << " threads";
  }
}

TEST_F(SourceFrontTest, CopybooksAreFoundBesideTheSourceThenUnderEachFolderInTurn) {
  fs::create_directories("app");
  fs::create_directories("inc");
  fs::create_directories("lib/SHARED");
  // The same member in two places: the source's own folder comes first.
  writeFile("app/MAIN.cbl", program("MAIN", line("COPY NAMES.") + line("COPY OTHER."),
                                    line("    COPY CALLS OF SHARED.") + line("    CALL WS-NEXT.")));
  writeFile("app/names.CPY", line("01 WS-NEXT PIC X(8) VALUE 'OWNFOLDR'."));
  writeFile("inc/NAMES.cpy", line("01 WS-NEXT PIC X(8) VALUE 'INCLUDED'."));
  writeFile("inc/other.copy", line("01 WS-OTHER PIC X."));
  writeFile("lib/SHARED/calls.cob", line("    CALL 'INLIB'."));
  const nlohmann::json json = viewJson({"app/", "-I", "inc/", "-I", "lib/"});
  EXPECT_EQ(callEdges(json),
            (std::vector<std::string>{"MAIN>INLIB call", "MAIN>OWNFOLDR dynamic", "MAIN>CALLS copy",
                                      "MAIN>NAMES copy", "MAIN>OTHER copy"}));
  std::map<std::string, std::string> sources;
  for (const auto& copybook : json["copybooks"]) {
    sources[copybook["name"].get<std::string>()] = copybook["source"].get<std::string>();
  }
  EXPECT_EQ(sources, (std::map<std::string, std::string>{{"CALLS", "lib/SHARED/calls.cob"},
                                                         {"NAMES", "app/names.CPY"},
                                                         {"OTHER", "inc/other.copy"}}));
  const ViewRun warnings = view({"summary", "app/", "-I", "inc/", "-I", "lib/"});
  EXPECT_EQ(warnings.err, "");
  // The site of a call inside a copybook is the copybook's own line.
  for (const auto& call : json["calls"]) {
    if (call["callee"] == "INLIB") {
      EXPECT_EQ(call["sites"][0]["file"], "lib/SHARED/calls.cob");
    }
  }
}

TEST_F(SourceFrontTest, AMissingCopybookWarnsOnceWithItsPlaceAndTheCountAndQuietSilencesIt) {
  fs::create_directories("app");
  writeFile("app/A.cbl", program("A", line("COPY NOWHERE."), line("    CALL 'B'.")));
  const ViewRun run = view({"summary", "app/"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err,
            "quorvel-view: warning: app/A.cbl:5: copybook NOWHERE not found\n"
            "quorvel-view: 1 warning (--quiet leaves them out)\n");
  const ViewRun quiet = view({"summary", "--quiet", "app/"});
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(quiet.out, run.out);
}

TEST_F(SourceFrontTest, InputsThatAreMissingOrHoldNoProgramAreErrors) {
  fs::create_directories("empty");
  fs::create_directories("copybooks");
  writeFile("copybooks/REC.cpy", line("01 R PIC X."));
  writeFile("NOPROG.cbl", line("01 R PIC X."));
  writeFile("notes.txt", line("PROGRAM-ID. NOTES."));
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"summary", "nowhere"}, "quorvel-view: nowhere: no such file or folder\n"},
      {{"summary", "empty"},
       "quorvel-view: empty: holds no COBOL source, JCL or CSD (.cbl, .cob, .cobol, .jcl, .prc, "
       ".proc, .csd; see --ext, --ext-jcl, --ext-proc and --ext-csd)\n"},
      {{"summary", "copybooks"},
       "quorvel-view: copybooks: holds no COBOL source, JCL or CSD (.cbl, .cob, .cobol, .jcl, "
       ".prc, .proc, .csd; see --ext, --ext-jcl, --ext-proc and --ext-csd)\n"},
      {{"summary", "--quiet", "NOPROG.cbl"},
       "quorvel-view: NOPROG.cbl: holds no program: it has no PROGRAM-ID\n"},
  };
  for (const auto& c : cases) {
    const ViewRun run = view(c.args);
    EXPECT_EQ(run.status, 2) << c.args.back();
    EXPECT_EQ(run.err, c.err) << c.args.back();
  }
  // Any file that is not a report is a source, whatever its name.
  const ViewRun notes = view({"entry", "--quiet", "notes.txt"});
  EXPECT_EQ(notes.status, 0) << notes.err;
  EXPECT_EQ(notes.out, "NOTES\n");
}

// A source of a folder that cannot be read is passed over with a warning, and is not counted
// among the sources read. A sparse file past the largest source takes no room on the disk.
TEST_F(SourceFrontTest, ASourcePassedOverIsNotCounted) {
  fs::create_directories("sys");
  writeFile("sys/MAIN.cbl", program("MAIN", "", line("    CALL 'SUB'.")));
  writeFile("sys/HUGE.cbl", "");
  fs::resize_file("sys/HUGE.cbl", (std::uintmax_t{1} << 30) + 1);
  const ViewRun run = view({"summary", "sys/"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.rfind("sources: 1\nprograms: 1\n", 0), 0u) << run.out;
  EXPECT_NE(run.err.find("quorvel-view: warning: sys/HUGE.cbl: "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("; it is passed over\n"), std::string::npos) << run.err;
}

// A link to a folder is followed, after the folders themselves; one that leads to a folder
// searched already, a loop among them, is a warning and is not followed.
TEST_F(SourceFrontTest, LinksToFoldersAreFollowedOnceAndLoopsEnd) {
  SKIP_ON_WINDOWS("symbolic links, which Wine makes none of");
  fs::create_directories("sys/real");
  fs::create_directories("ext");
  writeFile("sys/real/A.cbl", program("A", "", line("    CALL 'B'.")));
  writeFile("ext/B.cbl", program("B", "", line("    CALL 'C'.")));
  fs::create_directory_symlink("../ext", "sys/outside");
  fs::create_directory_symlink(".", "sys/loop");
  fs::create_directory_symlink("real", "sys/again");
  const ViewRun run = view({"json", "sys"});
  ASSERT_EQ(run.status, 0) << run.err;
  const nlohmann::json json = nlohmann::json::parse(run.out);
  std::vector<std::string> sources;
  for (const auto& p : json["programs"]) {
    sources.push_back(p["name"].get<std::string>() + " " + p["source"].get<std::string>());
  }
  EXPECT_EQ(sources, (std::vector<std::string>{"A sys/real/A.cbl", "B sys/outside/B.cbl"}));
  EXPECT_EQ(run.err,
            "quorvel-view: warning: sys/again: a link to the folder sys/real, which is searched "
            "already; it is not followed\n"
            "quorvel-view: warning: sys/loop: a link to the folder sys, which is searched "
            "already; it is not followed\n"
            "quorvel-view: 2 warnings (--quiet leaves them out)\n");
}

TEST_F(SourceFrontTest, TheExtensionsOfAFolderSearchAreTheUsersToSet) {
  fs::create_directories("src/sub");
  writeFile("src/sub/A.CBL", program("A", "", line("CALL 'X'.")));
  writeFile("src/B.pco", program("B", "", line("CALL 'Y'.")));
  writeFile("src/.hidden.cbl", program("H", "", ""));
  EXPECT_EQ(view({"entry", "src"}).out, "A\n");
  EXPECT_EQ(view({"entry", "src", "--ext", "cbl,PCO"}).out, "A\nB\n");
}

// Another way to a folder (another letter case on Windows) reads it no second time, and the
// paths below a folder keep the one separator it is written with.
TEST_F(SourceFrontTest, AFolderGivenTwiceIsReadOnceAndItsPathsHaveOneSeparator) {
  fs::create_directories("src/sub");
  writeFile("src/sub/A.CBL", program("A", "", line("CALL 'X'.")));
#ifdef _WIN32
  const std::vector<std::string> again{"./src", "SRC", "Src/", ".\\src"};
  const std::vector<std::string> typed{"src/sub", "src\\sub", "src/sub/", "src"};
#else
  const std::vector<std::string> again{"./src", "src/../src"};
  const std::vector<std::string> typed{"src/sub", "src/sub/", "src"};
#endif
  for (const std::string& other : again) {
    const ViewRun run = view({"summary", "src", other});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.substr(0, run.out.find('\n')), "sources: 1") << other;
    EXPECT_EQ(run.err, "quorvel-view: warning: " + other +
                           " is given twice; it is read once\n"
                           "quorvel-view: 1 warning (--quiet leaves them out)\n");
  }
  for (const std::string& folder : typed) {
    const bool slashes = folder.find('\\') == std::string::npos && folder != "src";
    const std::string sub =
        slashes || fs::path::preferred_separator == '/' ? "src/sub" : "src\\sub";
    const std::string separator = sub.substr(3, 1);
    EXPECT_EQ(view({"quickfix", folder}).out, sub + separator + "A.CBL:6:8: A calls X\n") << folder;
  }
}

TEST_F(SourceFrontTest, EditorOutputsPointAtEveryStatementAndTheProgramIdLine) {
  fs::create_directories("app");
  writeFile("app/MAIN.cbl",
            program("MAIN", line("01 WS-P PIC X(8) VALUE 'DYN'."),
                    line("    CALL 'SUB'.") + line("    CALL 'SUB'.") + line("    CALL WS-P.")));
  const ViewRun quickfix = view({"quickfix", "app/"});
  EXPECT_EQ(quickfix.out,
            "app/MAIN.cbl:7:12: MAIN calls SUB\n"
            "app/MAIN.cbl:8:12: MAIN calls SUB\n"
            "app/MAIN.cbl:9:12: MAIN calls DYN dynamic via WS-P (line 5)\n");
  const ViewRun tags = view({"tags", "app/"});
  EXPECT_NE(tags.out.find("MAIN\tapp/MAIN.cbl\t2\n"), std::string::npos) << tags.out;
}

TEST_F(SourceFrontTest, AReportAndTheSourcesOfAnotherSystemAreOneGraph) {
  const std::string report = fixtureReport("sysb", "B");
  fs::create_directories("app");
  writeFile("app/MAIN.cbl", program("MAIN", "", line("    CALL 'BUTIL'.")));
  const ViewRun callers = view({"callers", "--all", "--flat", "BLOG", report, "app"});
  EXPECT_EQ(callers.status, 0) << callers.err;
  EXPECT_NE(callers.out.find("MAIN\n"), std::string::npos) << callers.out;
}

}  // namespace
}  // namespace quorvel::view::testing
