#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "sqlite_test_support.h"
#include "view_test_support.h"

namespace quorvel::view::testing {
namespace {

using Args = std::vector<std::string>;

class SqliteOutputTest : public ScratchTest {
 protected:
  // Writes the database of `inputs` (and `options`) to `path`; a failed run fails the test.
  static void writeDatabase(const std::string& path, const Args& inputs, const Args& options = {}) {
    Args args{"sqlite", "-o", path};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), inputs.begin(), inputs.end());
    const ViewRun run = view(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
  }

  // Every fixture the tests below read: reports, sources, copybooks, JCL and CSDs.
  static void copyFixtures() {
    for (const char* name : {"examples", "cics", "starts", "inqcust", "menu", "functions"}) {
      copyFixture(name);
    }
  }
};

std::string textOf(const nlohmann::json& value) {
  if (value.is_null()) return "";
  if (value.is_boolean()) return value.get<bool>() ? "1" : "0";
  if (value.is_string()) return value.get<std::string>();
  return value.dump();
}

// "caller|caller kind|callee as called|callee kind|kind|certainty|count|at least|line" of each
// of the json's calls, and "edge|file|line|column|step|via|assignment file|line|copied-at
// file|line|certainty" of each of their sites, as the database's queries below give them.
std::string jsonEdges(const nlohmann::json& json) {
  std::string rows;
  for (const auto& call : json["calls"]) {
    rows += textOf(call["caller"]) + "|" + textOf(call["callerKind"]) + "|" +
            textOf(call["callee"]) + "|" + textOf(call.value("calleeKind", "program")) + "|" +
            textOf(call["kind"]) + "|" + textOf(call["certainty"]) + "|" + textOf(call["count"]) +
            "|" + textOf(call["atLeast"]) + "|" + textOf(call["line"]) + "\n";
  }
  return rows;
}

std::string jsonSites(const nlohmann::json& json) {
  std::string rows;
  std::size_t edge = 0;
  for (const auto& call : json["calls"]) {
    ++edge;
    for (const auto& site : call["sites"]) {
      const auto field = [&](const char* name) {
        return site.contains(name) ? textOf(site[name]) : std::string();
      };
      const auto place = [&](const char* name) {
        const nlohmann::json at = site.value(name, nlohmann::json());
        return at.is_null() ? std::string("|") : textOf(at["file"]) + "|" + textOf(at["line"]);
      };
      rows += std::to_string(edge) + "|" + field("file") + "|" + field("line") + "|" +
              field("column") + "|" + field("step") + "|" + field("via") + "|" +
              place("assignment") + "|" + place("copiedAt") + "|" + field("certainty") + "\n";
    }
  }
  return rows;
}

constexpr const char* kEdgeRows =
    "SELECT r.name, r.kind, e.callee_name, c.kind, e.kind, e.certainty, e.count, e.at_least, "
    "e.line "
    "FROM edges e JOIN nodes r ON r.id = e.caller JOIN nodes c ON c.id = e.callee "
    "ORDER BY e.id";
constexpr const char* kSiteRows =
    "SELECT edge, file, line, column, step, via, assignment_file, assignment_line, "
    "copied_at_file, copied_at_line, certainty FROM sites ORDER BY edge, id";

// The database holds the edges, and the places of their statements, that the json holds, in
// the json's order: for reports, sources with copybooks and data-given targets, JCL and CSDs.
TEST_F(SqliteOutputTest, TheEdgesAndSitesAreTheJsonsOnEveryFixture) {
  copyFixtures();
  const std::string report = fixtureReport("sysa", "A");
  // A name in Latin-1 bytes is UTF-8 text in both.
  fs::create_directories("latin");
  writeFile("latin/LATIN.cbl", program("LATIN", "", line("    CALL 'Y\xE9'")));
  const std::vector<Args> cases = {
      {"latin/"}, {report},       {"examples/"},
      {"cics/"},  {"starts/"},    {"inqcust/"},
      {"menu/"},  {"functions/"}, {"examples/", "cics/", "starts/", report},
  };
  for (const Args& inputs : cases) {
    SCOPED_TRACE(inputs.front());
    writeDatabase("graph.db", inputs);
    const nlohmann::json json = viewJson(inputs);
    ASSERT_FALSE(json["calls"].empty());
    EXPECT_EQ(sqliteRows("graph.db", kEdgeRows), jsonEdges(json));
    EXPECT_EQ(sqliteRows("graph.db", kSiteRows), jsonSites(json));
    std::string programs;
    for (const auto& program : json["programs"]) {
      programs += textOf(program["name"]) + "|" + textOf(program["kind"]) + "|" +
                  textOf(program["source"]) + "|" + textOf(program["line"]) + "\n";
    }
    EXPECT_EQ(sqliteRows("graph.db",
                         "SELECT n.name, n.kind, p.source, p.line FROM programs p "
                         "JOIN nodes n ON n.id = p.node ORDER BY p.node"),
              programs);
  }
}

// Reading in parallel changes nothing in the database.
TEST_F(SqliteOutputTest, TheContentIsTheSameForAnyThreadCount) {
  copyFixtures();
  const Args inputs{"examples/", "cics/", "starts/", "inqcust/", "menu/"};
  writeDatabase("one.db", inputs, {"-j", "1"});
  writeDatabase("four.db", inputs, {"-j", "4"});
  for (const char* table : {"meta", "reports", "nodes", "programs", "entries", "edges", "sites",
                            "definitions", "files", "warnings"}) {
    SCOPED_TRACE(table);
    const std::string all = std::string("SELECT * FROM ") + table + " ORDER BY rowid";
    EXPECT_EQ(sqliteRows("one.db", all), sqliteRows("four.db", all));
  }
  EXPECT_NE(sqliteRows("one.db", "SELECT * FROM sites"), "");
}

// A reader checks the schema's name before anything else; the tables and views the schema
// documents are there.
TEST_F(SqliteOutputTest, TheDatabaseNamesItsSchemaAndVersion) {
  copyFixture("examples");
  writeDatabase("pay.db", {"examples/"});
  EXPECT_EQ(sqliteRows("pay.db",
                       "SELECT value FROM meta WHERE key IN ('format', 'version') "
                       "ORDER BY key"),
            "quorvel-db/1\n" QUORVEL_VERSION "\n");
  EXPECT_EQ(sqliteRows("pay.db",
                       "SELECT type, name FROM sqlite_master WHERE type IN ('table', "
                       "'view') ORDER BY type, name"),
            "table|definitions\ntable|edges\ntable|entries\ntable|files\ntable|meta\n"
            "table|nodes\ntable|programs\ntable|reports\ntable|sites\ntable|warnings\n"
            "view|callers\nview|copies\nview|impact\nview|jobs\nview|steps\n"
            "view|transactions\nview|unreached\n");
}

// The programs of `unreached` are the command's, on systems with programs that a ring of
// calls, a CSD definition alone, or a compile step alone leaves unreached.
TEST_F(SqliteOutputTest, TheUnreachedViewIsWhatTheCommandAnswers) {
  copyFixtures();
  fs::create_directories("ring");
  writeFile("ring/RUN.jcl", textLines({"//RUN     JOB", "//STEP1   EXEC PGM=MAINP"}));
  writeFile("ring/MAINP.cbl", program("MAINP", "", line("    CALL 'SUBP'")));
  writeFile("ring/SUBP.cbl", program("SUBP", "", ""));
  writeFile("ring/RINGA.cbl", program("RINGA", "", line("    CALL 'RINGB'")));
  writeFile("ring/RINGB.cbl", program("RINGB", "", line("    CALL 'RINGA'")));
  writeFile("ring/LONE.cbl", program("LONE", "", line("    CALL 'SUBP'")));
  const std::vector<Args> cases = {{"ring/"}, {"starts/"}, {"cics/"}, {"examples/", "ring/"}};
  std::size_t unreached = 0;
  for (const Args& inputs : cases) {
    SCOPED_TRACE(inputs.back());
    writeDatabase("graph.db", inputs);
    const std::string names = sqliteRows("graph.db", "SELECT name FROM unreached ORDER BY node");
    Args command{"unreached"};
    command.insert(command.end(), inputs.begin(), inputs.end());
    std::string answered;
    std::istringstream lines(view(command).out);
    // The command's lines are "NAME (defined ...)", then the programs only built.
    for (std::string text; std::getline(lines, text) && text.rfind("only compiled", 0) != 0;) {
      answered += text.substr(0, text.find(' ')) + "\n";
    }
    EXPECT_EQ(names, answered);
    unreached += static_cast<std::size_t>(std::count(names.begin(), names.end(), '\n'));
  }
  EXPECT_GE(unreached, 8u);
  // Without jobs or transactions there is no answer, and no program is said to be unreached.
  writeDatabase("menu.db", {"menu/"});
  EXPECT_EQ(sqliteRows("menu.db",
                       "SELECT count(unreached) FROM nodes; "
                       "SELECT value FROM meta WHERE key = 'knows_starts'"),
            "0\n0\n");
}

// `impact` holds what `callers --all --flat` lists for every node: through calls, steps,
// transactions and COPY, with the copybooks on the way left out as the command leaves them.
TEST_F(SqliteOutputTest, TheImpactViewIsWhatCallersAllAnswers) {
  copyFixtures();
  const Args inputs{"examples/", "cics/", "starts/", "inqcust/"};
  writeDatabase("graph.db", inputs);
  std::istringstream nodes(sqliteRows("graph.db", "SELECT id, kind, name FROM nodes"));
  std::size_t reached = 0;
  for (std::string row; std::getline(nodes, row);) {
    const std::size_t bar = row.find('|');
    const std::size_t second = row.find('|', bar + 1);
    const std::string id = row.substr(0, bar);
    const std::string kind = row.substr(bar + 1, second - bar - 1);
    const std::string name = row.substr(second + 1);
    SCOPED_TRACE(kind + " " + name);
    Args command{"callers", "--all", "--flat", "--kind", kind, name};
    command.insert(command.end(), inputs.begin(), inputs.end());
    const std::string answered = view(command).out;
    EXPECT_EQ(sqliteRows("graph.db", "SELECT name FROM impact WHERE target = " + id +
                                         " AND kind <> 'copybook' ORDER BY node"),
              answered);
    reached += static_cast<std::size_t>(std::count(answered.begin(), answered.end(), '\n'));
  }
  EXPECT_GE(reached, 40u);
}

// The warnings of the reading are rows with their place; names match in any letter case.
TEST_F(SqliteOutputTest, WarningsAreRowsAndNamesMatchInAnyLetterCase) {
  copyFixture("sysa");
  copyFixture("dup");
  const ViewRun json = view({"json", "sysa/", "dup/"});
  ASSERT_NE(json.err, "");
  writeDatabase("dup.db", {"sysa/", "dup/"});
  const std::string rows = sqliteRows("dup.db", "SELECT text FROM warnings ORDER BY id");
  EXPECT_EQ(json.err.substr(0, rows.size()), rows);
  EXPECT_EQ(sqliteRows("dup.db",
                       "SELECT place || ': ' || message = substr(text, 24) FROM "
                       "warnings"),
            "1\n");
  const std::string callers = "SELECT caller FROM callers WHERE callee = ";
  EXPECT_EQ(sqliteRows("dup.db", callers + "'asub' ORDER BY caller"), "ALONGPRO\nAMAIN\nARING\n");
  EXPECT_EQ(sqliteRows("dup.db", callers + "'asub'"), sqliteRows("dup.db", callers + "'ASUB'"));
}

// The database is written as every -o file: never over an input, never half, and -o is needed.
TEST_F(SqliteOutputTest, TheDatabaseIsWrittenWholeAndNeverOverAnInput) {
  copyFixture("examples");
  const ViewRun bare = view({"sqlite", "examples/"});
  EXPECT_EQ(bare.status, 2);
  EXPECT_NE(bare.err.find("--output is required"), std::string::npos) << bare.err;

  const std::string source = readFile("examples/PAYTAX.CBL");
  const ViewRun over = view({"sqlite", "-o", "examples/PAYTAX.CBL", "examples/"});
  EXPECT_EQ(over.status, 2);
  EXPECT_EQ(over.err,
            "quorvel-view: examples/PAYTAX.CBL: is one of the inputs (examples/PAYTAX.CBL); it "
            "is not replaced\n");
  EXPECT_EQ(readFile("examples/PAYTAX.CBL"), source);

  const ViewRun folder = view({"sqlite", "-o", "examples", "examples/"});
  EXPECT_EQ(folder.status, 2);
  EXPECT_NE(folder.err.find("is a directory"), std::string::npos) << folder.err;

  // An older database, or any file, is replaced whole.
  writeFile("pay.db", std::string(100000, 'x'));
  writeDatabase("pay.db", {"examples/"});
  EXPECT_EQ(sqliteRows("pay.db", "SELECT count(*) > 0 FROM edges"), "1\n");
  EXPECT_EQ(readFile("pay.db").rfind("SQLite format 3", 0), 0u);
  std::size_t left = 0;
  for (const auto& entry : fs::directory_iterator(".")) left += entry.is_regular_file() ? 1 : 0;
  EXPECT_EQ(left, 1u);  // no temporary file stays
}

}  // namespace
}  // namespace quorvel::view::testing
