// Certainty on every edge: what --exact leaves out of the graph, and how each output shows a
// resolved and a possible edge. The fronts give no possible edge yet, so the facts are made
// here as they will give them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "view/model/graph.h"
#include "view/model/queries.h"
#include "view/output/dot_output.h"
#include "view/output/json_output.h"
#include "view/output/text_output.h"

namespace quorvel::view {
namespace {

using Names = std::vector<std::string>;

Site siteAt(unsigned line, Certainty certainty, const std::string& via = "") {
  Site site;
  site.file = "sys/MENU.cbl";
  site.line = line;
  site.column = 12;
  site.via = via;
  site.certainty = certainty;
  return site;
}

CallFact callOf(std::size_t caller, const std::string& callee, CallKind kind,
                std::vector<Site> sites) {
  CallFact call;
  call.caller = caller;
  call.callee = callee;
  call.kind = kind;
  call.line = sites.front().line;
  call.count = static_cast<unsigned>(sites.size());
  call.certainty = sites.front().certainty;
  for (const Site& site : sites) call.certainty = std::min(call.certainty, site.certainty);
  call.sites = std::move(sites);
  return call;
}

// Transaction MN00 starts MENU. MENU XCTLs PGMB by a literal, CALLs PGMA through WS-PGM
// (a MOVE reaches one CALL, a caller's COMMAREA value the other), and LINKs to the programs
// that the patterns SBANK??P and BCASH0?P match, BCASH01P being in no input. PGMB goes back
// to MENU through a COMMAREA field only, and SBANK30P calls PGMA by a literal.
Facts menuFacts() {
  Facts facts;
  for (const char* name : {"MENU", "PGMA", "PGMB", "SBANK20P", "SBANK30P"}) {
    ProgramFact program;
    program.name = name;
    program.source = std::string("sys/") + name + ".cbl";
    program.line = 2;
    program.where = *program.source + ":2";
    facts.programs.push_back(program);
  }
  NodeFact transaction;
  transaction.kind = NodeKind::kTransaction;
  transaction.name = "MN00";
  transaction.file = "sys/MENU.csd";
  transaction.line = 1;
  transaction.where = "sys/MENU.csd:1";
  facts.nodes.push_back(transaction);
  CallFact start;
  start.callerNode = 0;
  start.callee = "MENU";
  start.kind = CallKind::kTransaction;
  facts.calls.push_back(start);

  facts.calls.push_back(callOf(0, "PGMB", CallKind::kXctl, {siteAt(10, Certainty::kExact)}));
  Site moved = siteAt(12, Certainty::kResolved, "WS-PGM");
  moved.assignmentLine = 5;
  facts.calls.push_back(callOf(0, "PGMA", CallKind::kDynamic, {moved}));
  Site received = siteAt(14, Certainty::kPossible, "WS-PGM");
  received.assignmentFile = "sys/PGMB.cbl";
  received.assignmentLine = 40;
  facts.calls.push_back(callOf(0, "PGMA", CallKind::kDynamic, {received}));
  const std::string sbank = "WS-LOGIC(pattern SBANK??P)";
  facts.calls.push_back(
      callOf(0, "SBANK20P", CallKind::kLink, {siteAt(20, Certainty::kPossible, sbank)}));
  facts.calls.push_back(
      callOf(0, "SBANK30P", CallKind::kLink, {siteAt(20, Certainty::kPossible, sbank)}));
  facts.calls.push_back(callOf(0, "BCASH01P", CallKind::kLink,
                               {siteAt(22, Certainty::kPossible, "WS-BUS(pattern BCASH0?P)")}));
  Site back = siteAt(30, Certainty::kPossible, "CDEMO-TO-PROGRAM");
  back.file = "sys/PGMB.cbl";
  facts.calls.push_back(callOf(2, "MENU", CallKind::kXctl, {back}));
  Site literal = siteAt(8, Certainty::kExact);
  literal.file = "sys/SBANK30P.cbl";
  facts.calls.push_back(callOf(4, "PGMA", CallKind::kCall, {literal}));
  return facts;
}

Graph graphOf(bool exact) {
  std::vector<std::string> warnings;
  Graph graph = Graph::build(menuFacts(), warnings, CertaintyFilter{exact});
  EXPECT_EQ(warnings, std::vector<std::string>());
  return graph;
}

Names namesOf(const Graph& graph, const std::vector<std::size_t>& nodes) {
  Names names;
  for (const std::size_t node : nodes) names.push_back(labelText(graph, node));
  return names;
}

std::size_t nodeOf(const Graph& graph, const std::string& name) {
  const std::optional<std::size_t> node = graph.find(name);
  EXPECT_TRUE(node) << name;
  return node.value_or(0);
}

const Call& callOf(const Graph& graph, const std::string& caller, const std::string& callee) {
  for (const Call& call : graph.calls()) {
    if (graph.nodes()[call.caller].name == caller && graph.nodes()[call.callee].name == callee) {
      return call;
    }
  }
  ADD_FAILURE() << caller << " -> " << callee;
  return graph.calls().front();
}

// By default every edge counts: the possible ones reach, ring and call as the others do.
// --exact takes them out before anything is counted, so every query answers without them.
TEST(Certainty, ExactLeavesThePossibleEdgesOutOfEveryQuery) {
  struct Case {
    bool exact;
    std::size_t edges;
    std::size_t statements;
    Names entries;
    Names unreached;
    Names cycles;
    Names impactOfPgma;
    Names leaves;
  };
  const Case cases[] = {
      {false,
       8,
       9,
       {"transaction MN00"},
       {},
       {"MENU PGMB\n"},
       {"MENU", "transaction MN00", "PGMB", "SBANK30P"},
       {"PGMA", "SBANK20P"}},
      {true,
       4,
       4,
       {"transaction MN00", "SBANK20P", "SBANK30P"},
       {"SBANK20P", "SBANK30P"},
       {},
       {"MENU", "transaction MN00", "SBANK30P"},
       {"PGMA", "PGMB", "SBANK20P"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exact ? "--exact" : "every edge");
    const Graph graph = graphOf(c.exact);
    EXPECT_EQ(graph.edgeCount(), c.edges);
    EXPECT_EQ(graph.callStatements(), c.statements);
    EXPECT_EQ(namesOf(graph, entryPoints(graph)), c.entries);
    EXPECT_EQ(namesOf(graph, unreachedPrograms(graph)), c.unreached);
    Names rings;
    for (const auto& ring : cycles(graph)) rings.push_back(cyclesText(graph, {ring}));
    EXPECT_EQ(rings, c.cycles);
    EXPECT_EQ(
        namesOf(graph, reachable(graph, nodeOf(graph, "PGMA"), Direction::kCallers, kAllDepths)),
        c.impactOfPgma);
    EXPECT_EQ(namesOf(graph, leafPrograms(graph)), c.leaves);
    // A module that only a possible edge names is no node under --exact.
    EXPECT_EQ(graph.find("BCASH01P").has_value(), !c.exact);
  }
}

// An edge is as sure as its surest statement; --exact keeps its sure statements, with their
// count and first line, and drops a possible first one.
TEST(Certainty, AnEdgeKeepsItsSureStatements) {
  const Graph every = graphOf(false);
  const Call& both = callOf(every, "MENU", "PGMA");
  EXPECT_EQ(both.certainty, Certainty::kResolved);
  EXPECT_EQ(both.count, 2u);
  ASSERT_EQ(both.sites.size(), 2u);
  EXPECT_EQ(both.sites[1].certainty, Certainty::kPossible);
  EXPECT_EQ(callOf(every, "MENU", "SBANK20P").certainty, Certainty::kPossible);

  const Graph exact = graphOf(true);
  const Call& sure = callOf(exact, "MENU", "PGMA");
  EXPECT_EQ(sure.certainty, Certainty::kResolved);
  EXPECT_EQ(sure.count, 1u);
  EXPECT_EQ(sure.line, 12u);
  ASSERT_EQ(sure.sites.size(), 1u);
  EXPECT_EQ(sure.sites[0].line, 12u);

  // A call of several statements whose first is possible keeps the line of the next.
  Facts facts = menuFacts();
  CallFact twice =
      callOf(3, "PGMA", CallKind::kDynamic,
             {siteAt(50, Certainty::kPossible, "WS-P"), siteAt(60, Certainty::kResolved, "WS-P"),
              siteAt(70, Certainty::kExact, "WS-P")});
  facts.calls.push_back(twice);
  std::vector<std::string> warnings;
  const Graph graph = Graph::build(std::move(facts), warnings, CertaintyFilter{true});
  const Call& kept = callOf(graph, "SBANK20P", "PGMA");
  EXPECT_EQ(kept.count, 2u);
  EXPECT_EQ(kept.line, 60u);
  EXPECT_EQ(kept.certainty, Certainty::kExact);
}

// The text marks a possible edge and a possible statement, and leaves the lines of the exact
// and resolved ones as they were.
TEST(Certainty, TextMarksWhatIsPossible) {
  const Graph graph = graphOf(false);
  EXPECT_EQ(treeText(graph, tree(graph, nodeOf(graph, "MENU"), Direction::kCallees, 1)),
            "MENU\n"
            "  BCASH01P (1, line 22) link via WS-BUS(pattern BCASH0?P) [possible]\n"
            "  PGMA (2, line 12) dynamic via WS-PGM (line 5)\n"
            "  PGMB (1, line 10) xctl\n"
            "  SBANK20P (1, line 20) link via WS-LOGIC(pattern SBANK??P) [possible]\n"
            "  SBANK30P (1, line 20) link via WS-LOGIC(pattern SBANK??P) [possible]\n");
  EXPECT_EQ(treeText(graph, tree(graph, nodeOf(graph, "MENU"), Direction::kCallers, 1)),
            "MENU\n"
            "  transaction MN00 (1) transaction\n"
            "  PGMB (1, line 30) xctl via CDEMO-TO-PROGRAM [possible]\n");
  const Call& pgma = callOf(graph, "MENU", "PGMA");
  EXPECT_EQ(transferText(graph, pgma, pgma.sites[0]),
            "MENU calls PGMA dynamic via WS-PGM (line 5)");
  EXPECT_EQ(transferText(graph, pgma, pgma.sites[1]),
            "MENU calls PGMA dynamic via WS-PGM (line 40 of sys/PGMB.cbl) [possible]");
  // The summary says how many edges are possible, and only where there are any.
  EXPECT_NE(summaryText(graph).find("edges: 8\n  possible: 4\n"), std::string::npos)
      << summaryText(graph);
  const Graph exact = graphOf(true);
  EXPECT_NE(summaryText(exact).find("edges: 4\nentry points"), std::string::npos)
      << summaryText(exact);
  EXPECT_EQ(treeText(exact, tree(exact, nodeOf(exact, "MENU"), Direction::kCallees, 1)),
            "MENU\n"
            "  PGMA (1, line 12) dynamic via WS-PGM (line 5)\n"
            "  PGMB (1, line 10) xctl\n");
}

// json names the certainty of every call and of each of its sites.
TEST(Certainty, JsonHasTheCertaintyOfEveryCallAndSite) {
  const nlohmann::json json = nlohmann::json::parse(jsonText(graphOf(false)));
  EXPECT_EQ(json["format"], "quorvel-view/7");
  std::vector<std::string> seen;
  for (const auto& call : json["calls"]) {
    ASSERT_TRUE(call.contains("certainty")) << call;
    std::string line = call["caller"].get<std::string>() + " " + call["callee"].get<std::string>() +
                       " " + call["certainty"].get<std::string>() + ":";
    for (const auto& site : call["sites"]) line += " " + site["certainty"].get<std::string>();
    seen.push_back(line);
  }
  EXPECT_EQ(seen, (Names{"MENU BCASH01P possible: possible",
                         "MENU PGMA resolved: resolved possible", "MENU PGMB exact: exact",
                         "MENU SBANK20P possible: possible", "MENU SBANK30P possible: possible",
                         "MN00 MENU exact:", "PGMB MENU possible: possible",
                         "SBANK30P PGMA exact: exact"}));
}

// The drawing makes a possible edge dotted, bold where its kind is, with "?" after its count;
// its kind's colour stays, and an exact or resolved edge is drawn as its kind is.
TEST(Certainty, DotDrawsAPossibleEdgeDotted) {
  const Graph graph = graphOf(false);
  const std::string dot = dotText(graph);
  const auto edge = [&](const std::string& from, const std::string& to) {
    const std::string start =
        "  " + dotNodeId(nodeOf(graph, from)) + " -> " + dotNodeId(nodeOf(graph, to)) + " [";
    const std::size_t at = dot.find(start);
    if (at == std::string::npos) return std::string("none");
    return dot.substr(at + start.size(), dot.find("];\n", at) - at - start.size());
  };
  EXPECT_EQ(edge("MENU", "SBANK20P"), "label=\"1?\", color=\"#1f5fbf\", style=dotted");
  EXPECT_EQ(edge("PGMB", "MENU"), "label=\"1?\", color=\"#1f8f3f\", style=\"dotted,bold\"");
  EXPECT_EQ(edge("MENU", "PGMA"), "label=\"2\", style=dashed");
  EXPECT_EQ(edge("MENU", "PGMB"), "label=\"1\", color=\"#1f8f3f\", style=bold");
  const std::string exact = dotText(graphOf(true));
  EXPECT_EQ(exact.find("?"), std::string::npos) << exact;
  EXPECT_EQ(exact.find("dotted"), std::string::npos) << exact;
}

}  // namespace
}  // namespace quorvel::view
