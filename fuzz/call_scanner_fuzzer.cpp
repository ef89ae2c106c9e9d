// The CALL scanner on arbitrary 80-character records: never reads outside the record, and
// every line gives what a plain reading of the word rules gives, one character at a time.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "analysis/call_scanner.h"

namespace {

// Words 2 and 3 of columns 7 to 72: a word ends at a space (consumed with the spaces after
// it), at a period (consumed alone) or at the end of column 72.
struct ReferenceWords {
  std::string_view second;
  std::string_view third;
};

ReferenceWords referenceWords(std::string_view line) {
  constexpr std::size_t kEnd = 72;
  std::string_view words[3];
  std::size_t position = 6;
  for (std::string_view& word : words) {
    const std::size_t start = position;
    while (position < kEnd && line[position] != ' ' && line[position] != '.') ++position;
    word = line.substr(start, position - start);
    if (position == kEnd) continue;
    if (line[position] == '.') {
      ++position;
    } else {
      while (position < kEnd && line[position] == ' ') ++position;
    }
  }
  return {words[1], words[2]};
}

bool isQuote(char c) { return c == '\'' || c == '"'; }

// The called name in the third word, which is taken as its first 32 characters.
std::string_view referenceName(std::string_view word) {
  if (word.empty() || !isQuote(word[0])) return word;
  std::size_t end = 1;
  while (end < word.size() && !isQuote(word[end])) ++end;
  return word.substr(1, end - 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  quorvel::CallScanner scanner;
  quorvel::CalledName name;
  const std::string_view data(reinterpret_cast<const char*>(bytes), size);
  for (std::size_t at = 0; at < data.size(); at += 80) {
    const quorvel::SourceRecord record(data.substr(at, 80));
    const bool wasInDivision = scanner.inProcedureDivision();
    const bool isCall = scanner.examineSourceLine(record, name);

    const ReferenceWords words = referenceWords(record.view());
    const bool header = words.second == "PROCEDURE" && words.third == "DIVISION";
    if (scanner.inProcedureDivision() != (wasInDivision || header)) std::abort();
    if (isCall != (wasInDivision && !header && words.second == "CALL")) std::abort();
    if (!isCall) continue;
    if (!(name == quorvel::CalledName(referenceName(words.third.substr(0, 32))))) std::abort();
    // Scanning is a function of the line and the header flag alone.
    quorvel::CalledName again;
    if (!scanner.examineSourceLine(record, again) || !(again == name)) std::abort();
  }
  return 0;
}
