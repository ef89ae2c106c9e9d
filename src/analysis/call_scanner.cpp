#include "analysis/call_scanner.h"

#include <cstdint>
#include <cstring>
#include <string_view>

namespace quorvel {
namespace {

constexpr std::size_t kFirstExamined = 6;  // column 7
constexpr std::size_t kPastExamined = 72;  // after column 72

bool isQuote(char c) { return c == '\'' || c == '"'; }

bool endsWord(char c) { return c == ' ' || c == '.'; }

// Words end at a space (which is consumed with the spaces after it), at a period (consumed
// alone) or at the end of column 72; each begins where the one before it ended.
class WordSplitter {
 public:
  explicit WordSplitter(const SourceRecord& record) : line_(record.data()) {}

  // True when the next word is exactly `keyword`; the word is then consumed. Settles most
  // lines without scanning their second word.
  template <std::size_t kSize>
  bool nextWordIs(const char (&keyword)[kSize]) {
    constexpr std::size_t kLength = kSize - 1;  // without the NUL
    const std::size_t end = position_ + kLength;
    // Most words differ in their first letter; a fixed length lets the compiler compare the
    // rest in a few instructions.
    if (end > kPastExamined || line_[position_] != keyword[0] ||
        std::memcmp(line_ + position_, keyword, kLength) != 0) {
      return false;
    }
    if (end < kPastExamined && !endsWord(line_[end])) {
      return false;
    }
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
  // Indentation is most of a line: pass over it eight columns at a time.
  void skipSpaces() {
    constexpr std::uint64_t kSpaces = 0x2020202020202020u;
    while (position_ + 8 <= kPastExamined) {
      std::uint64_t word;
      std::memcpy(&word, line_ + position_, 8);
      const std::uint64_t different = word ^ kSpaces;
      if (different != 0) {
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        position_ += static_cast<std::size_t>(__builtin_ctzll(different)) / 8;
        return;
#else
        break;
#endif
      }
      position_ += 8;
    }
    while (position_ < kPastExamined && line_[position_] == ' ') ++position_;
  }

  const char* line_;
  std::size_t position_ = kFirstExamined;
};

}  // namespace

bool CallScanner::examineSourceLine(const SourceRecord& record, CalledName& calledName) {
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
