#ifndef QUORVEL_TESTS_VIEW_VIEW_TEST_SUPPORT_H
#define QUORVEL_TESTS_VIEW_VIEW_TEST_SUPPORT_H

#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "view/cli.h"

namespace quorvel::view::testing {

namespace fs = std::filesystem;

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

inline void writeFile(const std::string& path, const std::string& contents) {
  std::ofstream(path, std::ios::binary) << contents;
}

// The standard output of a shell command (cmd.exe's on Windows, whose lines end CR LF);
// `status` gets its exit status.
inline std::string capture(const std::string& command, int* status = nullptr) {
#ifdef _WIN32
  FILE* pipe = _popen(command.c_str(), "rb");
#else
  FILE* pipe = popen(command.c_str(), "r");
#endif
  std::string out;
  char buffer[4096];
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
#ifdef _WIN32
  const int result = _pclose(pipe);
  if (status != nullptr) *status = result;
  // The tools end their lines CR LF there; the tests compare the lines.
  std::string lines;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i] != '\r' || i + 1 >= out.size() || out[i + 1] != '\n') lines.push_back(out[i]);
  }
  out = std::move(lines);
#else
  const int result = pclose(pipe);
  if (status != nullptr) *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
#endif
  return out;
}

// Skips a test that needs what only POSIX has (its shell, FIFOs, modes, /dev), saying why.
#ifdef _WIN32
#define SKIP_ON_WINDOWS(why) GTEST_SKIP() << "needs POSIX: " << (why)
#else
#define SKIP_ON_WINDOWS(why) static_cast<void>(why)
#endif
// The Windows stand-in of a test that cannot even be built there: listed, and skipped.
#define SKIPPED_ON_WINDOWS(fixture, name, why) \
  TEST_F(fixture, name) { GTEST_SKIP() << "needs POSIX: " << (why); }

// A fixed-format line: program text from column 8.
inline std::string line(const std::string& text) { return "       " + text + "\n"; }

// A fixed-format program of that name, its WORKING-STORAGE `data` and its PROCEDURE DIVISION
// `procedure`, which ends in GOBACK.
inline std::string program(const std::string& name, const std::string& data,
                           const std::string& procedure) {
  return line("IDENTIFICATION DIVISION.") + line("PROGRAM-ID. " + name + ".") +
         line("DATA DIVISION.") + line("WORKING-STORAGE SECTION.") + data +
         line("PROCEDURE DIVISION.") + procedure + line("    GOBACK.");
}

struct ViewRun {
  int status;
  std::string out;
  std::string err;
};

inline ViewRun view(const std::vector<std::string>& args) {
  std::ostringstream out;
  std::ostringstream err;
  const int status = runView(args, out, err);
  return {status, out.str(), err.str()};
}

// The document `quorvel-view json ARGS` writes; a run that fails fails the test.
inline nlohmann::json viewJson(const std::vector<std::string>& args) {
  std::vector<std::string> all{"json"};
  all.insert(all.end(), args.begin(), args.end());
  const ViewRun run = view(all);
  EXPECT_EQ(run.status, 0) << run.err;
  return nlohmann::json::parse(run.out);
}

// The lines of a fixture file, each ended by a line end.
inline std::string textLines(std::initializer_list<const char*> lines) {
  std::string out;
  for (const char* text : lines) out += std::string(text) + "\n";
  return out;
}

// Each test works in a fresh temporary directory, its current directory, so that the paths in
// reports are short and the same on every machine.
class ScratchTest : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef _WIN32
    // Tests run in parallel processes: a name another one took is passed over.
    std::random_device seed;
    for (unsigned n = seed(); scratch_.empty(); ++n) {
      const fs::path candidate =
          fs::temp_directory_path() / ("quorvel-view-test-" + std::to_string(n));
      std::error_code error;
      if (fs::create_directory(candidate, error)) scratch_ = candidate;
      ASSERT_FALSE(error) << error.message();
    }
#else
    std::string pattern = (fs::temp_directory_path() / "quorvel-view-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    scratch_ = pattern;
#endif
    previous_ = fs::current_path();
    fs::current_path(scratch_);
  }
  void TearDown() override {
    fs::current_path(previous_);
    fs::remove_all(scratch_);
  }

  // Copies the fixture folder `name` (of tests/view/fixtures, or "examples") here.
  static void copyFixture(const std::string& name) {
    const fs::path root(QUORVEL_SOURCE_ROOT);
    const fs::path from =
        name == "examples" ? root / "examples" : root / "tests/view/fixtures" / name;
    fs::create_directories(name);
    for (const auto& entry : fs::directory_iterator(from)) {
      if (entry.path().extension() != ".XRF")
        fs::copy(entry.path(), fs::path(name) / entry.path().filename());
    }
  }

  // `group` as the shell hands it to the tool: quoted for a POSIX shell; on Windows as it is,
  // for the tool reads its command line whole, quotes included.
  static std::string quotedGroup(const std::string& group) {
#ifdef _WIN32
    return group;
#else
    return "'" + group + "'";
#endif
  }

  // Runs the real tool on `group` (with the tag-jump rows when `tagJump`) and returns the
  // report's path.
  static std::string runQuorvel(const std::string& group, bool tagJump) {
    int status = 0;
    const std::string console = capture(
        std::string(QUORVEL_BINARY) + " " + quotedGroup(group) + (tagJump ? " /T" : "") + " 2>&1",
        &status);
    EXPECT_EQ(status, 0) << console;
    const std::string marker = ">>>>> Output File Name :";
    const std::size_t at = console.find(marker);
    EXPECT_NE(at, std::string::npos) << console;
    const std::size_t from = at + marker.size();
    std::string report = console.substr(from, console.find_first_of("\r\n", from) - from);
#ifdef _WIN32
    // quorvel.exe names it with "\\"; the tests name files with "/".
    std::replace(report.begin(), report.end(), '\\', '/');
#endif
    return report;
  }

  // The report of the fixture folder `name`, group `name/PREFIX*`.
  static std::string fixtureReport(const std::string& name, const std::string& prefix,
                                   bool tagJump = true) {
    copyFixture(name);
    return runQuorvel(name + "/" + prefix + "*", tagJump);
  }

  fs::path scratch_;
  fs::path previous_;
};

// "CALLER>CALLEE kind" of every entry of a json document's calls, in order.
inline std::vector<std::string> callEdges(const nlohmann::json& json) {
  std::vector<std::string> out;
  for (const auto& call : json["calls"]) {
    out.push_back(call["caller"].get<std::string>() + ">" + call["callee"].get<std::string>() +
                  " " + call["kind"].get<std::string>());
  }
  return out;
}

}  // namespace quorvel::view::testing

#endif  // QUORVEL_TESTS_VIEW_VIEW_TEST_SUPPORT_H
