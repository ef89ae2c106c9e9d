#include "report/xrf_writer.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/os_path.h"

namespace quorvel {
namespace {

// Shown for a column no entry carries; the spelling is the one users know.
constexpr std::string_view kColumnNameError = "Internal Error Occure at Search";

constexpr std::size_t kNameLength = 8;
constexpr std::size_t kSourceNameLength = 15;
constexpr std::size_t kLineDigits = 5;

// Writes the `digits` low-order decimal digits of `value`, with leading zeros.
void putDigits(char* out, std::uint32_t value, std::size_t digits) {
  for (std::size_t i = digits; i > 0; --i) {
    out[i - 1] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

char markFor(std::uint32_t callCount) {
  return callCount >= 10 ? '*' : static_cast<char>('0' + callCount);
}

}  // namespace

CrossReferenceWriter::CrossReferenceWriter(System& system, Console& console,
                                           const CallTables& tables)
    : console_(console), tables_(tables), reportFile_(system, kRecordLength) {}

CrossReferenceWriter::Outcome CrossReferenceWriter::writeCrossReferenceFile(
    const ReportFileName& outputFileName, bool tagJump) {
  outcome_ = Outcome{};
  const std::string_view name = RecordFile::nameInField(outputFileName.view());
  char path[kMaxPath];
  const std::size_t split = directoryPrefixLength(name);
  if (!makeOsPath(name.substr(0, split), name.substr(split), path)) {
    outcome_.fileStatus = FileStatus::systemFailure(FileStatus::kNameTooLong);
    return outcome_;
  }
  reportFile_.openOutput(path);
  // Every write is attempted whatever the open gave; the file decides what reaches the disk.
  writeHeaderRecord(outputFileName);
  indexColumnNames();
  writeNameRecords();
  writeMatrixRecords();
  if (tagJump) writeTagJumpRecords();
  reportFile_.closeFile();
  outcome_.fileStatus = reportFile_.firstOutputFailure();
  return outcome_;
}

void CrossReferenceWriter::writeRecord() { reportFile_.writeRecord(record_); }

void CrossReferenceWriter::writeHeaderRecord(const ReportFileName& outputFileName) {
  std::memset(record_, ' ', kRecordLength);
  const std::string_view name = outputFileName.upToFirstSpace();
  char* at = std::copy(name.begin(), name.end(), record_);
  *at++ = ',';
  const DateDigits today = console_.todayYymmdd();
  at = std::copy_n(today.data(), today.size(), at);
  *at++ = ',';
  putDigits(at, tables_.programs().programCount % 1000, 3);
  at += 3;
  *at++ = ',';
  putDigits(at, tables_.callees().columnCount % 1000, 3);
  writeRecord();
}

void CrossReferenceWriter::indexColumnNames() {
  columnEntry_.fill(0);
  const CalleeTable& callees = tables_.callees();
  for (std::uint16_t k = CalleeTable::kCapacity; k >= 1; --k) {
    const std::uint16_t column = callees.at(k).columnNumber;
    if (column != 0) columnEntry_[column] = k;
  }
}

void CrossReferenceWriter::writeNameRecords() {
  const CalleeTable& callees = tables_.callees();
  for (std::size_t r = 0; r < kNameLength; ++r) {
    std::memset(nameLine_, ' ', sizeof nameLine_);
    std::size_t next = 0;
    for (std::uint16_t c = 1; c <= callees.columnCount; ++c) {
      if (columnEntry_[c] == 0) {
        outcome_.columnNameMissing = true;
        console_.displayLine(kColumnNameError);
        continue;
      }
      if (next >= sizeof nameLine_) continue;  // beyond the 500th column
      nameLine_[next] = ',';
      nameLine_[next + 1] = callees.at(columnEntry_[c]).calleeName[r];
      next += 2;
    }
    std::memset(record_, ' ', kRecordLength);
    std::memcpy(record_, nameLine_, sizeof nameLine_);
    writeRecord();
  }
}

template <typename FillCell>
void CrossReferenceWriter::writeProgramRecords(char* line, std::size_t lineLength,
                                               std::size_t labelLength, std::size_t cellWidth,
                                               bool byFileName, FillCell fillCell) {
  const ProgramTable& programs = tables_.programs();
  const CalleeTable& callees = tables_.callees();
  // The working line holds 500 columns; the columns after them are left out.
  const std::uint16_t columns = std::min(callees.columnCount, kMaxColumns);
  for (std::uint16_t p = 1; p <= programs.programCount; ++p) {
    const ProgramEntry& program = programs.at(p);
    std::memset(line, ' ', lineLength);
    for (std::uint16_t c = 1; c <= columns; ++c) line[labelLength + cellWidth * (c - 1)] = ',';
    std::memcpy(line, byFileName ? program.sourceFileName.data() : program.programName.data(),
                labelLength);
    if (program.firstCallee >= 1) {
      // When a block holds a name twice, the entry that stands last decides its cell.
      for (std::uint32_t j = program.firstCallee; j <= program.lastCallee; ++j) {
        const CalleeEntry& entry = callees.at(static_cast<std::uint16_t>(j));
        const std::uint16_t c = entry.columnNumber;
        if (c < 1 || c > columns) continue;
        fillCell(line + labelLength + 1 + cellWidth * (c - 1), entry);
      }
    }
    std::memset(record_, ' ', kRecordLength);
    std::memcpy(record_, line, std::min(lineLength, kRecordLength));
    writeRecord();
  }
}

void CrossReferenceWriter::writeMatrixRecords() {
  writeProgramRecords(
      matrixLine_, sizeof matrixLine_, kNameLength, 2, false,
      [](char* cell, const CalleeEntry& entry) { *cell = markFor(entry.callCount); });
}

void CrossReferenceWriter::writeTagJumpRecords() {
  std::memset(record_, ' ', kRecordLength);
  for (int i = 0; i < kSeparatorRecords; ++i) writeRecord();
  // The tag-jump line holds 500 columns; the record takes its first 1600 characters.
  writeProgramRecords(tagJumpLine_, sizeof tagJumpLine_, kSourceNameLength, 6, true,
                      [](char* cell, const CalleeEntry& entry) {
                        putDigits(cell, entry.firstCallLine, kLineDigits);
                      });
}

}  // namespace quorvel
