/*
 * Pins down the fixed-width text type and the rule for taking a file name out of a padded field.
 * Text<N> holds N characters, cut or filled with spaces, and its comparisons and trimming treat
 * that fill as insignificant. RecordFile::nameInField is checked on plain strings laid out like
 * such fields.
 */
#include "platform/fixed_text.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/record_file.h"

namespace quorvel::testing {
namespace {

TEST(FixedTextTest, AssignCutsAndPads) {
  Text<4> text("ABCDEF");
  EXPECT_EQ(std::string(text.view()), "ABCD");
  text = "X";
  EXPECT_EQ(std::string(text.view()), "X   ");
  EXPECT_EQ(std::string(Text<3>().view()), "   ");
  Text<6> wide;
  wide.assign(Text<2>("ZZ"));
  EXPECT_EQ(std::string(wide.view()), "ZZ    ");
}

TEST(FixedTextTest, ComparesWithTheShorterSidePadded) {
  EXPECT_TRUE(Text<8>("AB") == Text<32>("AB"));
  EXPECT_TRUE(Text<32>("AB") == Text<8>("AB"));
  EXPECT_FALSE(Text<8>("AB") == Text<32>("ABC"));
  EXPECT_TRUE(Text<8>("AB") == std::string_view("AB    "));
  EXPECT_TRUE(Text<8>("AB") != std::string_view("ab"));
}

TEST(FixedTextTest, OrdersByUnsignedCode) {
  // As signed char, \x80 would be -128 and sort before z, which is 122; comparing unsigned codes
  // puts it after.
  EXPECT_TRUE(Text<8>("z") < Text<8>("\x80"));
  EXPECT_TRUE(Text<8>("z") < Text<32>("\xFF"));
  EXPECT_TRUE(Text<8>("AB") < Text<8>("AB!"));  // space before every printable
  EXPECT_TRUE(Text<8>("AB") < Text<32>("AB!"));
  // The second character decides, space (0x20) against ! (0x21), so neither the text's length nor
  // the declared width matters.
  EXPECT_TRUE(Text<32>("A B") < Text<8>("A!"));
  EXPECT_FALSE(Text<8>("AB") < Text<32>("AB"));
  EXPECT_TRUE(Text<8>("Z") < Text<8>("a"));  // no case folding
  EXPECT_GT(Text<8>("\x80").compare(Text<16>("~")), 0);
}

TEST(FixedTextTest, TrimmedAndUpToFirstSpace) {
  const Text<10> text(" A B  ");
  EXPECT_EQ(std::string(text.trimmed()), " A B");
  // The text starts with a space, so nothing stands before the first one, although trimmed keeps
  // that leading space.
  EXPECT_EQ(std::string(text.upToFirstSpace()), "");
  EXPECT_EQ(std::string(Text<6>("AB CD").upToFirstSpace()), "AB");
  EXPECT_EQ(std::string(Text<3>("ABC").upToFirstSpace()), "ABC");
  EXPECT_TRUE(Text<5>("").isBlank());
  EXPECT_EQ(std::string(Text<5>("").trimmed()), "");
}

// The file name a name field holds ends at its first space or NUL.
TEST(RecordFileNameTest, TheNameEndsAtTheFirstSpaceOrNul) {
  using namespace std::string_literals;
  EXPECT_EQ(RecordFile::nameInField("AA.CBL      "), "AA.CBL");
  EXPECT_EQ(RecordFile::nameInField("AA CBL"), "AA");
  EXPECT_EQ(RecordFile::nameInField("AB\0CD  "s), "AB");
  EXPECT_EQ(RecordFile::nameInField("  AA.CBL"), "");
  EXPECT_EQ(RecordFile::nameInField("ABCDEFGH"), "ABCDEFGH");
}

}  // namespace
}  // namespace quorvel::testing
