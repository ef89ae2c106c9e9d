/*
 * Checks how makeOsPath joins a typed prefix and a file name into a caller's buffer of kMaxPath
 * characters, and when it refuses. Each table row runs in both path styles, one after the other in
 * the same buffer.
 */
#include "platform/os_path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel::testing {
namespace {

// The directory the user typed, made a path for each kind of system.
TEST(OsPathTest, ThePrefixBecomesAPathInTheSystemsStyle) {
  struct Case {
    const char* prefix;
    const char* name;
    const char* posix;
    const char* windows;
  };
  // In these rows POSIX turns each backslash into a slash and adds a slash after a final colon,
  // while Windows joins prefix and name unchanged; two empty strings give the current directory.
  const std::vector<Case> cases = {
      {"", "AA.CBL", "AA.CBL", "AA.CBL"},
      {"", "", ".", "."},
      {"C:\\SRC\\", "AA.CBL", "C:/SRC/AA.CBL", "C:\\SRC\\AA.CBL"},
      {"C:/SRC/", "AA.CBL", "C:/SRC/AA.CBL", "C:/SRC/AA.CBL"},
      {"C:", "AA.CBL", "C:/AA.CBL", "C:AA.CBL"},  // a directory named "C:", or drive C
      {"C:", "", "C:/", "C:"},
      {"C:SRC\\", "A", "C:SRC/A", "C:SRC\\A"},
      {"..\\src/", "A b.cbl", "../src/A b.cbl", "..\\src/A b.cbl"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.prefix) + "|" + c.name);
    char path[kMaxPath];
    ASSERT_TRUE(makeOsPath(PathStyle::kPosix, c.prefix, c.name, path));
    EXPECT_STREQ(path, c.posix);
    ASSERT_TRUE(makeOsPath(PathStyle::kWindows, c.prefix, c.name, path));
    EXPECT_STREQ(path, c.windows);
  }
}

TEST(OsPathTest, APathThatDoesNotFitIsRefused) {
  const std::string prefix(kMaxPath - 4, 'd');
  char path[kMaxPath];
  // Three letters make kMaxPath - 1 characters, which leaves one place for the ending NUL; a
  // fourth would take it.
  EXPECT_TRUE(makeOsPath(PathStyle::kWindows, prefix, "abc", path));
  EXPECT_FALSE(makeOsPath(PathStyle::kWindows, prefix, "abcd", path));
  // With its colon and "ab" the prefix would still fit at kMaxPath - 1 characters; the slash added
  // after the colon makes it one too long.
  EXPECT_FALSE(makeOsPath(PathStyle::kPosix, prefix + ":", "ab", path));
}

}  // namespace
}  // namespace quorvel::testing
