/*
 * Checks how cross-reference reports become one call graph and what the queries then answer. The
 * reports are loaded from fixture folders, parsed from text built in memory, or written by running
 * the real tool; graphOfReports joins them into a Graph and leaves its warnings in a list that is
 * cleared before each build. Tests look a name up to get a node index, hand that to a query, and
 * turn the resulting indexes back into names. Results are compared as ordered lists, so a changed
 * order fails as a missing name does. The last tests cover the limits of the report format: 500
 * columns and a cut tag-jump row.
 */
#include "view/model/graph.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "view/front/report.h"
#include "view/front/report_front.h"
#include "view/model/queries.h"
#include "view_test_support.h"

namespace quorvel::view::testing {
namespace {

// Holds the warnings of the latest build only, so a test that builds several graphs must check
// warnings_ before the next graphOf. Reports are read from disk again on each call, and their
// order matters, as the first one to have a program wins.
class GraphTest : public ScratchTest {
 protected:
  Graph graphOf(const std::vector<std::string>& reports) {
    warnings_.clear();
    return graphOfReports(loadReports(reports), warnings_);
  }

  static std::vector<std::string> names(const Graph& graph, const std::vector<std::size_t>& nodes) {
    std::vector<std::string> result;
    for (std::size_t node : nodes) result.push_back(graph.nodes()[node].name);
    return result;
  }

  // A missing name is recorded as a failure but does not stop the test, so index 0 stands in and
  // later checks may fail as a consequence.
  static std::size_t node(const Graph& graph, const std::string& name) {
    const auto found = graph.find(name);
    EXPECT_TRUE(found) << name;
    return found.value_or(0);
  }

  std::vector<std::string> warnings_;
};

using Names = std::vector<std::string>;

TEST_F(GraphTest, ReportsOfTwoFoldersAreOneGraph) {
  const std::string a = fixtureReport("sysa", "A");
  const std::string b = fixtureReport("sysb", "B", false);
  // With the first report alone, BUTIL is known only as a callee; it becomes resolved once the
  // second report brings its program.
  const Graph alone = graphOf({a});
  EXPECT_FALSE(alone.isResolved(node(alone, "BUTIL")));

  const Graph both = graphOf({a, b});
  EXPECT_TRUE(warnings_.empty());
  EXPECT_TRUE(both.isResolved(node(both, "BUTIL")));
  EXPECT_FALSE(both.isResolved(node(both, "SYSLOG")));
  // AMAIN calls BUTIL and BUTIL calls BLOG, so this walk has to cross from one report into the
  // other.
  EXPECT_EQ(names(both, reachable(both, node(both, "BLOG"), Direction::kCallers, kAllDepths)),
            (Names{"AMAIN", "BUTIL"}));
  EXPECT_EQ(names(both, reachable(both, node(both, "AMAIN"), Direction::kCallees, kAllDepths)),
            (Names{"ALONGPRO", "ARING", "ASUB", "BLOG", "BUTIL", "SYSLOG", "alower"}));
  // Report indexes follow the order of the paths given to graphOf, so 1 is the second path, b.
  EXPECT_EQ(both.programs()[*both.nodes()[node(both, "BUTIL")].program].report, 1u);
}

TEST_F(GraphTest, NamesMeetWithoutLetterCase) {
  const Graph graph = graphOf({fixtureReport("sysa", "A")});
  // AMAIN calls ALOWER; the program is alower.cbl.
  const std::size_t lower = node(graph, "ALOWER");
  // The node takes the program's own spelling as its name and keeps the spelling of the calling
  // column beside it.
  EXPECT_EQ(graph.nodes()[lower].name, "alower");
  EXPECT_EQ(graph.nodes()[lower].columnName, "ALOWER");
  EXPECT_TRUE(graph.isResolved(lower));
  // Lookup ignores trailing blanks as well as letter case.
  EXPECT_EQ(node(graph, "alower  "), lower);
}

TEST_F(GraphTest, SourcesAreFoundBesideTheReportAndCutNamesByTheirPrefix) {
  const std::string report = fixtureReport("sysa", "A");
  Graph graph = graphOf({report});
  // Captures the graph by reference, so after each reassignment below it reads the rebuilt graph.
  // The name must belong to a resolved program, as its program index is dereferenced unchecked.
  const auto sourceOf = [&](const std::string& name) {
    return graph.programs()[*graph.nodes()[node(graph, name)].program].source.value_or("none");
  };
  EXPECT_EQ(sourceOf("AMAIN"), "sysa/AMAIN.CBL");
  EXPECT_EQ(sourceOf("alower"), "sysa/alower.cbl");
  EXPECT_EQ(sourceOf("ALONGPRO"), "sysa/ALONGPROGRAMNAME.CBL");

  // A second file of the same first 15 characters leaves the cut name unknown.
  writeFile("sysa/ALONGPROGRAMNAMX.CBL", "");
  // The build must be repeated to notice the new file. Both names begin with ALONGPROGRAMNAM, so
  // the prefix fits two files and neither is chosen.
  graph = graphOf({report});
  EXPECT_EQ(sourceOf("ALONGPRO"), "none");
  fs::remove("sysa/AMAIN.CBL");
  graph = graphOf({report});
  EXPECT_EQ(sourceOf("AMAIN"), "none");
}

TEST_F(GraphTest, TheFirstReportOfAProgramWinsWithAWarningNamingBoth) {
  const std::string a = fixtureReport("sysa", "A");
  const std::string dup = fixtureReport("dup", "A");
  Graph graph = graphOf({a, dup});
  ASSERT_EQ(warnings_.size(), 1u);
  EXPECT_EQ(warnings_[0],
            "quorvel-view: warning: dup/A.XRF:10: program ASUB is left out: sysa/A.XRF:14 has it "
            "first");
  EXPECT_EQ(names(graph, reachable(graph, node(graph, "ASUB"), Direction::kCallees, 1)),
            (Names{"ARING", "SYSLOG"}));

  // Swapping the paths shows that position alone decides: ASUB now has the callees of dup, and the
  // two lists are never merged.
  graph = graphOf({dup, a});
  EXPECT_EQ(names(graph, reachable(graph, node(graph, "ASUB"), Direction::kCallees, 1)),
            (Names{"DUPONLY"}));
}

TEST_F(GraphTest, EntryLeafAndCycles) {
  const Graph graph = graphOf({fixtureReport("sysa", "A"), fixtureReport("sysb", "B")});
  // ASELF calls nothing but itself. That call does not count against it as an entry or a leaf, yet
  // it forms a ring of one, so ASELF appears in all three results. SYSLOG, which has no program
  // here, is not listed as a leaf.
  EXPECT_EQ(names(graph, entryPrograms(graph)), (Names{"AMAIN", "ASELF"}));
  EXPECT_EQ(names(graph, leafPrograms(graph)), (Names{"ASELF", "BLOG", "alower"}));
  const auto rings = cycles(graph);
  ASSERT_EQ(rings.size(), 2u);
  EXPECT_EQ(names(graph, rings[0]), (Names{"ARING", "ASUB"}));
  EXPECT_EQ(names(graph, rings[1]), (Names{"ASELF"}));
}

TEST_F(GraphTest, DepthLimitsTheTreeAndTheSetAlike) {
  const Graph graph = graphOf({fixtureReport("sysa", "A"), fixtureReport("sysb", "B")});
  const std::size_t blog = node(graph, "BLOG");
  EXPECT_EQ(names(graph, reachable(graph, blog, Direction::kCallers, 1)), (Names{"BUTIL"}));
  EXPECT_EQ(names(graph, reachable(graph, blog, Direction::kCallers, 2)),
            (Names{"AMAIN", "BUTIL"}));
  for (std::size_t depth : {std::size_t{1}, std::size_t{2}, kAllDepths}) {
    // ASUB lies on a ring with ARING, so its walks can come back to their own start.
    for (const char* start : {"ASUB", "AMAIN", "BLOG"}) {
      for (Direction direction : {Direction::kCallers, Direction::kCallees}) {
        // Every node the tree expands is in the set, and every node of the set is expanded.
        std::vector<std::size_t> expanded;
        for (const TreeLine& line : tree(graph, node(graph, start), direction, depth)) {
          // Depth 0 is the start, which the set leaves out. Marked lines are skipped, so a node
          // expanded twice would show up as a duplicate and fail the comparison.
          if (line.depth > 0 && line.mark == TreeLine::Mark::kNone) expanded.push_back(line.node);
        }
        std::sort(expanded.begin(), expanded.end());
        EXPECT_EQ(expanded, reachable(graph, node(graph, start), direction, depth)) << start;
      }
    }
  }
}

// A report of one program, CASEPROG, and the columns `names`; `marks` holds its matrix cells
// and `lines` its tag-jump cells (five characters each), one per column.
std::string oneProgramReport(const Names& columns, const Names& marks, const Names& lines) {
  char header[64];
  std::snprintf(header, sizeof header, "CASE.XRF,990614,001,%03zu\r\n", columns.size());
  std::string text = header;
  // Column names stand vertically: row r holds character r of each name, blank once a name has
  // ended. PAYDATE and PayDate thus give ",P,P", then ",A,a".
  for (std::size_t r = 0; r < xrf::kNameRows; ++r) {
    for (const std::string& name : columns)
      text += std::string(",") + (r < name.size() ? name[r] : ' ');
    text += "\r\n";
  }
  text += "CASEPROG";
  for (const std::string& mark : marks) text += "," + mark;
  text += "\r\n";
  // Without tag-jump cells the report ends after the matrix, and its calls have no lines.
  if (lines.empty()) return text;
  for (std::size_t r = 0; r < xrf::kSeparatorRows; ++r) text += "\r\n";
  // The file name is padded to the 15 characters of its cell.
  text += "CASEPROG.CBL   ";
  for (const std::string& line : lines) text += "," + line;
  return text + "\r\n";
}

// Two columns' cells and the single edge expected from them. Counts add up, 2 and 1 giving 3, but
// stop at 10 with atLeast set, as for 5 and 5 or for "*" and 1. The line is the smallest one
// given, and a blank cell adds neither count nor line.
struct CaseMerge {
  Names marks;
  Names lines;
  unsigned count;
  bool atLeast;
  std::optional<unsigned> line;
};

TEST_F(GraphTest, ColumnsOfOneNameInOtherLetterCaseAreOneEdge) {
  const std::vector<CaseMerge> cases = {
      {{"2", "1"}, {"00004", "00003"}, 3, false, 3}, {{"1", "2"}, {"00003", "00004"}, 3, false, 3},
      {{"5", "5"}, {"00009", "00002"}, 10, true, 2}, {{"*", "1"}, {"00001", "00002"}, 10, true, 1},
      {{"9", " "}, {"00007", "     "}, 9, false, 7},
  };
  for (const CaseMerge& c : cases) {
    SCOPED_TRACE(c.marks[0] + c.marks[1]);
    std::vector<Report> reports{
        parseReport(oneProgramReport({"PAYDATE", "PayDate"}, c.marks, c.lines), "CASE.XRF")};
    warnings_.clear();
    const Graph graph = graphOfReports(reports, warnings_);
    ASSERT_EQ(graph.calls().size(), 1u);
    EXPECT_EQ(graph.edgeCount(), 1u);
    const Call& call = graph.calls()[0];
    EXPECT_EQ(call.count, c.count);
    EXPECT_EQ(call.atLeast, c.atLeast);
    EXPECT_EQ(call.line, c.line);
    // A third spelling must find the same node, and the edge must be indexed once in each
    // direction.
    const std::size_t callee = node(graph, "paydate");
    EXPECT_EQ(graph.callsInto(callee), std::vector<std::size_t>{0});
    EXPECT_EQ(graph.callsFrom(node(graph, "CASEPROG")), std::vector<std::size_t>{0});
  }
}

TEST_F(GraphTest, AReportCutAt500ColumnsIsReadWithOneWarning) {
  Names columns;
  for (std::size_t c = 1; c <= xrf::kMaxColumns; ++c) columns.push_back("C" + std::to_string(c));
  Names marks(xrf::kMaxColumns, " ");
  // The only call sits in the last column, so finding it proves that all 500 are read whatever the
  // header says.
  marks[499] = "1";
  const std::string whole = oneProgramReport(columns, marks, {});
  for (const char* count : {"500", "001", "000"}) {
    SCOPED_TRACE(count);
    std::string text = whole;
    // Replaces the comma and three digits, leaving the line end alone. The count 500 is the
    // control case that must not warn.
    text.replace(text.find(",500\r\n"), 4, std::string(",") + count);
    const std::vector<Report> reports{parseReport(text, "CUT.XRF")};
    warnings_.clear();
    const Graph graph = graphOfReports(reports, warnings_);
    EXPECT_EQ(graph.calls().size(), 1u);
    if (std::string(count) == "500") {
      EXPECT_TRUE(warnings_.empty());
    } else {
      ASSERT_EQ(warnings_.size(), 1u);
      EXPECT_EQ(warnings_[0], std::string("quorvel-view: warning: CUT.XRF: the header counts ") +
                                  std::to_string(std::stoi(count)) +
                                  " columns (of every 1000) but the report holds 500: the "
                                  "columns after the 500th are missing");
    }
  }
}

// One program that calls `columns` distinct modules, C0001 upwards, each on its own line.
void writeWideProgram(const std::string& path, std::size_t columns) {
  std::string text = "       PROCEDURE DIVISION.\r\n";
  for (std::size_t c = 1; c <= columns; ++c) {
    char name[8];
    std::snprintf(name, sizeof name, "C%04zu", c);
    text += std::string("           CALL '") + name + "'.\r\n";
  }
  writeFile(path, text);
}

TEST_F(GraphTest, AWideReportKeepsItsFirst500ColumnsAndLinesOfThe264First) {
  fs::create_directory("wide");
  // 1001 columns: the header's count wraps to 001, the rows hold 500 columns, and the
  // tag-jump row is cut at 1600 characters.
  writeWideProgram("wide/W.CBL", 1001);
  int status = 0;
  capture(std::string(QUORVEL_BINARY) + " " + quotedGroup("wide/W*") + " /T", &status);
  EXPECT_EQ(status, 2);  // the report is incomplete
  const std::vector<Report> reports = loadReports({"wide/W.XRF"});
  const Report& report = reports[0];
  EXPECT_EQ(report.headerColumns, 1u);
  EXPECT_EQ(report.columns, 500u);
  EXPECT_EQ(report.columnNames[499], "C0500");
  const auto& calls = report.programs[0].calls;
  ASSERT_EQ(calls.size(), 500u);
  // The row's name cell takes 15 characters and each column 6, a comma and five more. 264 columns
  // end at 15 + 264 * 6 = 1599; the next would need 1605, past the cut at 1600, so calls from
  // index 264 on have no line.
  EXPECT_EQ(calls[263].line, 265u);  // column 264, called on line 265
  EXPECT_FALSE(calls[264].line);
  EXPECT_FALSE(calls[499].line);
}

}  // namespace
}  // namespace quorvel::view::testing
