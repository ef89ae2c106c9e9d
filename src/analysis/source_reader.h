#ifndef QUORVEL_ANALYSIS_SOURCE_READER_H
#define QUORVEL_ANALYSIS_SOURCE_READER_H

#include <cstdint>

#include "analysis/call_scanner.h"
#include "enumeration/source_file_search.h"
#include "platform/console.h"
#include "platform/record_file.h"
#include "tables/call_tables.h"

namespace quorvel {

// The per-file loop: takes the group's files one at a time, opens each, reports its
// progress, enters its program, reads it as 80-column records with comment lines passed over,
// hands every other line to the scanner and records its CALLs.
class SourceReader {
 public:
  static constexpr std::size_t kRecordLength = 80;

  // All three must outlive the reader.
  SourceReader(System& system, Console& console, CallTables& tables);

  // Returns false when the enumeration ended the run (nothing matched, or the search failed).
  bool processSourceFiles(const SearchPattern& targetGroup);

  // True once a file failed to open or to read, or a table overflowed: the report will lack
  // something.
  bool reportIncomplete() const { return reportIncomplete_; }

  // Closes the source file if one is still open.
  void closeSourceFile();

 private:
  void processOpenedFile();
  void scanSourceFile();
  void readSourceLine();
  void showFailedOpen(FileStatus status);

  Console& console_;
  CallTables& tables_;
  SourceFileSearch search_;
  RecordFile sourceFile_;
  CallScanner scanner_;
  SourceRecord record_;
  CalledName calledName_;
  std::uint64_t lineNumber_ = 0;
  bool endOfFile_ = false;
  bool readFailed_ = false;
  std::uint64_t callsInFile_ = 0;
  bool reportIncomplete_ = false;
};

}  // namespace quorvel

#endif  // QUORVEL_ANALYSIS_SOURCE_READER_H
