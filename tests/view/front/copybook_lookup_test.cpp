#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "view_test_support.h"

namespace quorvel::view::testing {
namespace {

// Folders are given with a "/" where the paths below them are expected with "/" (see
// source_front_test).
class CopybookLookupTest : public ScratchTest {
 protected:
  static std::map<std::string, nlohmann::json> copybookSources(const nlohmann::json& json) {
    std::map<std::string, nlohmann::json> out;
    for (const auto& copybook : json["copybooks"]) out[copybook["name"]] = copybook["source"];
    return out;
  }
};

// Programs in cbl/, their COMMAREA copybooks of the same names in cpy/: the program's own
// folder, searched first, holds a file of each member's name, and it is a program.
TEST_F(CopybookLookupTest, AProgramIsNeverTakenForTheCopybookOfItsName) {
  fs::create_directories("app/cbl");
  fs::create_directories("app/cpy");
  writeFile("app/cbl/X.cbl",
            program("X", line("COPY X.") + line("COPY Y."),
                    line("    CALL WS-X-TARGET.") + line("    CALL WS-Y-TARGET.")));
  writeFile("app/cbl/Y.cbl", program("Y", line("COPY Y."), line("    CALL WS-Y-TARGET.")));
  writeFile("app/cpy/X.cpy", line("01 WS-X-TARGET PIC X(8) VALUE 'XTARGET'."));
  writeFile("app/cpy/Y.cpy", line("01 WS-Y-TARGET PIC X(8) VALUE 'YTARGET'."));
  const ViewRun run = view({"json", "app/"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const nlohmann::json json = nlohmann::json::parse(run.out);
  EXPECT_EQ(callEdges(json),
            (std::vector<std::string>{"X>XTARGET dynamic", "X>YTARGET dynamic", "Y>YTARGET dynamic",
                                      "X>X copy", "X>Y copy", "Y>Y copy"}));
  EXPECT_EQ(copybookSources(json), (std::map<std::string, nlohmann::json>{{"X", "app/cpy/X.cpy"},
                                                                          {"Y", "app/cpy/Y.cpy"}}));
  // A program and the copybook of its name are two nodes: X copying X is no cycle.
  EXPECT_EQ(view({"cycles", "app"}).out, "");
  EXPECT_EQ(view({"callers", "--all", "--flat", "--kind", "copybook", "X", "app"}).out, "X\n");
  EXPECT_EQ(view({"callers", "--all", "--flat", "--kind", "copybook", "Y", "app"}).out, "X\nY\n");
}

TEST_F(CopybookLookupTest, AFileBeingExpandedIsPassedOverForTheNextCandidate) {
  fs::create_directories("app/cbl");
  fs::create_directories("app/cpy");
  fs::create_directories("app/lib");
  writeFile("app/cbl/M.cbl", program("M", "", line("    COPY P.")));
  // The nested COPY P means the next P down the search, not itself.
  writeFile("app/cpy/P.cpy", line("    CALL 'OUTER'.") + line("    COPY P."));
  writeFile("app/lib/P.cpy", line("    CALL 'INNER'."));
  const ViewRun run = view({"json", "app/"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(callEdges(nlohmann::json::parse(run.out)),
            (std::vector<std::string>{"M>INNER call", "M>OUTER call", "M>P copy", "P>P copy"}));
}

TEST_F(CopybookLookupTest, AProgramSourceIsTakenOnlyWhenNoOtherCandidateExistsWithAWarning) {
  fs::create_directories("app/cbl");
  fs::create_directories("app/cpy");
  writeFile("app/cbl/A.cbl", program("A", line("COPY REC.") + line("COPY B."), ""));
  writeFile("app/cbl/B.cbl", program("B", "", ""));
  writeFile("app/cbl/REC.cbl", program("REC", "", ""));
  writeFile("app/cpy/REC.cpy", line("01 R PIC X."));
  const ViewRun all = view({"summary", "app/"});
  EXPECT_NE(all.err.find("quorvel-view: warning: app/cbl/A.cbl:6: copybook B is taken from the "
                         "program source app/cbl/B.cbl: no copybook of that name is in the "
                         "copybook folders\n"),
            std::string::npos)
      << all.err;
  EXPECT_EQ(all.err.find("copybook REC"), std::string::npos) << all.err;
}

#ifndef _WIN32
TEST_F(CopybookLookupTest, AMemberOutsideTheFoldersOrNotARegularFileIsNotRead) {
  fs::create_directories("app/cbl");
  fs::create_directories("outside");
  writeFile("outside/S.cpy", line("    CALL 'LEAKED'."));
  ASSERT_EQ(mkfifo("app/cbl/F.cpy", 0600), 0);
  const struct {
    const char* member;
    std::string warning;
  } cases[] = {
      {"'../../outside/S.cpy'",
       "copybook ../../outside/S.cpy names a file outside every copybook folder: it is not read"},
      {"'/etc/passwd'",
       "copybook /etc/passwd names a file outside every copybook folder: it is "
       "not read"},
      {"F", "copybook F is app/cbl/F.cpy, not a regular file: it is not read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.member);
    writeFile("app/cbl/A.cbl", program("A", "", line("    COPY " + std::string(c.member) + ".")));
    const ViewRun run = view({"json", "app/cbl/A.cbl"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "quorvel-view: warning: app/cbl/A.cbl:6: " + c.warning +
                           "\nquorvel-view: 1 warning (--quiet leaves them out)\n");
    EXPECT_EQ(run.out.find("LEAKED"), std::string::npos);
  }
}
#else
SKIPPED_ON_WINDOWS(CopybookLookupTest, AMemberOutsideTheFoldersOrNotARegularFileIsNotRead,
                   "a FIFO");
#endif

}  // namespace
}  // namespace quorvel::view::testing
