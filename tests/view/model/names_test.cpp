#include "view/model/names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel::view {
namespace {

struct Shown {
  std::string text;
  std::string shown;
};

// Every control character is \xHH, in C0, DEL and both forms of C1; all else stays, byte for
// byte, Latin-1 letters of a name that is not UTF-8 included.
TEST(Visible, WritesControlCharactersOfUtf8AndLatin1AsEscapes) {
  const std::vector<Shown> cases = {
      {"PAYMAIN", "PAYMAIN"},
      {"\x1B]0;pw\x07", "\\x1B]0;pw\\x07"},  // sets a terminal's title when printed raw
      {"A\rB\nC\tD\x7F", "A\\x0DB\\x0AC\\x09D\\x7F"},
      {"CAF\xC3\x89", "CAF\xC3\x89"},  // UTF-8 É stays
      {"A\xC2\x9B"
       "2J",
       "A\\x9B2J"},  // UTF-8 U+009B, the C1 CSI
      {"A\xC2\x85"
       "B",
       "A\\x85B"},  // UTF-8 U+0085, NEL
      {"A\xC2\xA0"
       "B",
       "A\xC2\xA0"
       "B"},  // U+00A0 is no control
      {"A\x9B"
       "2J",
       "A\\x9B2J"},                                   // a Latin-1 CSI byte
      {"CAF\xC9", "CAF\xC9"},                         // a Latin-1 letter stays as it is
      {"\xC3\x89T\xC9 \x85", "\xC3\x89T\xC9 \\x85"},  // both in one text
      {"\\x1B", "\\x1B"},                             // already shown: unchanged
  };
  for (const Shown& c : cases) {
    EXPECT_EQ(visible(c.text), c.shown) << c.text;
    EXPECT_EQ(visible(visible(c.text)), c.shown) << "a second time changes nothing";
  }
}

TEST(NameToUtf8, KeepsUtf8AndTakesAnythingElseAsLatin1) {
  EXPECT_EQ(nameToUtf8("PAYMAIN"), "PAYMAIN");
  EXPECT_EQ(nameToUtf8("CAF\xC3\x89"), "CAF\xC3\x89");
  EXPECT_EQ(nameToUtf8("CAF\xC9"), "CAF\xC3\x89");
  EXPECT_EQ(nameToUtf8("\xCE\xA9mega"), "\xCE\xA9mega");
  // Overlong forms and surrogates are not UTF-8.
  EXPECT_EQ(nameToUtf8("\xC0\xAF"), "\xC3\x80\xC2\xAF");
  EXPECT_EQ(nameToUtf8("\xED\xA0\x80"), "\xC3\xAD\xC2\xA0\xC2\x80");
}

// A report keeps 8 bytes of a name: a longer UTF-8 name may end in a piece of a character.
TEST(ReportNameToUtf8, DropsAPieceOfACharacterThatTheFieldCut) {
  struct Case {
    std::string field;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"ABCDEFG\xC3", "ABCDEFG"},            // É cut after its first byte
      {"ABCDEF\xE2\x82", "ABCDEF"},          // € cut after two of its three
      {"ABCDEF\xC3\x89", "ABCDEF\xC3\x89"},  // whole
      {"ABC\xC3", "ABC\xC3\x83"},            // shorter than the field: Latin-1
      {"ABCDEF\xC9X", "ABCDEF\xC3\x89X"},    // not UTF-8 before the end: Latin-1
      {"ABCDEFG\x89", "ABCDEFG\xC2\x89"},    // no lead byte: Latin-1
  };
  for (const Case& c : cases) EXPECT_EQ(reportNameToUtf8(c.field, 8), c.text) << c.field;
}

}  // namespace
}  // namespace quorvel::view
