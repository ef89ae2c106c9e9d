/*
 * Checks layOut, which gives data entries an offset, size and occurrence count, and tableValues,
 * which reads the VALUE texts that fall on a table item. One test scans a fixture source and
 * compares its layout with a recorded listing; the others build DataEntry lists by hand, so they
 * need no COBOL text. Entries stand in source order, and an item is known by its index, which is
 * the same in the entry list and in the layout.
 */
#include "cobol/layout.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cobol/copybooks.h"
#include "cobol/scan.h"

namespace quorvel::cobol {
namespace {

class NoCopybooks : public CopybookSource {
 public:
  std::optional<std::string> locate(std::string_view, std::string_view,
                                    const std::string&) const override {
    return std::nullopt;
  }
  std::optional<std::string> read(const std::string&) const override { return std::nullopt; }
};

// Binary mode keeps the line ends as they stand in the file. A file that cannot be opened gives an
// empty string, not an error, so callers must notice that themselves.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// "name offset size" of every named item with storage, from the source's first program.
std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> laidOut(const std::string& source) {
  NoCopybooks none;
  CopybookCache cache(none);
  ScanOptions options;
  options.format = FormatOption::kFixed;
  options.keepData = true;
  const SourceResult result = scanSource(source, "LAYOUT.cbl", options, cache);
  std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> out;
  // With no program, front() would be undefined; the empty map makes the caller fail at its first
  // expected name instead.
  if (result.programs.empty()) return out;
  const ProgramUnit& unit = result.programs.front();
  for (std::size_t i = 0; i < unit.data.size(); ++i) {
    const ItemLayout& item = unit.layout.items[i];
    if (item.storage && !unit.data[i].name.empty()) {
      // Items are keyed by bare name, so of two items with one name the later replaces the
      // earlier.
      out[unit.data[i].name] = {item.offset, item.size};
    }
  }
  return out;
}

// The fixture's items as cobc -std=ibm lays them out (the oracle checks the expected file
// against cobc itself): every USAGE, SIGN SEPARATE, edited and scaled pictures, a group
// USAGE, OCCURS nested and DEPENDING ON, REDEFINES at 01 and below (and a larger one), level
// 66 and 88.
TEST(LayoutTest, AgreesWithTheCompilerOnTheFixture) {
  const std::string folder = std::string(QUORVEL_TEST_SOURCE_DIR) + "/cobol/fixtures/layout/";
  const auto mine = laidOut(readFile(folder + "LAYOUT.cbl"));
  std::istringstream expected(readFile(folder + "LAYOUT.expected"));
  std::string line;
  std::size_t compared = 0;
  while (std::getline(expected, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string name;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    fields >> name >> offset >> size;
    SCOPED_TRACE(name);
    const auto found = mine.find(name);
    // A missing name stops the test, since found could not be read; a wrong offset or size only
    // fails and lets the next lines be compared.
    ASSERT_NE(found, mine.end());
    EXPECT_EQ(found->second, std::make_pair(offset, size));
    ++compared;
  }
  // An unreadable or empty listing would run the loop zero times and pass, so at least 51 compared
  // items are asked for.
  EXPECT_GT(compared, 50u);
}

DataEntry entry(int level, std::string name, std::string picture = {}) {
  DataEntry out;
  out.level = level;
  out.name = std::move(name);
  out.picture = std::move(picture);
  return out;
}

DataEntry table(int level, std::string name, std::uint64_t occurs, std::string picture = {}) {
  DataEntry out = entry(level, std::move(name), std::move(picture));
  out.occurs = true;
  out.maxOccurs = occurs;
  return out;
}

DataEntry valued(int level, std::string picture, std::string value) {
  DataEntry out = entry(level, {}, std::move(picture));
  out.hasValue = true;
  out.value = std::move(value);
  return out;
}

DataEntry redefining(int level, std::string name, std::string base) {
  DataEntry out = entry(level, std::move(name));
  out.redefines = std::move(base);
  return out;
}

DataEntry renaming(std::string name, std::string first) {
  DataEntry out = entry(66, std::move(name));
  out.renames = std::move(first);
  return out;
}

TEST(LayoutTest, BadEntriesAreGuessedWithAProblem) {
  struct Case {
    const char* name;
    std::vector<DataEntry> entries;
    std::size_t item;  // whose size is checked
    std::uint64_t size;
    std::uint64_t occurs;
  };
  // A maximum of 0 with DEPENDING ON counts as one occurrence: REC is then 4 * 1 = 4 bytes.
  DataEntry noMaximum = table(5, "ROW", 0, "X(4)");
  noMaximum.dependingOn = true;
  // The second case multiplies three factors near 10^9, about 10^27 in all, which overflows 64
  // bits, so a cut made only after multiplying would work on a wrapped number. In the third, B
  // follows A and REC is 2 + 1 = 3 bytes, where a true overlay would give 2.
  const std::vector<Case> cases = {
      {"OCCURS DEPENDING ON with no maximum: once", {entry(1, "REC"), noMaximum}, 0, 4, 1},
      {"sizes past 2^40 are cut there",
       {entry(1, "REC"), table(5, "A", 999999999), table(10, "B", 999999999, "X(999999999)")},
       0,
       std::uint64_t{1} << 40,
       1},
      {"a REDEFINES of no earlier item follows on",
       {entry(1, "REC"), entry(5, "A", "X(2)"), redefining(5, "B", "NONE"), entry(10, "C", "X")},
       0,
       3,
       1},
      {"RENAMES of an unknown item has no storage",
       {entry(1, "REC", "X"), renaming("R", "NONE")},
       1,
       0,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Layout layout = layOut(c.entries);
    EXPECT_EQ(layout.items[c.item].size, c.size);
    EXPECT_EQ(layout.items[c.item].occurs, c.occurs);
    EXPECT_FALSE(layout.problems.empty());
  }
}

std::vector<std::string> texts(const std::vector<TableValue>& values) {
  std::vector<std::string> out;
  for (const TableValue& value : values) out.push_back(value.text);
  return out;
}

TEST(LayoutTest, TableValues) {
  struct Case {
    const char* name;
    std::vector<DataEntry> entries;
    std::string item;
    std::vector<std::string> expected;
  };
  DataEntry ownValue = table(5, "PGM", 3, "X(8)");
  ownValue.hasValue = true;
  ownValue.value = "SAME";
  // In the first case DATA holds 2 + 8 + 2 + 8 = 20 bytes and OPT takes 10 per occurrence, so PGM
  // lies at 2, 12 and 22, the last past the values. In the nested case each 8-byte VALUE covers
  // two 4-byte PGM items, so "A1  A2" splits into A1 and A2 with the padding trimmed.
  const std::vector<Case> cases = {
      {"a larger table redefines the VALUEs: the occurrence past them gives nothing",
       {entry(1, "MENU"), entry(5, "DATA"), valued(10, "9(2)", "01"), valued(10, "X(8)", "PROGA"),
        valued(10, "9(2)", "02"), valued(10, "X(8)", "PROGB"), redefining(5, "OPTS", "DATA"),
        table(10, "OPT", 3), entry(15, "NUM", "9(2)"), entry(15, "PGM", "X(8)")},
       "PGM",
       {"PROGA", "PROGB"}},
      {"the table comes first and the VALUEs redefine it",
       {entry(1, "MENU"), table(5, "PGM", 2, "X(4)"), redefining(5, "DATA", "PGM"),
        valued(10, "X(4)", "AAAA"), valued(10, "X(4)", "BBBB")},
       "PGM",
       {"AAAA", "BBBB"}},
      {"an OCCURS item with its own VALUE gives it once",
       {entry(1, "T"), ownValue},
       "PGM",
       {"SAME"}},
      {"a name made of two VALUEs, blanks and repeats left out",
       {entry(1, "T"), entry(5, "DATA"), valued(10, "X(2)", "AB"), valued(10, "X(2)", "CD"),
        valued(10, "X(4)", "  "), valued(10, "X(4)", "ABCD"), redefining(5, "TAB", "DATA"),
        table(10, "PGM", 3, "X(4)")},
       "PGM",
       {"ABCD"}},
      {"an occurrence only partly given is no name",
       {entry(1, "T"), entry(5, "DATA"), valued(10, "X(2)", "AB"), entry(10, "GAP", "X(2)"),
        valued(10, "X(4)", "EFGH"), redefining(5, "TAB", "DATA"), table(10, "PGM", 2, "X(4)")},
       "PGM",
       {"EFGH"}},
      {"nested tables, outer occurrence first",
       {entry(1, "T"), entry(5, "DATA"), valued(10, "X(8)", "A1  A2"), valued(10, "X(8)", "B1  B2"),
        redefining(5, "TAB", "DATA"), table(10, "ROW", 2), table(15, "PGM", 2, "X(4)")},
       "PGM",
       {"A1", "A2", "B1", "B2"}},
      {"an item of no table has no table values",
       {entry(1, "T"), valued(5, "X(4)", "ABCD")},
       "",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Layout layout = layOut(c.entries);
    EXPECT_TRUE(layout.problems.empty());
    // An empty item name falls back to the last entry, which is how the last case picks its
    // nameless item.
    std::size_t item = c.entries.size() - 1;
    for (std::size_t i = 0; i < c.entries.size(); ++i) {
      if (c.entries[i].name == c.item && !c.item.empty()) item = i;
    }
    std::vector<LayoutProblem> problems;
    EXPECT_EQ(texts(tableValues(c.entries, layout, item, problems)), c.expected);
    EXPECT_TRUE(problems.empty());
  }
}

// The 10,000 occurrences all hold ONE, so the text appears once however many are read. With a
// budget of 100 the reading stops early, and that is told by a single problem on the table's
// entry, index 1, not by one for each occurrence left.
TEST(LayoutTest, ABigTableIsReadOnlyToItsBudget) {
  std::vector<DataEntry> entries = {entry(1, "T"), table(5, "PGM", 10000, "X(8)")};
  entries.back().hasValue = true;
  entries.back().value = "ONE";
  const Layout layout = layOut(entries);
  std::vector<LayoutProblem> problems;
  EXPECT_EQ(texts(tableValues(entries, layout, 1, problems, 100)), std::vector<std::string>{"ONE"});
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].entry, 1u);
}

}  // namespace
}  // namespace quorvel::cobol
