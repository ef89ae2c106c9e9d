#include "report/ordering.h"

#include <utility>

#include "run/messages.h"

namespace quorvel {

bool numberCalleeColumns(CalleeTable& callees, Console& console) {
  const std::uint16_t used = callees.calleeCount;
  std::uint32_t numbered = 0;
  callees.columnCount = 0;
  while (numbered < used) {
    // The smallest name not yet numbered, where it first stands, and how often it stands.
    std::uint16_t start = 0;
    std::uint32_t holding = 0;
    for (std::uint16_t k = 1; k <= used; ++k) {
      const CalleeEntry& entry = callees.at(k);
      if (entry.columnNumber != 0) continue;
      const int order = start == 0 ? -1 : entry.calleeName.compare(callees.at(start).calleeName);
      if (order < 0) {
        start = k;
        holding = 1;
      } else if (order == 0) {
        ++holding;
      }
    }
    const CalleeName name = callees.at(start).calleeName;
    const std::uint16_t column = ++callees.columnCount;

    // Walk on from the start; bounded by the capacity rather than the count.
    std::uint32_t found = 0;
    for (std::uint32_t k = start; found < holding && k <= CalleeTable::kCapacity; ++k) {
      CalleeEntry& entry = callees.at(static_cast<std::uint16_t>(k));
      if (entry.calleeName != name) continue;
      entry.columnNumber = column;
      ++found;
    }
    numbered += found;
    if (found < holding) {
      for (; found < holding; ++found) console.displayLine(messages::kNumberingError);
      return false;  // repeating the iteration would never end
    }
  }
  return true;
}

void sortProgramTable(ProgramTable& programs) {
  const std::uint16_t count = programs.programCount;
  for (std::uint16_t i = 1; i <= count; ++i) {
    for (std::uint16_t j = i; j <= count; ++j) {
      if (programs.at(j).programName < programs.at(i).programName) {
        std::swap(programs.at(i), programs.at(j));
      }
    }
  }
}

}  // namespace quorvel
