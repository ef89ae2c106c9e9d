#include "report/ordering.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

namespace quorvel {

namespace {

// Shown for an entry the numbering left without a column; the spelling is the one users know.
constexpr std::string_view kNumberingError = ">>>>> Internal Error Occure at Serach";

// A name as a number that orders like the name (unsigned character codes, left to right).
std::uint64_t orderKey(const CalleeName& name) {
  std::uint64_t key = 0;
  for (std::size_t i = 0; i < CalleeName::size(); ++i) {
    key = key << 8 | static_cast<unsigned char>(name[i]);
  }
  return key;
}

}  // namespace

bool numberCalleeColumns(CalleeTable& callees, Console& console) {
  // Column k is the k-th smallest distinct name. Sorting the entries by name gives the same
  // numbers as scanning the table once per name, in n log n instead of names times entries.
  const std::uint16_t used = callees.calleeCount;
  std::array<std::uint64_t, CalleeTable::kCapacity> keys;
  std::array<std::uint16_t, CalleeTable::kCapacity> order;
  for (std::uint16_t k = 1; k <= used; ++k) {
    keys[k - 1] = orderKey(callees.at(k).calleeName);
    order[k - 1] = k;
  }
  std::sort(order.begin(), order.begin() + used,
            [&keys](std::uint16_t a, std::uint16_t b) { return keys[a - 1] < keys[b - 1]; });
  callees.columnCount = 0;
  for (std::uint16_t i = 0; i < used; ++i) {
    if (i == 0 || keys[order[i] - 1] != keys[order[i - 1] - 1]) ++callees.columnCount;
    callees.at(order[i]).columnNumber = callees.columnCount;
  }
  // Every used entry must carry its column; one that does not is reported, once each.
  bool complete = true;
  for (std::uint16_t k = 1; k <= used; ++k) {
    if (callees.at(k).columnNumber != 0) continue;
    console.displayLine(kNumberingError);
    complete = false;
  }
  return complete;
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
