#include "analysis/call_scanner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel {
namespace {

// A source line: sequence number in columns 1 to 6, the indicator in column 7, the text from
// column 8 on.
std::string cobolLine(const std::string& text, char indicator = ' ') {
  return "000100" + std::string(1, indicator) + text;
}

// A line whose `text` begins in `column` (8 or more).
std::string lineFromColumn(int column, const std::string& text) {
  return cobolLine(std::string(static_cast<std::size_t>(column - 8), ' ') + text);
}

enum class Seen { kHeader, kNothing, kCall };

struct LineCase {
  std::string line;
  Seen seen;
  std::string calledName;  // with kCall
};

// Each line goes to a scanner that has seen the header, except where the header itself is
// being tested: then it goes to a fresh one.
TEST(CallScannerTest, RecognisesHeaderAndCallStatementsLineByLine) {
  const std::vector<LineCase> cases = {
      {cobolLine("PROCEDURE DIVISION."), Seen::kHeader, ""},
      {cobolLine("PROCEDURE DIVISION USING LK-AREA."), Seen::kHeader, ""},
      {cobolLine("PROCEDURE   DIVISION"), Seen::kHeader, ""},
      {lineFromColumn(12, "PROCEDURE DIVISION."), Seen::kHeader, ""},
      {cobolLine("PROCEDURE.DIVISION."), Seen::kHeader, ""},
      {cobolLine("procedure division."), Seen::kNothing, ""},
      {cobolLine("Procedure Division."), Seen::kNothing, ""},
      {cobolLine("PROCEDURE"), Seen::kNothing, ""},
      {cobolLine("DIVISION."), Seen::kNothing, ""},
      {cobolLine("PROCEDURE DIVISIONS."), Seen::kNothing, ""},
      {"000100DPROCEDURE DIVISION.", Seen::kNothing, ""},
      {cobolLine("CALL 'SUBA' USING WS-A."), Seen::kCall, "SUBA"},
      {cobolLine("CALL \"SUBA\" USING WS-A."), Seen::kCall, "SUBA"},
      {cobolLine("CALL 'SUBA'USING WS-A"), Seen::kCall, "SUBA"},
      {cobolLine("CALL 'SUBA'."), Seen::kCall, "SUBA"},
      {cobolLine("CALL    'SUBA'"), Seen::kCall, "SUBA"},
      {lineFromColumn(20, "CALL 'SUBA'"), Seen::kCall, "SUBA"},
      {cobolLine("CALL WS-PROGRAM-NAME USING WS-A"), Seen::kCall, "WS-PROGRAM-NAME"},
      {cobolLine("CALL WS-A-DATA-NAME-OF-MORE-THAN-32-CHARACTERS"), Seen::kCall,
       "WS-A-DATA-NAME-OF-MORE-THAN-32-C"},
      {cobolLine("CALL"), Seen::kCall, ""},
      {cobolLine("CALL."), Seen::kCall, ""},
      {cobolLine("CALL.'SUBA'"), Seen::kCall, "SUBA"},
      {cobolLine("CALL ''"), Seen::kCall, ""},
      {cobolLine("CALL 'SUB.A'"), Seen::kCall, "SUB"},
      {cobolLine("CALL 'MY PGM'"), Seen::kCall, "MY"},
      {cobolLine("CALL 'SUB\"A'"), Seen::kCall, "SUB"},
      {cobolLine("CALL \"SUB'A\""), Seen::kCall, "SUB"},
      {cobolLine("CALL 'SUBA"), Seen::kCall, "SUBA"},
      {cobolLine("CALL 'SUBA'. CALL 'SUBB'."), Seen::kCall, "SUBA"},
      {cobolLine("IF FLAG-ON CALL 'SUBA' END-IF"), Seen::kNothing, ""},
      {cobolLine("CALL'SUBA'"), Seen::kNothing, ""},
      {cobolLine("call 'SUBA'"), Seen::kNothing, ""},
      {cobolLine("CALLS 'SUBA'"), Seen::kNothing, ""},
      {cobolLine("    CALL 'SUBA'.", 'D'), Seen::kCall, "SUBA"},
      {cobolLine(" CALL 'SUBA'.", '/'), Seen::kCall, "SUBA"},
      // A character in column 7 joins the word after it.
      {cobolLine("CALL 'SUBA'.", '-'), Seen::kNothing, ""},
      // Columns 1 to 6 are never examined.
      {"  CALL 'SUBA'", Seen::kNothing, ""},
      // Columns 73 to 80 are never examined.
      {lineFromColumn(69, "CALL'SUBA'"), Seen::kCall, ""},
      {lineFromColumn(68, "CALL 'SUBA'"), Seen::kCall, ""},
      {lineFromColumn(66, "CALL 'SUBA'"), Seen::kCall, "S"},
      {lineFromColumn(62, "CALL 'SUBAXYZ'"), Seen::kCall, "SUBAX"},
      {"000100" + std::string(66, ' ') + "CALL", Seen::kNothing, ""},
      {lineFromColumn(69, "CALL"), Seen::kCall, ""},
      {lineFromColumn(70, "CALL"), Seen::kNothing, ""},
      {lineFromColumn(55, "PROCEDURE DIVISION"), Seen::kHeader, ""},
      {lineFromColumn(56, "PROCEDURE DIVISION"), Seen::kNothing, ""},
      {lineFromColumn(64, "PROCEDURE"), Seen::kNothing, ""},
      // The second word is empty, or holds more than the keyword.
      {cobolLine(". CALL 'SUBA'"), Seen::kNothing, ""},
      {cobolLine(""), Seen::kNothing, ""},
      {cobolLine("\x0C"
                 "CALL 'SUBA'"),
       Seen::kNothing, ""},
      {cobolLine("CALL\x0C'SUBA'"), Seen::kNothing, ""},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE("line \"" + c.line + "\"");
    ASSERT_LE(c.line.size(), 80u);
    const SourceRecord record(c.line);
    CalledName calledName("UNCHANGED");

    CallScanner fresh;
    fresh.startFile();
    const bool freshCall = fresh.examineSourceLine(record, calledName);
    EXPECT_FALSE(freshCall) << "a CALL before the header is not recorded";
    EXPECT_EQ(fresh.inProcedureDivision(), c.seen == Seen::kHeader);

    CallScanner scanner;
    scanner.startFile();
    scanner.examineSourceLine(SourceRecord(cobolLine("PROCEDURE DIVISION.")), calledName);
    ASSERT_TRUE(scanner.inProcedureDivision());
    calledName = CalledName("UNCHANGED");
    const bool call = scanner.examineSourceLine(record, calledName);
    EXPECT_EQ(call, c.seen == Seen::kCall);
    if (c.seen == Seen::kCall) {
      EXPECT_EQ(calledName.view(), CalledName(c.calledName).view());
    }
    EXPECT_TRUE(scanner.inProcedureDivision());
  }
}

TEST(CallScannerTest, HeaderHoldsForTheRestOfTheFileOnly) {
  CallScanner scanner;
  CalledName calledName;
  scanner.startFile();
  EXPECT_FALSE(scanner.examineSourceLine(SourceRecord(cobolLine("CALL 'EARLY'.")), calledName));
  // A header split over two lines is no header.
  EXPECT_FALSE(scanner.examineSourceLine(SourceRecord(cobolLine("PROCEDURE")), calledName));
  EXPECT_FALSE(scanner.examineSourceLine(SourceRecord(cobolLine("DIVISION.")), calledName));
  EXPECT_FALSE(scanner.examineSourceLine(SourceRecord(cobolLine("CALL 'SUBA'.")), calledName));
  EXPECT_FALSE(scanner.inProcedureDivision());

  EXPECT_FALSE(
      scanner.examineSourceLine(SourceRecord(cobolLine("PROCEDURE DIVISION.")), calledName));
  EXPECT_TRUE(scanner.examineSourceLine(SourceRecord(cobolLine("CALL 'SUBA'.")), calledName));
  EXPECT_EQ(calledName, "SUBA");
  // A second header changes nothing, and is not a CALL.
  EXPECT_FALSE(
      scanner.examineSourceLine(SourceRecord(cobolLine("PROCEDURE DIVISION.")), calledName));
  EXPECT_TRUE(scanner.examineSourceLine(SourceRecord(cobolLine("CALL 'SUBB'.")), calledName));
  EXPECT_EQ(calledName, "SUBB");

  // The next file starts before its header again.
  scanner.startFile();
  EXPECT_FALSE(scanner.inProcedureDivision());
  EXPECT_FALSE(scanner.examineSourceLine(SourceRecord(cobolLine("CALL 'SUBC'.")), calledName));
}

TEST(CallScannerTest, CalledNameIsTheLiteralTextOrTheWordItself) {
  struct Case {
    std::string word;
    std::string name;
  };
  const std::vector<Case> cases = {
      {"'SUBA'", "SUBA"},
      {"\"SUBA\"", "SUBA"},
      {"'SUB\"A'", "SUB"},
      {"\"SUB'A\"", "SUB"},
      {"''", ""},
      {"'", ""},
      {"\"", ""},
      {"'SUBA", "SUBA"},
      {"WS-NAME", "WS-NAME"},
      {"", ""},
      {"SUB'A'", "SUB'A'"},
      {"'ABCDEFGHIJ'", "ABCDEFGHIJ"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(extractCalledName(SourceWord(c.word)).view(), CalledName(c.name).view())
        << "word " << c.word;
  }
}

}  // namespace
}  // namespace quorvel
