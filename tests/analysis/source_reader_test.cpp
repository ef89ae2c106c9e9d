#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "expected_output.h"
#include "run_harness.h"

namespace quorvel::testing {
namespace {

// A source line: the line number as the sequence number in columns 1 to 6, the indicator in
// column 7, the text from column 8 on.
std::string cobolLine(int number, const std::string& text, char indicator = ' ') {
  std::string sequence = std::to_string(number);
  sequence.insert(0, 6 - sequence.size(), '0');
  return sequence + indicator + text;
}

// Lines joined into a file, each ended by CR LF.
std::string cobolSource(const std::vector<std::string>& lines) { return crlfLines(lines); }

std::string processingLine(const std::string& name) {
  return ">> " + padded(name, 33) + " is processing.";
}

// Header, eight name records and the matrix records, then with /T the 100 separators and the
// tag-jump records.
std::vector<std::string> report(const std::string& header, const std::vector<std::string>& names,
                                const std::vector<std::string>& matrix,
                                const std::vector<std::string>& tagJump = {}) {
  std::vector<std::string> lines{header};
  lines.insert(lines.end(), names.begin(), names.end());
  lines.insert(lines.end(), matrix.begin(), matrix.end());
  if (!tagJump.empty()) {
    lines.insert(lines.end(), 100, "");
    lines.insert(lines.end(), tagJump.begin(), tagJump.end());
  }
  return lines;
}

const std::string kProcedureDivision = "PROCEDURE DIVISION.";

TEST(SourceReaderTest, ProgressLineShowsTheNamePaddedAndCompletes) {
  FakeSystem system;
  system.addFile("AA1.CBL", cobolSource({cobolLine(1, kProcedureDivision)}));
  system.addFile("AA2.CBL", "");
  const RunResult result = runTool(system, {"AA*.CBL"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.console,
            bannerText() + ">> AA1.CBL                           is processing. << complete.\r\n" +
                ">> AA2.CBL                           is processing. << complete.\r\n" +
                closingLine("AA.XRF"));
}

TEST(SourceReaderTest, FileThatFailsToOpenIsReportedAndTheLoopGoesOn) {
  struct Case {
    const char* fault;
    int errorNumber;  // 0: the file vanishes between the search and the open
    const char* shownStatus;
  };
  const std::vector<Case> cases = {
      {"access denied", EACCES, "9/21"},
      {"vanished after the search", 0, "35"},
      {"too many open files", EMFILE, "9/14"},
      {"other failure", EIO, "9/24"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    FakeSystem system;
    system.addFile("A.CBL",
                   cobolSource({cobolLine(1, kProcedureDivision), cobolLine(2, "CALL 'SUBA'.")}));
    system.addFile("B.CBL",
                   cobolSource({cobolLine(1, kProcedureDivision), cobolLine(2, "CALL 'SUBB'.")}));
    system.addFile("C.CBL", "");
    if (c.errorNumber == 0) {
      system.vanishAfterSearch("B.CBL");
    } else {
      system.failOpen("B.CBL", c.errorNumber);
    }
    const RunResult result = runTool(system, {"*.CBL"});
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(result.console, bannerText() + progressLine("A.CBL") +
                                  notOpenLine("B.CBL", c.shownStatus) + progressLine("C.CBL") +
                                  closingLine("261222.XRF"));
    // The file that failed leaves no program entry and no call.
    EXPECT_EQ(reportLines(system, "261222.XRF"),
              report("261222.XRF,261222,002,001", {",S", ",U", ",B", ",A", ",", ",", ",", ","},
                     {"A       ,1", "C       ,"}));
    EXPECT_EQ(system.openFiles(), 0);
  }
}

TEST(SourceReaderTest, EveryRecordIsCountedCommentsAndSplitLinesIncluded) {
  const std::string longLine =
      padded(cobolLine(7, "MOVE WS-A TO WS-B."), 80) + cobolLine(8, "CALL 'SUBZ'.");
  ASSERT_EQ(longLine.size(), 99u);
  FakeSystem system;
  system.addFile("AA1.CBL", cobolSource({
                                cobolLine(1, "COMMENT ONE", '*'),
                                cobolLine(2, "COMMENT TWO", '*'),
                                cobolLine(3, "COMMENT THREE", '*'),
                                cobolLine(4, kProcedureDivision),
                                cobolLine(5, "CALL 'SUBA'."),
                                cobolLine(6, "CALL 'SUBX'.", '*'),
                                longLine,
                                cobolLine(9, "CALL 'SUBB'."),
                                cobolLine(10, "CALL 'SUBA'."),
                            }));
  const RunResult result = runTool(system, {"AA1.CBL", "/T"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.console, bannerText() + progressLine("AA1.CBL") + closingLine("AA1.XRF"));
  // SUBX stands on a comment line; the rest of the long line is a record of its own.
  EXPECT_EQ(reportLines(system, "AA1.XRF"),
            report("AA1.XRF,261222,001,003",
                   {",S,S,S", ",U,U,U", ",B,B,B", ",A,B,Z", ", , ,", ", , ,", ", , ,", ", , ,"},
                   {"AA1     ,2,1,1"}, {"AA1.CBL        ,00005,00009,00008"}));
}

TEST(SourceReaderTest, OnlyAStarInColumnSevenMarksAComment) {
  FakeSystem system;
  system.addFile("AA1.CBL", cobolSource({
                                cobolLine(1, kProcedureDivision),
                                cobolLine(2, " CALL 'SUBD'.", 'D'),
                                cobolLine(3, " CALL 'SUBS'.", '/'),
                                cobolLine(4, " CALL 'SUBX'.", '*'),
                                cobolLine(5, "CALL 'SUBA'."),
                            }));
  const RunResult result = runTool(system, {"AA1.CBL", "/T"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(reportLines(system, "AA1.XRF"),
            report("AA1.XRF,261222,001,003",
                   {",S,S,S", ",U,U,U", ",B,B,B", ",A,D,S", ", , ,", ", , ,", ", , ,", ", , ,"},
                   {"AA1     ,1,1,1"}, {"AA1.CBL        ,00005,00002,00003"}));
}

TEST(SourceReaderTest, FileWithoutRecognisedCallsGetsAnEntryWithoutCalls) {
  FakeSystem system;
  system.addFile("EMPTY.CBL", "");
  // CALLs before the header, and a header split over two lines, are not seen.
  system.addFile("EMPTY2.CBL",
                 cobolSource({cobolLine(1, "CALL 'SUBA'."), cobolLine(2, "PROCEDURE"),
                              cobolLine(3, "DIVISION."), cobolLine(4, "CALL 'SUBB'.")}));
  const RunResult result = runTool(system, {"EMPTY*.CBL", "/T"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.console, bannerText() + progressLine("EMPTY.CBL") + progressLine("EMPTY2.CBL") +
                                closingLine("EMPTY.XRF"));
  EXPECT_EQ(reportLines(system, "EMPTY.XRF"),
            report("EMPTY.XRF,261222,002,000", {"", "", "", "", "", "", "", ""},
                   {"EMPTY", "EMPTY2"}, {"EMPTY.CBL", "EMPTY2.CBL"}));
}

TEST(SourceReaderTest, ReadFailureEndsTheFileKeepingItsCalls) {
  const std::string firstLines =
      cobolSource({cobolLine(1, kProcedureDivision), cobolLine(2, "CALL 'SUBA'.")});
  struct Case {
    const char* where;
    std::size_t afterBytes;
  };
  // At a line end, and inside the third line.
  const std::vector<Case> cases = {{"at a line end", firstLines.size()},
                                   {"inside a line", firstLines.size() + 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    FakeSystem system;
    system.addFile("A.CBL", firstLines + cobolSource({cobolLine(3, "CALL 'SUBB'."),
                                                      cobolLine(4, "CALL 'SUBA'.")}));
    system.addFile("B.CBL",
                   cobolSource({cobolLine(1, kProcedureDivision), cobolLine(2, "CALL 'SUBC'.")}));
    system.failRead("A.CBL", EIO, c.afterBytes);
    const RunResult result = runTool(system, {"*.CBL", "/T"});
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(result.console, bannerText() + processingLine("A.CBL") +
                                  ">>>>> Read Error (9/24)\r\n << complete.\r\n" +
                                  progressLine("B.CBL") + closingLine("261222.XRF"));
    EXPECT_EQ(reportLines(system, "261222.XRF"),
              report("261222.XRF,261222,002,002",
                     {",S,S", ",U,U", ",B,B", ",A,C", ", ,", ", ,", ", ,", ", ,"},
                     {"A       ,1,", "B       , ,1"},
                     {"A.CBL          ,00002,", "B.CBL          ,     ,00002"}));
    EXPECT_EQ(system.openFiles(), 0);
  }
}

TEST(SourceReaderTest, ReadFailureBeforeTheFirstRecordLeavesAnEntryWithoutCalls) {
  FakeSystem system;
  system.addFile("A.CBL",
                 cobolSource({cobolLine(1, kProcedureDivision), cobolLine(2, "CALL 'SUBA'.")}));
  system.failRead("A.CBL", EACCES, 0);
  const RunResult result = runTool(system, {"A.CBL"});
  EXPECT_EQ(result.exitStatus, 2);
  EXPECT_EQ(result.console, bannerText() + processingLine("A.CBL") +
                                ">>>>> Read Error (9/21)\r\n << complete.\r\n" +
                                closingLine("A.XRF"));
  EXPECT_EQ(reportLines(system, "A.XRF"),
            report("A.XRF,261222,001,000", {"", "", "", "", "", "", "", ""}, {"A"}));
}

// Lines of a file: the header, then one CALL of `name` per line.
std::string fileCalling(const std::vector<std::string>& names) {
  std::string text = cobolSource({cobolLine(1, kProcedureDivision)});
  int number = 2;
  for (const std::string& name : names) {
    text += cobolSource({cobolLine(number++, "CALL '" + name + "'.")});
  }
  return text;
}

// `count` distinct names Z0001, Z0002, ...: one callee entry each, all sorting after SUB*.
std::vector<std::string> distinctNames(int count) {
  std::vector<std::string> names;
  for (int i = 1; i <= count; ++i) {
    std::string digits = std::to_string(i);
    names.push_back("Z" + std::string(4 - digits.size(), '0') + digits);
  }
  return names;
}

// A program row of the matrix (label in 8) or of the tag jumps (label in 15) without any
// call, as stored: 500 empty cells, cut at 1600, trailing spaces dropped.
std::string rowWithoutCalls(const std::string& label, std::size_t labelWidth,
                            std::size_t cellWidth) {
  std::string row = padded(label, labelWidth);
  for (int c = 1; c <= 500; ++c) row += "," + std::string(cellWidth - 1, ' ');
  row.resize(std::min<std::size_t>(row.size(), 1600));
  return row.substr(0, row.find_last_not_of(' ') + 1);
}

TEST(SourceReaderTest, CalleeTableOverflowStopsTheFileAndEveryLaterFileNeedingAnEntry) {
  FakeSystem system;
  system.addFile("A1.CBL", fileCalling(distinctNames(3999)));
  // Entry 4000 is SUBA; its second CALL is still counted, SUBB finds no room.
  system.addFile("A2.CBL", fileCalling({"SUBA", "SUBA", "SUBB", "SUBC"}));
  system.addFile("A3.CBL", fileCalling({"SUBA"}));
  system.addFile("A4.CBL", "");
  const RunResult result = runTool(system, {"A*.CBL", "/T"});
  EXPECT_EQ(result.exitStatus, 2);
  const std::string overflow = ">>>>> Internal Table Overflow\r\n << complete.\r\n";
  EXPECT_EQ(result.console, bannerText() + progressLine("A1.CBL") + processingLine("A2.CBL") +
                                overflow + processingLine("A3.CBL") + overflow +
                                progressLine("A4.CBL") + closingLine("A.XRF"));
  // A2's entry stays in the table, so SUBA has its column (the first of 4000), but A2 shows
  // no call.
  const std::vector<std::string> lines = reportLines(system, "A.XRF");
  ASSERT_EQ(lines.size(), 9u + 4u + 100u + 4u);
  EXPECT_EQ(lines[0], "A.XRF,261222,004,000");
  const char* firstColumn[] = {",S,Z", ",U,0", ",B,0", ",A,0", ", ,1", ", , ", ", , ", ", , "};
  for (int r = 0; r < 8; ++r) EXPECT_EQ(lines[1 + r].substr(0, 4), firstColumn[r]) << r;
  EXPECT_EQ(lines[9].substr(0, 12), "A1      , ,1");
  EXPECT_EQ(lines[113].substr(0, 27), "A1.CBL         ,     ,00002");
  for (int p = 2; p <= 4; ++p) {
    const std::string name = "A" + std::to_string(p);
    EXPECT_EQ(lines[8 + p], rowWithoutCalls(name, 8, 2));
    EXPECT_EQ(lines[112 + p], rowWithoutCalls(name + ".CBL", 15, 6));
  }
}

TEST(SourceReaderTest, OverflowInsideAFileShowsRightAfterItsProgress) {
  FakeSystem system;
  system.addFile("A1.CBL", fileCalling(distinctNames(4001)));
  system.addFile("A2.CBL", fileCalling({"SUBA"}));
  const RunResult result = runTool(system, {"A*.CBL"});
  EXPECT_EQ(result.exitStatus, 2);
  const std::string overflow = ">>>>> Internal Table Overflow\r\n << complete.\r\n";
  EXPECT_EQ(result.console, bannerText() + processingLine("A1.CBL") + overflow +
                                processingLine("A2.CBL") + overflow + closingLine("A.XRF"));
  const std::vector<std::string> lines = reportLines(system, "A.XRF");
  ASSERT_EQ(lines.size(), 9u + 2u);
  EXPECT_EQ(lines[0], "A.XRF,261222,002,000");  // 4000 columns, none of them SUBA
  EXPECT_EQ(lines[9], rowWithoutCalls("A1", 8, 2));
  EXPECT_EQ(lines[10], rowWithoutCalls("A2", 8, 2));
}

TEST(SourceReaderTest, ThreeHundredAndFirstFileGetsNoEntry) {
  FakeSystem system;
  for (int i = 1; i <= 300; ++i) {
    std::string name = std::to_string(i);
    name.insert(0, 3 - name.size(), '0');
    system.addFile("P" + name + ".CBL", "");
  }
  system.addFile("P301.CBL", fileCalling({"SUBZ"}));
  system.addFile("P302.CBL", "");
  const RunResult result = runTool(system, {"P*.CBL"});
  EXPECT_EQ(result.exitStatus, 2);
  std::string expected = bannerText();
  for (int i = 1; i <= 300; ++i) {
    std::string name = std::to_string(i);
    name.insert(0, 3 - name.size(), '0');
    expected += progressLine("P" + name + ".CBL");
  }
  const std::string overflow = ">>>>> Internal Table Overflow\r\n << complete.\r\n";
  expected += processingLine("P301.CBL") + overflow + processingLine("P302.CBL") + overflow;
  expected += closingLine("P.XRF");
  EXPECT_EQ(result.console, expected);
  const std::vector<std::string> lines = reportLines(system, "P.XRF");
  ASSERT_EQ(lines.size(), 9u + 300u);
  EXPECT_EQ(lines[0], "P.XRF,261222,300,000");
  EXPECT_EQ(lines[9], "P001");
  EXPECT_EQ(lines.back(), "P300");
  EXPECT_EQ(system.openFiles(), 0);
}

}  // namespace
}  // namespace quorvel::testing
