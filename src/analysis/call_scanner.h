#ifndef QUORVEL_ANALYSIS_CALL_SCANNER_H
#define QUORVEL_ANALYSIS_CALL_SCANNER_H

#include "platform/fixed_text.h"
#include "tables/call_tables.h"

namespace quorvel {

// One source line: exactly 80 characters, columns counted from 1. Column 7 is the indicator
// column; columns 7 to 72 are examined.
using SourceRecord = Text<80>;
using SourceWord = Text<32>;

// A line-oriented word matcher, not a parser: it recognises the PROCEDURE DIVISION header
// and, from there on, CALL as the first word after the indicator column.
class CallScanner {
 public:
  // Forgets the header; done when a file is opened.
  void startFile() { inProcedureDivision_ = false; }
  bool inProcedureDivision() const { return inProcedureDivision_; }

  // Examines one line. Returns true when it is a CALL statement, with its called name in
  // `calledName` (blank when nothing follows CALL).
  bool examineSourceLine(const SourceRecord& record, CalledName& calledName);

 private:
  bool inProcedureDivision_ = false;
};

// The called name in the word after CALL: the text of a literal in either kind of quote (up
// to the next quote of either kind or the end of the word), or the word itself.
CalledName extractCalledName(const SourceWord& word);

}  // namespace quorvel

#endif  // QUORVEL_ANALYSIS_CALL_SCANNER_H
