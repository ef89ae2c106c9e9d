/*
 * Checks the text printed for call trees, first for a statement that stands in a copybook and then
 * for a very deep chain. Each test fills Facts by hand through the small helpers, lets
 * Graph::build turn them into a graph, and compares what treeText or treeLineText makes of a
 * query. A call names its caller by position in Facts::programs, so the order of the pushes
 * matters, and all facts must be in place before they are moved into the build.
 */
#include "view/output/text_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "view/model/graph.h"
#include "view/model/queries.h"

namespace quorvel::view {
namespace {

ProgramFact programFact(const std::string& name, const std::string& source) {
  ProgramFact program;
  program.name = name;
  program.source = source;
  program.line = 2;
  program.where = source + ":2";
  return program;
}

// The caller is an index into Facts::programs. The line is copied from site before site is moved
// into the call's only entry.
CallFact callFact(std::size_t caller, const std::string& callee, Site site,
                  CallKind kind = CallKind::kCall) {
  CallFact call;
  call.caller = caller;
  call.callee = callee;
  call.kind = kind;
  call.line = site.line;
  if (kind == CallKind::kCopy) call.calleeKind = NodeKind::kCopybook;
  call.sites.push_back(std::move(site));
  return call;
}

Site siteAt(const std::string& file, unsigned line) {
  Site site;
  site.file = file;
  site.line = line;
  return site;
}

// A program whose CALL stands in a copybook that another copybook brings in, and one whose
// CALL is its own: the tree names the copybook's line and the program's COPY.
TEST(TextOutput, AStatementOfACopybookNamesItsFileAndTheCopyThatBroughtItIn) {
  Facts facts;
  facts.programs.push_back(programFact("COACTUPC", "cbl/COACTUPC.cbl"));
  facts.programs.push_back(programFact("CORPT00C", "cbl/CORPT00C.cbl"));
  Site copied = siteAt("cpy/CSUTLDPY.cpy", 293);
  copied.copiedAtFile = "cbl/COACTUPC.cbl";
  copied.copiedAtLine = 4232;
  facts.calls.push_back(callFact(0, "CSUTLDTC", copied));
  facts.calls.push_back(callFact(1, "CSUTLDTC", siteAt("cbl/CORPT00C.cbl", 392)));
  facts.calls.push_back(callFact(0, "CSUTLDPY", siteAt("cbl/COACTUPC.cbl", 4232), CallKind::kCopy));
  NodeFact copybook;
  copybook.kind = NodeKind::kCopybook;
  copybook.name = "CSUTLDPY";
  copybook.file = "cpy/CSUTLDPY.cpy";
  copybook.where = copybook.file;
  facts.nodes.push_back(copybook);
  std::vector<std::string> warnings;
  const Graph graph = Graph::build(std::move(facts), warnings);
  // No program or node fact declares CSUTLDTC, so it is looked up as a module, known from the
  // calls alone. The result is dereferenced at once, so name and kind must both match a node.
  const auto at = [&](const std::string& name, NodeKind kind) { return *graph.find(name, kind); };
  EXPECT_EQ(treeText(graph, tree(graph, at("CSUTLDTC", NodeKind::kModule), Direction::kCallers, 1)),
            "CSUTLDTC\n"
            "  COACTUPC (1, CSUTLDPY.cpy:293, copied at COACTUPC.cbl:4232)\n"
            "  CORPT00C (1, line 392)\n");
  EXPECT_EQ(treeText(graph, tree(graph, at("CSUTLDPY", NodeKind::kCopybook), Direction::kCallers,
                                 kAllDepths)),
            "copybook CSUTLDPY\n"
            "  COACTUPC (1, line 4232) copy\n");
  EXPECT_EQ(
      treeText(graph, tree(graph, at("COACTUPC", NodeKind::kProgram), Direction::kCallees, 1)),
      "COACTUPC\n"
      "  CSUTLDTC (1, CSUTLDPY.cpy:293, copied at COACTUPC.cbl:4232)\n"
      "  copybook CSUTLDPY (1, line 4232) copy\n");
  // The COPY is no call: the counts and the fans of programs leave it out.
  EXPECT_EQ(graph.edgeCount(), 2u);
  // Three call facts went in: the two CALLs of CSUTLDTC count here, the one COPY below.
  EXPECT_EQ(graph.callStatements(), 2u);
  EXPECT_EQ(graph.copyStatements(), 1u);
  EXPECT_EQ(topFan(graph, Direction::kCallees, 10).size(), 2u);
}

// A chain of 100,000 programs, each calling the next: every line of the whole tree of callers
// stays short, and the tree is walked without being kept.
TEST(TextOutput, TheTreeOfALongChainHasBoundedLines) {
  constexpr std::size_t kPrograms = 100'000;
  Facts facts;
  for (std::size_t p = 0; p < kPrograms; ++p) {
    const std::string name = "P" + std::to_string(p);
    facts.programs.push_back(programFact(name, name + ".cbl"));
    // The last program calls nothing, so P99999 is the root of the callers and P0 lies 99,999
    // levels down.
    if (p + 1 < kPrograms) {
      facts.calls.push_back(callFact(p, "P" + std::to_string(p + 1), siteAt(name + ".cbl", 9)));
    }
  }
  std::vector<std::string> warnings;
  const Graph graph = Graph::build(std::move(facts), warnings);
  std::size_t lines = 0;
  std::size_t longest = 0;
  std::string last;
  walkTree(graph, *graph.find("P99999"), Direction::kCallers, kAllDepths,
           [&](const TreeLine& line) {
             last = treeLineText(graph, line);
             longest = std::max(longest, last.size());
             ++lines;
           });
  EXPECT_EQ(lines, kPrograms);
  EXPECT_LE(longest, 2 * kDeepestIndent + 40);
  EXPECT_EQ(last, std::string(2 * kDeepestIndent, ' ') + "[depth 99999] P0 (1, line 9)\n");
}

}  // namespace
}  // namespace quorvel::view
