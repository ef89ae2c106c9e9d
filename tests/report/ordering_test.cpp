#include "report/ordering.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fake_system.h"

namespace quorvel::testing {
namespace {

// Tables filled as the per-file loop fills them: one program per file, its calls in order.
class OrderingTest : public ::testing::Test {
 protected:
  void addProgram(const std::string& fileName, const std::vector<std::string>& calls) {
    ASSERT_TRUE(tables_->addProgram(FoundName(fileName)));
    std::uint64_t line = 10;
    for (const std::string& callee : calls) {
      ASSERT_EQ(tables_->recordCall(CalledName(callee), line++), RecordOutcome::kRecorded);
    }
    if (!calls.empty()) tables_->finishProgram();
  }

  // The column of the first entry named `name`, 0 when there is none.
  std::uint16_t columnOf(const std::string& name) const {
    const CalleeTable& callees = tables_->callees();
    for (std::uint16_t k = 1; k <= callees.calleeCount; ++k) {
      if (callees.at(k).calleeName == CalleeName(name)) return callees.at(k).columnNumber;
    }
    return 0;
  }

  bool number() { return numberCalleeColumns(tables_->callees(), console_); }

  void SetUp() override {
    tables_->resetTables();
    tables_->clearCounts();
  }

  FakeSystem system_;
  Console console_{system_, 0, nullptr};
  std::unique_ptr<CallTables> tables_ = std::make_unique<CallTables>();
};

// Names order by unsigned character code with no case folding: "-" before digits before
// upper case before lower case, and a byte above 127 after all of them.
TEST_F(OrderingTest, ColumnsFollowUnsignedCharacterCodes) {
  addProgram("P.CBL", {"ab", "AB", "\xE9T", "A1", "A-B"});
  EXPECT_TRUE(number());
  EXPECT_EQ(columnOf("ab"), 4);
  EXPECT_EQ(columnOf("AB"), 3);
  EXPECT_EQ(columnOf("A1"), 2);
  EXPECT_EQ(columnOf("A-B"), 1);
  EXPECT_EQ(columnOf("\xE9T"), 5);
  EXPECT_EQ(tables_->callees().columnCount, 5);
  EXPECT_EQ(system_.console(), "");
}

// A name comes before every longer name that begins with it, and a blank name before all.
TEST_F(OrderingTest, ShorterAndBlankNamesComeFirst) {
  addProgram("P.CBL", {"ABC", "AB", "", "A"});
  EXPECT_TRUE(number());
  EXPECT_EQ(columnOf(""), 1);
  EXPECT_EQ(columnOf("A"), 2);
  EXPECT_EQ(columnOf("AB"), 3);
  EXPECT_EQ(columnOf("ABC"), 4);
}

// Every entry of one name, in whichever program, carries the same column; names cut to the
// same 8 characters are one name. The columns have no gaps.
TEST_F(OrderingTest, OneColumnPerDistinctName) {
  addProgram("P1.CBL", {"SUBA", "ZZ", "LONGNAME1"});
  addProgram("P2.CBL", {"MID", "SUBA"});
  addProgram("P3.CBL", {"SUBA", "LONGNAME2"});
  EXPECT_TRUE(number());
  const CalleeTable& callees = tables_->callees();
  ASSERT_EQ(callees.calleeCount, 7);
  const std::vector<std::pair<std::string, std::uint16_t>> expected = {
      {"SUBA", 3}, {"ZZ", 4},   {"LONGNAME", 1}, {"MID", 2},
      {"SUBA", 3}, {"SUBA", 3}, {"LONGNAME", 1}};
  for (std::uint16_t k = 1; k <= 7; ++k) {
    EXPECT_EQ(callees.at(k).calleeName.trimmed(), expected[k - 1].first) << "entry " << k;
    EXPECT_EQ(callees.at(k).columnNumber, expected[k - 1].second) << "entry " << k;
  }
  EXPECT_EQ(callees.columnCount, 4);
}

// With no CALL at all there are no columns and no message, and the programs are still sorted.
TEST_F(OrderingTest, EmptyCalleeTableGivesNoColumns) {
  addProgram("ZZ.CBL", {});
  addProgram("AA.CBL", {});
  EXPECT_TRUE(number());
  EXPECT_EQ(tables_->callees().columnCount, 0);
  EXPECT_EQ(system_.console(), "");
  sortProgramTable(tables_->programs());
  EXPECT_EQ(tables_->programs().at(1).programName.trimmed(), "AA");
  EXPECT_EQ(tables_->programs().at(2).programName.trimmed(), "ZZ");
}

// The exchange sort moves equal names past each other: B (first file), B (second file), A
// come out as A, the second B, the first B, each entry whole with its own calls.
TEST_F(OrderingTest, SortOfEqualNamesFollowsTheExchangePass) {
  addProgram("B.CBL", {"X1", "X2"});
  addProgram("B.BAK", {"X3"});
  addProgram("A.CBL", {"X4", "X5", "X6"});
  sortProgramTable(tables_->programs());
  const ProgramTable& programs = tables_->programs();
  ASSERT_EQ(programs.programCount, 3);
  struct Expected {
    const char* program;
    const char* file;
    std::uint16_t first;
    std::uint16_t last;
  };
  const Expected expected[] = {{"A", "A.CBL", 4, 6}, {"B", "B.BAK", 3, 3}, {"B", "B.CBL", 1, 2}};
  for (std::uint16_t i = 1; i <= 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(programs.at(i).programName.trimmed(), expected[i - 1].program);
    EXPECT_EQ(programs.at(i).sourceFileName.trimmed(), expected[i - 1].file);
    EXPECT_EQ(programs.at(i).firstCallee, expected[i - 1].first);
    EXPECT_EQ(programs.at(i).lastCallee, expected[i - 1].last);
  }
}

// A longer run of the same pass: C1, A2, B3, A4 come out as A2, A4, B3, C1.
TEST_F(OrderingTest, SortPutsProgramsIntoNameOrder) {
  addProgram("C.1", {});
  addProgram("A.2", {});
  addProgram("B.3", {});
  addProgram("A.4", {});
  sortProgramTable(tables_->programs());
  const char* expected[] = {"A.2", "A.4", "B.3", "C.1"};
  for (std::uint16_t i = 1; i <= 4; ++i) {
    EXPECT_EQ(tables_->programs().at(i).sourceFileName.trimmed(), expected[i - 1]);
  }
}

}  // namespace
}  // namespace quorvel::testing
