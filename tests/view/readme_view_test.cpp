#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "sqlite_test_support.h"
#include "view_test_support.h"

namespace quorvel::view::testing {
namespace {

// One example of the documentation: "$ quorvel-view ARGS [| head -n N | tail -n N]" and its
// output, or "$ sqlite3 FILE "SQL"" and the rows the shell prints.
struct Example {
  std::vector<std::string> args;  // FILE and SQL of a query
  std::string sqlite;             // the sqlite3 command line, for a query
  std::string pipe;               // "", "head" or "tail"
  std::size_t lines = 0;
  std::string output;
};

// The README and the pages of doc/, which hold the examples.
std::vector<fs::path> documentationFiles() {
  const fs::path root(QUORVEL_SOURCE_ROOT);
  std::vector<fs::path> files{root / "README.md"};
  for (const fs::directory_entry& entry : fs::directory_iterator(root / "doc")) {
    if (entry.path().extension() == ".md") files.push_back(entry.path());
  }
  std::sort(files.begin() + 1, files.end());
  return files;
}

// The text of the one documentation file that holds "<!-- NAME -->", so that an example
// stays checked wherever it moves.
std::string documentWith(const std::string& name) {
  std::string found;
  std::vector<std::string> holders;
  for (const fs::path& file : documentationFiles()) {
    const std::string text = readFile(file.string());
    if (text.find("<!-- " + name + " -->") == std::string::npos) continue;
    holders.push_back(file.filename().string());
    found = text;
  }
  EXPECT_EQ(holders.size(), 1u) << "the marker " << name << " is in " << holders.size() << " files";
  return found;
}

// The examples between "<!-- NAME -->" and "<!-- end-NAME -->".
std::vector<Example> readmeExamples(const std::string& name = "view-examples") {
  const std::string readme = documentWith(name);
  const std::size_t from = readme.find("<!-- " + name + " -->");
  const std::size_t to = readme.find("<!-- end-" + name + " -->");
  EXPECT_NE(from, std::string::npos);
  EXPECT_NE(to, std::string::npos);
  if (from == std::string::npos || to == std::string::npos) return {};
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
    } else if (inBlock && line.rfind("$ sqlite3 ", 0) == 0) {
      Example example;
      example.sqlite = line.substr(2);
      std::istringstream words(line.substr(10));
      example.args.resize(1);
      words >> example.args.front();
      const std::size_t open = line.find('"');
      example.args.push_back(line.substr(open + 1, line.rfind('"') - open - 1));
      examples.push_back(example);
    } else if (inBlock && !examples.empty()) {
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

// Runs each example and expects the answer shown, given without a warning. A query runs
// through SQLite's library, and in the real sqlite3 shell too where it is installed.
void expectShownAnswers(const std::vector<Example>& examples) {
  for (const Example& example : examples) {
    SCOPED_TRACE(example.args.front() + " " + example.args.back());
    if (!example.sqlite.empty()) {
      EXPECT_EQ(sqliteRows(example.args[0], example.args[1]), example.output);
#ifndef _WIN32
      if (capture("command -v sqlite3") != "") {
        int status = 0;
        EXPECT_EQ(capture(example.sqlite + " 2>&1", &status), example.output);
        EXPECT_EQ(status, 0);
      }
#endif
      continue;
    }
    const ViewRun run = view(example.args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(piped(run.out, example), example.output);
  }
}

// The anchors of a page's headings, as the Markdown renderers make them: lower case, spaces as
// hyphens, other punctuation dropped ("## Files written with -o" is "files-written-with--o").
std::set<std::string> headingAnchors(const std::string& text) {
  std::set<std::string> anchors;
  std::istringstream in(text);
  bool inBlock = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("```", 0) == 0) inBlock = !inBlock;
    if (inBlock || line.empty() || line[0] != '#') continue;
    const std::size_t title = line.find_first_not_of('#');
    if (title == std::string::npos || line[title] != ' ') continue;
    std::string anchor;
    for (const char c : line.substr(title + 1)) {
      const unsigned char u = static_cast<unsigned char>(c);
      if (std::isalnum(u) || c == '-' || c == '_' || u >= 0x80) {
        anchor += static_cast<char>(std::tolower(u));
      } else if (c == ' ') {
        anchor += '-';
      }
    }
    anchors.insert(anchor);
  }
  return anchors;
}

class ReadmeViewTest : public ScratchTest {};

// Every link of the README and of doc/ to a page, a picture or a heading leads somewhere: a
// section moved to another page leaves no link behind.
TEST(DocumentationLinksTest, EveryLinkLeadsToAFileAndHeadingThatExist) {
  std::size_t links = 0;
  for (const fs::path& file : documentationFiles()) {
    const std::string text = readFile(file.string());
    for (std::size_t at = text.find("]("); at != std::string::npos; at = text.find("](", at + 2)) {
      const std::size_t end = text.find(')', at);
      const std::string link = text.substr(at + 2, end - at - 2);
      if (link.empty() || link.find("://") != std::string::npos ||
          link.find(' ') != std::string::npos) {
        continue;
      }
      SCOPED_TRACE(file.filename().string() + ": " + link);
      ++links;
      const std::size_t hash = link.find('#');
      const fs::path target = hash == 0 ? file : file.parent_path() / link.substr(0, hash);
      ASSERT_TRUE(fs::is_regular_file(target));
      if (hash != std::string::npos) {
        EXPECT_EQ(headingAnchors(readFile(target.string())).count(link.substr(hash + 1)), 1u);
      }
    }
  }
  EXPECT_GE(links, 20u);
}

// The documentation shows what quorvel-view answers for the report of the examples.
TEST_F(ReadmeViewTest, TheReadmeShowsTheAnswersForTheExamples) {
  copyFixture("examples");
  const std::string report = runQuorvel("examples/PAY*.CBL", true);
  const std::string date = readFile(report).substr(report.size() + 1, 6);
  std::vector<Example> examples = readmeExamples();
  for (const Example& example : readmeExamples("json-examples")) examples.push_back(example);
  EXPECT_GE(examples.size(), 11u);
  std::vector<std::string> commands;
  for (const Example& example : examples) {
    SCOPED_TRACE(example.args.front() + " " + example.args[1]);
    commands.push_back(example.args.front());
    const ViewRun run = view(example.args);
    EXPECT_EQ(run.status, 0);
    std::string output = piped(run.out, example);
    // The documentation shows the day the sample report was written.
    const std::size_t at = output.find("\"date\": \"" + date + "\"");
    if (at != std::string::npos) output.replace(at + 9, 6, "261222");
    EXPECT_EQ(output, example.output);
  }
  for (const char* command : {"summary", "callers", "callees", "unresolved", "entry", "cycles",
                              "json", "dot", "quickfix", "tags"}) {
    EXPECT_NE(std::find(commands.begin(), commands.end(), command), commands.end()) << command;
  }
}

// The README's tour: the questions of a maintainer, answered for the sources, job and CSD of the
// examples.
TEST_F(ReadmeViewTest, TheReadmeTourAnswersForTheExamples) {
  copyFixture("examples");
  const std::vector<Example> examples = readmeExamples("tour-examples");
  EXPECT_GE(examples.size(), 5u);
  expectShownAnswers(examples);
}

// The answers for the sources of the examples, read as sources.
TEST_F(ReadmeViewTest, TheReadmeShowsTheAnswersForTheSourcesOfTheExamples) {
  copyFixture("examples");
  const std::vector<Example> examples = readmeExamples("source-examples");
  EXPECT_GE(examples.size(), 5u);
  expectShownAnswers(examples);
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

// The answers for targets that a program's data gives, with the copybook and program shown.
TEST_F(ReadmeViewTest, TheReadmeShowsTargetsGivenByData) {
  copyFixture("menu");
  const std::string page = documentWith("data-examples");
  const std::string copybook = readFile("menu/MENUTAB.cpy");
  EXPECT_NE(page.find("```cobol\n" + copybook + "```"), std::string::npos);
  const std::string place = readFile("menu/PLACE.cbl");
  EXPECT_NE(place.find("VALUE 'UNKNOWN'.\n       PROCEDURE DIVISION.\n           MOVE 'PGMVIEW' TO "
                       "WS-PGM\n           CALL WS-PGM\n"),
            std::string::npos);
  std::vector<Example> examples = readmeExamples("data-examples");
  for (const char* name : {"flow-examples", "certainty-examples"}) {
    for (const Example& example : readmeExamples(name)) examples.push_back(example);
  }
  EXPECT_GE(examples.size(), 3u);
  expectShownAnswers(examples);
}

// The answers for names built by STRING and by a MOVE to part of a template, with the
// template's source shown as it is.
TEST_F(ReadmeViewTest, TheReferenceShowsBuiltNames) {
  copyFixture("built");
  const std::string page = documentWith("built-examples");
  const std::string source = readFile("built/CASHDISP.cbl");
  const std::size_t from = source.find("       01  WS-BUSINESS-PROGRAM");
  const std::size_t to = source.find("           GOBACK.");
  ASSERT_NE(from, std::string::npos);
  EXPECT_NE(page.find("```cobol\n" + source.substr(from, to - from) + "```"), std::string::npos);
  const std::vector<Example> examples = readmeExamples("built-examples");
  EXPECT_GE(examples.size(), 3u);
  expectShownAnswers(examples);
}

// The answers for values that callers hand over in a COMMAREA, with the caller's text shown.
TEST_F(ReadmeViewTest, TheReadmeShowsTargetsAcrossTheCommarea) {
  copyFixture("commarea");
  const std::string page = documentWith("commarea-examples");
  const std::string main = readFile("commarea/MAIN.cbl");
  const std::size_t procedure = main.find("       PROCEDURE DIVISION.");
  ASSERT_NE(procedure, std::string::npos);
  const std::string shown = main.substr(procedure, main.find("           GOBACK") - procedure);
  EXPECT_NE(page.find("```cobol\n" + shown + "```"), std::string::npos);
  const std::vector<Example> examples = readmeExamples("commarea-examples");
  EXPECT_GE(examples.size(), 2u);
  expectShownAnswers(examples);
}

// The answers for a system whose programs and copybooks share their names.
TEST_F(ReadmeViewTest, TheReadmeShowsTheCopybookAnswers) {
  copyFixture("inqcust");
  const std::vector<Example> examples = readmeExamples("copybook-examples");
  EXPECT_GE(examples.size(), 5u);
  expectShownAnswers(examples);
}

// The answers for the examples' job and CSD, read with their sources.
TEST_F(ReadmeViewTest, TheReadmeShowsWhereTheExamplesStart) {
  copyFixture("examples");
  const std::vector<Example> examples = readmeExamples("start-examples");
  EXPECT_GE(examples.size(), 5u);
  expectShownAnswers(examples);
  std::vector<std::string> commands;
  for (const Example& example : examples) commands.push_back(example.args.front());
  for (const char* command : {"entry", "unreached", "callers", "callees", "quickfix"}) {
    EXPECT_NE(std::find(commands.begin(), commands.end(), command), commands.end()) << command;
  }
}

// The answers for web services, RUN TRANSID, build jobs and user-defined functions, each on its
// fixture.
TEST_F(ReadmeViewTest, TheReadmeShowsTheMoreWaysToStartWorkAndTheFunctions) {
  copyFixture("starts");
  copyFixture("functions");
  for (const char* block : {"more-start-examples", "function-examples"}) {
    const std::vector<Example> examples = readmeExamples(block);
    EXPECT_GE(examples.size(), 2u) << block;
    expectShownAnswers(examples);
  }
}

// The database's queries of its page answer as shown, for the examples and two fixtures.
TEST_F(ReadmeViewTest, TheSqliteQueriesAnswerAsShown) {
  copyFixture("examples");
  copyFixture("inqcust");
  copyFixture("starts");
  const std::vector<Example> examples = readmeExamples("sqlite-examples");
  const auto queries = std::count_if(examples.begin(), examples.end(), [](const Example& example) {
    return !example.sqlite.empty();
  });
  EXPECT_GE(queries, 3);
  expectShownAnswers(examples);
}

}  // namespace
}  // namespace quorvel::view::testing
