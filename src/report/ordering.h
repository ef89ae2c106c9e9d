#ifndef QUORVEL_REPORT_ORDERING_H
#define QUORVEL_REPORT_ORDERING_H

#include "platform/console.h"
#include "tables/call_tables.h"

namespace quorvel {

// Gives every distinct called name its report column, 1 for the smallest name in name order
// (unsigned character codes, no case folding), and sets columnCount. Callee entries do not
// move. Returns false when the numbering missed an entry, after showing its message.
bool numberCalleeColumns(CalleeTable& callees, Console& console);

// Puts the programs into name order by an exchange sort. Its exact steps fix the order of
// equal names, which the report shows, so it must not be replaced by another sort.
void sortProgramTable(ProgramTable& programs);

}  // namespace quorvel

#endif  // QUORVEL_REPORT_ORDERING_H
