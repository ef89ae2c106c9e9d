/*
 * Checks the matching of names against patterns, where '?' stands for exactly one character and
 * '*' for a run that may be empty, and the joining of pieces into one built name. The functions
 * are called directly, with no COBOL text.
 */
#include "cobol/pattern.h"

#include <gtest/gtest.h>

namespace quorvel::cobol {
namespace {

TEST(PatternTest, MatchesNamesLetterCaseIgnored) {
  const struct {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
      {"SBANK??P", "SBANK20P", true}, {"SBANK??P", "sbank2zp", true},
      {"SBANK??P", "SBANK2P", false}, {"SBANK??P", "SBANK200P", false},
      {"OCR?", "OCR1", true},         {"OCR?", "XOCR", false},
      {"*CALC", "PAYCALC", true},     {"*CALC", "CALC", true},
      {"*CALC", "CALCX", false},      {"X*Y*Z", "XAYBYCZ", true},
      {"X*Y*Z", "XAYBYC", false},     {"A*", "A", true},
      {"BCASH0?P", "BCASH0?P", true}, {"?", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " " + c.name);
    EXPECT_EQ(matchesNamePattern(c.pattern, c.name), c.matches);
  }
  EXPECT_EQ(literalPrefix("SBANK??P"), "SBANK");
  EXPECT_EQ(literalPrefix("*CALC"), "");
}

TEST(PatternTest, JoinedPiecesNameNothingWithoutAKnownCharacter) {
  NamePiece unknown;
  unknown.unknown = "??";
  NamePiece many;
  // The choices are two characters wide, so P and two such pieces would give 1 * 70 * 70 = 4,900
  // names, while the equal widths still yield a pattern of P and four '?'.
  for (int i = 0; i < 70; ++i) many.choices.push_back(std::to_string(i % 10) + "X");
  many.exact = many.certain = false;
  NamePiece letter;
  letter.choices = {"P"};
  BuiltName built;
  bool tooLong = false;
  EXPECT_FALSE(joinPieces({unknown}, built, tooLong));
  // Too many values to list: the pattern alone.
  ASSERT_TRUE(joinPieces({letter, many, many}, built, tooLong));
  EXPECT_EQ(built.pattern, "P????");
  EXPECT_TRUE(built.names.empty());
  EXPECT_TRUE(built.possible);
  NamePiece spaced;
  spaced.choices = {"A B"};
  EXPECT_FALSE(joinPieces({spaced}, built, tooLong));
  EXPECT_FALSE(tooLong);
  NamePiece wide;
  wide.unknown = std::string(31, '?');
  // One letter and 31 unknown characters make 32; this refusal sets tooLong, which the earlier
  // ones left false.
  EXPECT_FALSE(joinPieces({letter, wide}, built, tooLong));
  EXPECT_TRUE(tooLong);
}

}  // namespace
}  // namespace quorvel::cobol
