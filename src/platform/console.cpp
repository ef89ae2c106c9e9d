#include "platform/console.h"

#include <cstring>

namespace quorvel {

Console::Console(System& system, int argumentCount, const char* const* arguments)
    : system_(system), argumentCount_(argumentCount), arguments_(arguments) {}

// One console write for pieces that fit a short line; a system call costs as much as hundreds
// of source lines.
void Console::displayParts(std::initializer_list<std::string_view> pieces) {
  char line[256];
  std::size_t used = 0;
  for (const std::string_view piece : pieces) {
    if (used + piece.size() > sizeof line) {
      if (used > 0) system_.writeConsole(line, used);
      used = 0;
      if (piece.size() > sizeof line) {
        system_.writeConsole(piece.data(), piece.size());
        continue;
      }
    }
    std::memcpy(line + used, piece.data(), piece.size());
    used += piece.size();
  }
  if (used > 0) system_.writeConsole(line, used);
}

void Console::displayPart(std::string_view piece) {
  if (!piece.empty()) system_.writeConsole(piece.data(), piece.size());
}

void Console::displayLine(std::string_view piece) {
  const std::size_t last = piece.find_last_not_of(' ');
  displayParts({piece.substr(0, last == std::string_view::npos ? 0 : last + 1), "\r\n"});
}

CommandLineText Console::readCommandLine() const {
  CommandLineText text;
  std::size_t length = 0;
  const auto put = [&](char c) {
    if (length == 0 && c == ' ') return;  // leading spaces are removed
    if (length < text.size()) text[length++] = c;
  };
  for (int i = 0; i < argumentCount_; ++i) {
    if (i > 0) put(' ');
    for (const char* c = arguments_[i]; *c != '\0'; ++c) put(*c);
  }
  return text;
}

DateDigits Console::todayYymmdd() {
  const CalendarDate date = system_.today();
  const int parts[3] = {date.year % 100, date.month, date.day};
  DateDigits digits;
  for (int i = 0; i < 3; ++i) {
    const int value = parts[i] < 0 ? 0 : parts[i] % 100;
    digits[2 * i] = static_cast<char>('0' + value / 10);
    digits[2 * i + 1] = static_cast<char>('0' + value % 10);
  }
  return digits;
}

int exitStatusFor(std::int32_t returnCode) {
  const auto low = static_cast<std::uint32_t>(returnCode) & 0xFFFFu;
  return low <= 255 ? static_cast<int>(low) : 255;
}

}  // namespace quorvel
