#ifndef QUORVEL_TABLES_CALL_TABLES_H
#define QUORVEL_TABLES_CALL_TABLES_H

#include <array>
#include <cstdint>

#include "platform/fixed_text.h"

namespace quorvel {

using ProgramName = Text<8>;
using SourceFileName = Text<15>;
using CalleeName = Text<8>;
using CalledName = Text<32>;
using FoundName = Text<32>;

struct ProgramEntry {
  ProgramName programName;
  SourceFileName sourceFileName;
  std::uint16_t firstCallee = 0;  // 0 while no call of the program is recorded
  std::uint16_t lastCallee = 0;   // set only when the file was read to its end with a call
};

struct CalleeEntry {
  CalleeName calleeName;
  std::uint32_t firstCallLine = 0;  // modulo 100000
  std::uint32_t callCount = 0;
  std::uint16_t columnNumber = 0;  // 0 until the report numbering sets it
};

// One entry per opened source file, numbered from 1, in the order the files were opened
// until the report sorts them.
struct ProgramTable {
  static constexpr std::uint16_t kCapacity = 300;
  std::uint16_t programCount = 0;
  std::array<ProgramEntry, kCapacity> entries;

  ProgramEntry& at(std::uint16_t number) { return entries[number - 1]; }
  const ProgramEntry& at(std::uint16_t number) const { return entries[number - 1]; }
};

// One entry per distinct called name (its first 8 characters) per program; each program's entries
// form one block. Entries never move once made, so programs can refer to them by number.
struct CalleeTable {
  static constexpr std::uint16_t kCapacity = 4000;
  std::uint16_t calleeCount = 0;
  std::uint16_t columnCount = 0;  // distinct names, set by the report numbering
  std::array<CalleeEntry, kCapacity> entries;

  CalleeEntry& at(std::uint16_t number) { return entries[number - 1]; }
  const CalleeEntry& at(std::uint16_t number) const { return entries[number - 1]; }
};

enum class RecordOutcome { kRecorded, kOverflow };

// Both tables at full capacity, allocated once for the whole run.
class CallTables {
 public:
  static constexpr std::uint32_t kLineNumberModulus = 100000;

  // Every entry of both tables to its reset value.
  void resetTables();
  // Both counts to zero, as the per-file loop does before its first file.
  void clearCounts();

  // Appends the entry of a just-opened source file; it becomes the current program.
  // Returns false, changing nothing, when all entries are in use.
  bool addProgram(const FoundName& foundName);
  // Records one CALL of `calledName` at `lineNumber` for the current program: counted on the
  // program's entry for the name's first 8 characters, or on a new entry appended for it.
  // kOverflow, recording nothing, when a new entry is needed and all are in use.
  RecordOutcome recordCall(const CalledName& calledName, std::uint64_t lineNumber);
  // Completes the current program's entry at the end of its file.
  void finishProgram();

  ProgramTable& programs() { return programs_; }
  const ProgramTable& programs() const { return programs_; }
  CalleeTable& callees() { return callees_; }
  const CalleeTable& callees() const { return callees_; }

 private:
  RecordOutcome appendCallee(const CalledName& calledName, std::uint64_t lineNumber);

  ProgramTable programs_;
  CalleeTable callees_;
};

}  // namespace quorvel

#endif  // QUORVEL_TABLES_CALL_TABLES_H
