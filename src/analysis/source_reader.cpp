#include "analysis/source_reader.h"

#include <string_view>

namespace quorvel {
namespace {

// Per-file progress and failure lines; the file name piece (33) stands between them. The
// texts are fixed as users and their scripts know them, odd spellings included.
constexpr std::string_view kNotOpenBegin = " >>> Terget File(";
constexpr std::string_view kNotOpenMiddle = ") is not OPEN (";
constexpr std::string_view kNotOpenEnd = ")-";
constexpr std::string_view kProcessingBegin = ">> ";
constexpr std::string_view kProcessingEnd = " is processing.";
constexpr std::string_view kComplete = " << complete.";
constexpr std::string_view kReadErrorBegin = ">>>>> Read Error (";
constexpr std::string_view kReadErrorEnd = ")";
constexpr std::string_view kTableOverflow = ">>>>> Internal Table Overflow";

constexpr std::size_t kIndicatorColumn = 6;  // column 7
constexpr char kCommentIndicator = '*';

// The found name and one space: the 33-character piece the progress lines show.
Text<33> fileNamePiece(const FoundName& foundName) { return Text<33>(foundName.view()); }

}  // namespace

SourceReader::SourceReader(System& system, Console& console, CallTables& tables)
    : console_(console),
      tables_(tables),
      search_(system, console),
      sourceFile_(system, kRecordLength) {}

bool SourceReader::processSourceFiles(const SearchPattern& targetGroup) {
  tables_.clearCounts();
  while (search_.moreFiles()) {
    switch (search_.nextSourceFile(targetGroup)) {
      case SourceFileSearch::Next::kEndsRun:
        return false;
      case SourceFileSearch::Next::kNoMoreFiles:
        return true;
      case SourceFileSearch::Next::kFile:
        break;
    }
    const FileStatus opened = sourceFile_.openInput(search_.sourcePath());
    if (opened != FileStatus::success()) {
      showFailedOpen(opened);
      continue;
    }
    processOpenedFile();
  }
  return true;
}

void SourceReader::showFailedOpen(FileStatus status) {
  reportIncomplete_ = true;
  char shown[5];
  console_.displayPart(kNotOpenBegin);
  console_.displayPart(fileNamePiece(search_.foundName()).view());
  console_.displayPart(kNotOpenMiddle);
  console_.displayPart(status.displayForm(shown));
  console_.displayLine(kNotOpenEnd);
}

void SourceReader::processOpenedFile() {
  const Text<33> name = fileNamePiece(search_.foundName());
  console_.displayParts({kProcessingBegin, name.view(), kProcessingEnd});
  if (tables_.addProgram(search_.foundName())) {
    scanSourceFile();
  } else {
    // No room for a 301st program: the file is not read.
    reportIncomplete_ = true;
    console_.displayLine(kTableOverflow);
  }
  sourceFile_.closeFile();
  console_.displayLine(kComplete);
}

void SourceReader::scanSourceFile() {
  lineNumber_ = 0;
  endOfFile_ = false;
  readFailed_ = false;
  callsInFile_ = 0;
  scanner_.startFile();
  while (!endOfFile_) {
    readSourceLine();
    if (endOfFile_) {
      if (readFailed_) {
        reportIncomplete_ = true;
        char shown[5];
        console_.displayPart(kReadErrorBegin);
        console_.displayPart(sourceFile_.fileStatus().displayForm(shown));
        console_.displayLine(kReadErrorEnd);
      }
      if (callsInFile_ >= 1) tables_.finishProgram();
      return;
    }
    if (!scanner_.examineSourceLine(record_, calledName_)) continue;
    ++callsInFile_;
    if (tables_.recordCall(calledName_, lineNumber_) == RecordOutcome::kOverflow) {
      // The file's reading stops, and its program shows no call in the report.
      reportIncomplete_ = true;
      console_.displayLine(kTableOverflow);
      endOfFile_ = true;
    }
  }
}

void SourceReader::readSourceLine() {
  for (;;) {
    const FileStatus status = sourceFile_.readNext(record_.data());
    if (status.first() == '1') {
      endOfFile_ = true;
    } else if (!status.isSuccessful()) {
      // A failed read ends the file's reading like its end, but is reported.
      endOfFile_ = true;
      readFailed_ = true;
    }
    ++lineNumber_;
    if (endOfFile_ || record_[kIndicatorColumn] != kCommentIndicator) return;
  }
}

void SourceReader::closeSourceFile() {
  if (sourceFile_.isOpen()) sourceFile_.closeFile();
}

}  // namespace quorvel
