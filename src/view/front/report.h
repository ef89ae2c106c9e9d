#ifndef QUORVEL_VIEW_FRONT_REPORT_H
#define QUORVEL_VIEW_FRONT_REPORT_H

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::view {

// The fixed layout of a .XRF report, as the tool writes it.
namespace xrf {
constexpr std::size_t kNameRows = 8;          // name rows after the header
constexpr std::size_t kProgramNameWidth = 8;  // label of a matrix row
constexpr std::size_t kSourceNameWidth = 15;  // label of a tag-jump row
constexpr std::size_t kMatrixCellWidth = 2;   // "," and the mark
constexpr std::size_t kTagJumpCellWidth = 6;  // "," and five digits
constexpr std::size_t kLineDigits = 5;
constexpr std::size_t kSeparatorRows = 100;       // empty rows before the tag-jump rows
constexpr std::size_t kRecordLength = 1600;       // no stored row is longer
constexpr std::size_t kMaxColumns = 500;          // the name and matrix rows hold no more
constexpr std::size_t kMaxCountedPrograms = 999;  // the header's 3 digits
constexpr char kAtLeastTenMark = '*';
constexpr unsigned kAtLeastTen = 10;
constexpr char kEscape = '\0';  // stands before every control byte of a record
}  // namespace xrf

// One marked cell of a matrix row: the program calls the column's module.
struct ReportCall {
  std::size_t column = 0;  // 0-based
  unsigned count = 0;      // 1 to 9, or 10 with atLeast for "*"
  bool atLeast = false;
  // The first-call line from the tag-jump row; none without tag-jump rows or where the row
  // was cut before this column.
  std::optional<unsigned> line;
};

struct ReportProgram {
  std::string name;                        // trimmed of trailing spaces
  std::size_t row = 0;                     // 1-based line of its matrix row
  std::optional<std::string> sourceField;  // the tag-jump row's file name, trimmed
  // The source file as a path from the current directory, when it was found (see
  // resolveSources); the reader leaves it empty.
  std::optional<std::string> source;
  std::vector<ReportCall> calls;  // ascending columns
};

// A report as stored, read by position.
struct Report {
  std::string path;               // as given
  std::string ownName;            // the header's first field
  std::string date;               // yymmdd as stored
  std::size_t columns = 0;        // read from the name rows
  std::size_t headerColumns = 0;  // the header's count, modulo 1000
  bool tagJump = false;
  std::vector<std::string> columnNames;  // trimmed, by column
  std::vector<ReportProgram> programs;   // in row order
};

// Reads the bytes of a report; `path` names it in errors. Accepts lines ended by CR LF or
// LF. Throws ViewError (with the line where one applies) when the bytes are not a report.
Report parseReport(std::string_view bytes, const std::string& path);

}  // namespace quorvel::view

#endif  // QUORVEL_VIEW_FRONT_REPORT_H
