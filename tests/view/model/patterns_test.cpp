#include "view/model/patterns.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "view/model/graph.h"

namespace quorvel::view {
namespace {

ProgramFact programNamed(const std::string& name, bool function = false) {
  ProgramFact program;
  program.name = name;
  program.where = name + ".cbl:1";
  program.function = function;
  return program;
}

CallFact patternCall(const std::string& pattern, CallKind kind, bool transaction = false) {
  CallFact call;
  call.caller = 0;
  call.callee = pattern;
  call.kind = kind;
  call.pattern = true;
  call.certainty = Certainty::kPossible;
  if (transaction) call.calleeKind = NodeKind::kTransaction;
  Site site;
  site.file = "MAIN.cbl";
  site.line = 9;
  site.via = "WS-PGM(pattern " + pattern + ")";
  site.certainty = Certainty::kPossible;
  call.sites.push_back(site);
  return call;
}

// "callee kind certainty" of each edge of the graph, the callee's node kind first.
std::vector<std::string> edges(const Graph& graph) {
  std::vector<std::string> out;
  for (const Call& call : graph.calls()) {
    const Node& callee = graph.nodes()[call.callee];
    out.push_back(std::string(kindName(callee.kind)) + " " + callee.name + " " +
                  kindName(call.kind) + " " + certaintyName(call.certainty));
  }
  return out;
}

TEST(PatternsTest, APatternCallsTheProgramsOrTransactionsThatMatchIt) {
  Facts facts;
  for (const char* name : {"MAIN", "SBANK20P", "sbank30p", "SBANK2P", "XSBANK20P"}) {
    facts.programs.push_back(programNamed(name));
  }
  facts.programs.push_back(programNamed("SBANK40P", true));  // a function is no program
  for (const char* name : {"OCR1", "OCR2", "XOCR"}) {
    NodeFact transaction;
    transaction.kind = NodeKind::kTransaction;
    transaction.name = name;
    facts.nodes.push_back(transaction);
  }
  facts.calls.push_back(patternCall("SBANK??P", CallKind::kLink));
  facts.calls.push_back(patternCall("OCR?", CallKind::kRun, true));
  facts.calls.push_back(patternCall("BCASH0?P", CallKind::kDynamic));
  std::vector<std::string> warnings;
  const Graph graph = Graph::build(facts, warnings);
  EXPECT_TRUE(warnings.empty());
  EXPECT_EQ(edges(graph), (std::vector<std::string>{
                              "data BCASH0?P dynamic exact",
                              "transaction OCR1 run possible",
                              "transaction OCR2 run possible",
                              "program SBANK20P link possible",
                              "program sbank30p link possible",
                          }));
  // Unmatched, the pattern is a data name, never a module of that name.
  EXPECT_FALSE(graph.find("BCASH0?P", NodeKind::kModule));
  for (const Call& call : graph.calls()) {
    ASSERT_EQ(call.sites.size(), 1u);
    EXPECT_EQ(call.sites[0].certainty, call.certainty);
  }
  // --exact leaves out what the matches give, and keeps the pattern that matches nothing.
  CertaintyFilter exact;
  exact.exact = true;
  EXPECT_EQ(edges(Graph::build(facts, warnings, exact)),
            std::vector<std::string>{"data BCASH0?P dynamic exact"});
}

TEST(PatternsTest, CallsWithoutPatternsStayAsTheyAre) {
  Facts facts;
  facts.programs.push_back(programNamed("MAIN"));
  CallFact call;
  call.callee = "SBANK??P";  // a literal, as a report may hold any name
  facts.calls.push_back(call);
  expandPatterns(facts);
  ASSERT_EQ(facts.calls.size(), 1u);
  EXPECT_EQ(facts.calls[0].callee, "SBANK??P");
  EXPECT_FALSE(facts.calls[0].dataName);
}

}  // namespace
}  // namespace quorvel::view
