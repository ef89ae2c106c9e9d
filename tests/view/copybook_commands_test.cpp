#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "view_test_support.h"

namespace quorvel::view::testing {
namespace {

// Programs in cbl/ and copybooks of the same names in cpy/: X copies X, Y (which copies W)
// and a member no input holds; Y copies Y; Z calls X.
// The folder is given as "app/", so that the paths below it are expected with "/" on every
// system (see source_front_test).
class CopybookCommandsTest : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    fs::create_directories("app/cbl");
    fs::create_directories("app/cpy");
    writeFile("app/cbl/X.cbl",
              program("X", line("COPY X.") + line("COPY Y.") + line("COPY MISSING."),
                      line("    CALL 'Y'.")));
    writeFile("app/cbl/Y.cbl", program("Y", line("COPY Y."), ""));
    writeFile("app/cbl/Z.cbl", program("Z", "", line("    CALL 'X'.")));
    writeFile("app/cpy/X.cpy", line("01 X-AREA PIC X."));
    writeFile("app/cpy/Y.cpy", line("COPY W."));
    writeFile("app/cpy/W.cpy", line("01 W-AREA PIC X."));
  }

  static std::string answer(const std::vector<std::string>& args) {
    std::vector<std::string> all = args;
    all.push_back("app/");
    all.push_back("--quiet");
    const ViewRun run = view(all);
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out;
  }
};

TEST_F(CopybookCommandsTest, CallersAndCalleesFollowTheCopies) {
  const struct {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"callers", "W"}, "copybook W\n  copybook Y (1, line 1) copy\n"},
      {{"callers", "--all", "W"},
       "copybook W\n"
       "  copybook Y (1, line 1) copy\n"
       "    X (1, line 6) copy\n"
       "      Z (1, line 6)\n"
       "    Y (1, line 5) copy\n"
       "      X (1, line 9) [seen]\n"},
      // What to rebuild and retest: the copybooks on the way are left out.
      {{"callers", "--all", "--flat", "W"}, "X\nY\nZ\n"},
      {{"callers", "--depth", "2", "--flat", "W"}, "X\nY\nY\n"},
      {{"callees", "X", "--kind", "program"},
       "X\n"
       "  Y (1, line 9)\n"
       "  copybook MISSING (1, line 7) copy\n"
       "  copybook X (1, line 5) copy\n"
       "  copybook Y (1, line 6) copy\n"},
      // A program and a copybook of one name are two nodes; --kind picks one.
      {{"callers", "X"}, "X\n  Z (1, line 6)\ncopybook X\n  X (1, line 5) copy\n"},
      {{"callers", "X", "--kind", "copybook"}, "copybook X\n  X (1, line 5) copy\n"},
      {{"unresolved"}, "missing copybooks: 1\n  copybook MISSING\n    X (1, line 7) copy\n"},
      {{"cycles"}, ""},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const std::string& arg : c.args) shown += arg + " ";
    SCOPED_TRACE(shown);
    EXPECT_EQ(answer(c.args), c.out);
  }
}

TEST_F(CopybookCommandsTest, TheSummaryCountsCopybooksApartFromCalls) {
  const std::string summary = answer({"summary"});
  for (const char* part :
       {"calls: 2\nedges: 2\ncopybooks: 4 (1 missing)\ncopy statements: 5\n", "cycles: 0\n",
        "top copybooks by including programs:\n  2  copybook W\n  2  copybook Y\n"
        "  1  copybook MISSING\n  1  copybook X\n"}) {
    EXPECT_NE(summary.find(part), std::string::npos) << part << "\nin\n" << summary;
  }
}

TEST_F(CopybookCommandsTest, TheJsonHoldsCopybooksAndTheirEdges) {
  const nlohmann::json json = nlohmann::json::parse(answer({"json"}));
  EXPECT_EQ(json["copybooks"], nlohmann::json::parse(R"([
      {"name": "MISSING", "kind": "copybook", "source": null},
      {"name": "W", "kind": "copybook", "source": "app/cpy/W.cpy"},
      {"name": "X", "kind": "copybook", "source": "app/cpy/X.cpy"},
      {"name": "Y", "kind": "copybook", "source": "app/cpy/Y.cpy"}])"));
  nlohmann::json nested;
  for (const auto& call : json["calls"]) {
    if (call["caller"] == "Y" && call["callee"] == "W") nested = call;
  }
  EXPECT_EQ(nested, nlohmann::json::parse(R"({"caller": "Y", "callee": "W", "kind": "copy",
      "certainty": "exact", "count": 1, "atLeast": false, "line": 1,
      "sites": [{"file": "app/cpy/Y.cpy", "line": 1, "column": 13, "certainty": "exact"}],
      "callerKind": "copybook", "calleeKind": "copybook"})"));
}

TEST_F(CopybookCommandsTest, QuickfixListsTheCopyStatements) {
  const std::string lines = answer({"quickfix"});
  for (const char* entry :
       {"app/cbl/X.cbl:5:13: X copies X\n", "app/cpy/Y.cpy:1:13: copybook Y copies W\n"}) {
    EXPECT_NE(lines.find(entry), std::string::npos) << entry << "\nin\n" << lines;
  }
}

TEST_F(CopybookCommandsTest, AMessageOfManyPlacesIsOneLineUnlessVerbose) {
  for (int p = 1; p <= 5; ++p) {
    const std::string name = "A" + std::to_string(p);
    writeFile("app/cbl/" + name + ".cbl", program(name, line("COPY NOWHERE."), ""));
  }
  const ViewRun run = view({"summary", "app/"});
  EXPECT_EQ(run.err,
            "quorvel-view: warning: copybook NOWHERE not found (at 5 places: app/cbl/A1.cbl:5, "
            "app/cbl/A2.cbl:5, app/cbl/A3.cbl:5 and 2 more; --verbose lists them all)\n"
            "quorvel-view: warning: app/cbl/X.cbl:7: copybook MISSING not found\n"
            "quorvel-view: 6 warnings (--quiet leaves them out)\n");
  const ViewRun verbose = view({"summary", "app/", "--verbose"});
  std::string every;
  for (int p = 1; p <= 5; ++p) {
    every += "quorvel-view: warning: app/cbl/A" + std::to_string(p) +
             ".cbl:5: copybook NOWHERE not found\n";
  }
  EXPECT_EQ(verbose.err, every +
                             "quorvel-view: warning: app/cbl/X.cbl:7: copybook MISSING not found\n"
                             "quorvel-view: 6 warnings (--quiet leaves them out)\n");
}

}  // namespace
}  // namespace quorvel::view::testing
