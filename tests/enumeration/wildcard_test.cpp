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
      // Only ASCII letters fold: "[" and "{" are not the same character.
      {"A[.CBL", "A{.CBL", false},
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

}  // namespace
}  // namespace quorvel
