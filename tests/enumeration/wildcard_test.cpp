#include "enumeration/wildcard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel {
namespace {

struct MatchCase {
  std::string pattern;
  std::string name;
  bool matches;
};

TEST(WildcardTest, MatchesNamesByStarQuestionMarkAndLettersOfEitherCase) {
  const std::vector<MatchCase> cases = {
      // Plain characters, letter case ignored.
      {"AA1.CBL", "AA1.CBL", true},
      {"AA1.CBL", "aa1.cbl", true},
      {"aa1.cbl", "AA1.CBL", true},
      {"AA1.CBL", "AA2.CBL", false},
      {"AA1.CBL", "AA1.CBLX", false},
      {"AA1.CBL", "AA1.CB", false},
      {"*.CBL", "pay.cbl", true},
      // Only ASCII letters fold: "[" and "{" are not the same character, and by default (as on
      // POSIX file systems) "é" is not "É".
      {"A[.CBL", "A{.CBL", false},
      {"*\xc3\xa9*", "CAF\xc3\x89.CBL", false},
      {"*\xc3\x89*", "CAF\xc3\x89.CBL", true},
      // "*" matches any run, none included.
      {"*", "ANYTHING.AT.ALL", true},
      {"*", "X", true},
      {"AA*.CBL", "AA.CBL", true},
      {"AA*.CBL", "AA123.CBL", true},
      {"AA*.CBL", "AB1.CBL", false},
      {"*.CBL", ".CBL", true},
      {"*.CBL", "PAY.CBL.BAK", false},
      {"*1", "AA1", true},
      {"*1", "AA12", false},
      // "?" matches exactly one character.
      {"A?.CBL", "AB.CBL", true},
      {"A?.CBL", "A.CBL", false},
      {"A?.CBL", "ABC.CBL", false},
      {"???", "ABC", true},
      {"???", "AB", false},
      {"A?C", "A.C", true},
      // ... a whole UTF-8 character, however many bytes it takes, or one byte of other text.
      {"CAF?.CBL", "CAF\xc3\x89.CBL", true},
      {"CAF??.CBL", "CAF\xc3\x89.CBL", false},
      {"?mega", "\xce\xa9mega", true},
      {"?", "\xf0\x9f\x98\x80", true},
      {"CAF?.CBL", "CAF\xc9.CBL", true},
      {"CAF??.CBL", "CAF\xc3.CBL", false},
      // Several stars, and stars next to question marks.
      {"*A*B*", "XXAYYBZZ", true},
      {"*A*B*", "XXBYYAZZ", false},
      {"A**B", "AB", true},
      {"A*?*B", "AB", false},
      {"A*?*B", "AXB", true},
      {"*AB*AB", "ABXABAB", true},
      {"*AB*AB", "ABXABA", false},
      {"P*Y*.C?L", "PAYROLL.CBL", true},
      {"P*Y*.C?L", "PAYROLL.CL", false},
      // A pattern ending in ".*" also matches a name without a dot.
      {"AA*.*", "AA", true},
      {"AA*.*", "AA1", true},
      {"AA*.*", "AA1.CBL", true},
      {"AA*.*", "AB", false},
      {"*.*", "PAYROLL", true},
      {"*.*", "PAYROLL.CBL", true},
      {"*.*", "A.B.C", true},
      {"AA.*", "AA", true},
      {"AA.*", "AAB", false},
      {"A?.*", "AB", true},
      {"A?.*", "A", false},
      // Only the ".*" ending has that rule.
      {"*.CBL", "PAYROLL", false},
      {"AA*.", "AA", false},
  };
  for (const MatchCase& c : cases) {
    EXPECT_EQ(matchesWildcard(c.pattern, c.name), c.matches)
        << "pattern \"" << c.pattern << "\" name \"" << c.name << "\"";
  }
}

// Many stars against a long name that almost matches: the matcher must not explore every way
// of splitting the name among the stars.
TEST(WildcardTest, ManyStarsAgainstALongNearMissFinish) {
  const std::string name(200, 'a');
  EXPECT_FALSE(matchesWildcard("*a*a*a*a*a*a*a*a*a*a*b", name));
  EXPECT_TRUE(matchesWildcard("*a*a*a*a*a*a*a*a*a*a*a", name));
  EXPECT_TRUE(matchesWildcard("*a*a*a*a*b", name + "b"));
  EXPECT_FALSE(matchesWildcard("*a*a*a*a*b.*", name + ".c"));
}

// The letter rule is the caller's: the Windows one is tried under Wine, this one shows that it
// decides for every character beyond ASCII, and never for "*" and "?".
TEST(WildcardTest, TheLetterRuleDecidesForCharactersBeyondAscii) {
  const SameLetterRule accentFree = [](char32_t a, char32_t b) {
    const auto fold = [](char32_t c) { return c == U'\u00e9' || c == U'\u00c9' ? U'e' : c; };
    return sameAsciiLetter(fold(a), fold(b));
  };
  EXPECT_TRUE(matchesWildcard("*\xc3\xa9*", "CAF\xc3\x89.CBL", accentFree));
  EXPECT_TRUE(matchesWildcard("cafe.cbl", "CAF\xc3\x89.CBL", accentFree));
  EXPECT_FALSE(matchesWildcard("caf.cbl", "CAF\xc3\x89.CBL", accentFree));
}

}  // namespace
}  // namespace quorvel
