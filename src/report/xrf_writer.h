#ifndef QUORVEL_REPORT_XRF_WRITER_H
#define QUORVEL_REPORT_XRF_WRITER_H

#include <array>
#include <cstdint>

#include "platform/console.h"
#include "platform/record_file.h"
#include "tables/call_tables.h"

namespace quorvel {

using ReportFileName = Text<32>;

// Writes the cross-reference file: a header record, eight records that spell the column
// names vertically, one matrix record per program and, for tag jumps, 100 blank records and
// one record per program with the line of its first CALL of each module. Records are 1600
// characters, stored as CR LF lines without trailing spaces.
class CrossReferenceWriter {
 public:
  static constexpr std::size_t kRecordLength = 1600;
  static constexpr std::uint16_t kMaxColumns = 500;
  static constexpr int kSeparatorRecords = 100;

  struct Outcome {
    FileStatus fileStatus;           // "00", or the first failure of creating, writing, closing
    bool columnNameMissing = false;  // "Internal Error Occure at Search" was shown
  };

  // All three must outlive the writer.
  CrossReferenceWriter(System& system, Console& console, const CallTables& tables);

  // Writes the report under `outputFileName` (its characters before the first space, made a
  // path in the system's style). An existing report is replaced only when the
  // whole new one has been written.
  Outcome writeCrossReferenceFile(const ReportFileName& outputFileName, bool tagJump);

 private:
  void writeHeaderRecord(const ReportFileName& outputFileName);
  void writeNameRecords();
  void writeMatrixRecords();
  void writeTagJumpRecords();
  // One record per program, in table order: the program's label (name or file name) in
  // `labelLength` characters, then a cell of `cellWidth` characters per column, a "," and
  // what `fillCell` puts there for each of the program's calls.
  template <typename FillCell>
  void writeProgramRecords(char* line, std::size_t lineLength, std::size_t labelLength,
                           std::size_t cellWidth, bool byFileName, FillCell fillCell);
  void indexColumnNames();
  void writeRecord();

  Console& console_;
  const CallTables& tables_;
  const PathStyle pathStyle_;
  RecordFile reportFile_;
  Outcome outcome_;
  char record_[kRecordLength];
  char nameLine_[2 * kMaxColumns];
  char matrixLine_[8 + 2 * kMaxColumns];
  char tagJumpLine_[15 + 6 * kMaxColumns];
  // For each column, the first callee entry that carries it (0: none), found once instead of
  // once per name record.
  std::array<std::uint16_t, CalleeTable::kCapacity + 1> columnEntry_{};
};

}  // namespace quorvel

#endif  // QUORVEL_REPORT_XRF_WRITER_H
