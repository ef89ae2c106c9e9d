#include "tables/call_tables.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace quorvel {
namespace {

// One CALL: the called name as the scanner hands it and the line it stands on.
struct Call {
  std::string name;
  std::uint64_t line;
};

// What one callee entry should hold after the calls.
struct Expected {
  std::string name;
  std::uint32_t count;
  std::uint32_t firstLine;
};

std::unique_ptr<CallTables> freshTables() {
  auto tables = std::make_unique<CallTables>();
  tables->resetTables();
  tables->clearCounts();
  return tables;
}

void recordAll(CallTables& tables, const std::vector<Call>& calls) {
  for (const Call& call : calls) {
    ASSERT_EQ(tables.recordCall(CalledName(call.name), call.line), RecordOutcome::kRecorded)
        << call.name << " at line " << call.line;
  }
}

struct BlockCase {
  const char* rule;
  std::vector<Call> calls;
  std::vector<Expected> entries;
};

// One program's calls, and the block they leave in the callee table.
TEST(CallTablesTest, OneProgramsCallsFormItsBlock) {
  const std::vector<BlockCase> cases = {
      {"no call leaves the program without a block", {}, {}},
      {"repeated names are counted in the entry of their first call",
       {{"SUBA", 120}, {"SUBB", 130}, {"SUBA", 140}, {"SUBA", 150}},
       {{"SUBA", 3, 120}, {"SUBB", 1, 130}}},
      {"every CALL of a name longer than 8 counts on its cut entry",
       {{"CUSTOMER-UPDATE", 12}, {"CUSTOMER-UPDATE", 20}, {"CUSTOMER-UPDATE", 31}},
       {{"CUSTOMER", 3, 12}}},
      {"names that share their first 8 characters count on one entry",
       {{"CUSTOMERX", 5}, {"CUSTOMERY", 6}, {"CUSTOMER", 7}, {"WS-PROGRAM-NAME", 8}},
       {{"CUSTOMER", 3, 5}, {"WS-PROGR", 1, 8}}},
      {"a cut name met after other names is still found",
       {{"WS-PROGRAM-NAME", 10}, {"SUBA", 20}, {"WS-PROGRAM-CODE", 30}},
       {{"WS-PROGR", 2, 10}, {"SUBA", 1, 20}}},
      {"a name of exactly 8 characters is matched",
       {{"ABCDEFGH", 10}, {"ABCDEFGH", 20}},
       {{"ABCDEFGH", 2, 10}}},
      {"names are compared without folding case",
       {{"SUBA", 10}, {"suba", 20}},
       {{"SUBA", 1, 10}, {"suba", 1, 20}}},
      {"a blank name is an entry like any other and the search goes past it",
       {{"SUBA", 10}, {"", 20}, {"SUBB", 30}, {"SUBB", 40}, {"SUBA", 50}, {"", 60}},
       {{"SUBA", 2, 10}, {"", 2, 20}, {"SUBB", 2, 30}}},
      {"a blank name between two calls of A",
       {{"A", 10}, {"", 20}, {"A", 30}},
       {{"A", 2, 10}, {"", 1, 20}}},
      {"a blank first name is found again", {{"", 3}, {"", 4}}, {{"", 2, 3}}},
      {"line numbers are kept modulo 100000",
       {{"SUBA", 100000}, {"SUBB", 99999}, {"SUBC", 100120}, {"SUBA", 7}},
       {{"SUBA", 2, 0}, {"SUBB", 1, 99999}, {"SUBC", 1, 120}}},
  };
  for (const BlockCase& c : cases) {
    SCOPED_TRACE(c.rule);
    auto tables = freshTables();
    ASSERT_TRUE(tables->addProgram(FoundName("AA1.CBL")));
    recordAll(*tables, c.calls);
    tables->finishProgram();

    const ProgramEntry& program = tables->programs().at(1);
    const CalleeTable& callees = tables->callees();
    ASSERT_EQ(callees.calleeCount, c.entries.size());
    if (c.entries.empty()) {
      EXPECT_EQ(program.firstCallee, 0);
    } else {
      EXPECT_EQ(program.firstCallee, 1);
    }
    EXPECT_EQ(program.lastCallee, c.entries.size());
    for (std::size_t i = 0; i < c.entries.size(); ++i) {
      const CalleeEntry& entry = callees.at(static_cast<std::uint16_t>(i + 1));
      EXPECT_EQ(entry.calleeName.view(), CalleeName(c.entries[i].name).view()) << "entry " << i;
      EXPECT_EQ(entry.callCount, c.entries[i].count) << "entry " << i;
      EXPECT_EQ(entry.firstCallLine, c.entries[i].firstLine) << "entry " << i;
      EXPECT_EQ(entry.columnNumber, 0) << "entry " << i;
    }
    // Above the used part every entry keeps its reset values.
    const CalleeEntry& above = callees.at(static_cast<std::uint16_t>(c.entries.size() + 1));
    EXPECT_TRUE(above.calleeName.isBlank());
    EXPECT_EQ(above.callCount, 0u);
  }
}

TEST(CallTablesTest, ProgramWithoutCallsKeepsBothCalleeNumbersZero) {
  auto tables = freshTables();
  ASSERT_TRUE(tables->addProgram(FoundName("AA1.CBL")));
  ASSERT_TRUE(tables->addProgram(FoundName("AA2.CBL")));
  recordAll(*tables, {{"SUBA", 5}});
  tables->finishProgram();
  EXPECT_EQ(tables->programs().at(1).firstCallee, 0);
  EXPECT_EQ(tables->programs().at(1).lastCallee, 0);
  EXPECT_EQ(tables->programs().at(2).firstCallee, 1);
  EXPECT_EQ(tables->programs().at(2).lastCallee, 1);
}

// Each program gets its own entry for a name, in one block per program, in the order of
// analysis; a program's block search never reaches into an earlier program's block.
TEST(CallTablesTest, EveryProgramGetsItsOwnEntryForASharedName) {
  auto tables = freshTables();
  ASSERT_TRUE(tables->addProgram(FoundName("AA1.CBL")));
  recordAll(*tables, {{"SUBA", 10}, {"SUBB", 11}});
  tables->finishProgram();
  ASSERT_TRUE(tables->addProgram(FoundName("AA2.CBL")));
  recordAll(*tables, {{"SUBB", 20}, {"SUBA", 21}, {"SUBA", 22}});
  tables->finishProgram();

  const CalleeTable& callees = tables->callees();
  ASSERT_EQ(callees.calleeCount, 4);
  EXPECT_EQ(tables->programs().at(1).firstCallee, 1);
  EXPECT_EQ(tables->programs().at(1).lastCallee, 2);
  EXPECT_EQ(tables->programs().at(2).firstCallee, 3);
  EXPECT_EQ(tables->programs().at(2).lastCallee, 4);
  EXPECT_EQ(callees.at(1).calleeName, "SUBA");
  EXPECT_EQ(callees.at(1).callCount, 1u);
  EXPECT_EQ(callees.at(3).calleeName, "SUBB");
  EXPECT_EQ(callees.at(3).firstCallLine, 20u);
  EXPECT_EQ(callees.at(4).calleeName, "SUBA");
  EXPECT_EQ(callees.at(4).callCount, 2u);
  EXPECT_EQ(callees.at(4).firstCallLine, 21u);
}

// Fills entries 1 to `count` with one program whose names are all distinct.
void fillWithDistinctNames(CallTables& tables, int count) {
  ASSERT_TRUE(tables.addProgram(FoundName("FILLER.CBL")));
  for (int i = 1; i <= count; ++i) {
    ASSERT_EQ(tables.recordCall(CalledName("N" + std::to_string(i)), i), RecordOutcome::kRecorded);
  }
  tables.finishProgram();
}

TEST(CallTablesTest, FullTableStillCountsNamesOfTheCurrentBlock) {
  struct Case {
    const char* first;  // the call that takes the last entry
    const char* again;  // a later call counted on it
  };
  const std::vector<Case> cases = {
      {"SUBA", "SUBA"},
      {"CUSTOMER-UPDATE", "CUSTOMER-UPDATE"},
      {"CUSTOMER-UPDATE", "CUSTOMERX"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " then " + c.again);
    auto tables = freshTables();
    fillWithDistinctNames(*tables, 3999);
    ASSERT_TRUE(tables->addProgram(FoundName("AA2.CBL")));
    recordAll(*tables, {{c.first, 10}});
    ASSERT_EQ(tables->callees().calleeCount, 4000);

    EXPECT_EQ(tables->recordCall(CalledName(c.again), 11), RecordOutcome::kRecorded);
    EXPECT_EQ(tables->callees().at(4000).callCount, 2u);
    EXPECT_EQ(tables->callees().at(4000).firstCallLine, 10u);

    // A name of an earlier program's block is new for this one.
    EXPECT_EQ(tables->recordCall(CalledName("N1"), 12), RecordOutcome::kOverflow);
    EXPECT_EQ(tables->recordCall(CalledName("SUBB"), 13), RecordOutcome::kOverflow);
    EXPECT_EQ(tables->callees().calleeCount, 4000);
    EXPECT_EQ(tables->callees().at(1).callCount, 1u);
    EXPECT_EQ(tables->callees().at(4000).callCount, 2u);
  }
}

TEST(CallTablesTest, BlockReachingTheLastEntryIsSearchedToItsEnd) {
  auto tables = freshTables();
  fillWithDistinctNames(*tables, 4000);
  // The one block covers the whole table: its last name is still found, a new one is not.
  EXPECT_EQ(tables->recordCall(CalledName("N4000"), 1), RecordOutcome::kRecorded);
  EXPECT_EQ(tables->callees().at(4000).callCount, 2u);
  EXPECT_EQ(tables->recordCall(CalledName("NEW"), 2), RecordOutcome::kOverflow);
  EXPECT_EQ(tables->callees().calleeCount, 4000);
}

TEST(CallTablesTest, FirstCallOfAProgramInAFullTableRecordsNothing) {
  auto tables = freshTables();
  fillWithDistinctNames(*tables, 4000);
  ASSERT_TRUE(tables->addProgram(FoundName("LATE.CBL")));
  EXPECT_EQ(tables->recordCall(CalledName("N1"), 1), RecordOutcome::kOverflow);
  EXPECT_EQ(tables->programs().at(2).firstCallee, 0);
  EXPECT_EQ(tables->programs().at(2).lastCallee, 0);
  EXPECT_EQ(tables->callees().calleeCount, 4000);
  EXPECT_EQ(tables->callees().at(1).callCount, 1u);
}

TEST(CallTablesTest, ProgramEntryTakesStemAndFileNameFromTheFoundName) {
  struct Case {
    const char* foundName;
    const char* programName;
    const char* sourceFileName;
  };
  const std::vector<Case> cases = {
      {"AA1.CBL", "AA1", "AA1.CBL"},
      {"PAYROLL", "PAYROLL", "PAYROLL"},
      {"LONGPROGRAMNAME", "LONGPROG", "LONGPROGRAMNAME"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", "ABCDEFGH", "ABCDEFGHIJKLMNO"},
      {"ABCDEFGHIJKL.CBL", "ABCDEFGH", "ABCDEFGHIJKL.CB"},
      {"A.B.CBL", "A", "A.B.CBL"},
      {"MY PGM.CBL", "MY", "MY PGM.CBL"},
      {".CBL", "", ".CBL"},
      {"pay.cbl", "pay", "pay.cbl"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.foundName);
    auto tables = freshTables();
    ASSERT_TRUE(tables->addProgram(FoundName(c.foundName)));
    const ProgramEntry& entry = tables->programs().at(1);
    EXPECT_EQ(entry.programName.view(), ProgramName(c.programName).view());
    EXPECT_EQ(entry.sourceFileName.view(), SourceFileName(c.sourceFileName).view());
    EXPECT_EQ(entry.firstCallee, 0);
    EXPECT_EQ(entry.lastCallee, 0);
  }
}

TEST(CallTablesTest, ThreeHundredAndFirstProgramFindsNoRoom) {
  auto tables = freshTables();
  for (int i = 1; i <= 300; ++i) {
    ASSERT_TRUE(tables->addProgram(FoundName("P" + std::to_string(i) + ".CBL"))) << i;
  }
  EXPECT_FALSE(tables->addProgram(FoundName("P301.CBL")));
  EXPECT_EQ(tables->programs().programCount, 300);
  EXPECT_EQ(tables->programs().at(300).programName, "P300");
}

TEST(CallTablesTest, ResetClearsEveryEntryAndClearCountsOnlyTheCounts) {
  auto tables = freshTables();
  ASSERT_TRUE(tables->addProgram(FoundName("AA1.CBL")));
  recordAll(*tables, {{"SUBA", 10}});
  tables->finishProgram();
  tables->callees().at(1).columnNumber = 1;

  tables->clearCounts();
  EXPECT_EQ(tables->programs().programCount, 0);
  EXPECT_EQ(tables->callees().calleeCount, 0);

  tables->resetTables();
  const ProgramEntry& program = tables->programs().at(1);
  EXPECT_TRUE(program.programName.isBlank());
  EXPECT_TRUE(program.sourceFileName.isBlank());
  EXPECT_EQ(program.firstCallee, 0);
  EXPECT_EQ(program.lastCallee, 0);
  const CalleeEntry& callee = tables->callees().at(1);
  EXPECT_TRUE(callee.calleeName.isBlank());
  EXPECT_EQ(callee.callCount, 0u);
  EXPECT_EQ(callee.firstCallLine, 0u);
  EXPECT_EQ(callee.columnNumber, 0);
}

}  // namespace
}  // namespace quorvel
