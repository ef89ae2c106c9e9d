#ifndef QUORVEL_COBOL_PATTERN_H
#define QUORVEL_COBOL_PATTERN_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Names built at run time (a STRING of literals and items, a literal template with positions
// filled by reference modification) as patterns: '?' stands for one character that is not
// known, '*' for a run of them of unknown length (an item DELIMITED BY a literal or SPACE).
namespace quorvel::cobol {

// A program name is at most 30 characters; a longer built name names nothing.
constexpr std::size_t kLongestName = 30;

// Whether `text` holds a '?' or '*': a pattern to match, not a name.
bool isNamePattern(std::string_view text);

// Whether `name` matches `pattern`, letter case ignored. Linear in their lengths for a
// pattern of at most one '*'; bounded by their product otherwise.
bool matchesNamePattern(std::string_view pattern, std::string_view name);

// The characters of `pattern` before its first '?' or '*': every match starts with them.
std::string_view literalPrefix(std::string_view pattern);

// One part of a built name: the texts it may be, or `unknown` ('?'s, or "*") when none is
// known. `exact`: its one text stands in the pattern as it is (else '?'s stand for it);
// `certain`: the part holds that text for sure (a literal written in the program).
struct NamePiece {
  std::vector<std::string> choices;
  bool exact = true;
  bool certain = true;
  std::string unknown;
};

// What a built name can be: the pattern, its unknown parts '?' or '*', and the names that the
// known values of those parts give, at most `kMostNames`. No names when some part is not
// known, or the values give too many.
struct BuiltName {
  std::string pattern;
  std::vector<std::string> names;
  bool possible = false;  // some part came from a value that may or may not be there
};

constexpr std::size_t kMostNames = 64;

// The pieces joined, trailing spaces dropped. False when they can name nothing: no character
// known, a space inside, or longer than kLongestName (`tooLong` is set then).
bool joinPieces(const std::vector<NamePiece>& pieces, BuiltName& out, bool& tooLong);

// `text` as it lands in a field of `width` characters: cut there, or padded with spaces.
std::string fitted(std::string_view text, std::size_t width);

}  // namespace quorvel::cobol

#endif  // QUORVEL_COBOL_PATTERN_H
