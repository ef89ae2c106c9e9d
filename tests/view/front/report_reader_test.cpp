#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "view/front/report.h"
#include "view/view_error.h"

namespace quorvel::view {
namespace {

// The lines joined with `end` after each.
std::string joined(const std::vector<std::string>& lines, const std::string& end = "\r\n") {
  std::string text;
  for (const std::string& line : lines) text += line + end;
  return text;
}

// The worked example of the format: AAMAIN calls DBIO once and SUBA twice, AASUB calls DBIO
// ten times or more and ZZLOG once.
const std::vector<std::string> kMatrix = {"AA.XRF,990614,002,003",
                                          ",D,S,Z",
                                          ",B,U,Z",
                                          ",I,B,L",
                                          ",O,A,O",
                                          ", , ,G",
                                          ", , ,",
                                          ", , ,",
                                          ", , ,",
                                          "AAMAIN  ,1,2,",
                                          "AASUB   ,*, ,1"};
const std::vector<std::string> kTagJump = {"AAMAIN.CBL     ,00200,00120,",
                                           "AASUB.CBL      ,00045,     ,00300"};

std::vector<std::string> withTagJump(std::vector<std::string> lines,
                                     const std::vector<std::string>& rows) {
  lines.insert(lines.end(), 100, "");
  lines.insert(lines.end(), rows.begin(), rows.end());
  return lines;
}

std::vector<std::string> replaced(std::vector<std::string> lines, std::size_t index,
                                  const std::string& line) {
  lines[index] = line;
  return lines;
}

TEST(ReportReaderTest, ReadsTheWorkedExampleWithEitherLineEnd) {
  for (const std::string end : {"\r\n", "\n"}) {
    const Report report = parseReport(joined(withTagJump(kMatrix, kTagJump), end), "AA.XRF");
    EXPECT_EQ(report.ownName, "AA.XRF");
    EXPECT_EQ(report.date, "990614");
    EXPECT_EQ(report.columns, 3u);
    EXPECT_EQ(report.columnNames, (std::vector<std::string>{"DBIO", "SUBA", "ZZLOG"}));
    EXPECT_TRUE(report.tagJump);
    ASSERT_EQ(report.programs.size(), 2u);
    const ReportProgram& main = report.programs[0];
    EXPECT_EQ(main.name, "AAMAIN");
    EXPECT_EQ(main.row, 10u);
    EXPECT_EQ(main.sourceField, "AAMAIN.CBL");
    ASSERT_EQ(main.calls.size(), 2u);
    EXPECT_EQ(main.calls[0].column, 0u);
    EXPECT_EQ(main.calls[0].count, 1u);
    EXPECT_EQ(main.calls[0].line, 200u);
    EXPECT_EQ(main.calls[1].column, 1u);
    EXPECT_EQ(main.calls[1].count, 2u);
    EXPECT_EQ(main.calls[1].line, 120u);
    const ReportProgram& sub = report.programs[1];
    ASSERT_EQ(sub.calls.size(), 2u);
    EXPECT_EQ(sub.calls[0].count, 10u);
    EXPECT_TRUE(sub.calls[0].atLeast);
    EXPECT_EQ(sub.calls[0].line, 45u);
    EXPECT_EQ(sub.calls[1].column, 2u);
    EXPECT_EQ(sub.calls[1].line, 300u);
  }
}

TEST(ReportReaderTest, WithoutTagJumpRowsCallsHaveNoLines) {
  const Report report = parseReport(joined(kMatrix), "AA.XRF");
  EXPECT_FALSE(report.tagJump);
  EXPECT_FALSE(report.programs[0].sourceField);
  EXPECT_FALSE(report.programs[0].calls[0].line);
}

struct Shape {
  const char* label;
  std::string bytes;
  std::size_t programs;
  std::size_t columns;
  bool tagJump;
};

TEST(ReportReaderTest, ReadsTheEdgeShapes) {
  const std::vector<std::string> empty(9, "");
  const std::string noPrograms = "X.XRF,990614,000,000";
  std::vector<std::string> noCalls = empty;
  noCalls[0] = "X.XRF,990614,001,000";
  noCalls.push_back("PROG");
  const std::vector<Shape> shapes = {
      {"no programs", joined(replaced(empty, 0, noPrograms)), 0, 0, false},
      {"no programs, tag-jump", joined(withTagJump(replaced(empty, 0, noPrograms), {})), 0, 0,
       true},
      {"no columns", joined(noCalls), 1, 0, false},
      {"no columns, tag-jump", joined(withTagJump(noCalls, {"PROG.CBL"})), 1, 0, true},
      {"a header name with commas", joined(replaced(kMatrix, 0, "a,b/AA.XRF,990614,002,003")), 2, 3,
       false},
      {"a program that calls nothing", joined(replaced(kMatrix, 9, "AAMAIN  , , ,")), 2, 3, false},
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.label);
    const Report report = parseReport(shape.bytes, "X.XRF");
    EXPECT_EQ(report.programs.size(), shape.programs);
    EXPECT_EQ(report.columns, shape.columns);
    EXPECT_EQ(report.tagJump, shape.tagJump);
  }
}

TEST(ReportReaderTest, NamesAreReadByPositionWithCommasSpacesAndEscapedControlBytes) {
  // Column 1 is "A,B C" spelled downwards; column 2 holds an escaped line feed.
  std::vector<std::string> lines = {
      "X.XRF,990614,001,002", ",A,Q", "", ",B,", ", ,", ",C,", ", ,", ", ,", ", ,"};
  lines[2] = ",,," + std::string("\0\n", 2);
  lines.push_back("P,Q R   ,1,2");
  const Report report = parseReport(joined(lines), "X.XRF");
  EXPECT_EQ(report.columnNames, (std::vector<std::string>{"A,B C", std::string("Q\n")}));
  EXPECT_EQ(report.programs[0].name, "P,Q R");
  EXPECT_EQ(report.programs[0].calls.size(), 2u);
}

struct Broken {
  const char* label;
  std::string bytes;
  std::size_t line;  // 0: the error names no line
  const char* what;  // a part of the message
};

TEST(ReportReaderTest, RefusesWhatIsNotAReportWithItsLine) {
  const std::string report = joined(withTagJump(kMatrix, kTagJump));
  const std::vector<Broken> cases = {
      {"an empty file", "", 0, "empty"},
      {"text", "hello\n", 1, "not a report header"},
      {"binary",
       std::string("\x7f"
                   "ELF\x02\x01\x01\0\0\n",
                   10),
       1, "not a report header"},
      {"an escape at the end", std::string("AA\0", 3), 1, "inside an escape"},
      {"cut inside a matrix row", joined(kMatrix).substr(0, joined(kMatrix).size() - 5), 11,
       "no line end"},
      {"cut inside a tag-jump row", report.substr(0, report.size() - 4), 113, "no line end"},
      {"cut after a matrix row",
       joined(std::vector<std::string>(kMatrix.begin(), kMatrix.end() - 1)), 10,
       "counts 2 programs"},
      {"cut within the name rows", joined({kMatrix[0], kMatrix[1]}), 2, "name rows"},
      {"a name row without its comma", joined(replaced(kMatrix, 2, ",B;U,Z")), 3,
       "column 2 of a name row"},
      {"a short name row", joined(replaced(kMatrix, 3, ",I")), 4, "shorter"},
      {"a header of other columns", joined(replaced(kMatrix, 0, "AA.XRF,990614,002,004")), 1,
       "counts 4 columns"},
      {"a mark 0", joined(replaced(kMatrix, 9, "AAMAIN  ,1,0,")), 10, "mark '0'"},
      {"a matrix row too long", joined(replaced(kMatrix, 9, "AAMAIN  ,1,2, ,")), 10, "matrix row"},
      {"a matrix row without its comma", joined(replaced(kMatrix, 9, "AAMAIN  ,1;2,")), 10,
       "column 2 of a matrix row"},
      {"a separator that is not empty", joined(replaced(withTagJump(kMatrix, kTagJump), 60, "x")),
       61, "not empty"},
      {"a missing tag-jump row", joined(withTagJump(kMatrix, {kTagJump[0]})), 112,
       "1 of its 2 tag-jump rows"},
      {"a line number without a call",
       joined(withTagJump(kMatrix, {kTagJump[0], "AASUB.CBL      ,00045,00001,00300"})), 113,
       "no call"},
      {"a call without a line number",
       joined(withTagJump(kMatrix, {kTagJump[0], "AASUB.CBL      ,     ,     ,00300"})), 113,
       "no line number for the call"},
      {"a line number that is no number",
       joined(withTagJump(kMatrix, {kTagJump[0], "AASUB.CBL      ,0004x,     ,00300"})), 113,
       "5-digit"},
      {"a line after the report", report + "more\r\n", 114, "after the last"},
      {"a line too long", joined({std::string(2000, ',')}), 1, "longer than 1600"},
  };
  for (const Broken& broken : cases) {
    SCOPED_TRACE(broken.label);
    try {
      parseReport(broken.bytes, "X.XRF");
      ADD_FAILURE() << "read as a report";
    } catch (const ViewError& error) {
      EXPECT_EQ(error.file(), "X.XRF");
      EXPECT_EQ(error.line(), broken.line) << error.what();
      EXPECT_NE(std::string(error.what()).find(broken.what), std::string::npos) << error.what();
    }
  }
}

TEST(ReportReaderTest, AnErrorIsOneLineWithFileAndLine) {
  EXPECT_EQ(describe(ViewError("A.XRF", 3, "bad")), "quorvel-view: A.XRF:3: bad");
  EXPECT_EQ(describe(ViewError("A.XRF", "bad")), "quorvel-view: A.XRF: bad");
  EXPECT_EQ(describe(ViewError("bad")), "quorvel-view: bad");
}

}  // namespace
}  // namespace quorvel::view
