#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "lsp/lsp_test_support.h"
#include "view/front/inputs.h"
#include "view/model/graph.h"
#include "view_test_support.h"

namespace quorvel::view::testing {
namespace {

class LspServerTest : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    copyFixture("examples");
    root_ = fs::absolute("examples").lexically_normal().string();
  }

  std::string uri(const std::string& name) const { return lsp::pathToUri(root_ + "/" + name); }
  std::string text(const std::string& name) const { return readFile(root_ + "/" + name); }

  // A client that has initialized the server on the examples and read its first messages.
  void start(LspClient& client, Json capabilities = Json::object()) {
    client.initialize(lsp::pathToUri(root_), std::move(capabilities));
  }

  static Json item(LspClient& client, const std::string& uri, int line, int character) {
    const Json items = client.result("textDocument/prepareCallHierarchy", at(uri, line, character));
    EXPECT_TRUE(items.is_array() && items.size() == 1) << items.dump();
    return items.is_array() && !items.empty() ? items[0] : Json();
  }

  // Incoming calls as "CALLER detail: ranges", one per entry.
  static std::vector<std::string> incoming(LspClient& client, const Json& of) {
    std::vector<std::string> out;
    for (const Json& call : client.result("callHierarchy/incomingCalls", {{"item", of}})) {
      std::string text = call["from"]["name"].get<std::string>() + " " +
                         call["from"]["detail"].get<std::string>() + ":";
      for (const Json& range : call["fromRanges"]) text += " " + spot(range);
      out.push_back(text);
    }
    return out;
  }

  static std::vector<std::string> outgoing(LspClient& client, const Json& of) {
    std::vector<std::string> out;
    for (const Json& call : client.result("callHierarchy/outgoingCalls", {{"item", of}})) {
      std::string text = call["to"]["name"].get<std::string>() + " " +
                         call["to"]["detail"].get<std::string>() + ":";
      for (const Json& range : call["fromRanges"]) text += " " + spot(range);
      out.push_back(text);
    }
    return out;
  }

  // "FILE LINE:START-END" of each location.
  static std::vector<std::string> places(const Json& locations) {
    std::vector<std::string> out;
    if (!locations.is_array()) return out;
    for (const Json& location : locations) {
      const std::string uri = location["uri"];
      out.push_back(uri.substr(uri.rfind('/') + 1) + " " + spot(location["range"]));
    }
    return out;
  }

  // "CODE severity LINE:START-END message" of each diagnostic.
  static std::vector<std::string> described(const Json& diagnostics) {
    std::vector<std::string> out;
    for (const Json& d : diagnostics) {
      out.push_back(d["code"].get<std::string>() + " " + std::to_string(d["severity"].get<int>()) +
                    " " + spot(d["range"]));
    }
    return out;
  }

  void openDocument(LspClient& client, const std::string& name, const std::string& content) {
    client.notify(
        "textDocument/didOpen",
        {{"textDocument",
          {{"uri", uri(name)}, {"languageId", "cobol"}, {"version", 1}, {"text", content}}}});
  }

  void changeDocument(LspClient& client, const std::string& name, const std::string& content,
                      int version) {
    client.notify("textDocument/didChange",
                  {{"textDocument", {{"uri", uri(name)}, {"version", version}}},
                   {"contentChanges", Json::array({{{"text", content}}})}});
  }

  std::string root_;
};

TEST_F(LspServerTest, PreparesTheItemOfAProgramFromItsNameItsCallAndADataNameGivenIt) {
  LspClient client;
  start(client);
  struct Case {
    const char* file;
    int line;
    int character;
    const char* program;
    const char* where;  // the item's uri file and range
  };
  const std::vector<Case> cases{
      {"PAYMAIN.CBL", 49, 19, "PAYDATE", "PAYDATE.CBL 10:19-26"},  // the literal of CALL
      {"PAYMAIN.CBL", 49, 12, "PAYDATE", "PAYDATE.CBL 10:19-26"},  // its verb
      {"PAYDATE.CBL", 10, 21, "PAYDATE", "PAYDATE.CBL 10:19-26"},  // the PROGRAM-ID's name
      {"PAYDATE.CBL", 10, 8, "PAYDATE", "PAYDATE.CBL 10:19-26"},   // PROGRAM-ID itself
      {"PAYMAIN.CBL", 75, 20, "PAYCALC", "PAYCALC.CBL 9:19-26"},   // CALL WS-CALC-MODULE
      {"PAYMAIN.CBL", 14, 15, "PAYCALC", "PAYCALC.CBL 9:19-26"},   // that item's declaration
      {"PAYMAIN.CBL", 58, 18, "PAYCALC", "PAYCALC.CBL 9:19-26"},   // MOVE 'PAYCALC' TO it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.line) + ":" +
                 std::to_string(c.character));
    const Json got = item(client, uri(c.file), c.line, c.character);
    EXPECT_EQ(got.value("name", ""), c.program);
    EXPECT_EQ(got.value("detail", ""), "program");
    EXPECT_EQ(places(Json::array({{{"uri", got["uri"]}, {"range", got["range"]}}})),
              std::vector<std::string>{c.where});
  }
  // A blank or a word that names nothing prepares nothing.
  EXPECT_TRUE(
      client.result("textDocument/prepareCallHierarchy", at(uri("PAYMAIN.CBL"), 49, 5)).is_null());
  EXPECT_TRUE(
      client.result("textDocument/prepareCallHierarchy", at(uri("PAYMAIN.CBL"), 49, 40)).is_null());
}

TEST_F(LspServerTest, IncomingAndOutgoingCallsGiveTheStatementsExactly) {
  LspClient client;
  start(client);
  const Json paydate = item(client, uri("PAYMAIN.CBL"), 49, 19);
  EXPECT_EQ(incoming(client, paydate),
            (std::vector<std::string>{
                "PAYBANK program, call: 52:11-25", "PAYEMPL program, call: 42:19-33",
                "PAYMAIN program, call: 49:11-25", "PAYRPT program, call: 65:15-29",
                "PAYYTD program, call: 51:11-25"}));

  const Json paymain = item(client, uri("PAYMAIN.CBL"), 10, 20);
  EXPECT_EQ(outgoing(client, paymain), (std::vector<std::string>{
                                           "PAYBANK program, call: 78:15-29",
                                           "PAYCALC program, dynamic call: 75:11-30",
                                           "PAYDATE program, call: 49:11-25",
                                           "PAYEMPL program, call: 51:11-25 62:11-25 89:11-25",
                                           "PAYERR program, call: 53:15-28 70:19-32 84:15-28",
                                           "PAYRPT program, call: 82:15-28",
                                           "PAYYTD program, call: 80:15-28",
                                           "SYSLOG module in no input, call: 96:11-24",
                                       }));
  // A module in no input stands where it is called, and has callers but no callees.
  const Json syslog =
      client.result("textDocument/prepareCallHierarchy", at(uri("PAYMAIN.CBL"), 96, 18))[0];
  EXPECT_EQ(syslog["detail"], "module in no input");
  EXPECT_EQ(places(Json::array({{{"uri", syslog["uri"]}, {"range", syslog["range"]}}})),
            std::vector<std::string>{"PAYMAIN.CBL 96:16-24"});
  EXPECT_EQ(incoming(client, syslog).size(), 3u);  // PAYERR, PAYMAIN, PAYRPT
  EXPECT_TRUE(outgoing(client, syslog).empty());
}

TEST_F(LspServerTest, DefinitionReferencesHoverAndSymbols) {
  LspClient client;
  start(client);
  const std::string main = uri("PAYMAIN.CBL");
  EXPECT_EQ(places(client.result("textDocument/definition", at(main, 49, 19))),
            std::vector<std::string>{"PAYDATE.CBL 10:19-26"});
  EXPECT_EQ(places(client.result("textDocument/definition", at(main, 75, 25))),
            std::vector<std::string>{"PAYCALC.CBL 9:19-26"});
  EXPECT_TRUE(client.result("textDocument/definition", at(main, 96, 18)).is_null());  // SYSLOG

  Json references = at(uri("PAYDATE.CBL"), 10, 21);
  references["context"] = {{"includeDeclaration", false}};
  EXPECT_EQ(places(client.result("textDocument/references", references)),
            (std::vector<std::string>{"PAYBANK.CBL 52:11-25", "PAYEMPL.CBL 42:19-33",
                                      "PAYMAIN.CBL 49:11-25", "PAYRPT.CBL 65:15-29",
                                      "PAYYTD.CBL 51:11-25"}));
  references["context"]["includeDeclaration"] = true;
  EXPECT_EQ(places(client.result("textDocument/references", references)).size(), 6u);

  // PAYTAX is called by PAYCALC alone, which PAYMAIN calls: two programs in its impact.
  const Json tax = client.result("textDocument/hover", at(uri("PAYTAX.CBL"), 8, 20));
  const std::string card = tax["contents"]["value"];
  EXPECT_NE(card.find("**PAYTAX** — program"), std::string::npos) << card;
  EXPECT_NE(card.find("Direct callers: 1 · direct callees: 1"), std::string::npos) << card;
  EXPECT_NE(card.find("Impact: 2 programs reach it"), std::string::npos) << card;
  EXPECT_EQ(spot(tax["range"]), "8:19-25");
  const std::string dynamic =
      client.result("textDocument/hover", at(main, 75, 20))["contents"]["value"];
  EXPECT_NE(dynamic.find("**WS-CALC-MODULE** — data item; it names `PAYCALC`"), std::string::npos)
      << dynamic;
  EXPECT_NE(dynamic.find("**PAYCALC** — program"), std::string::npos) << dynamic;

  const Json symbols =
      client.result("textDocument/documentSymbol", {{"textDocument", {{"uri", main}}}});
  ASSERT_EQ(symbols.size(), 1u);
  EXPECT_EQ(symbols[0]["name"], "PAYMAIN");
  EXPECT_EQ(spot(symbols[0]["selectionRange"]), "10:19-26");
  std::vector<std::string> names;
  for (const Json& symbol : client.result("workspace/symbol", {{"query", "pay"}})) {
    names.push_back(symbol["name"]);
  }
  EXPECT_EQ(names.size(), 10u);
  const Json tax2 = client.result("workspace/symbol", {{"query", "Tax"}});
  ASSERT_EQ(tax2.size(), 1u);
  EXPECT_EQ(places(Json::array({tax2[0]["location"]})),
            std::vector<std::string>{"PAYTAX.CBL 8:19-25"});
}

TEST_F(LspServerTest, TheFirstScanPublishesUnknownTargetsAsInformation) {
  LspClient client;
  start(client);
  const std::optional<Json> main = client.diagnosticsOf(uri("PAYMAIN.CBL"));
  ASSERT_TRUE(main.has_value());
  EXPECT_EQ(described(*main), std::vector<std::string>{"unknown-program 3 96:16-24"});
  EXPECT_EQ((*main)[0]["source"], "quorvel-view");
  EXPECT_NE((*main)[0]["message"].get<std::string>().find("SYSLOG is in no input"),
            std::string::npos);
  // A file with nothing to say gets no publication at all.
  EXPECT_FALSE(client.diagnosticsOf(uri("PAYTAX.CBL")).has_value());
}

TEST_F(LspServerTest, AnEditThatAddsACallShowsInIncomingCallsAndDiagnosticsUntilItIsUndone) {
  LspClient client;
  start(client);
  const std::string name = "PAYTAX.CBL";
  const std::string before = text(name);
  openDocument(client, name, before);
  EXPECT_FALSE(client.diagnosticsOf(uri(name)).has_value());  // the same text: nothing new

  // Two statements after the PROCEDURE DIVISION header, on lines 47 and 48 (0-based).
  const std::string header = "LK-RETURN-CODE.\n";
  const std::size_t at = before.find(header, before.find("PROCEDURE DIVISION")) + header.size();
  std::string edited = before;
  edited.insert(at, "           CALL 'PAYDATE' USING WS-IDX\n           CALL 'NOSUCH'\n");
  changeDocument(client, name, edited, 2);
  const std::optional<Json> added = client.diagnosticsOf(uri(name));
  ASSERT_TRUE(added.has_value());
  EXPECT_EQ(described(*added), std::vector<std::string>{"unknown-program 3 48:16-24"});

  const Json paydate = item(client, uri("PAYMAIN.CBL"), 49, 19);
  const std::vector<std::string> callers = incoming(client, paydate);
  EXPECT_NE(std::find(callers.begin(), callers.end(), "PAYTAX program, call: 47:11-25"),
            callers.end());
  EXPECT_EQ(callers.size(), 6u);

  // A ranged change is applied too, though full text is what the server asks for.
  client.notify("textDocument/didChange",
                {{"textDocument", {{"uri", uri(name)}, {"version", 3}}},
                 {"contentChanges",
                  Json::array({{{"range", {{"start", position(48, 17)}, {"end", position(48, 23)}}},
                                {"text", "PAYERR"}}})}});
  const std::optional<Json> renamed = client.diagnosticsOf(uri(name));
  ASSERT_TRUE(renamed.has_value());
  EXPECT_TRUE(renamed->empty()) << renamed->dump();

  changeDocument(client, name, before, 4);
  EXPECT_EQ(incoming(client, paydate).size(), 5u);
  const Json tax = item(client, uri(name), 8, 20);
  EXPECT_EQ(outgoing(client, tax), std::vector<std::string>{"PAYERR program, call: 56:19-32"});
}

// Comment lines added above a call change none of the file's calls: the answers still give the
// statement where it stands now.
TEST_F(LspServerTest, AnEditThatMovesACallShowsItWhereItStandsNow) {
  LspClient client;
  start(client);
  const std::string name = "PAYTAX.CBL";
  const std::string before = text(name);
  openDocument(client, name, before);
  const Json tax = item(client, uri(name), 8, 20);
  EXPECT_EQ(outgoing(client, tax), std::vector<std::string>{"PAYERR program, call: 56:19-32"});

  const std::string header = "LK-RETURN-CODE.\n";
  const std::size_t body = before.find(header, before.find("PROCEDURE DIVISION")) + header.size();
  std::string edited = before;
  edited.insert(body, "      * one\n      * two\n");
  changeDocument(client, name, edited, 2);
  EXPECT_EQ(outgoing(client, tax), std::vector<std::string>{"PAYERR program, call: 58:19-32"});
  const Json payerr = item(client, uri("PAYERR.CBL"), 8, 20);
  const std::vector<std::string> callers = incoming(client, payerr);
  EXPECT_NE(std::find(callers.begin(), callers.end(), "PAYTAX program, call: 58:19-32"),
            callers.end());
  Json refs = at(uri("PAYERR.CBL"), 8, 20);
  refs["context"] = {{"includeDeclaration", false}};
  const std::vector<std::string> sites = places(client.result("textDocument/references", refs));
  EXPECT_NE(std::find(sites.begin(), sites.end(), "PAYTAX.CBL 58:19-32"), sites.end());
}

TEST_F(LspServerTest, AProgramThatComesOrGoesChangesTheDiagnosticsOfItsCallers) {
  LspClient client;
  start(client);
  client.diagnosticsOf(uri("PAYMAIN.CBL"));
  // A new, unsaved document that defines SYSLOG: its callers know it now.
  openDocument(client, "SYSLOG.CBL", program("SYSLOG", "", ""));
  const std::optional<Json> known = client.diagnosticsOf(uri("PAYMAIN.CBL"));
  ASSERT_TRUE(known.has_value());
  EXPECT_TRUE(known->empty()) << known->dump();
  EXPECT_EQ(places(client.result("textDocument/definition", at(uri("PAYMAIN.CBL"), 96, 18))),
            std::vector<std::string>{"SYSLOG.CBL 1:19-25"});
  // Closed, it was never saved: it is gone again.
  client.notify("textDocument/didClose", {{"textDocument", {{"uri", uri("SYSLOG.CBL")}}}});
  const std::optional<Json> unknown = client.diagnosticsOf(uri("PAYMAIN.CBL"));
  ASSERT_TRUE(unknown.has_value());
  EXPECT_EQ(described(*unknown), std::vector<std::string>{"unknown-program 3 96:16-24"});

  // Two programs of one name: the second by path is left out, and said so.
  openDocument(client, "PAYZZZ.CBL", program("PAYTAX", "", ""));
  const std::optional<Json> twice = client.diagnosticsOf(uri("PAYZZZ.CBL"));
  ASSERT_TRUE(twice.has_value());
  EXPECT_EQ(described(*twice), std::vector<std::string>{"duplicate-program 2 1:19-25"});
}

TEST_F(LspServerTest, FilesChangedOutsideTheEditorAreReadAgain) {
  LspClient client;
  start(client);
  std::string date = text("PAYDATE.CBL");
  ASSERT_NE(date.find("GOBACK."), std::string::npos);
  date.insert(date.rfind('\n', date.find("GOBACK.")) + 1, "           CALL 'PAYERR'\n");
  writeFile(root_ + "/PAYDATE.CBL", date);
  client.notify("workspace/didChangeWatchedFiles",
                {{"changes", Json::array({{{"uri", uri("PAYDATE.CBL")}, {"type", 2}}})}});
  const Json paydate = item(client, uri("PAYDATE.CBL"), 10, 21);
  const std::vector<std::string> calls = outgoing(client, paydate);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].substr(0, 22), "PAYERR program, call: ");

  fs::remove(root_ + "/PAYRPT.CBL");
  client.notify("workspace/didChangeWatchedFiles",
                {{"changes", Json::array({{{"uri", uri("PAYRPT.CBL")}, {"type", 3}}})}});
  const Json paymain = item(client, uri("PAYMAIN.CBL"), 10, 20);
  const std::vector<std::string> after = outgoing(client, paymain);
  EXPECT_NE(std::find(after.begin(), after.end(), "PAYRPT module in no input, call: 82:15-28"),
            after.end());
  const std::optional<Json> main = client.diagnosticsOf(uri("PAYMAIN.CBL"));
  ASSERT_TRUE(main.has_value());
  EXPECT_EQ(described(*main).size(), 2u);  // SYSLOG, and PAYRPT now
}

// A small CICS system with copybooks: names given in a copybook, a copybook of procedure
// code with a call of its own, a missing copybook and a missing CICS one.
class LspCopybookTest : public LspServerTest {
 protected:
  void SetUp() override {
    LspServerTest::SetUp();
    fs::create_directories("sys/copy");
    writeFile("sys/copy/NAMES.cpy", line("01  WS-NEXT   PIC X(8) VALUE 'NEXTPGM'."));
    writeFile("sys/copy/ERRPARA.cpy", line("    CALL 'ERRPGM'"));
    writeFile("sys/MAIN.CBL",
              program("MAIN",
                      line("COPY NAMES.") + line("COPY NOSUCH.") + line("COPY DFHAID.") +
                          line("LINKAGE SECTION.") + line("01  LK-PGM   PIC X(8)."),
                      line("    EXEC CICS XCTL PROGRAM('NEXTPGM') END-EXEC") +
                          line("    EXEC CICS LINK PROGRAM(WS-NEXT) END-EXEC") +
                          line("    COPY ERRPARA.") + line("    CALL LK-PGM")));
    writeFile("sys/NEXTPGM.CBL", program("NEXTPGM", "", ""));
    writeFile("sys/ERRPGM.CBL", program("ERRPGM", "", ""));
    root_ = fs::absolute("sys").lexically_normal().string();
  }
};

TEST_F(LspCopybookTest, CopyMembersCicsTransfersAndTheirDiagnostics) {
  LspClient client;
  start(client);
  const std::optional<Json> main = client.diagnosticsOf(uri("MAIN.CBL"));
  ASSERT_TRUE(main.has_value());
  EXPECT_EQ(described(*main),
            (std::vector<std::string>{"missing-copybook 2 5:12-18", "missing-copybook 3 6:12-18",
                                      "unresolved-dynamic-call 3 13:16-22"}));
  // The library says why the target is not known.
  const std::string message = (*main)[2]["message"].get<std::string>();
  EXPECT_NE(message.find("reaches is not known: no VALUE, MOVE or SET in MAIN gives LK-PGM a "
                         "program name"),
            std::string::npos)
      << message;

  const std::string m = uri("MAIN.CBL");
  EXPECT_EQ(places(client.result("textDocument/definition", at(m, 4, 14))),
            std::vector<std::string>{"NAMES.cpy 0:0-0"});
  EXPECT_TRUE(client.result("textDocument/definition", at(m, 5, 14)).is_null());
  EXPECT_EQ(places(client.result("textDocument/definition", at(m, 10, 36))),
            std::vector<std::string>{"NEXTPGM.CBL 1:19-26"});  // XCTL PROGRAM('NEXTPGM')
  EXPECT_EQ(places(client.result("textDocument/definition", at(m, 11, 36))),
            std::vector<std::string>{"NEXTPGM.CBL 1:19-26"});  // LINK PROGRAM(WS-NEXT)

  const Json next = item(client, m, 10, 36);
  EXPECT_EQ(incoming(client, next),
            (std::vector<std::string>{"MAIN program, CICS LINK: 11:21-41",
                                      "MAIN program, CICS XCTL: 10:21-43"}));
  // A call in a copybook stands, in the caller's text, at the COPY that brings it in.
  const Json err = item(client, uri("ERRPGM.CBL"), 1, 20);
  EXPECT_EQ(incoming(client, err), std::vector<std::string>{"MAIN program, call: 12:16-23"});
  // In the copybook itself, the call is where it is.
  const std::string para = uri("copy/ERRPARA.cpy");
  EXPECT_EQ(places(client.result("textDocument/definition", at(para, 0, 18))),
            std::vector<std::string>{"ERRPGM.CBL 1:19-25"});
  Json refs = at(uri("ERRPGM.CBL"), 1, 20);
  refs["context"] = {{"includeDeclaration", false}};
  EXPECT_EQ(places(client.result("textDocument/references", refs)),
            std::vector<std::string>{"ERRPARA.cpy 0:11-24"});

  // The copybook edited in the editor: its users are read again with the editor's text.
  openDocument(client, "copy/ERRPARA.cpy", line("    CALL 'ERRPGM'"));
  EXPECT_EQ(incoming(client, err).size(), 1u);
  changeDocument(client, "copy/ERRPARA.cpy", line("    CALL 'NEXTPGM'"), 2);
  EXPECT_TRUE(incoming(client, err).empty());
  EXPECT_EQ(incoming(client, next).size(), 3u);
}

TEST_F(LspCopybookTest, ACopybookThatComesIsFoundByTheSourcesThatMissedIt) {
  LspClient client;
  start(client);
  client.diagnosticsOf(uri("MAIN.CBL"));
  writeFile("sys/copy/NOSUCH.cpy", line("01  WS-MORE   PIC X."));
  client.notify("workspace/didChangeWatchedFiles",
                {{"changes", Json::array({{{"uri", uri("copy/NOSUCH.cpy")}, {"type", 1}}})}});
  const std::optional<Json> main = client.diagnosticsOf(uri("MAIN.CBL"));
  ASSERT_TRUE(main.has_value());
  EXPECT_EQ(described(*main), (std::vector<std::string>{"missing-copybook 3 6:12-18",
                                                        "unresolved-dynamic-call 3 13:16-22"}));
}

// A member with a dot before its extension names the copybook as the command line names it:
// 'NAMES.OLD.cpy' is NAMES.OLD, another copybook than NAMES.
TEST_F(LspCopybookTest, ACopybookIsNamedAsTheCommandLineNamesIt) {
  writeFile("sys/copy/NAMES.OLD.cpy", line("01  WS-OLD    PIC X(8)."));
  writeFile("sys/OLDMAIN.CBL", program("OLDMAIN", line("COPY 'NAMES.OLD.cpy'."), ""));
  LspClient client;
  start(client);
  const std::string old = uri("OLDMAIN.CBL");
  const std::string card = client.result("textDocument/hover", at(old, 4, 14))["contents"]["value"];
  EXPECT_NE(card.find("**NAMES.OLD** — copybook, `NAMES.OLD.cpy`\n\nIncluded by 1 program "
                      "directly, 1 program in all"),
            std::string::npos)
      << card;
  EXPECT_EQ(item(client, old, 4, 14)["name"], "NAMES.OLD");
  Json refs = at(uri("MAIN.CBL"), 4, 14);
  refs["context"] = {{"includeDeclaration", true}};
  EXPECT_EQ(places(client.result("textDocument/references", refs)),
            (std::vector<std::string>{"NAMES.cpy 0:0-0", "MAIN.CBL 4:12-17"}));

  std::vector<std::string> warnings;
  const Graph graph = Graph::build(loadInputs({root_}, SourceOptions(), warnings), warnings);
  const std::optional<std::size_t> dotted = graph.find("NAMES.OLD", NodeKind::kCopybook);
  ASSERT_TRUE(dotted.has_value());
  EXPECT_EQ(graph.copiesInto(*dotted).size(), 1u);
}

TEST_F(LspServerTest, HoverNamesTheJobsAndTransactionsThatStartAProgram) {
  // The JCL and CSD of this test only.
  for (const auto& entry : fs::directory_iterator(root_)) {
    if (entry.path().extension() != ".CBL") fs::remove(entry.path());
  }
  writeFile(root_ + "/PAYRUN.jcl",
            "//PAYRUN   JOB 'PAYROLL',CLASS=A\n//STEP10   EXEC PGM=PAYMAIN\n"
            "//STEP20   EXEC PAYPROC\n");
  writeFile(root_ + "/PAYPROC.prc", "//PAYPROC  PROC\n//REPORT   EXEC PGM=PAYRPT\n");
  writeFile(root_ + "/PAY.csd", " DEFINE TRANSACTION(PAY1) GROUP(PAYG) PROGRAM(PAYMAIN)\n");
  LspClient client;
  start(client);
  const std::string main =
      client.result("textDocument/hover", at(uri("PAYMAIN.CBL"), 10, 20))["contents"]["value"];
  EXPECT_NE(main.find("Started by:\n- job `PAYRUN`, step `STEP10`, `PAYRUN.jcl` line 2\n"
                      "- transaction `PAY1`, `PAY.csd` line 1"),
            std::string::npos)
      << main;
  const std::string report =
      client.result("textDocument/hover", at(uri("PAYRPT.CBL"), 7, 20))["contents"]["value"];
  EXPECT_NE(report.find("- procedure `PAYPROC`, step `REPORT`, `PAYPROC.prc` line 2 (run by job "
                        "`PAYRUN`)"),
            std::string::npos)
      << report;
  // A program no JCL names says nothing of it; a JCL change is read again.
  const std::string tax =
      client.result("textDocument/hover", at(uri("PAYTAX.CBL"), 8, 20))["contents"]["value"];
  EXPECT_EQ(tax.find("Started by"), std::string::npos) << tax;
  writeFile(root_ + "/PAYRUN.jcl", "//PAYRUN   JOB 'PAYROLL'\n//STEP10   EXEC PGM=PAYTAX\n");
  client.notify("workspace/didChangeWatchedFiles",
                {{"changes", Json::array({{{"uri", uri("PAYRUN.jcl")}, {"type", 2}}})}});
  const std::string after =
      client.result("textDocument/hover", at(uri("PAYTAX.CBL"), 8, 20))["contents"]["value"];
  EXPECT_NE(after.find("- job `PAYRUN`, step `STEP10`"), std::string::npos) << after;
}

TEST_F(LspServerTest, ColumnsAreUtf16UnitsUnlessTheClientTakesBytes) {
  // "é" is two bytes and one unit, "😀" four bytes and two units: the CALL starts at byte 28,
  // unit 25.
  const std::string source =
      program("WIDE", "", "           DISPLAY '\xC3\xA9\xF0\x9F\x98\x80' CALL 'PAYDATE'\n");
  writeFile(root_ + "/WIDE.CBL", source);
  struct Case {
    Json capabilities;
    int verb;  // the column of CALL in the editor's units
    const char* range;
  };
  const std::vector<Case> cases{
      {Json::object(), 25, "5:25-39"},
      {{{"general", {{"positionEncodings", Json::array({"utf-8", "utf-16"})}}}}, 28, "5:28-42"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capabilities.dump());
    LspClient client;
    const Json init = client.initialize(lsp::pathToUri(root_), c.capabilities);
    EXPECT_EQ(init["capabilities"]["positionEncoding"], c.verb == 25 ? "utf-16" : "utf-8");
    const Json wide = item(client, uri("WIDE.CBL"), 5, c.verb);
    EXPECT_EQ(wide.value("name", ""), "PAYDATE");
    const Json paydate = item(client, uri("PAYDATE.CBL"), 10, 21);
    const std::vector<std::string> callers = incoming(client, paydate);
    EXPECT_NE(
        std::find(callers.begin(), callers.end(), std::string("WIDE program, call: ") + c.range),
        callers.end());
    // The same file open in the editor gives the same columns.
    openDocument(client, "WIDE.CBL", source);
    EXPECT_EQ(item(client, uri("WIDE.CBL"), 5, c.verb).value("name", ""), "PAYDATE");
  }
}

TEST_F(LspServerTest, ProgressIsReportedWhereTheClientCanShowIt) {
  for (const bool progress : {true, false}) {
    SCOPED_TRACE(progress);
    LspClient client;
    start(client, {{"window", {{"workDoneProgress", progress}}}});
    const std::vector<Json> create = client.take("window/workDoneProgress/create");
    const std::vector<Json> reports = client.take("$/progress");
    if (!progress) {
      EXPECT_TRUE(create.empty());
      EXPECT_TRUE(reports.empty());
      continue;
    }
    ASSERT_EQ(create.size(), 1u);
    const Json token = create[0]["params"]["token"];
    ASSERT_GE(reports.size(), 2u);
    EXPECT_EQ(reports.front()["params"]["value"]["kind"], "begin");
    EXPECT_EQ(reports.back()["params"]["value"]["kind"], "end");
    EXPECT_EQ(reports.back()["params"]["value"]["message"], "10 programs in 10 sources");
    for (const Json& report : reports) EXPECT_EQ(report["params"]["token"], token);
    // The client's answer to the create request is taken quietly.
    client.raw(R"({"jsonrpc":"2.0","id":)" + create[0]["id"].dump() + R"(,"result":null})");
    EXPECT_TRUE(client.pending().empty() ||
                client.pending().back().value("method", "") == "textDocument/publishDiagnostics");
  }
}

TEST_F(LspServerTest, RequestsOutsideTheWorkspaceAnswerEmpty) {
  LspClient client;
  start(client);
  client.take("textDocument/publishDiagnostics");
  fs::create_directories("elsewhere");
  writeFile("elsewhere/OTHER.CBL", program("OTHER", "", line("    CALL 'PAYDATE'")));
  const std::string other = lsp::pathToUri(fs::absolute("elsewhere/OTHER.CBL").string());
  client.notify("textDocument/didOpen", {{"textDocument",
                                          {{"uri", other},
                                           {"languageId", "cobol"},
                                           {"version", 1},
                                           {"text", readFile("elsewhere/OTHER.CBL")}}}});
  EXPECT_TRUE(client.take("textDocument/publishDiagnostics").empty());
  EXPECT_TRUE(client.result("textDocument/definition", at(other, 7, 16)).is_null());
  EXPECT_TRUE(client.result("textDocument/hover", at(other, 7, 16)).is_null());
  EXPECT_TRUE(client.result("textDocument/prepareCallHierarchy", at(other, 7, 16)).is_null());
  EXPECT_EQ(client.result("textDocument/documentSymbol", {{"textDocument", {{"uri", other}}}}),
            Json::array());
  EXPECT_TRUE(client.result("textDocument/definition", at("untitled:Untitled-1", 0, 0)).is_null());
  const Json paydate = item(client, uri("PAYDATE.CBL"), 10, 21);
  EXPECT_EQ(incoming(client, paydate).size(), 5u);  // OTHER is no caller
}

// Two spellings of the URI of one path, as clients write them: on Windows the drive letter in
// either case, its ":" plain or escaped; elsewhere the host "localhost" or none, a letter
// escaped or not.
std::string firstForm(const std::string& path) {
  const std::string uri = lsp::pathToUri(path);
#ifdef _WIN32
  return "file:///" + std::string(1, static_cast<char>(std::toupper(uri[8]))) + ":" +
         uri.substr(10);
#else
  return "file://localhost" + uri.substr(7);
#endif
}

std::string secondForm(const std::string& path) {
  std::string uri = lsp::pathToUri(path);
#ifdef _WIN32
  return "file:///" + std::string(1, static_cast<char>(std::tolower(uri[8]))) + "%3A" +
         uri.substr(10);
#else
  // The first letter of the name escaped: "%50AYMAIN.CBL".
  const std::size_t letter = uri.rfind('/') + 1;
  static constexpr char kHex[] = "0123456789ABCDEF";
  const auto byte = static_cast<unsigned char>(uri[letter]);
  return uri.substr(0, letter) + "%" + kHex[byte >> 4] + kHex[byte & 0xF] + uri.substr(letter + 1);
#endif
}

// The folder and the document named in different forms: the document is in the workspace,
// and each answer names a file in the form that the client used for it (the document's own,
// else that of its folder).
TEST_F(LspServerTest, AnswersNameFilesAsTheClientWroteTheirUris) {
  using Form = std::string (*)(const std::string&);
  for (const auto& [folderForm, documentForm] : {std::pair<Form, Form>{firstForm, secondForm},
                                                 std::pair<Form, Form>{secondForm, firstForm}}) {
    LspClient client;
    client.initialize(folderForm(root_));
    const std::string main = documentForm(root_ + "/PAYMAIN.CBL");
    SCOPED_TRACE(main);
    const std::string before = text("PAYMAIN.CBL");
    client.notify("textDocument/didOpen",
                  {{"textDocument",
                    {{"uri", main}, {"languageId", "cobol"}, {"version", 1}, {"text", before}}}});
    const Json paymain = item(client, main, 10, 20);
    EXPECT_EQ(paymain["uri"], main);
    const Json paydate = item(client, main, 49, 19);
    EXPECT_EQ(paydate["uri"], folderForm(root_) + "/PAYDATE.CBL");
    std::set<std::string> callers;
    for (const Json& call : client.result("callHierarchy/incomingCalls", {{"item", paydate}})) {
      callers.insert(call["from"]["uri"].get<std::string>());
    }
    EXPECT_EQ(callers,
              (std::set<std::string>{
                  main, folderForm(root_) + "/PAYBANK.CBL", folderForm(root_) + "/PAYEMPL.CBL",
                  folderForm(root_) + "/PAYRPT.CBL", folderForm(root_) + "/PAYYTD.CBL"}));
    // A new unknown call: the document's diagnostics go to its own URI.
    std::string edited = before;
    edited.insert(edited.find("005000 "), "           CALL 'NOSUCH'\n");
    client.notify("textDocument/didChange",
                  {{"textDocument", {{"uri", main}, {"version", 2}}},
                   {"contentChanges", Json::array({{{"text", edited}}})}});
    const std::optional<Json> diagnostics = client.diagnosticsOf(main);
    ASSERT_TRUE(diagnostics.has_value());
    EXPECT_EQ(diagnostics->size(), 2u) << diagnostics->dump();
  }
}

TEST_F(LspServerTest, BadMessagesGetErrorsAndTheServerGoesOn) {
  LspClient client;
  // Before initialize: a request is refused, a notification dropped.
  EXPECT_EQ(client.call("textDocument/hover", at(uri("PAYMAIN.CBL"), 0, 0))["error"]["code"],
            lsp::kServerNotInitialized);
  client.notify("textDocument/didOpen", {{"textDocument", {{"uri", uri("PAYMAIN.CBL")}}}});
  EXPECT_TRUE(client.pending().empty());
  start(client);
  client.take("textDocument/publishDiagnostics");

  struct Case {
    const char* body;
    int code;
    bool nullId;
  };
  const std::vector<Case> cases{
      {R"({"jsonrpc":"2.0","id":7,"method":"textDocument/hover",)", lsp::kParseError, true},
      {R"([1,2,3])", lsp::kInvalidRequest, true},
      {R"({"jsonrpc":"2.0","id":7})", lsp::kInvalidRequest, false},
      {R"({"jsonrpc":"2.0","id":7,"method":42})", lsp::kInvalidRequest, false},
      {R"({"jsonrpc":"2.0","id":{"a":1},"method":"shutdown"})", lsp::kInvalidRequest, true},
      {R"({"jsonrpc":"2.0","id":7,"method":"textDocument/rename","params":{}})",
       lsp::kMethodNotFound, false},
      {R"({"jsonrpc":"2.0","id":7,"method":"textDocument/hover","params":{}})", lsp::kInvalidParams,
       false},
      {R"({"jsonrpc":"2.0","id":7,"method":"textDocument/hover","params":{"textDocument":)"
       R"({"uri":"file:///x"},"position":{"line":-1,"character":0}}})",
       lsp::kInvalidParams, false},
      {R"({"jsonrpc":"2.0","id":7,"method":"callHierarchy/incomingCalls","params":{"item":3}})",
       lsp::kInvalidParams, false},
      {R"({"jsonrpc":"2.0","id":7,"method":"initialize","params":{}})", lsp::kInvalidRequest,
       false},
  };
  // Nested past any message of the protocol: refused before it is parsed.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  client.raw(R"({"jsonrpc":"2.0","id":7,"method":"shutdown","params":)" + deep + "}");
  ASSERT_EQ(client.pending().size(), 1u);
  EXPECT_EQ(client.pending().front()["error"]["code"], lsp::kInvalidRequest);
  client.take("");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    client.raw(c.body);
    ASSERT_EQ(client.pending().size(), 1u);
    const Json answer = client.pending().front();
    client.take("");
    EXPECT_EQ(answer["error"]["code"], c.code);
    EXPECT_EQ(answer["id"].is_null(), c.nullId);
  }
  // A notification nobody knows, bad params of a notification: no answer, no harm.
  client.raw(R"({"jsonrpc":"2.0","method":"workspace/somethingNew","params":{}})");
  client.raw(R"({"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":1}})");
  EXPECT_TRUE(client.pending().empty());
  // Each is logged to the client at its level; standard error is kept for the server's own
  // failures, which clients show as errors.
  const std::vector<Json>& logs = client.logs();
  ASSERT_GE(logs.size(), 2u);
  EXPECT_EQ(logs[logs.size() - 2],
            (Json{{"type", 4}, {"message", "passed over: workspace/somethingNew"}}));
  EXPECT_EQ(logs.back(), (Json{{"type", 2},
                               {"message",
                                "textDocument/didChange: textDocument must be an "
                                "object"}}));
  EXPECT_EQ(client.log(), "");
  EXPECT_EQ(item(client, uri("PAYMAIN.CBL"), 49, 19).value("name", ""), "PAYDATE");

  EXPECT_TRUE(client.result("shutdown", nullptr).is_null());
  EXPECT_EQ(client.call("textDocument/hover", at(uri("PAYMAIN.CBL"), 49, 19))["error"]["code"],
            lsp::kInvalidRequest);
  client.notify("exit", Json::object());
  EXPECT_TRUE(client.server().exited());
  EXPECT_EQ(client.server().exitStatus(), 0);
}

// The server read from a stream, as it reads its standard input.
std::string serve(const std::string& input, int* status, std::string* log = nullptr) {
  std::istringstream in(input);
  std::ostringstream out;
  std::ostringstream err;
  lsp::Server server({}, out, err);
  *status = server.run(in);
  if (log != nullptr) *log = err.str();
  return out.str();
}

TEST(LspStreamTest, ABadFrameCostsOnlyItselfAndTheInputsEndEndsTheServer) {
  const std::string initialize =
      lsp::frame(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})");
  const std::string shutdown = lsp::frame(R"({"jsonrpc":"2.0","id":2,"method":"shutdown"})");
  const std::string exit = lsp::frame(R"({"jsonrpc":"2.0","method":"exit"})");
  struct Case {
    std::string name;
    std::string input;
    std::vector<int> answers;  // the ids answered with a result, -1 for an error of null id
    int status;
  };
  const std::vector<Case> cases{
      {"well-formed", initialize + shutdown + exit, {1, 2}, 0},
      {"exit without shutdown", initialize + exit, {1}, 1},
      {"the end of the input", initialize, {1}, 0},
      {"a length that is no number",
       "Content-Length: ten\r\n\r\n{}" + initialize + shutdown + exit,
       {-1, 1, 2},
       0},
      {"a length too short",
       "Content-Length: 5\r\n\r\n{\"jsonrpc\":\"2.0\"}" + initialize + shutdown,
       {-1, -1, 1, 2},
       0},
      {"no length", "Content-Type: x\r\n\r\n{}" + initialize, {-1, 1}, 0},
      {"a length past the end", initialize + "Content-Length: 999\r\n\r\n{}", {1}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int status = -1;
    std::string log;
    const std::vector<Json> messages = framedMessages(serve(c.input, &status, &log));
    std::vector<int> answers;
    for (const Json& message : messages) {
      if (message.contains("error")) {
        EXPECT_EQ(message["error"]["code"], lsp::kParseError);
        answers.push_back(message["id"].is_null() ? -1 : message["id"].get<int>());
      } else if (message.contains("result")) {
        answers.push_back(message["id"]);
      }
    }
    EXPECT_EQ(answers, c.answers);
    EXPECT_EQ(status, c.status);
    // Each message that could not be read is the client's fault: a warning to it, nothing on
    // standard error.
    const auto warnings = std::count_if(messages.begin(), messages.end(), [](const Json& m) {
      return m.value("method", std::string()) == "window/logMessage" && m["params"]["type"] == 2 &&
             m["params"]["message"].get<std::string>().rfind("a message ", 0) == 0;
    });
    EXPECT_EQ(warnings, std::count(c.answers.begin(), c.answers.end(), -1));
    EXPECT_EQ(log, "");
  }
}

}  // namespace
}  // namespace quorvel::view::testing
