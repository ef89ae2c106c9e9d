#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "view_test_support.h"

namespace quorvel::view::testing {
namespace {

// The report of examples/, read here the simple way its names allow (no commas or spaces in
// them): the matrix's marks and the tag-jump rows' lines, by caller and callee.
struct Cell {
  std::string mark;
  std::string line;
};
using Matrix = std::map<std::pair<std::string, std::string>, Cell>;

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> splitCommas(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t comma = line.find(','); comma != std::string::npos;
       comma = line.find(',', start)) {
    fields.push_back(line.substr(start, comma - start));
    start = comma + 1;
  }
  fields.push_back(line.substr(start));
  return fields;
}

std::string trim(const std::string& text) { return text.substr(0, text.find_last_not_of(' ') + 1); }

Matrix matrixOf(const std::string& path) {
  const std::vector<std::string> lines = splitLines(readFile(path));
  const std::size_t programs = std::stoul(lines[0].substr(lines[0].size() - 7, 3));
  std::vector<std::string> columns;
  for (std::size_t c = 0; 2 * c + 1 < lines[1].size(); ++c) {
    std::string name;
    for (std::size_t r = 1; r <= 8; ++r)
      name += 2 * c + 1 < lines[r].size() ? lines[r][2 * c + 1] : ' ';
    columns.push_back(trim(name));
  }
  Matrix matrix;
  for (std::size_t p = 0; p < programs; ++p) {
    const auto marks = splitCommas(lines[9 + p]);
    const auto numbers = splitCommas(lines[9 + programs + 100 + p]);
    for (std::size_t c = 0; c < columns.size(); ++c) {
      const std::string mark = c + 1 < marks.size() ? trim(marks[c + 1]) : "";
      if (!mark.empty()) matrix[{trim(marks[0]), columns[c]}] = {mark, numbers[c + 1]};
    }
  }
  return matrix;
}

class EndToEndTest : public ScratchTest {
 protected:
  std::string run(const std::string& args, int expected = 0) {
    int status = -1;
    const std::string out = capture(std::string(QUORVEL_VIEW_BINARY) + " " + args, &status);
    EXPECT_EQ(status, expected) << args;
    return out;
  }
};

TEST_F(EndToEndTest, EveryCommandOnTheReportOfTheExamples) {
  copyFixture("examples");
  const std::string report = runQuorvel("examples/PAY*.CBL", true);
  ASSERT_EQ(report, "examples/PAY.XRF");
  const Matrix matrix = matrixOf(report);
  ASSERT_FALSE(matrix.empty());

  // The JSON lists exactly the calls of the matrix, with their counts and lines.
  const auto json = nlohmann::json::parse(run("json " + report));
  EXPECT_EQ(json["format"], "quorvel-view/7");
  EXPECT_EQ(json["reports"][0]["programs"], 10);
  Matrix listed;
  for (const auto& call : json["calls"]) {
    char line[6];
    std::snprintf(line, sizeof line, "%05d", call["line"].get<int>());
    const std::string mark =
        call["atLeast"].get<bool>() ? "*" : std::to_string(call["count"].get<int>());
    listed[{call["caller"], call["callee"]}] = {mark, line};
  }
  EXPECT_EQ(listed.size(), matrix.size());
  for (const auto& [key, cell] : matrix) {
    ASSERT_TRUE(listed.count(key)) << key.first << " calls " << key.second;
    EXPECT_EQ(listed[key].mark, cell.mark) << key.first << " calls " << key.second;
    EXPECT_EQ(listed[key].line, cell.line) << key.first << " calls " << key.second;
  }

  // callers --all --flat PAYDATE: every program from which the matrix leads to PAYDATE.
  std::set<std::string> reaching{"PAYDATE"};
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& [key, cell] : matrix) {
      if (reaching.count(key.second) && reaching.insert(key.first).second) grew = true;
    }
  }
  reaching.erase("PAYDATE");
  std::string expected;
  for (const std::string& name : reaching) expected += name + "\n";
  EXPECT_EQ(run("callers --all --flat PAYDATE " + report), expected);

  // Every other command answers, and what it writes with -o is what it shows.
  for (const std::string command : {"summary", "callers PAYERR", "callees --all PAYMAIN",
                                    "unresolved", "entry", "cycles", "quickfix", "tags", "dot"}) {
    const std::string out = run(command + " " + report);
    EXPECT_EQ(out.empty(), command == "cycles") << command;  // the examples have no ring
  }
  run("dot -o calls.dot " + report);
  EXPECT_EQ(readFile("calls.dot"), run("dot " + report));
  run("callers NOSUCH " + report, 1);
  run("json examples/NOSUCH.XRF 2>/dev/null", 2);
}

}  // namespace
}  // namespace quorvel::view::testing
