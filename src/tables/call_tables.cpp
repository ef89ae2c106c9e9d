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
  // A name longer than 8 characters never equals a stored one; otherwise the stored names
  // are compared with its 8-character form.
  const bool fitsStoredName =
      calledName.view().find_first_not_of(' ', CalleeName::size()) == std::string_view::npos;
  const CalleeName storedForm(calledName.view());
  // The search is bounded by the capacity and stops at the first blank name, which is where
  // the used part of the table ends (or where a blank CALL was recorded).
  for (std::uint32_t k = program.firstCallee; k <= CalleeTable::kCapacity; ++k) {
    CalleeEntry& entry = callees_.at(static_cast<std::uint16_t>(k));
    if (entry.calleeName.isBlank()) return appendCallee(calledName, lineNumber);
    if (fitsStoredName && entry.calleeName == storedForm) {
      ++entry.callCount;
      return RecordOutcome::kRecorded;
    }
  }
  return RecordOutcome::kOverflow;
}

void CallTables::finishProgram() {
  programs_.at(programs_.programCount).lastCallee = callees_.calleeCount;
}

}  // namespace quorvel
