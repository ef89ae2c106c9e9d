#include "analysis/call_scanner.h"

#include <string_view>

namespace quorvel {
namespace {

constexpr std::size_t kFirstExamined = 6;  // column 7
constexpr std::size_t kPastExamined = 72;  // after column 72

bool isQuote(char c) { return c == '\'' || c == '"'; }

// Words end at a space (which is consumed with the spaces after it), at a period (consumed
// alone) or at the end of column 72. Yields words 2 and 3; the rest of the line is not read.
void splitSecondAndThirdWord(const SourceRecord& record, std::string_view& second,
                             std::string_view& third) {
  const char* line = record.data();
  std::size_t position = kFirstExamined;
  std::string_view words[3];
  for (std::string_view& word : words) {
    const std::size_t start = position;
    while (position < kPastExamined && line[position] != ' ' && line[position] != '.') {
      ++position;
    }
    word = std::string_view(line + start, position - start);
    if (position == kPastExamined) break;
    if (line[position] == '.') {
      ++position;
    } else {
      while (position < kPastExamined && line[position] == ' ') ++position;
    }
  }
  second = words[1];
  third = words[2];
}

}  // namespace

bool CallScanner::examineSourceLine(const SourceRecord& record, CalledName& calledName) {
  std::string_view second;
  std::string_view third;
  splitSecondAndThirdWord(record, second, third);
  // A word holds no space, so comparing it whole is the same as comparing its 32-character
  // field with the keyword.
  if (second == "PROCEDURE" && third == "DIVISION") {
    inProcedureDivision_ = true;
    return false;
  }
  if (!inProcedureDivision_ || second != "CALL") return false;
  calledName = extractCalledName(SourceWord(third));
  return true;
}

CalledName extractCalledName(const SourceWord& word) {
  const std::string_view text = word.upToFirstSpace();
  if (text.empty() || !isQuote(text[0])) return CalledName(word.view());
  std::size_t end = 1;
  while (end < text.size() && !isQuote(text[end])) ++end;
  return CalledName(text.substr(1, end - 1));
}

}  // namespace quorvel
