#ifndef QUORVEL_TESTS_SUPPORT_RUN_HARNESS_H
#define QUORVEL_TESTS_SUPPORT_RUN_HARNESS_H

#include <string>
#include <vector>

#include "fake_system.h"

namespace quorvel::testing {

struct RunResult {
  int exitStatus;
  std::string console;
};

// Runs the whole tool over `system` with the words after the command name; the console is
// what this run wrote.
RunResult runTool(FakeSystem& system, const std::vector<std::string>& arguments);

// The contents of a file below tests/, e.g. readTestFile("run/golden/usage.txt"). Fails the
// calling test when it is missing.
std::string readTestFile(const std::string& relativePath);

// The banner as every run shows it, CR LF included.
std::string bannerText();

// Joins lines with CR LF after each, as console and report lines are stored.
std::string crlfLines(const std::vector<std::string>& lines);

// A source whose PROCEDURE DIVISION calls `callee` on its second line.
std::string sourceCalling(const std::string& callee);

}  // namespace quorvel::testing

#endif  // QUORVEL_TESTS_SUPPORT_RUN_HARNESS_H
