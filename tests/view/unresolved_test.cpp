// What `unresolved` lists, by what each name is: the groups of the text and of the json.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "view_test_support.h"

namespace quorvel::view::testing {
namespace {

class UnresolvedTest : public ScratchTest {
 protected:
  // A name of every group: a program with no source (GONE), a runtime routine (CEE3ABD) and a
  // utility a step runs (IDCAMS), a copybook no input holds (NOPE), a transaction no CSD
  // defines (ZZ00) and a procedure not found (NOPROC), and the data item of a call whose
  // target nothing gave (WS-PGM). Each group comes once, in this order, whatever the names.
  static void writeSystem() {
    fs::create_directories("sys");
    writeFile("sys/MAIN.cbl", program("MAIN", line("01 WS-PGM PIC X(8).") + line("COPY NOPE."),
                                      line("    CALL 'GONE'.") + line("    CALL 'CEE3ABD'.") +
                                          line("    CALL WS-PGM.") +
                                          line("    EXEC CICS RETURN TRANSID('ZZ00') END-EXEC.")));
    writeFile("sys/NIGHTLY.jcl",
              "//NIGHTLY JOB\n//S1 EXEC PGM=IDCAMS\n//S2 EXEC NOPROC\n//S3 EXEC PGM=MAIN\n");
  }
};

TEST_F(UnresolvedTest, TheTextListsEachGroupUnderItsHeading) {
  writeSystem();
  const ViewRun run = view({"unresolved", "sys"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "missing programs (no source in the inputs): 1\n"
            "  GONE\n"
            "    MAIN (1, line 8)\n"
            "system routines and utilities: 2\n"
            "  CEE3ABD\n"
            "    MAIN (1, line 9) system\n"
            "  IDCAMS\n"
            "    job NIGHTLY (1, line 2) step S1\n"
            "missing copybooks: 1\n"
            "  copybook NOPE\n"
            "    MAIN (1, line 6) copy\n"
            "procedures and transactions that no input defines: 2\n"
            "  procedure NOPROC\n"
            "    job NIGHTLY (1, line 3) procedure in step S2\n"
            "  transaction ZZ00\n"
            "    MAIN (1, line 11) return\n"
            "data names that matched nothing (dynamic calls of a target not known): 1\n"
            "  WS-PGM\n"
            "    MAIN (1, line 10) dynamic via WS-PGM\n");
}

TEST_F(UnresolvedTest, TheJsonHasAnArrayPerGroupEmptyOrNot) {
  writeSystem();
  const ViewRun run = view({"json", "sys"});
  ASSERT_EQ(run.status, 0) << run.err;
  const nlohmann::json json = nlohmann::json::parse(run.out);
  EXPECT_EQ(json["format"], "quorvel-view/7");
  const auto entry = [](const char* name, const char* kind) {
    return nlohmann::json{{"name", name}, {"kind", kind}};
  };
  EXPECT_EQ(json["unresolved"],
            (nlohmann::json{
                {"programs", {entry("GONE", "module")}},
                {"system", {entry("CEE3ABD", "system"), entry("IDCAMS", "system")}},
                {"copybooks", {entry("NOPE", "copybook")}},
                {"starters", {entry("NOPROC", "procedure"), entry("ZZ00", "transaction")}},
                {"data", {entry("WS-PGM", "data")}},
            }));
  // The groups come in the order the text gives them.
  std::vector<std::string> keys;
  const nlohmann::ordered_json ordered = nlohmann::ordered_json::parse(run.out);
  for (const auto& item : ordered["unresolved"].items()) keys.push_back(item.key());
  EXPECT_EQ(keys,
            (std::vector<std::string>{"programs", "system", "copybooks", "starters", "data"}));

  // A system where everything resolves: no heading, and every group still there, empty.
  fs::remove_all("sys");
  fs::create_directories("sys");
  writeFile("sys/A.cbl", program("A", "", line("    CALL 'B'.")));
  writeFile("sys/B.cbl", program("B", "", ""));
  EXPECT_EQ(view({"unresolved", "sys"}).out, "");
  const nlohmann::json none = nlohmann::json::parse(view({"json", "sys"}).out);
  for (const char* key : {"programs", "system", "copybooks", "starters", "data"}) {
    EXPECT_EQ(none["unresolved"][key], nlohmann::json::array()) << key;
  }
}

}  // namespace
}  // namespace quorvel::view::testing
