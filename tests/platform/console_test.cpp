/*
 * Checks Console and exitStatusFor against a FakeSystem, which stands in for the terminal and the
 * clock. A test hands the system to a Console, then compares the bytes and write count the system
 * recorded, or the text a query returned. In the output tests, parts leave a line open until
 * displayLine ends it.
 */
#include "platform/console.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "expected_output.h"
#include "fake_system.h"

namespace quorvel::testing {
namespace {

using namespace std::string_literals;

TEST(ConsoleTest, APartKeepsItsTrailingSpacesAndLeavesTheLineOpen) {
  FakeSystem system;
  Console console(system, 0, nullptr);
  console.displayPart("AB  ");
  // The s suffix keeps the bytes after the embedded NUL; a plain literal would be cut there when
  // turned into a string.
  console.displayPart("\x80\0\xFF"s);
  EXPECT_EQ(system.console(), "AB  \x80\0\xFF"s);
}

TEST(ConsoleTest, ALineEndsWithoutItsTrailingSpacesAndWithCrLf) {
  FakeSystem system;
  Console console(system, 0, nullptr);
  console.displayPart(">> ");
  console.displayLine("AB" + std::string(30, ' '));
  console.displayLine(std::string(40, ' '));
  console.displayLine("");
  console.displayLine("  A  B  ");
  console.displayPart("X ");
  // Trimming stops at the piece given to displayLine: its lone space goes, while the space of "X "
  // already shown stays.
  console.displayLine(" ");
  EXPECT_EQ(system.console(), ">> AB\r\n\r\n\r\n  A  B\r\nX \r\n");
}

// A line's pieces reach the console in one write, however long the line; a line longer than
// the write buffer still arrives whole and in order.
TEST(ConsoleTest, PiecesShownSideBySideAreWrittenAtOnce) {
  FakeSystem system;
  Console console(system, 0, nullptr);
  console.displayParts({">> ", "AA1.CBL" + std::string(26, ' '), " is processing."});
  EXPECT_EQ(system.consoleWrites(), 1);
  console.displayLine(" << complete.   ");
  EXPECT_EQ(system.consoleWrites(), 2);
  EXPECT_EQ(system.console(),
            ">> AA1.CBL" + std::string(26, ' ') + " is processing. << complete.\r\n");

  system.clearConsole();
  const std::string longPiece(300, 'B');
  // 552 bytes go out through displayParts, then 302 through displayLine. Only content and order
  // are checked, so lines this long may take more than one write.
  console.displayParts({"A", std::string(250, 'b'), longPiece, "C"});
  console.displayLine(longPiece + "  ");
  EXPECT_EQ(system.console(), "A" + std::string(250, 'b') + longPiece + "C" + longPiece + "\r\n");
}

// Passes the words as the whole argument list, with no program name in front. The characters are
// copied out before the local system and console are destroyed.
std::string commandLine(std::vector<const char*> arguments) {
  FakeSystem system;
  const Console console(system, static_cast<int>(arguments.size()), arguments.data());
  return std::string(console.readCommandLine().view());
}

TEST(ConsoleTest, TheCommandLineIsTheWordsJoinedWithoutLeadingSpacesCutOrPaddedTo128) {
  const std::string long130(130, 'L');
  const std::string long127(127, 'A');
  struct Case {
    const char* rule;
    std::vector<const char*> arguments;
    std::string text;
  };
  // The pointers into long130 and long127 stay valid because both strings outlive the table. For
  // the joined cut, 127 letters, a space and "BC" make 130 characters, so the 128 kept end in the
  // joining space.
  const std::vector<Case> cases = {
      {"no argument", {}, ""},
      {"words joined with single spaces", {"src/*.cbl", "/T"}, "src/*.cbl /T"},
      {"letter case and inner spaces kept", {"a  B", "c"}, "a  B c"},
      {"leading spaces removed", {"   X"}, "X"},
      {"an empty first argument adds no leading space", {"", "X"}, "X"},
      {"an empty argument inside adds its joining space", {"A", "", "B"}, "A  B"},
      {"trailing spaces of an argument stay", {"A  ", "B"}, "A   B"},
      {"a leading tab is not a leading space", {"\tX"}, "\tX"},
      {"130 characters give the first 128", {long130.c_str()}, long130.substr(0, 128)},
      {"the cut applies to the joined text", {long127.c_str(), "BC"}, long127 + " "},
      {"leading spaces do not count toward the 128",
       {"  ", long130.c_str()},
       long130.substr(0, 128)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    EXPECT_EQ(commandLine(c.arguments), padded(c.text, 128));
  }
}

TEST(ConsoleTest, TodayIsYymmddWithLeadingZeros) {
  struct Case {
    int year, month, day;
    std::string digits;
  };
  const std::vector<Case> cases = {{2001, 1, 5, "010105"},
                                   {1999, 12, 31, "991231"},
                                   {2000, 2, 29, "000229"},
                                   {2026, 10, 9, "261009"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.digits);
    FakeSystem system;
    system.setDate(c.year, c.month, c.day);
    Console console(system, 0, nullptr);
    EXPECT_EQ(std::string(console.todayYymmdd().view()), c.digits);
  }
}

TEST(ConsoleTest, TodayIsReadFromTheClockAtEachCall) {
  FakeSystem system;
  Console console(system, 0, nullptr);
  system.setDate(2001, 1, 5);
  EXPECT_EQ(std::string(console.todayYymmdd().view()), "010105");
  // A Console that kept the date of its first call would still give 010105 after this.
  system.setDate(2002, 3, 4);
  EXPECT_EQ(std::string(console.todayYymmdd().view()), "020304");
}

TEST(ExitStatusTest, IsTheLow16BitsWhenAtMost255Otherwise255) {
  struct Case {
    std::int32_t returnCode;
    int status;
  };
  // The low 16 bits count as unsigned: -1 gives 0xFFFF, above 255, hence 255, while -65536 gives
  // 0. And 256 gives 255, not the 0 that keeping the low 8 bits would give.
  const std::vector<Case> cases = {
      {0, 0},        {1, 1},          {3, 3},          {255, 255},      {256, 255}, {300, 255},
      {0xFFFF, 255}, {0x00010005, 5}, {0x00010000, 0}, {0x7FFF0007, 7}, {-1, 255},  {-65536, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.returnCode);
    EXPECT_EQ(exitStatusFor(c.returnCode), c.status);
  }
}

}  // namespace
}  // namespace quorvel::testing
