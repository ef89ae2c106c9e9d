#include "view/model/commarea.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "view/model/graph.h"

namespace quorvel::view {
namespace {

ProgramFact programNamed(const std::string& name) {
  ProgramFact program;
  program.name = name;
  program.source = name + ".cbl";
  program.where = name + ".cbl:2";
  return program;
}

// A statement of program `caller` at `line` of its source.
CallFact statement(std::size_t caller, const std::string& file, CallKind kind,
                   const std::string& callee, unsigned line, const std::string& via = {}) {
  CallFact call;
  call.caller = caller;
  call.callee = callee;
  call.kind = kind;
  call.line = line;
  Site site;
  site.file = file;
  site.line = line;
  site.column = 12;
  site.via = via;
  call.sites.push_back(site);
  return call;
}

// Each call: "CALLER kind CALLEE certainty via (assignment file:line)".
std::vector<std::string> described(const Facts& facts) {
  std::vector<std::string> out;
  for (const CallFact& call : facts.calls) {
    if (call.callerNode) continue;
    std::string line = facts.programs[call.caller].name + " " + kindName(call.kind) + " " +
                       call.callee + (call.dataName ? " data" : "") + " " +
                       certaintyName(call.certainty);
    const Site& site = call.sites.front();
    if (!site.via.empty()) line += " via " + site.via;
    if (site.assignmentLine)
      line += " (" + *site.assignmentFile + ":" + std::to_string(*site.assignmentLine) + ")";
    out.push_back(line);
  }
  return out;
}

FieldValueFact stored(const std::string& copybook, const std::string& field,
                      const std::string& value, const std::string& file, unsigned line) {
  return {{copybook, field}, value, file, line};
}

// SIGNON transfers to MENU by XCTL and to the transaction MNU0 (MENU's, by the CSD) by RETURN
// TRANSID, both with the COMMAREA; MENU transfers through CDEMO-TO-PROGRAM, a field it
// receives.
Facts menuFacts() {
  Facts facts;
  facts.programs = {programNamed("SIGNON"), programNamed("MENU")};
  NodeFact transaction;
  transaction.kind = NodeKind::kTransaction;
  transaction.name = "MNU0";
  facts.nodes.push_back(transaction);
  CallFact defined;
  defined.callerNode = 0;
  defined.callee = "MENU";
  defined.kind = CallKind::kTransaction;
  facts.calls.push_back(defined);

  CallFact xctl = statement(0, "SIGNON.cbl", CallKind::kXctl, "MENU", 40);
  xctl.commarea.handsOver = true;
  xctl.commarea.values = {stored("cocom", "cdemo-to-program", "ACCTVIEW", "SIGNON.cbl", 38),
                          stored("COCOM", "CDEMO-FROM-PROGRAM", "SIGNON", "SIGNON.cbl", 39)};
  facts.calls.push_back(xctl);
  CallFact back = statement(0, "SIGNON.cbl", CallKind::kReturn, "MNU0", 50);
  back.calleeKind = NodeKind::kTransaction;
  back.commarea.handsOver = true;
  back.commarea.values = {stored("COCOM", "CDEMO-TO-PROGRAM", "BILLPAY", "SIGNON.cbl", 48),
                          stored("COCOM", "CDEMO-TO-PROGRAM", "ACCTVIEW", "SIGNON.cbl", 49)};
  facts.calls.push_back(back);
  // Without a COMMAREA, what SIGNON stores does not pass.
  CallFact bare = statement(0, "SIGNON.cbl", CallKind::kXctl, "MENU", 60);
  bare.commarea.values = {stored("COCOM", "CDEMO-TO-PROGRAM", "NOTPASSED", "SIGNON.cbl", 59)};
  facts.calls.push_back(bare);

  CallFact through =
      statement(1, "MENU.cbl", CallKind::kXctl, "CDEMO-TO-PROGRAM", 70, "CDEMO-TO-PROGRAM");
  through.dataName = true;
  through.commarea.received = FieldName{"COCOM", "CDEMO-TO-PROGRAM"};
  facts.calls.push_back(through);
  return facts;
}

TEST(CommareaTest, ATransferThroughAReceivedFieldTakesWhatItsCallersStore) {
  Facts facts = menuFacts();
  std::vector<std::string> warnings;
  addCommareaCalls(facts, warnings);
  EXPECT_TRUE(warnings.empty());
  // The field is matched without letter case; a value two callers' statements give is taken
  // once, from the first; the data name goes once a caller gives a value.
  EXPECT_EQ(described(facts),
            (std::vector<std::string>{
                "SIGNON xctl MENU exact",
                "SIGNON return MNU0 exact",
                "SIGNON xctl MENU exact",
                "MENU xctl ACCTVIEW possible via CDEMO-TO-PROGRAM(COMMAREA from SIGNON) "
                "(SIGNON.cbl:38)",
                "MENU xctl BILLPAY possible via CDEMO-TO-PROGRAM(COMMAREA from SIGNON) "
                "(SIGNON.cbl:48)",
            }));
  const Graph graph = Graph::build(menuFacts(), warnings);
  const auto menu = graph.find("MENU");
  ASSERT_TRUE(menu);
  std::vector<std::string> callees;
  for (const std::size_t c : graph.callsFrom(*menu)) {
    callees.push_back(graph.nodes()[graph.calls()[c].callee].name + " " +
                      certaintyName(graph.calls()[c].certainty));
  }
  EXPECT_EQ(callees, (std::vector<std::string>{"ACCTVIEW possible", "BILLPAY possible"}));
}

TEST(CommareaTest, OwnValuesStayAndTheDataNameStaysWhenNoCallerGivesOne) {
  Facts facts = menuFacts();
  // MENU gives ACCTVIEW itself on some path: that edge stays resolved and is not added again.
  CallFact own = facts.calls.back();
  own.dataName = false;
  own.callee = "ACCTVIEW";
  own.certainty = Certainty::kResolved;
  own.sites.front().assignmentFile = "MENU.cbl";
  own.sites.front().assignmentLine = 65;
  facts.calls.back() = own;
  // A field of another copybook is another field.
  CallFact other = statement(1, "MENU.cbl", CallKind::kLink, "NEXT-PGM", 80, "NEXT-PGM");
  other.dataName = true;
  other.commarea.received = FieldName{"OTHERBK", "CDEMO-TO-PROGRAM"};
  facts.calls.push_back(other);
  std::vector<std::string> warnings;
  addCommareaCalls(facts, warnings);
  const std::vector<std::string> calls = described(facts);
  ASSERT_EQ(calls.size(), 6u);
  EXPECT_EQ(calls[3], "MENU xctl ACCTVIEW resolved via CDEMO-TO-PROGRAM (MENU.cbl:65)");
  EXPECT_EQ(calls[4], "MENU link NEXT-PGM data exact via NEXT-PGM");
  EXPECT_EQ(calls[5],
            "MENU xctl BILLPAY possible via CDEMO-TO-PROGRAM(COMMAREA from SIGNON) "
            "(SIGNON.cbl:48)");
}

TEST(CommareaTest, ACallerThroughTheFieldItselfHandsOnOnlyTheValueThatNamedTheProgram) {
  Facts facts = menuFacts();
  facts.programs.push_back(programNamed("LIST"));
  // LIST: MOVE 'MENU' or 'DETAIL' TO CDEMO-TO-PROGRAM, XCTL PROGRAM(CDEMO-TO-PROGRAM): where it
  // reaches MENU, the field holds MENU.
  for (const char* target : {"MENU", "DETAIL"}) {
    CallFact xctl = statement(2, "LIST.cbl", CallKind::kXctl, target, 30, "CDEMO-TO-PROGRAM");
    xctl.certainty = Certainty::kResolved;
    xctl.commarea.handsOver = true;
    xctl.commarea.values = {stored("COCOM", "CDEMO-TO-PROGRAM", "DETAIL", "LIST.cbl", 21),
                            stored("COCOM", "CDEMO-TO-PROGRAM", "MENU", "LIST.cbl", 20)};
    facts.calls.push_back(xctl);
  }
  std::vector<std::string> warnings;
  addCommareaCalls(facts, warnings);
  const std::vector<std::string> calls = described(facts);
  ASSERT_EQ(calls.size(), 8u);
  for (const std::string& call : calls)
    EXPECT_EQ(call.rfind("MENU xctl DETAIL", 0), std::string::npos) << call;
  EXPECT_EQ(calls[7],
            "MENU xctl MENU possible via CDEMO-TO-PROGRAM(COMMAREA from LIST) (LIST.cbl:20)");
}

TEST(CommareaTest, TheValuesOfOneStatementAreBoundedWithAWarning) {
  Facts facts = menuFacts();
  CallFact& back = facts.calls[2];
  back.commarea.values.clear();
  for (unsigned i = 0; i < kCommareaValues + 6; ++i) {
    back.commarea.values.push_back(
        stored("COCOM", "CDEMO-TO-PROGRAM", "P" + std::to_string(1000 + i), "SIGNON.cbl", i + 1));
  }
  std::vector<std::string> warnings;
  addCommareaCalls(facts, warnings);
  // ACCTVIEW of the XCTL, then the first 63 of the RETURN's.
  EXPECT_EQ(facts.calls.size(), 4u + kCommareaValues);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0],
            "quorvel-view: warning: MENU.cbl:70: CDEMO-TO-PROGRAM is given 71 values by the "
            "programs that transfer to MENU; the first 64 are taken");
}

}  // namespace
}  // namespace quorvel::view
