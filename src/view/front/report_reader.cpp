#include <string>
#include <vector>

#include "view/front/report.h"
#include "view/view_error.h"

namespace quorvel::view {
namespace {

using namespace xrf;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool allDigits(std::string_view text) {
  for (char c : text) {
    if (!isDigit(c)) return false;
  }
  return true;
}

unsigned digitsValue(std::string_view text) {
  unsigned value = 0;
  for (char c : text) value = value * 10 + static_cast<unsigned>(c - '0');
  return value;
}

std::string trimmed(std::string_view text) {
  const std::size_t end = text.find_last_not_of(' ');
  return std::string(end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1));
}

// The character at `index`, or the space that trailing-space trimming took away.
char at(const std::string& line, std::size_t index) {
  return index < line.size() ? line[index] : ' ';
}

std::string quoted(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte >= 0x20 && byte < 0x7F) return std::string("'") + c + "'";
  static const char kHex[] = "0123456789ABCDEF";
  return std::string("byte 0x") + kHex[byte >> 4] + kHex[byte & 0xF];
}

class Reader {
 public:
  Reader(std::string_view bytes, const std::string& path) : bytes_(bytes), path_(path) {}

  Report read() {
    if (bytes_.empty()) throw ViewError(path_, "the file is empty, not a report");
    splitLines();
    report_.path = path_;
    readHeader();
    readNameRows();
    readMatrixRows();
    readTagJumpRows();
    return std::move(report_);
  }

 private:
  [[noreturn]] void fail(std::size_t line, const std::string& what) const {
    throw ViewError(path_, line, what);
  }

  // Lines end at LF (a CR before it is dropped); an escape takes the byte after it as data,
  // so an escaped CR or LF stays inside its line.
  void splitLines() {
    std::size_t start = 0;
    const std::size_t size = bytes_.size();
    while (start < size) {
      const std::size_t end = std::min(bytes_.find('\n', start), size);
      const std::string_view segment = bytes_.substr(start, end - start);
      if (segment.find(kEscape) == std::string_view::npos) {
        // Most lines hold no escape: taken whole.
        if (end == size)
          fail(lines_.size() + 1, "the last line has no line end: the report is cut");
        const bool cr = !segment.empty() && segment.back() == '\r';
        addLine(std::string(segment.substr(0, segment.size() - (cr ? 1 : 0))));
        start = end + 1;
      } else {
        start = splitEscapedLine(start);
      }
    }
  }

  // Reads the line that begins at `start` and holds an escape; returns where the next begins.
  std::size_t splitEscapedLine(std::size_t start) {
    std::string line;
    bool lastEscaped = false;
    for (std::size_t i = start; i < bytes_.size(); ++i) {
      const char c = bytes_[i];
      if (c == kEscape) {
        if (++i == bytes_.size()) fail(lines_.size() + 1, "the file ends inside an escape");
        line += bytes_[i];
        lastEscaped = true;
      } else if (c == '\n') {
        if (!line.empty() && line.back() == '\r' && !lastEscaped) line.pop_back();
        addLine(std::move(line));
        return i + 1;
      } else {
        line += c;
        lastEscaped = false;
      }
    }
    fail(lines_.size() + 1, "the last line has no line end: the report is cut");
  }

  void addLine(std::string line) {
    if (line.size() > kRecordLength) {
      fail(lines_.size() + 1,
           "a line longer than " + std::to_string(kRecordLength) + " characters: not a report");
    }
    lines_.push_back(std::move(line));
  }

  void readHeader() {
    const std::string& header = lines_[0];
    // NAME,yymmdd,ppp,ccc: the name may hold commas, so the fields are found from the right.
    constexpr std::size_t kTail = 15;
    const std::size_t n = header.size();
    const std::string_view tail =
        n >= kTail ? std::string_view(header).substr(n - kTail) : std::string_view();
    if (n < kTail || tail[0] != ',' || !allDigits(tail.substr(1, 6)) || tail[7] != ',' ||
        !allDigits(tail.substr(8, 3)) || tail[11] != ',' || !allDigits(tail.substr(12, 3))) {
      fail(1, "not a report header (NAME,yymmdd,ppp,ccc)");
    }
    report_.ownName = header.substr(0, n - kTail);
    report_.date = std::string(tail.substr(1, 6));
    headerPrograms_ = digitsValue(tail.substr(8, 3));
    report_.headerColumns = digitsValue(tail.substr(12, 3));
  }

  void readNameRows() {
    if (lines_.size() < 1 + kNameRows) {
      fail(lines_.size(), "the report ends within its " + std::to_string(kNameRows) + " name rows");
    }
    std::size_t columns = 0;
    for (std::size_t r = 1; r <= kNameRows; ++r) {
      columns = std::max(columns, (lines_[r].size() + 1) / 2);
    }
    if (columns > kMaxColumns) fail(2, "more than 500 columns in the name rows");
    for (std::size_t r = 1; r <= kNameRows; ++r) {
      const std::string& row = lines_[r];
      if (columns > 0 && row.size() + 1 < 2 * columns) {
        fail(r + 1, "a name row shorter than the others");
      }
      for (std::size_t c = 0; c < columns; ++c) {
        if (row[2 * c] != ',') {
          fail(r + 1, "column " + std::to_string(c + 1) + " of a name row does not begin with ','");
        }
      }
    }
    // The header counts modulo 1000, and a report of more than 500 columns shows only 500.
    if (columns < kMaxColumns && columns != report_.headerColumns) {
      fail(1, "the header counts " + std::to_string(report_.headerColumns) +
                  " columns, the name rows hold " + std::to_string(columns));
    }
    report_.columns = columns;
    report_.columnNames.reserve(columns);
    for (std::size_t c = 0; c < columns; ++c) {
      std::string name(kNameRows, ' ');
      for (std::size_t r = 0; r < kNameRows; ++r) name[r] = at(lines_[r + 1], 2 * c + 1);
      report_.columnNames.push_back(trimmed(name));
    }
  }

  void readMatrixRows() {
    std::size_t i = 1 + kNameRows;
    // A matrix row is never empty: it begins with the program name.
    while (i < lines_.size() && !lines_[i].empty()) readMatrixRow(i++);
    matrixEnd_ = i;
    const std::size_t programs = report_.programs.size();
    if (programs % (kMaxCountedPrograms + 1) != headerPrograms_) {
      fail(i == lines_.size() ? lines_.size() : i + 1,
           "the header counts " + std::to_string(headerPrograms_) + " programs, the report has " +
               std::to_string(programs) + " matrix rows");
    }
  }

  void readMatrixRow(std::size_t index) {
    const std::string& row = lines_[index];
    const std::size_t lineNumber = index + 1;
    const std::size_t columns = report_.columns;
    const std::size_t full = kProgramNameWidth + kMatrixCellWidth * columns;
    if (columns == 0 ? row.size() > kProgramNameWidth
                     : row.size() + 1 < full || row.size() > full) {
      fail(lineNumber, "a matrix row of " + std::to_string(row.size()) + " characters; " +
                           std::to_string(columns) + " columns need " +
                           (columns == 0 ? "at most 8" : std::to_string(full)));
    }
    ReportProgram program;
    program.name = trimmed(std::string_view(row).substr(0, kProgramNameWidth));
    program.row = lineNumber;
    for (std::size_t c = 0; c < columns; ++c) {
      const std::size_t comma = kProgramNameWidth + kMatrixCellWidth * c;
      if (row[comma] != ',') {
        fail(lineNumber,
             "column " + std::to_string(c + 1) + " of a matrix row does not begin with ','");
      }
      const char mark = at(row, comma + 1);
      if (mark == ' ') continue;
      ReportCall call;
      call.column = c;
      if (mark == kAtLeastTenMark) {
        call.count = kAtLeastTen;
        call.atLeast = true;
      } else if (mark >= '1' && mark <= '9') {
        call.count = static_cast<unsigned>(mark - '0');
      } else {
        fail(lineNumber, "column " + std::to_string(c + 1) + " holds the mark " + quoted(mark) +
                             ", not 1 to 9, * or a space");
      }
      program.calls.push_back(call);
    }
    report_.programs.push_back(std::move(program));
  }

  void readTagJumpRows() {
    std::size_t i = matrixEnd_;
    if (i == lines_.size()) return;
    const std::size_t programs = report_.programs.size();
    for (std::size_t s = 0; s < kSeparatorRows; ++s, ++i) {
      if (i == lines_.size()) fail(i, "the report ends within the 100 empty rows");
      if (!lines_[i].empty()) {
        fail(i + 1, "row " + std::to_string(s + 1) + " after the matrix rows is not empty");
      }
    }
    report_.tagJump = true;
    for (std::size_t p = 0; p < programs; ++p, ++i) {
      if (i == lines_.size()) {
        fail(i, "the report ends after " + std::to_string(p) + " of its " +
                    std::to_string(programs) + " tag-jump rows");
      }
      readTagJumpRow(i, report_.programs[p]);
    }
    if (i < lines_.size()) fail(i + 1, "a line after the last tag-jump row");
  }

  void readTagJumpRow(std::size_t index, ReportProgram& program) {
    const std::string& row = lines_[index];
    const std::size_t lineNumber = index + 1;
    const std::size_t columns = report_.columns;
    // The row is cut at 1600 characters: 264 columns whole and the ',' of the 265th.
    const std::size_t whole =
        std::min(columns, (kRecordLength - kSourceNameWidth) / kTagJumpCellWidth);
    const std::size_t full = kSourceNameWidth + kTagJumpCellWidth * columns;
    const bool lengthOk = columns == 0 ? row.size() <= kSourceNameWidth
                          : full > kRecordLength
                              ? row.size() == kRecordLength
                              : row.size() == full || row.size() == full - kLineDigits;
    if (!lengthOk) {
      fail(lineNumber, "a tag-jump row of " + std::to_string(row.size()) +
                           " characters does not fit " + std::to_string(columns) + " columns");
    }
    program.sourceField = trimmed(std::string_view(row).substr(0, kSourceNameWidth));
    auto call = program.calls.begin();
    for (std::size_t c = 0; c < whole; ++c) {
      const std::size_t comma = kSourceNameWidth + kTagJumpCellWidth * c;
      if (row[comma] != ',') {
        fail(lineNumber,
             "column " + std::to_string(c + 1) + " of a tag-jump row does not begin with ','");
      }
      const std::string_view digits = comma + 1 < row.size()
                                          ? std::string_view(row).substr(comma + 1, kLineDigits)
                                          : std::string_view();
      const bool blank = digits.find_first_not_of(' ') == std::string_view::npos;
      if (!blank && (digits.size() != kLineDigits || !allDigits(digits))) {
        fail(lineNumber, "column " + std::to_string(c + 1) + " holds no 5-digit line number");
      }
      const bool called = call != program.calls.end() && call->column == c;
      if (called == blank) {
        fail(lineNumber, "column " + std::to_string(c + 1) +
                             (called ? " has no line number for the call of the matrix row"
                                     : " has a line number, but the matrix row shows no call"));
      }
      if (called) (call++)->line = digitsValue(digits);
    }
    if (whole < columns && row[kRecordLength - 1] != ',') {
      fail(lineNumber, "a cut tag-jump row that does not end with ','");
    }
  }

  std::string_view bytes_;
  const std::string& path_;
  std::vector<std::string> lines_;
  Report report_;
  unsigned headerPrograms_ = 0;
  std::size_t matrixEnd_ = 0;
};

}  // namespace

Report parseReport(std::string_view bytes, const std::string& path) {
  return Reader(bytes, path).read();
}

}  // namespace quorvel::view
