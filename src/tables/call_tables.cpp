#include "tables/call_tables.h"

namespace quorvel {

void CallTables::resetTables() {
  programs_.entries.fill(ProgramEntry{});
  callees_.entries.fill(CalleeEntry{});
}

void CallTables::clearCounts() {
  programs_.programCount = 0;
  callees_.calleeCount = 0;
}

bool CallTables::addProgram(const FoundName& foundName) {
  if (programs_.programCount == ProgramTable::kCapacity) return false;
  ProgramEntry& entry = programs_.at(++programs_.programCount);
  const std::string_view name = foundName.view();
  entry.programName.assign(name.substr(0, name.find_first_of(". ")));
  entry.sourceFileName.assign(name);
  return true;
}

RecordOutcome CallTables::appendCallee(const CalledName& calledName, std::uint64_t lineNumber) {
  if (callees_.calleeCount == CalleeTable::kCapacity) return RecordOutcome::kOverflow;
  CalleeEntry& entry = callees_.at(++callees_.calleeCount);
  entry.calleeName.assign(calledName.view());
  entry.callCount = 1;
  entry.firstCallLine = static_cast<std::uint32_t>(lineNumber % kLineNumberModulus);
  return RecordOutcome::kRecorded;
}

RecordOutcome CallTables::recordCall(const CalledName& calledName, std::uint64_t lineNumber) {
  ProgramEntry& program = programs_.at(programs_.programCount);
  if (program.firstCallee == 0) {
    const RecordOutcome outcome = appendCallee(calledName, lineNumber);
    if (outcome == RecordOutcome::kRecorded) program.firstCallee = callees_.calleeCount;
    return outcome;
  }
  // A name is stored as its first 8 characters, so it is looked up by that form: every CALL
  // of a longer name counts on one entry, and names that share their first 8 characters
  // (and so their column) count together. The block ends at the last used entry.
  const CalleeName storedForm(calledName.view());
  // A wider counter than the entry numbers, so that the loop ends even at a full 16-bit count;
  // inside the loop k is a used entry number and fits.
  for (std::uint32_t k = program.firstCallee; k <= callees_.calleeCount; ++k) {
    CalleeEntry& entry = callees_.at(static_cast<std::uint16_t>(k));
    if (entry.calleeName == storedForm) {
      ++entry.callCount;
      return RecordOutcome::kRecorded;
    }
  }
  return appendCallee(calledName, lineNumber);
}

void CallTables::finishProgram() {
  programs_.at(programs_.programCount).lastCallee = callees_.calleeCount;
}

}  // namespace quorvel
