#include "analysis/call_scanner.h"

#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorvel {
namespace {

constexpr std::size_t kFirstExamined = 6;  // column 7
constexpr std::size_t kPastExamined = 72;  // after column 72

bool isQuote(char c) { return c == '\'' || c == '"'; }

bool endsWord(char c) { return c == ' ' || c == '.'; }

// True when the word at `position` is exactly `keyword`: it fits before column 73 and ends
// there, at a space or at a period.
template <std::size_t kSize>
bool wordAtIs(const char* line, std::size_t position, const char (&keyword)[kSize]) {
  constexpr std::size_t kLength = kSize - 1;  // without the NUL
  const std::size_t end = position + kLength;
  // The first letter alone settles most words, and a one-byte load never waits.
  return end <= kPastExamined && line[position] == keyword[0] &&
         std::memcmp(line + position, keyword, kLength) == 0 &&
         (end == kPastExamined || endsWord(line[end]));
}

// Words end at a space (which is consumed with the spaces after it), at a period (consumed
// alone) or at the end of column 72; each begins where the one before it ended.
class WordSplitter {
 public:
  explicit WordSplitter(const SourceRecord& record) : line_(record.data()) {}

  // True when the next word is exactly `keyword`; the word is then consumed. Settles most
  // lines without scanning their second word.
  template <std::size_t kSize>
  bool nextWordIs(const char (&keyword)[kSize]) {
    if (!wordAtIs(line_, position_, keyword)) return false;
    nextWord();
    return true;
  }

  std::string_view nextWord() {
    const std::size_t start = position_;
    while (position_ < kPastExamined && !endsWord(line_[position_])) {
      ++position_;
    }
    const std::string_view word(line_ + start, position_ - start);
    if (position_ < kPastExamined) {
      if (line_[position_] == '.') {
        ++position_;
      } else {
        skipSpaces();
      }
    }
    return word;
  }

 private:
  void skipSpaces() {
    while (position_ < kPastExamined && line_[position_] == ' ') ++position_;
  }

  const char* line_;
  std::size_t position_ = kFirstExamined;
};

// Where the second word begins on a line whose column 7 is a space (the first word is then
// empty): the first column after it that is not a space, kPastExamined when there is none.
std::size_t secondWordStart(const char* line) {
#if defined(__SSE2__)
  // The record was just stored 16 bytes at a time; loads of the same 16 bytes are served from
  // those stores at once, where a load across two of them would wait for both to complete.
  // Most lines are indented by less than a chunk.
  const __m128i spaces = _mm_set1_epi8(' ');
  const auto others = [&](std::size_t chunk) -> unsigned {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + 16 * chunk));
    return ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, spaces))) & 0xFFFFu;
  };
  constexpr unsigned kAfterIndicator = 0xFFFFu << (kFirstExamined + 1);
  if (const unsigned first = others(0) & kAfterIndicator) {
    return static_cast<std::size_t>(__builtin_ctz(first));
  }
  for (std::size_t chunk = 1; chunk < kPastExamined / 16; ++chunk) {
    if (const unsigned found = others(chunk)) {
      return 16 * chunk + static_cast<std::size_t>(__builtin_ctz(found));
    }
  }
  // Columns 65 to 72; a mark after them stands for none.
  constexpr std::size_t kLastChunk = kPastExamined / 16;
  return 16 * kLastChunk +
         static_cast<std::size_t>(__builtin_ctz(others(kLastChunk) | 1u << (kPastExamined % 16)));
#else
  std::size_t position = kFirstExamined + 1;
  while (position < kPastExamined && line[position] == ' ') ++position;
  return position;
#endif
}

}  // namespace

bool CallScanner::examineSourceLine(const SourceRecord& record, CalledName& calledName) {
  // Most lines are settled by a look at their second word: before the header only the header
  // counts, after it only CALL (a second header changes nothing).
  if (record[kFirstExamined] == ' ') {
    const std::size_t second = secondWordStart(record.data());
    const bool candidate = inProcedureDivision_ ? wordAtIs(record.data(), second, "CALL")
                                                : wordAtIs(record.data(), second, "PROCEDURE");
    if (!candidate) return false;
  }
  WordSplitter words(record);
  words.nextWord();
  // A word holds no space, so comparing it whole is the same as comparing its 32-character
  // field with the keyword.
  if (words.nextWordIs("PROCEDURE")) {
    if (words.nextWord() == "DIVISION") inProcedureDivision_ = true;
    return false;
  }
  if (!inProcedureDivision_ || !words.nextWordIs("CALL")) return false;
  calledName = extractCalledName(SourceWord(words.nextWord()));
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
