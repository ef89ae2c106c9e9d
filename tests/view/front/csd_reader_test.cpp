#include "view/front/csd_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel::view::csd {
namespace {

std::string lines(std::initializer_list<const char*> text) {
  std::string out;
  for (const char* line : text) out += std::string(line) + "\n";
  return out;
}

// "T CC00 G CARDDEMO > COSGN00C @3 (6:17)" and "P COSGN00C G CARDDEMO @1", in the order read.
std::vector<std::string> defined(const Result& result) {
  std::vector<std::string> out;
  for (const Transaction& t : result.transactions) {
    std::string text = "T " + t.name + " G " + t.group;
    if (!t.program.empty()) text += " > " + t.program;
    text += " @" + std::to_string(t.line);
    if (!t.program.empty()) {
      text += " (" + std::to_string(t.programLine) + ":" + std::to_string(t.programColumn) + ")";
    }
    out.push_back(text);
  }
  for (const Program& p : result.programs) {
    out.push_back("P " + p.name + " G " + p.group + " @" + std::to_string(p.line));
  }
  return out;
}

std::vector<std::string> notes(const Result& result) {
  std::vector<std::string> out;
  for (const Note& note : result.notes)
    out.push_back(std::to_string(note.line) + ": " + note.message);
  return out;
}

struct Case {
  const char* name;
  std::string text;
  std::vector<std::string> expected;
  std::vector<std::string> expectedNotes;
};

TEST(CsdReaderTest, Definitions) {
  const std::vector<Case> cases = {
      {"attributes across lines and in any order; values with blanks and nested parentheses",
       lines({
           " DEFINE PROGRAM(COSGN00C) GROUP(CARDDEMO)",
           "        LANGUAGE(COBOL) DEFINETIME(22/06/09 20:38:26)",
           " DEFINE TRANSACTION(CC00) GROUP(CARDDEMO)",
           " DESCRIPTION(SIGN ON (FIRST) SCREEN)",
           "        TWASIZE(0) WAITTIME(0,0,0)",
           "        PROFILE(DFHCICST) PROGRAM(COSGN00C) STATUS(ENABLED)",
       }),
       {"T CC00 G CARDDEMO > COSGN00C @3 (6:35)", "P COSGN00C G CARDDEMO @1"},
       {}},
      {"abbreviated keywords in any letter case; GROUP after PROGRAM; quoted values",
       lines({
           "  def trans(ct01) prog(cotrn01c) g(online)",
           "  DEF TRANSACTION('CT02') PROG('COTRN02C') GROUP(ONLINE)",
           "  DEFINE PROG(COTRN01C) GROUP(ONLINE)",
       }),
       {"T ct01 G online > cotrn01c @1 (1:24)", "T CT02 G ONLINE > COTRN02C @2 (2:32)",
        "P COTRN01C G ONLINE @3"},
       {}},
      {"comments, JCL lines and other commands and resources are read over",
       lines({
           "* DEFINE TRANSACTION(NOTME) PROGRAM(NOTME)",
           "//SYSIN DD *",
           "  DEFINE FILE(ACCTDAT) GROUP(CARDDEMO) ADD(YES) DELETE(YES)",
           "  DELETE(YES) PROGRAM(NOTAPGM)",
           "  ADD GROUP(CARDDEMO) LIST(CARDLIST)",
           "  DEFINE TRANSACTION(REMT) GROUP(G) REMOTESYSTEM(SYSB)",
           "  LIST GROUP(CARDDEMO)",
           "/*",
       }),
       {"T REMT G G @6"},
       {}},
      {"a value across lines goes on with a blank; columns 73 to 80 are ignored",
       lines({
           "  DEFINE TRANSACTION(CU00) GROUP(CARDDEMO) DESCRIPTION(LIST",
           "         USERS) PROGRAM(COUSR00C)                                      PROG(X)",
       }),
       {"T CU00 G CARDDEMO > COUSR00C @1 (2:25)"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result result = readCsd(c.text);
    EXPECT_EQ(defined(result), c.expected);
    EXPECT_EQ(notes(result), c.expectedNotes);
  }
}

// A value may run over many lines, so a name may be far longer than a drawing or a terminal
// takes: each name longer than CICS allows is left out, with a note that shows its start.
TEST(CsdReaderTest, NamesLongerThanCicsAllowsAreLeftOut) {
  std::string text = " DEFINE TRANSACTION(\n";
  for (int i = 0; i < 300; ++i) text += std::string(70, 'X') + "\n";
  text += lines({") PROGRAM(P)", " DEFINE TRANSACTION(TOOLONG) PROGRAM(P)",
                 " DEFINE TRANSACTION(T1) PROGRAM(PROGRAMISLONG) GROUP(GROUPISLONG)",
                 " DEFINE PROGRAM(PROGRAMISLONG)", " DEFINE PROGRAM(P2) GROUP(G)"});
  const Result result = readCsd(text);
  EXPECT_EQ(defined(result), (std::vector<std::string>{"T T1 G  @304", "P P2 G G @306"}));
  EXPECT_EQ(
      notes(result),
      (std::vector<std::string>{
          "1: the transaction name XXXXXXXXXXXXXXXX... (21299 characters) is longer than the "
          "4 characters CICS allows; the definition is left out",
          "303: the transaction name TOOLONG is longer than the 4 characters CICS allows; the "
          "definition is left out",
          "304: the group name GROUPISLONG is longer than the 8 characters CICS allows; the "
          "definition is read without it",
          "304: the program name PROGRAMISLONG is longer than the 8 characters CICS allows; "
          "the transaction is read without it",
          "305: the program name PROGRAMISLONG is longer than the 8 characters CICS allows; "
          "the definition is left out"}));
}

TEST(CsdReaderTest, LinesAreCountedFromTheFirstLineGiven) {
  const Result result = readCsd("  DEFINE TRANSACTION(T1) PROGRAM(P1)\n", 40);
  EXPECT_EQ(defined(result), std::vector<std::string>{"T T1 G  > P1 @40 (40:34)"});
}

TEST(CsdReaderTest, BadInputGivesNotesAndEnds) {
  const char binary[] = " DEFINE TRANSACTION(T) PROGRAM(P)\n\x01\0\x02\n";
  const std::vector<Case> cases = {
      {"a NUL byte: no DFHCSDUP input",
       std::string(binary, sizeof binary - 1),
       {},
       {"2: holds a NUL byte, so it is no DFHCSDUP input; it is passed over"}},
      {"a line of 10,000 characters",
       " DEFINE TRANSACTION(T) PROGRAM(P)" + std::string(9967, 'X') + "\n",
       {"T T G  > P @1 (1:32)"},
       {"1: a line of 10000 characters: DFHCSDUP reads columns 1 to 72, and the rest is "
        "ignored"}},
      {"a parenthesis never closed",
       lines({" DEFINE TRANSACTION(T) PROGRAM(P", "  MORE"}),
       {"T T G  > P   MORE @1 (1:32)"},
       {"1: a parenthesis of this command is not closed"}},
      {"text that is no command",
       lines({"GARBAGE(1) HERE", " DEFINE PROGRAM(P)"}),
       {"P P G  @2"},
       {"1: this line begins with no DFHCSDUP command; such lines are passed over"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result result = readCsd(c.text);
    EXPECT_EQ(defined(result), c.expected);
    EXPECT_EQ(notes(result), c.expectedNotes);
  }
}

}  // namespace
}  // namespace quorvel::view::csd
