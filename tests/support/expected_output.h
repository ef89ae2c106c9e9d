#ifndef QUORVEL_TESTS_SUPPORT_EXPECTED_OUTPUT_H
#define QUORVEL_TESTS_SUPPORT_EXPECTED_OUTPUT_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_system.h"

// Expected console lines and report lines, built from the rules the tests check.
namespace quorvel::testing {

// `text` padded with spaces to `width`.
inline std::string padded(const std::string& text, std::size_t width) {
  return text + std::string(width > text.size() ? width - text.size() : 0, ' ');
}

// The console line of a source file that was read: ">> ", the name in 33 positions,
// " is processing. << complete." and CR LF.
inline std::string progressLine(const std::string& name) {
  return ">> " + padded(name, 33) + " is processing. << complete.\r\n";
}

// The console line of a source file that did not open: the name in 33 positions and the
// file status, CR LF included.
inline std::string notOpenLine(const std::string& name, const std::string& status) {
  return " >>> Terget File(" + padded(name, 33) + ") is not OPEN (" + status + ")-\r\n";
}

// The closing line that names the report, CR LF included.
inline std::string closingLine(const std::string& outputName) {
  return ">>>>> Output File Name :" + outputName + "\r\n";
}

// The CR LF lines of `text`, without their CR LF; fails the calling test when the text does
// not end with one.
inline std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end = text.find("\r\n"); end != std::string::npos;
       end = text.find("\r\n", start)) {
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  EXPECT_EQ(start, text.size()) << "the text does not end with CR LF";
  return lines;
}

// The lines of the file at `path`.
inline std::vector<std::string> reportLines(const FakeSystem& system, const std::string& path) {
  return linesOf(system.contents(path));
}

}  // namespace quorvel::testing

#endif  // QUORVEL_TESTS_SUPPORT_EXPECTED_OUTPUT_H
