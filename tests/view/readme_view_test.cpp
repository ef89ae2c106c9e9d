#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "view_test_support.h"

namespace quorvel::view::testing {
namespace {

// One example of the README: "$ quorvel-view ARGS [| head -n N | tail -n N]" and its output.
struct Example {
  std::vector<std::string> args;
  std::string pipe;  // "", "head" or "tail"
  std::size_t lines = 0;
  std::string output;
};

// The examples between "<!-- NAME -->" and "<!-- end-NAME -->".
std::vector<Example> readmeExamples(const std::string& name = "view-examples") {
  const std::string readme = readFile(std::string(QUORVEL_SOURCE_ROOT) + "/README.md");
  const std::size_t from = readme.find("<!-- " + name + " -->");
  const std::size_t to = readme.find("<!-- end-" + name + " -->");
  EXPECT_NE(from, std::string::npos);
  EXPECT_NE(to, std::string::npos);
  std::istringstream in(readme.substr(from, to - from));
  std::vector<Example> examples;
  bool inBlock = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("```", 0) == 0) {
      inBlock = !inBlock;
    } else if (inBlock && line.rfind("$ quorvel-view ", 0) == 0) {
      Example example;
      std::istringstream words(line.substr(15));
      for (std::string word; words >> word;) {
        if (word == "|") {
          std::string n;
          words >> example.pipe >> n >> example.lines;
          break;
        }
        example.args.push_back(word);
      }
      examples.push_back(example);
    } else if (inBlock) {
      examples.back().output += line + "\n";
    }
  }
  return examples;
}

std::string piped(const std::string& text, const Example& example) {
  if (example.pipe.empty()) return text;
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line + "\n");
  const std::size_t n = std::min(example.lines, lines.size());
  std::string kept;
  const std::size_t first = example.pipe == "head" ? 0 : lines.size() - n;
  for (std::size_t i = first; i < first + n; ++i) kept += lines[i];
  return kept;
}

class ReadmeViewTest : public ScratchTest {};

// The README shows what quorvel-view answers for the report of the examples.
TEST_F(ReadmeViewTest, TheReadmeShowsTheAnswersForTheExamples) {
  copyFixture("examples");
  const std::string report = runQuorvel("examples/PAY*.CBL", true);
  const std::string date = readFile(report).substr(report.size() + 1, 6);
  const std::vector<Example> examples = readmeExamples();
  EXPECT_GE(examples.size(), 11u);
  std::vector<std::string> commands;
  for (const Example& example : examples) {
    SCOPED_TRACE(example.args.front() + " " + example.args[1]);
    commands.push_back(example.args.front());
    const ViewRun run = view(example.args);
    EXPECT_EQ(run.status, 0);
    std::string output = piped(run.out, example);
    // The README shows the day the sample report was written.
    const std::size_t at = output.find("\"date\": \"" + date + "\"");
    if (at != std::string::npos) output.replace(at + 9, 6, "261222");
    EXPECT_EQ(output, example.output);
  }
  for (const char* command : {"summary", "callers", "callees", "unresolved", "entry", "cycles",
                              "json", "dot", "quickfix", "tags"}) {
    EXPECT_NE(std::find(commands.begin(), commands.end(), command), commands.end()) << command;
  }
}

// The README's answers for the sources of the examples, read as sources.
TEST_F(ReadmeViewTest, TheReadmeShowsTheAnswersForTheSourcesOfTheExamples) {
  copyFixture("examples");
  const std::vector<Example> examples = readmeExamples("source-examples");
  EXPECT_GE(examples.size(), 5u);
  for (const Example& example : examples) {
    SCOPED_TRACE(example.args.front() + " " + example.args.back());
    const ViewRun run = view(example.args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(piped(run.out, example), example.output);
  }
}

// Every example of the man page that reads the folder examples/ runs as it stands.
TEST_F(ReadmeViewTest, TheManPageExamplesOfTheExamplesFolderRun) {
  copyFixture("examples");
  std::istringstream page(readFile(std::string(QUORVEL_SOURCE_ROOT) + "/doc/quorvel-view.1"));
  bool inExample = false;
  std::size_t ran = 0;
  for (std::string line; std::getline(page, line);) {
    if (line == ".EX" || line == ".EE") inExample = line == ".EX";
    if (!inExample || line.rfind("quorvel-view ", 0) != 0) continue;
    // man(7) writes a hyphen as \-.
    for (std::size_t at = line.find("\\-"); at != std::string::npos; at = line.find("\\-", at)) {
      line.erase(at, 1);
    }
    std::vector<std::string> args;
    std::istringstream words(line.substr(13));
    for (std::string word; words >> word;) args.push_back(word);
    if (std::find(args.begin(), args.end(), "examples/") == args.end()) continue;
    SCOPED_TRACE(line);
    const ViewRun run = view(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    ++ran;
  }
  EXPECT_GE(ran, 4u);
}

// The README's answers for targets that a program's data gives, with the copybook it shows.
TEST_F(ReadmeViewTest, TheReadmeShowsTargetsGivenByData) {
  copyFixture("menu");
  const std::string readme = readFile(std::string(QUORVEL_SOURCE_ROOT) + "/README.md");
  const std::string copybook = readFile("menu/MENUTAB.cpy");
  EXPECT_NE(readme.find("```cobol\n" + copybook + "```"), std::string::npos);
  const std::string place = readFile("menu/PLACE.cbl");
  EXPECT_NE(place.find("VALUE 'UNKNOWN'.\n       PROCEDURE DIVISION.\n           MOVE 'PGMVIEW' TO "
                       "WS-PGM\n           CALL WS-PGM\n"),
            std::string::npos);
  std::vector<Example> examples = readmeExamples("data-examples");
  for (const Example& example : readmeExamples("flow-examples")) examples.push_back(example);
  EXPECT_GE(examples.size(), 2u);
  for (const Example& example : examples) {
    SCOPED_TRACE(example.args.front() + " " + example.args.back());
    const ViewRun run = view(example.args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(piped(run.out, example), example.output);
  }
}

// The README's answers for a system whose programs and copybooks share their names.
TEST_F(ReadmeViewTest, TheReadmeShowsTheCopybookAnswers) {
  copyFixture("inqcust");
  const std::vector<Example> examples = readmeExamples("copybook-examples");
  EXPECT_GE(examples.size(), 5u);
  for (const Example& example : examples) {
    SCOPED_TRACE(example.args.front() + " " + example.args.back());
    const ViewRun run = view(example.args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(piped(run.out, example), example.output);
  }
}

// The README's answers for the examples' job and CSD, read with their sources.
TEST_F(ReadmeViewTest, TheReadmeShowsWhereTheExamplesStart) {
  copyFixture("examples");
  const std::vector<Example> examples = readmeExamples("start-examples");
  EXPECT_GE(examples.size(), 5u);
  std::vector<std::string> commands;
  for (const Example& example : examples) {
    SCOPED_TRACE(example.args.front() + " " + example.args.back());
    commands.push_back(example.args.front());
    const ViewRun run = view(example.args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(piped(run.out, example), example.output);
  }
  for (const char* command : {"entry", "unreached", "callers", "callees", "quickfix"}) {
    EXPECT_NE(std::find(commands.begin(), commands.end(), command), commands.end()) << command;
  }
}

// The README's answers for web services, RUN TRANSID, build jobs and user-defined functions,
// each on its fixture.
TEST_F(ReadmeViewTest, TheReadmeShowsTheMoreWaysToStartWorkAndTheFunctions) {
  copyFixture("starts");
  copyFixture("functions");
  for (const char* block : {"more-start-examples", "function-examples"}) {
    const std::vector<Example> examples = readmeExamples(block);
    EXPECT_GE(examples.size(), 2u) << block;
    for (const Example& example : examples) {
      SCOPED_TRACE(example.args.front() + " " + example.args.back());
      const ViewRun run = view(example.args);
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.err, "");
      EXPECT_EQ(piped(run.out, example), example.output);
    }
  }
}

}  // namespace
}  // namespace quorvel::view::testing
