#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "lsp/lsp_test_support.h"
#include "view_test_support.h"

// The call hierarchy beyond program calls: the jobs, procedures and transactions that start
// programs, CICS RETURN and START of transactions, and copybooks with their COPY statements.
namespace quorvel::view::testing {
namespace {

class LspHierarchyTest : public ScratchTest {
 protected:
  // A client that has initialized the server on a copy of the fixture `name`.
  void start(LspClient& client, const std::string& name) {
    copyFixture(name);
    root_ = fs::absolute(name).lexically_normal().string();
    client.initialize(lsp::pathToUri(root_));
  }

  std::string uri(const std::string& name) const { return lsp::pathToUri(root_ + "/" + name); }

  // The 0-based line and column of the first `text` in the file `name`, `offset` bytes on.
  Json at(const std::string& name, const std::string& text, int offset = 0) const {
    const std::vector<std::string> lines = [&] {
      std::vector<std::string> out;
      std::istringstream in(readFile(root_ + "/" + name));
      for (std::string line; std::getline(in, line);) out.push_back(line);
      return out;
    }();
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const std::size_t column = lines[i].find(text);
      if (column != std::string::npos) {
        return testing::at(uri(name), static_cast<int>(i), static_cast<int>(column) + offset);
      }
    }
    ADD_FAILURE() << "no " << text << " in " << name;
    return Json();
  }

  static Json prepare(LspClient& client, const Json& where) {
    const Json items = client.result("textDocument/prepareCallHierarchy", where);
    EXPECT_TRUE(items.is_array() && items.size() == 1) << items.dump();
    return items.is_array() && !items.empty() ? items[0] : Json();
  }

  // "NAME (SYMBOL KIND) DETAIL @FILE RANGE" of an item.
  static std::string shown(const Json& item) {
    const std::string uri = item["uri"];
    return item["name"].get<std::string>() + " (" + std::to_string(item["kind"].get<int>()) + ") " +
           item["detail"].get<std::string>() + " @" + uri.substr(uri.rfind('/') + 1) + " " +
           spot(item["range"]);
  }

  // Each call as "ITEM: RANGES", the item shown as above; `items` gets the items themselves.
  static std::vector<std::string> calls(LspClient& client, bool incoming, const Json& of,
                                        std::vector<Json>* items = nullptr) {
    std::vector<std::string> out;
    const Json answer = client.result(
        incoming ? "callHierarchy/incomingCalls" : "callHierarchy/outgoingCalls", {{"item", of}});
    for (const Json& call : answer) {
      const Json& item = call[incoming ? "from" : "to"];
      std::string text = shown(item) + ":";
      for (const Json& range : call["fromRanges"]) text += " " + spot(range);
      out.push_back(text);
      if (items != nullptr) items->push_back(item);
    }
    return out;
  }

  std::string root_;
};

// "FILE RANGE" of each location.
std::vector<std::string> places(const Json& locations) {
  std::vector<std::string> out;
  for (const Json& location : locations) {
    const std::string uri = location["uri"];
    out.push_back(uri.substr(uri.rfind('/') + 1) + " " + spot(location["range"]));
  }
  return out;
}

// LSP symbol kinds: module (programs), namespace (jobs), method (procedures), event
// (transactions), file (copybooks).
TEST_F(LspHierarchyTest, JobsProceduresAndTransactionsStartProgramsAtTheirJclAndCsdLines) {
  LspClient client;
  start(client, "examples");
  // PAYR's PROGRAM(PAYRPT) is on line 7 of PAY.csd; the in-stream procedure PAYSTEP runs
  // PAYMAIN as &PROG at its step RUN, and job PAYRUN runs PAYSTEP at its step PAY.
  std::vector<Json> starters;
  const std::vector<std::string> report =
      calls(client, true, prepare(client, at("PAYRPT.CBL", "PAYRPT", 2)), &starters);
  ASSERT_FALSE(report.empty());
  EXPECT_EQ(report.front(), "PAYR (24) transaction, PAY.csd line 7 @PAY.csd 6:16-22: 6:16-22");
  const std::vector<std::string> main =
      calls(client, true, prepare(client, at("PAYMAIN.CBL", "PROGRAM-ID", 3)), &starters);
  EXPECT_EQ(main, std::vector<std::string>{
                      "PAYSTEP (6) procedure, step RUN, PAYRUN.jcl line 8 (run by job PAYRUN) "
                      "@PAYRUN.jcl 7:20-25: 7:20-25"});
  ASSERT_EQ(starters.size(), report.size() + main.size());
  const Json payr = starters.front();
  const Json paystep = starters.back();

  // From there on, as an editor expands the tree.
  std::vector<Json> jobs;
  EXPECT_EQ(calls(client, true, paystep, &jobs),
            std::vector<std::string>{
                "PAYRUN (3) job, step PAY, PAYRUN.jcl line 21 @PAYRUN.jcl 20:16-23: 20:16-23"});
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_TRUE(calls(client, true, jobs.front()).empty());  // nothing starts a job
  // A job's steps run its procedure, shown at its PROC statement; SORT is no program of the
  // hierarchy.
  EXPECT_EQ(
      calls(client, false, jobs.front()),
      std::vector<std::string>{
          "PAYSTEP (6) procedure, PAYRUN.jcl line 7, JCL step @PAYRUN.jcl 6:0-7:0: 20:16-23"});
  EXPECT_EQ(
      calls(client, false, paystep),
      std::vector<std::string>{"PAYMAIN (2) program, JCL step @PAYMAIN.CBL 10:19-26: 7:20-25"});
  EXPECT_EQ(calls(client, false, payr),
            std::vector<std::string>{
                "PAYRPT (2) program, CICS transaction @PAYRPT.CBL 7:19-25: 6:16-22"});
  EXPECT_TRUE(calls(client, true, payr).empty());  // no program RETURNs to PAYR
}

TEST_F(LspHierarchyTest, ReturnAndStartOfATransactionAreCallsOfTheirOwnKind) {
  LspClient client;
  start(client, "cics");
  const Json report = prepare(client, at("cbl/RPT00C.cbl", "PROGRAM-ID", 3));
  std::vector<Json> callees;
  EXPECT_EQ(calls(client, false, report, &callees),
            (std::vector<std::string>{
                "MEN01C (2) program, CICS XCTL @MEN01C.cbl 3:19-25: 10:25-46",
                // RETURN TRANSID(WS-TRANID), its value RP00 given by VALUE.
                "RP00 (24) transaction, SYS.csd line 2, CICS RETURN TRANSID @SYS.csd 1:16-22: "
                "12:21-45"}));
  ASSERT_EQ(callees.size(), 2u);
  EXPECT_EQ(calls(client, true, callees[1]),
            std::vector<std::string>{
                "RPT00C (2) program, CICS RETURN TRANSID @RPT00C.cbl 3:19-25: 12:21-45"});
  // At the RETURN itself, the transaction is what the editor's questions are about.
  const Json atReturn = at("cbl/RPT00C.cbl", "RETURN TRANSID");
  EXPECT_EQ(shown(prepare(client, atReturn)),
            "RP00 (24) transaction, SYS.csd line 2 @SYS.csd 1:16-22");
  EXPECT_EQ(places(client.result("textDocument/definition", atReturn)),
            std::vector<std::string>{"SYS.csd 1:16-22"});
  Json references = atReturn;
  references["context"] = {{"includeDeclaration", true}};
  EXPECT_EQ(places(client.result("textDocument/references", references)),
            (std::vector<std::string>{"SYS.csd 1:16-22", "RPT00C.cbl 12:21-45"}));
  const std::string card = client.result("textDocument/hover", atReturn)["contents"]["value"];
  EXPECT_NE(card.find("**WS-TRANID** — data item; it names `RP00`\n\n---\n\n**RP00** — "
                      "transaction, SYS.csd line 2\n\nStarts `RPT00C`\n\nReturned to or "
                      "started by 1 program"),
            std::string::npos)
      << card;
  // A transaction that no CSD input defines stands at the START that names it.
  const Json menu = prepare(client, at("cbl/MEN01C.cbl", "PROGRAM-ID", 3));
  EXPECT_EQ(calls(client, false, menu),
            (std::vector<std::string>{
                "RPT00C (2) program, CICS XCTL @RPT00C.cbl 3:19-25: 9:21-42",
                "PRNT (24) transaction in no CSD input, CICS START TRANSID @MEN01C.cbl 8:35-41: "
                "8:21-41"}));
  // The menu is started by MN00, whose DEFINE and PROGRAM() share a line, and reached by XCTL.
  EXPECT_EQ(
      calls(client, true, menu),
      (std::vector<std::string>{"MN00 (24) transaction, SYS.csd line 3 @SYS.csd 2:45-51: 2:45-51",
                                "RPT00C (2) program, CICS XCTL @RPT00C.cbl 3:19-25: 10:25-46",
                                "SGN00C (2) program, CICS XCTL @SGN00C.cbl 2:19-25: 7:21-42"}));
}

// COMAREA is copied by RPT00C, and by SCREEN, which MEN01C and SGN00C copy.
TEST_F(LspHierarchyTest, ACopybookHasItsCopySitesItsIncludersAndTheirCountsNestedOnesToo) {
  LspClient client;
  start(client, "cics");
  const Json inReport = at("cbl/RPT00C.cbl", "COMAREA", 2);
  Json references = at("cpy/SCREEN.cpy", "COMAREA", 2);
  references["context"] = {{"includeDeclaration", false}};
  // The COPY in SCREEN is met by two sources, and is one place.
  const std::vector<std::string> sites{"RPT00C.cbl 7:12-19", "SCREEN.cpy 1:12-19"};
  EXPECT_EQ(places(client.result("textDocument/references", references)), sites);
  references["context"]["includeDeclaration"] = true;
  std::vector<std::string> declared{"COMAREA.cpy 0:0-0"};
  declared.insert(declared.end(), sites.begin(), sites.end());
  EXPECT_EQ(places(client.result("textDocument/references", references)), declared);

  const std::string card = client.result("textDocument/hover", inReport)["contents"]["value"];
  EXPECT_NE(card.find("**COMAREA** — copybook, `COMAREA.cpy`\n\nIncluded by 1 program directly, "
                      "3 programs in all (through other copybooks too)\n\nCopied by 1 copybook"),
            std::string::npos)
      << card;

  // The hierarchy of a copybook: what copies it, and what it copies.
  const Json comarea = prepare(client, inReport);
  EXPECT_EQ(shown(comarea), "COMAREA (1) copybook, COMAREA.cpy @COMAREA.cpy 0:0-0");
  std::vector<Json> includers;
  EXPECT_EQ(calls(client, true, comarea, &includers),
            (std::vector<std::string>{
                "RPT00C (2) program, COPY @RPT00C.cbl 3:19-25: 7:12-19",
                "SCREEN (1) copybook, SCREEN.cpy, COPY @SCREEN.cpy 0:0-0: 1:12-19"}));
  ASSERT_EQ(includers.size(), 2u);
  EXPECT_EQ(calls(client, true, includers[1]),
            (std::vector<std::string>{"MEN01C (2) program, COPY @MEN01C.cbl 3:19-25: 6:12-18",
                                      "SGN00C (2) program, COPY @SGN00C.cbl 2:19-25: 5:12-18"}));
  EXPECT_EQ(calls(client, false, includers[1]),
            std::vector<std::string>{
                "COMAREA (1) copybook, COMAREA.cpy, COPY @COMAREA.cpy 0:0-0: 1:12-19"});
  EXPECT_TRUE(calls(client, false, comarea).empty());

  // An edit takes a user away, and a member that no folder holds is counted as well.
  const std::string sign = uri("cbl/SGN00C.cbl");
  std::string text = readFile(root_ + "/cbl/SGN00C.cbl");
  text.replace(text.find("COPY SCREEN."), 12, "COPY NOSUCH.");
  client.notify(
      "textDocument/didOpen",
      {{"textDocument", {{"uri", sign}, {"languageId", "cobol"}, {"version", 1}, {"text", text}}}});
  const std::string after = client.result("textDocument/hover", inReport)["contents"]["value"];
  EXPECT_NE(after.find("Included by 1 program directly, 2 programs in all"), std::string::npos)
      << after;
  const Json missing = testing::at(sign, 5, 15);
  const std::string none = client.result("textDocument/hover", missing)["contents"]["value"];
  EXPECT_NE(none.find("**NOSUCH** — copybook, in no search folder\n\nIncluded by 1 program "
                      "directly, 1 program in all"),
            std::string::npos)
      << none;
  EXPECT_EQ(places(client.result("textDocument/references", missing)),
            std::vector<std::string>{"SGN00C.cbl 5:12-18"});
  EXPECT_EQ(shown(prepare(client, missing)),
            "NOSUCH (1) copybook in no search folder @SGN00C.cbl 5:12-18");
}

}  // namespace
}  // namespace quorvel::view::testing
