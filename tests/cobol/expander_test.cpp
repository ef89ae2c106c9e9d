#include "cobol/expander.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cobol/copybooks.h"
#include "cobol/lexer.h"

namespace quorvel::cobol {
namespace {

// Copybooks held in memory: member NAME is the file cpy/NAME.cpy, and NAME OF LIB is
// cpy/LIB/NAME.cpy. It counts the reads of each file.
class MemorySource : public CopybookSource {
 public:
  MemorySource() = default;
  explicit MemorySource(const std::vector<std::pair<std::string, std::string>>& members) {
    for (const auto& [name, text] : members) add(name, text);
  }

  void add(const std::string& name, const std::string& text) {
    texts_["cpy/" + toUpper(name) + ".cpy"] = text;
  }

  std::optional<std::string> locate(std::string_view member, std::string_view library,
                                    const std::string&) const override {
    std::string key = library.empty() ? toUpper(member) : toUpper(library) + "/" + toUpper(member);
    std::string path = "cpy/" + key + ".cpy";
    if (texts_.count(path) == 0) return std::nullopt;
    return path;
  }

  std::optional<std::string> read(const std::string& path) const override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++reads_[path];
    }
    auto it = texts_.find(path);
    if (it == texts_.end()) return std::nullopt;
    return it->second;
  }

  int reads(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = reads_.find(path);
    return it == reads_.end() ? 0 : it->second;
  }

  int totalReads() const {
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    for (const auto& entry : reads_) n += entry.second;
    return n;
  }

 private:
  std::map<std::string, std::string> texts_;
  mutable std::mutex mutex_;
  mutable std::map<std::string, int> reads_;
};

// A fixed-format text from lines whose first character is the indicator (column 7): the
// program text starts at the second character, in column 8.
std::string fixed(std::string_view text) {
  std::string out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    out += "      ";
    out.append(text.substr(start, end - start));
    out += '\n';
    start = end + 1;
  }
  return out;
}

std::string shown(const Token& t) {
  if (t.kind == TokenKind::kLiteral) return "'" + std::string(t.text) + "'";
  return std::string(t.text);
}

std::string codeAt(const Diagnostic& d) {
  const char* note = d.severity == Diagnostic::Severity::kInformation ? "(note)" : "";
  return d.code + note + "@" + d.where.file + ":" + std::to_string(d.where.line);
}

struct Expansion {
  std::string text;                      // the tokens' texts, joined by spaces, literals in quotes
  std::vector<std::string> diagnostics;  // "code@file:line"
  std::vector<CopyUse> copies;
};

Expansion expand(const std::string& source, const CopybookSource& members,
                 const ExpandOptions& options = {}, FormatOption format = FormatOption::kFree) {
  CopybookCache cache(members);
  Diagnostics diagnostics;
  Expander expander(lexFile(source, "main.cbl", format), cache, options, diagnostics);
  Expansion out;
  for (Token t; expander.next(t);) {
    if (!out.text.empty()) out.text += ' ';
    out.text += shown(t);
  }
  for (const Diagnostic& d : diagnostics) out.diagnostics.push_back(codeAt(d));
  out.copies = expander.copies();
  return out;
}

using Members = std::vector<std::pair<std::string, std::string>>;
using Defines = std::vector<std::pair<std::string, std::optional<std::string>>>;

struct Case {
  const char* name;
  std::string source;
  Members members;
  std::string expected;
  std::vector<std::string> diagnostics = {};
  Defines defines = {};
  FormatOption format = FormatOption::kFree;
};

void runCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemorySource members(c.members);
    ExpandOptions options;
    options.defines = c.defines;
    Expansion got = expand(c.source, members, options, c.format);
    EXPECT_EQ(got.text, c.expected);
    EXPECT_EQ(got.diagnostics, c.diagnostics);
  }
}

TEST(ExpanderTest, CopyStatements) {
  runCases({
      {"plain", "01 R.\nCOPY A.\n01 S.", {{"A", "05 F PIC X."}}, "01 R . 05 F PIC X . 01 S ."},
      {"lower case", "copy a.", {{"A", "05 F."}}, "05 F ."},
      {"of library", "COPY A OF LIB.", {{"LIB/A", "05 G."}, {"A", "05 F."}}, "05 G ."},
      {"in library, suppress", "COPY A IN LIB SUPPRESS.", {{"LIB/A", "05 G."}}, "05 G ."},
      {"literal name", "COPY 'A'.\nCOPY \"B\".", {{"A", "05 F."}, {"B", "05 G."}}, "05 F . 05 G ."},
      {"nested",
       "COPY A.\n01 Z.",
       {{"A", "01 R.\nCOPY B.\n05 G."}, {"B", "05 F."}},
       "01 R . 05 F . 05 G . 01 Z ."},
      {"same member twice", "COPY A. COPY A.", {{"A", "05 F."}}, "05 F . 05 F ."},
      {"COPY without a name stays text", "DISPLAY COPY.", {}, "DISPLAY COPY ."},
      {"no ending period at the end",
       "01 R.\nCOPY A",
       {{"A", "05 F."}},
       "01 R . 05 F .",
       {"unterminated-copy@main.cbl:2"}},
      {"no ending period before other text",
       "COPY A\n01 R.",
       {{"A", "05 F."}},
       "05 F . 01 R .",
       {"unterminated-copy@main.cbl:1"}},
  });
}

TEST(ExpanderTest, Replacing) {
  runCases({
      {"pseudo-text",
       "COPY A REPLACING ==F PIC X== BY ==G PIC 9==.",
       {{"A", "05 F PIC X."}},
       "05 G PIC 9 ."},
      {"across lines and letter case",
       "COPY A REPLACING ==f pic x== BY ==G==.",
       {{"A", "05 F\n   PIC\n X."}},
       "05 G ."},
      {"word",
       "COPY A REPLACING F BY G.",
       {{"A", "05 F. 05 F-X. MOVE 'F' TO F."}},
       "05 G . 05 F-X . MOVE 'F' TO G ."},
      {"literal",
       "COPY A REPLACING 'OLD' BY 'NEW'.",
       {{"A", "MOVE 'OLD' TO OLD."}},
       "MOVE 'NEW' TO OLD ."},
      {"literal is exact",
       "COPY A REPLACING 'old' BY 'NEW'.",
       {{"A", "MOVE 'OLD' TO X."}},
       "MOVE 'OLD' TO X ."},
      {"qualified identifier",
       "COPY A REPLACING F OF R BY G.",
       {{"A", "MOVE F OF R TO F."}},
       "MOVE G TO F ."},
      {"several pairs",
       "COPY A REPLACING ==X== BY ==1== ==Y== BY ==2==.",
       {{"A", "ADD X Y."}},
       "ADD 1 2 ."},
      {"empty replacement",
       "COPY A REPLACING ==VALUE ZERO== BY ====.",
       {{"A", "05 F PIC 9 VALUE ZERO."}},
       "05 F PIC 9 ."},
      {"first pair wins, replaced text is not replaced again",
       "COPY A REPLACING ==A== BY ==B== ==B== BY ==C== ==A B== BY ==D==.",
       {{"A", "MOVE A B."}},
       "MOVE B C ."},
      {"leading",
       "COPY A REPLACING LEADING ==PRE== BY ==POST==.",
       {{"A", "05 PRE-A. 05 pre-b. 05 X-PRE."}},
       "05 POST-A . 05 POST-b . 05 X-PRE ."},
      {"trailing",
       "COPY A REPLACING TRAILING ==-IN== BY ==-OUT==.",
       {{"A", "05 REC-IN. 05 IN-REC."}},
       "05 REC-OUT . 05 IN-REC ."},
      {"colon tags",
       "COPY A REPLACING ==:TAG:== BY ==CUST==.",
       {{"A",
         "01 :TAG:-REC.\n 05 :TAG:-NAME PIC X.\n 05 WS-:TAG: PIC X(4).\n"
         " 05 WS-:TAG:-X PIC X.\n MOVE WS-PGM(1:4) TO :TAG:."}},
       "01 CUST-REC . 05 CUST-NAME PIC X . 05 WS-CUST PIC X ( 4 ) . 05 WS-CUST-X PIC X . "
       "MOVE WS-PGM ( 1 : 4 ) TO CUST ."},
      {"parenthesis tags",
       "COPY A REPLACING ==(TAG)== BY ==QQ==.",
       {{"A", "05 (TAG)-X PIC X."}},
       "05 QQ-X PIC X ."},
      {"tag replaced by nothing",
       "COPY A REPLACING ==:P:== BY ====.",
       {{"A", "05 WS:P:-NAME PIC X. 05 :P: B."}},
       "05 WS-NAME PIC X . 05 B ."},
      {"outer REPLACING reaches a nested copybook",
       "COPY A REPLACING ==X== BY ==Y==.",
       {{"A", "01 X.\nCOPY B REPLACING ==Z== BY ==W==."}, {"B", "05 X. 05 Z."}},
       "01 Y . 05 Y . 05 W ."},
      {"without BY: the COPY goes on",
       "COPY A REPLACING ==X== ==Y==.\n01 Z.",
       {{"A", "05 X."}},
       "05 X . 01 Z ."},
      {"unmatched ==",
       "COPY A REPLACING ==X BY Y.",
       {{"A", "05 X."}},
       "05 X .",
       {"unterminated-copy@main.cbl:1"}},
  });
}

TEST(ExpanderTest, ReplaceStatement) {
  runCases({
      {"on and off",
       "REPLACE ==X== BY ==Y==.\nMOVE X TO Z.\nREPLACE OFF.\nMOVE X TO Z.",
       {},
       "MOVE Y TO Z . MOVE X TO Z ."},
      {"copybook text too", "REPLACE ==F== BY ==G==.\nCOPY A.", {{"A", "05 F."}}, "05 G ."},
      {"a REPLACE inside a copybook holds after it",
       "COPY A.\nMOVE F TO X.",
       {{"A", "REPLACE ==F== BY ==G==."}},
       "MOVE G TO X ."},
      {"a later REPLACE replaces the earlier",
       "REPLACE ==X== BY ==Y==.\nREPLACE ==Z== BY ==W==.\nMOVE X TO Z.",
       {},
       "MOVE X TO W ."},
      {"also and last off",
       "REPLACE ==X== BY ==Y==.\nREPLACE ALSO ==Z== BY ==W==.\nMOVE X TO Z.\n"
       "REPLACE LAST OFF.\nMOVE X TO Z.",
       {},
       "MOVE Y TO W . MOVE Y TO Z ."},
      {"after COPY REPLACING",
       "REPLACE ==WS-NAME== BY ==ZZ==.\nCOPY A REPLACING ==:T:== BY ==WS==.",
       {{"A", "05 :T:-NAME."}},
       "05 ZZ ."},
      {"multi-token pattern",
       "REPLACE ==PIC X(4)== BY ==PIC 9==.\n05 A PIC X(4).",
       {},
       "05 A PIC 9 ."},
      {"REPLACE without operands stays text", "MOVE REPLACE TO X.", {}, "MOVE REPLACE TO X ."},
  });
}

TEST(ExpanderTest, MissingCopybooksAndSqlInclude) {
  runCases({
      {"missing member warns once, with its place",
       "01 R.\n  COPY NOPE.\n01 S.",
       {},
       "01 R . 01 S .",
       {"missing-copybook@main.cbl:2"}},
      {"missing inside a copybook is placed there",
       "COPY A.\nCOPY A.",
       {{"A", "05 F.\nCOPY NOPE."}},
       "05 F . 05 F .",
       {"missing-copybook@cpy/A.cpy:2"}},
      {"SQLCA from the precompiler", "EXEC SQL INCLUDE SQLCA END-EXEC.\n01 S.", {}, "01 S ."},
      {"the CICS translator's copybooks are only noted",
       "COPY DFHAID.\ncopy dfhbmsca.\n01 S.",
       {},
       "01 S .",
       {"missing-copybook(note)@main.cbl:1", "missing-copybook(note)@main.cbl:2"}},
      {"sqlda lower case, no period", "exec sql include sqlda end-exec\n01 S.", {}, "01 S ."},
      {"SQL include of a member",
       "EXEC SQL INCLUDE CUSTREC END-EXEC.\n01 S.",
       {{"CUSTREC", "01 CUST."}},
       "01 CUST . 01 S ."},
      {"SQL include of a missing member",
       "EXEC SQL\n  INCLUDE NOPE\nEND-EXEC.",
       {},
       "",
       {"missing-copybook@main.cbl:2"}},
      {"other EXEC SQL passes, COPY inside is text",
       "EXEC SQL SELECT A INTO :B FROM COPY END-EXEC.",
       {},
       "EXEC SQL SELECT A INTO : B FROM COPY END-EXEC ."},
      {"REPLACE inside EXEC is text",
       "EXEC SQL REPLACE ==A== BY ==B== END-EXEC. MOVE A TO C.",
       {},
       "EXEC SQL REPLACE == A == BY == B == END-EXEC . MOVE A TO C ."},
      {"cycle",
       "COPY A.",
       {{"A", "01 A.\nCOPY B."}, {"B", "05 B.\nCOPY A."}},
       "01 A . 05 B .",
       {"copy-cycle@cpy/B.cpy:2"}},
      {"copybook copying itself",
       "COPY A.",
       {{"A", "05 F. COPY A."}},
       "05 F .",
       {"copy-cycle@cpy/A.cpy:1"}},
  });
}

TEST(ExpanderTest, CopiesAreRecordedOncePerStatement) {
  MemorySource members(Members{{"A", "05 F.\nCOPY B.\nCOPY NOPE."}, {"B", "05 G."}});
  Expansion got = expand("COPY A.\n  COPY A.", members);
  ASSERT_EQ(got.copies.size(), 4u);
  EXPECT_EQ(got.copies[0].member, "A");
  EXPECT_EQ(got.copies[0].where.file, "main.cbl");
  EXPECT_EQ(got.copies[0].where.line, 1u);
  EXPECT_EQ(got.copies[0].where.column, 6u);
  EXPECT_EQ(got.copies[0].path, std::optional<std::string>("cpy/A.cpy"));
  EXPECT_EQ(got.copies[1].member, "B");
  EXPECT_EQ(got.copies[1].where.file, "cpy/A.cpy");
  EXPECT_EQ(got.copies[2].member, "NOPE");
  EXPECT_EQ(got.copies[2].path, std::nullopt);
  EXPECT_EQ(got.copies[3].where.line, 2u);
  EXPECT_EQ(got.diagnostics, std::vector<std::string>{"missing-copybook@cpy/A.cpy:3"});
}

TEST(ExpanderTest, DepthLimit) {
  MemorySource members({{"L1", "01 A.\nCOPY L2."},
                        {"L2", "01 B.\nCOPY L3."},
                        {"L3", "01 C.\nCOPY L4."},
                        {"L4", "01 D."}});
  ExpandOptions options;
  options.maxCopyDepth = 2;
  Expansion got = expand("COPY L1.", members, options);
  EXPECT_EQ(got.text, "01 A . 01 B .");
  EXPECT_EQ(got.diagnostics, std::vector<std::string>{"copy-depth@cpy/L2.cpy:2"});
  options.maxCopyDepth = 4;
  EXPECT_EQ(expand("COPY L1.", members, options).text, "01 A . 01 B . 01 C . 01 D .");
}

// Ten members, each copying the next one ten times: ten to the tenth lines if it were all
// read. The line budget stops it with one warning.
TEST(ExpanderTest, CopybookBombIsCutOffByTheLineBudget) {
  MemorySource members;
  for (int level = 0; level < 10; ++level) {
    std::string text;
    for (int i = 0; i < 10; ++i) {
      text += level < 9 ? "COPY L" + std::to_string(level + 1) + ".\n" : "05 X PIC X.\n";
    }
    members.add("L" + std::to_string(level), text);
  }
  CopybookCache cache(members);
  Diagnostics diagnostics;
  ExpandOptions options;
  options.lineBudget = 100'000;
  Expander expander(lexFile("01 R.\nCOPY L0.\n01 S.", "main.cbl", FormatOption::kFree), cache,
                    options, diagnostics);
  std::size_t tokens = 0;
  for (Token t; expander.next(t);) ++tokens;
  EXPECT_GT(tokens, 0u);
  // At most the tokens of the budget's lines: 5 on each line of L9.
  EXPECT_LE(tokens, 5 * options.lineBudget);
  ASSERT_EQ(diagnostics.size(), 1u);
  EXPECT_EQ(diagnostics[0].code, "line-budget");
  // It says what is left out: the copybooks open where the budget ran out, and the copying
  // of the rest of the program.
  EXPECT_EQ(diagnostics[0].message,
            "copybooks bring in more than 100000 lines for this program at COPY L9: the rest of "
            "L0, L1, L2, L3, L4, L5, L6, L7, L8 is left out, and up to the end of the program no "
            "COPY is expanded and no text replaced");
  Token t;
  EXPECT_FALSE(expander.next(t));
  for (int level = 0; level < 10; ++level) {
    EXPECT_EQ(members.reads("cpy/L" + std::to_string(level) + ".cpy"), 1);
  }
}

// Past the budget the program's own text goes on, its COPY statements passed over, and the
// next program copies again with a budget of its own.
TEST(ExpanderTest, ASpentBudgetLeavesOutOnlyTheRestOfItsProgramsCopybooks) {
  MemorySource members(Members{{"BIG", "05 A.\n05 B.\n05 C.\n"}, {"S", "05 S."}});
  ExpandOptions options;
  options.lineBudget = 4;
  const std::string source =
      "PROGRAM-ID. P1. COPY BIG. COPY BIG.\n01 MINE. COPY S.\n"
      "PROGRAM-ID. P2. COPY BIG. COPY S.";
  CopybookCache cache(members);
  Diagnostics diagnostics;
  Expander expander(lexFile(source, "main.cbl", FormatOption::kFree), cache, options, diagnostics);
  std::string text;
  bool first = true;
  for (Token t; expander.next(t);) {
    if (isWord(t, "PROGRAM-ID") && !std::exchange(first, false)) expander.startProgram();
    text += std::string(t.text) + " ";
  }
  EXPECT_EQ(text,
            "PROGRAM-ID . P1 . 05 A . 05 B . 05 C . 01 MINE . "
            "PROGRAM-ID . P2 . 05 A . 05 B . 05 C . 05 S . ");
  ASSERT_EQ(diagnostics.size(), 1u);
  EXPECT_EQ(codeAt(diagnostics[0]), "line-budget@main.cbl:1");
}

// REPLACE over the text that REPLACING puts in multiplies it: that output counts against a
// budget of its own, past which no text is replaced, and what follows is read.
TEST(ExpanderTest, ReplacementOutputIsBudgeted) {
  std::string many;
  for (int i = 0; i < 100; ++i) many += " A";
  const std::string source = "REPLACE ==A== BY ==" + many +
                             "==.\nCOPY R REPLACING ==X== BY ==" + many +
                             "==.\nREPLACE OFF.\nAFTER.";
  MemorySource members(Members{{"R", "X X X X X X X X X X"}});
  ExpandOptions options;
  options.replacementBudget = 20'000;
  CopybookCache cache(members);
  Diagnostics diagnostics;
  Expander expander(lexFile(source, "main.cbl", FormatOption::kFree), cache, options, diagnostics);
  std::size_t tokens = 0;
  std::string last;
  for (Token t; expander.next(t); ++tokens) last = std::string(t.text);
  EXPECT_LE(tokens, options.replacementBudget + 2 * 100);
  EXPECT_EQ(last, ".");
  ASSERT_EQ(diagnostics.size(), 1u);
  EXPECT_EQ(codeAt(diagnostics[0]), "replacement-budget@cpy/R.cpy:1");
  const std::string text = expand(source, members, options).text;
  EXPECT_EQ(text.substr(text.size() - 7), "AFTER .");
}

// A word that replacement joins from many pieces is built once and cut at its longest, with
// a warning; the text after it is read.
TEST(ExpanderTest, JoinedWordIsCut) {
  std::string pieces;
  for (int i = 0; i < 60'000; ++i) pieces += ":T:";
  MemorySource members(Members{{"W", "01 " + pieces + " PIC X.\n01 NEXT PIC X."}});
  const Expansion got = expand("COPY W REPLACING ==:T:== BY ==AB==.", members);
  std::string word;
  for (int i = 0; i < 2048; ++i) word += "AB";
  EXPECT_EQ(got.text, "01 " + word + " PIC X . 01 NEXT PIC X .");
  EXPECT_EQ(got.diagnostics, std::vector<std::string>{"long-word@cpy/W.cpy:1"});
}

TEST(ExpanderTest, CopyCycleMessagesNameTheWayRound) {
  const struct {
    const char* name;
    Members members;
    std::string message;
  } cases[] = {
      {"itself", {{"PA", "05 F. COPY PA."}}, "copybook PA copies itself: it is not expanded again"},
      {"through one",
       {{"PA", "COPY PB."}, {"PB", "COPY PA."}},
       "copybook PA copies PB, which copies PA again: it is not expanded again"},
      {"through two",
       {{"PA", "COPY PB."}, {"PB", "COPY PC."}, {"PC", "COPY PA."}},
       "copybook PA copies PB, which copies PC, which copies PA again: it is not expanded "
       "again"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemorySource members(c.members);
    CopybookCache cache(members);
    Diagnostics diagnostics;
    const ExpandOptions options;
    Expander expander(lexFile("COPY PA.", "main.cbl", FormatOption::kFree), cache, options,
                      diagnostics);
    for (Token t; expander.next(t);) {
    }
    ASSERT_EQ(diagnostics.size(), 1u);
    EXPECT_EQ(diagnostics[0].code, "copy-cycle");
    EXPECT_EQ(diagnostics[0].message, c.message);
  }
}

TEST(ExpanderTest, StartProgramRenewsTheLineBudget) {
  MemorySource members(Members{{"A", "05 F.\n\n\n\n\n\n\n\n\n\n"}});  // ten lines
  for (bool renew : {false, true}) {
    SCOPED_TRACE(renew);
    CopybookCache cache(members);
    Diagnostics diagnostics;
    ExpandOptions options;
    options.lineBudget = 15;
    Expander expander(
        lexFile("PROGRAM-ID. P1. COPY A.\nPROGRAM-ID. P2. COPY A.\nPROGRAM-ID. P3. COPY A.",
                "main.cbl", FormatOption::kFree),
        cache, options, diagnostics);
    std::string text;
    for (Token t; expander.next(t);) {
      if (renew && isWord(t, "PROGRAM-ID")) expander.startProgram();
      text += std::string(t.text) + " ";
    }
    if (renew) {
      EXPECT_EQ(text,
                "PROGRAM-ID . P1 . 05 F . PROGRAM-ID . P2 . 05 F . PROGRAM-ID . P3 . 05 F . ");
      EXPECT_TRUE(diagnostics.empty());
    } else {
      // P2's copybook and P3's are left out; their own text is read.
      EXPECT_EQ(text, "PROGRAM-ID . P1 . 05 F . PROGRAM-ID . P2 . PROGRAM-ID . P3 . ");
      ASSERT_EQ(diagnostics.size(), 1u);
      EXPECT_EQ(codeAt(diagnostics[0]), "line-budget@main.cbl:2");
    }
  }
}

TEST(ExpanderTest, ConditionalCompilation) {
  const std::string source =
      ">>DEFINE ON AS 'Y'\n"
      ">>IF ON = 'Y'\nA1\n>>ELSE\nA2\n>>END-IF\n"
      ">>IF X IS DEFINED\nB1\n>>ELSE\nB2\n>>END-IF\n"
      ">>IF X NOT DEFINED\nC1\n>>END-IF\n"
      ">>IF X = 'A'\nD1\n>>ELIF X = 'B'\nD2\n>>ELIF N > 3\nD3\n>>ELSE\nD4\n>>END-IF\n"
      ">>IF X NOT = 'A'\nE1\n>>END-IF\n"
      ">>IF X DEFINED\n>>IF N = 5\nF1\n>>ELSE\nF2\n>>END-IF\n>>ELSE\n"
      ">>IF N NOT = 5\nF3\n>>END-IF\n>>END-IF\n"
      ">>DEFINE P AS PARAMETER\n>>IF P DEFINED\nG1\n>>END-IF\n"
      ">>IF X DEFINED\n>>DEFINE H AS 1\n>>END-IF\n>>IF H DEFINED\nH1\n>>END-IF\n"
      ">>DEFINE ON AS OFF\n>>IF ON DEFINED\nI1\n>>END-IF\n"
      "$IF X DEFINED\nJ1\n$ELSE\nJ2\n$END\n$IF X = \"A\"\nK1\n$END\n"
      ">>PAGE\nZ";
  runCases({
      {"nothing given", source, {}, "A1 B2 C1 D4 E1 F3 J2 Z"},
      {"a name without a value",
       source,
       {},
       "A1 B1 D4 E1 F2 G1 H1 J1 Z",
       {},
       {{"X", std::nullopt}, {"P", std::nullopt}}},
      {"values",
       source,
       {},
       "A1 B1 D1 F1 G1 H1 J1 K1 Z",
       {},
       {{"x", std::string("A")}, {"N", std::string("5")}, {"P", std::string("1")}}},
      {"quoted value, numbers compare as numbers",
       source,
       {},
       "A1 B1 D2 E1 F2 H1 J1 Z",
       {},
       {{"X", std::string("'B'")}, {"N", std::string("12")}}},
      {"comparisons of different kinds are false",
       ">>IF N = '5'\nA\n>>END-IF\nB",
       {},
       "B",
       {},
       {{"N", std::string("5")}}},
      {"numbers compare as numbers",
       ">>IF N > 3\nA\n>>END-IF\nB",
       {},
       "A B",
       {},
       {{"N", std::string("12")}}},
      {"excluded text holds no COPY", ">>IF X DEFINED\nCOPY NOPE.\n>>END-IF\nB", {}, "B"},
      {"excluded text in a copybook",
       "COPY A. C",
       {{"A", ">>IF X DEFINED\nA\n>>ELSE\nB\n>>END-IF"}},
       "B C"},
      {"END-IF without IF", "A\n>>END-IF\nB", {}, "A B", {"unbalanced-if@main.cbl:2"}},
      {"IF without END-IF", "A\n>>IF X DEFINED\nB", {}, "A", {"unbalanced-if@main.cbl:2"}},
      {"an IF left open in a copybook ends with it",
       "COPY A. C",
       {{"A", ">>IF X DEFINED\nB"}},
       "C",
       {"unbalanced-if@cpy/A.cpy:1"}},
      {"a copybook cannot close the source's IF",
       ">>IF X NOT DEFINED\nCOPY A. B\n>>END-IF\nC",
       {{"A", ">>END-IF\nA"}},
       "A B C",
       {"unbalanced-if@cpy/A.cpy:1"}},
      {"an unreadable condition is false",
       ">>IF = =\nA\n>>END-IF\nB",
       {},
       "B",
       {"bad-directive@main.cbl:1"}},
  });
}

// A condition nested past what anyone writes is unreadable: a warning, and false; one nested
// within reason is still decided.
TEST(ExpanderTest, DeepConditions) {
  const std::string open(80'000, '(');
  std::string nots;
  for (int i = 0; i < 80'000; ++i) nots += "NOT ";
  const std::string fine = std::string(60, '(') + "X DEFINED" + std::string(60, ')');
  runCases({
      {"parentheses", ">>IF " + open + "\nA\n>>END-IF\nB", {}, "B", {"bad-directive@main.cbl:1"}},
      {"NOTs",
       ">>IF " + nots + "X DEFINED\nA\n>>ELSE\nC\n>>END-IF\nB",
       {},
       "C B",
       {"bad-directive@main.cbl:1"}},
      {"sixty levels", ">>DEFINE X\n>>IF " + fine + "\nA\n>>END-IF\nB", {}, "A B"},
  });
}

TEST(ExpanderTest, DebuggingLines) {
  const std::string withMode = fixed(
      " IDENTIFICATION DIVISION.\n"
      " PROGRAM-ID. P.\n"
      " ENVIRONMENT DIVISION.\n"
      " CONFIGURATION SECTION.\n"
      " SOURCE-COMPUTER. IBM-370 WITH DEBUGGING MODE.\n"
      " PROCEDURE DIVISION.\n"
      "D    DISPLAY 'TRACE'.\n"
      "     STOP RUN.");
  const std::string without = fixed(
      " IDENTIFICATION DIVISION.\n"
      " PROGRAM-ID. P.\n"
      " PROCEDURE DIVISION.\n"
      "D    DISPLAY 'TRACE'.\n"
      "     DISPLAY 'DEBUGGING MODE'. DEBUGGING MODE.\n"
      "D    COPY A.\n"
      "     STOP RUN.");
  const std::string head =
      "IDENTIFICATION DIVISION . PROGRAM-ID . P . ENVIRONMENT DIVISION . CONFIGURATION SECTION "
      ". SOURCE-COMPUTER . IBM-370 WITH DEBUGGING MODE . PROCEDURE DIVISION .";
  runCases({
      {"with debugging mode",
       withMode,
       {},
       head + " DISPLAY 'TRACE' . STOP RUN .",
       {},
       {},
       FormatOption::kFixed},
      {"without, and the words after PROCEDURE DIVISION count for nothing",
       without,
       {},
       "IDENTIFICATION DIVISION . PROGRAM-ID . P . PROCEDURE DIVISION . DISPLAY 'DEBUGGING MODE' "
       ". DEBUGGING MODE . STOP RUN .",
       {},
       {},
       FormatOption::kFixed},
      {"free format >>D",
       "SOURCE-COMPUTER. X DEBUGGING MODE.\n>>D DISPLAY 'T'.\nSTOP RUN.",
       {},
       "SOURCE-COMPUTER . X DEBUGGING MODE . DISPLAY 'T' . STOP RUN ."},
      {"free format >>D dropped",
       "PROCEDURE DIVISION.\n>>D DISPLAY 'T'.\nSTOP RUN.",
       {},
       "PROCEDURE DIVISION . STOP RUN ."},
  });
}

TEST(ExpanderTest, StartProgramEndsDebuggingMode) {
  MemorySource members;
  CopybookCache cache(members);
  Diagnostics diagnostics;
  ExpandOptions options;
  Expander expander(lexFile("PROGRAM-ID. P1.\nSOURCE-COMPUTER. X DEBUGGING MODE.\n>>D A.\n"
                            "PROGRAM-ID. P2.\n>>D B.\nC.",
                            "main.cbl", FormatOption::kFree),
                    cache, options, diagnostics);
  std::string text;
  for (Token t; expander.next(t);) {
    if (isWord(t, "PROGRAM-ID")) expander.startProgram();
    if (t.kind == TokenKind::kWord && t.text.size() == 1) text += std::string(t.text);
  }
  EXPECT_EQ(text, "XAC");
}

TEST(ExpanderTest, CommentEntries) {
  const std::string fixedSource = fixed(
      " IDENTIFICATION DIVISION.\n"
      " PROGRAM-ID. PAYMAIN.\n"
      " AUTHOR. P. O'BRIEN.\n"
      " INSTALLATION. HEAD OFFICE, DATA CENTER.\n"
      " DATE-WRITTEN. 01/02/93.\n"
      " REMARKS. THIS PROGRAM CALLS 'FAKE' AND\n"
      "     CALL 'ALSOFAKE' USING X.\n"
      "     COPY NOPE.\n"
      " ENVIRONMENT DIVISION.\n"
      " PROCEDURE DIVISION.\n"
      "     CALL 'REAL'.");
  const std::string freeSource =
      "IDENTIFICATION DIVISION.\n"
      "PROGRAM-ID. PAYMAIN.\n"
      "AUTHOR. DATA ENTRY TEAM, O'BRIEN.\n"
      "SECURITY. NONE. REMARKS. CALL 'FAKE'.\n"
      "  MORE PROCEDURE TEXT.\n"
      "DATE-COMPILED.\n"
      "ENVIRONMENT DIVISION.\n"
      "PROCEDURE DIVISION.\n"
      "AUTHOR. CALL 'REAL'.";
  runCases({
      {"fixed format",
       fixedSource,
       {},
       "IDENTIFICATION DIVISION . PROGRAM-ID . PAYMAIN . AUTHOR . INSTALLATION . DATE-WRITTEN . "
       "REMARKS . ENVIRONMENT DIVISION . PROCEDURE DIVISION . CALL 'REAL' .",
       {},
       {},
       FormatOption::kFixed},
      {"free format, and after the division they are text",
       freeSource,
       {},
       "IDENTIFICATION DIVISION . PROGRAM-ID . PAYMAIN . AUTHOR . SECURITY . REMARKS . "
       "DATE-COMPILED . ENVIRONMENT DIVISION . PROCEDURE DIVISION . AUTHOR . CALL 'REAL' ."},
  });
}

TEST(ExpanderTest, CopybookTokensCarryTheirOwnPlace) {
  MemorySource members(Members{{"A", "05 F\n   PIC X.\n05 :T: PIC X."}});
  CopybookCache cache(members);
  Diagnostics diagnostics;
  ExpandOptions options;
  Expander expander(
      lexFile("01 R.\nCOPY A REPLACING ==:T:== BY ==G==.\n01 S.", "main.cbl", FormatOption::kFree),
      cache, options, diagnostics);
  std::vector<std::string> places;
  for (Token t; expander.next(t);) {
    places.push_back(std::string(t.text) + "@" + *t.file + ":" + std::to_string(t.line) + ":" +
                     std::to_string(t.column));
  }
  EXPECT_EQ(places,
            (std::vector<std::string>{
                "01@main.cbl:1:1", "R@main.cbl:1:4", ".@main.cbl:1:5", "05@cpy/A.cpy:1:1",
                "F@cpy/A.cpy:1:4", "PIC@cpy/A.cpy:2:4", "X@cpy/A.cpy:2:8", ".@cpy/A.cpy:2:9",
                "05@cpy/A.cpy:3:1", "G@cpy/A.cpy:3:4", "PIC@cpy/A.cpy:3:8", "X@cpy/A.cpy:3:12",
                ".@cpy/A.cpy:3:13", "01@main.cbl:3:1", "S@main.cbl:3:4", ".@main.cbl:3:5"}));
}

TEST(ExpanderTest, CopybookFormatFollowsTheCopy) {
  // Read as fixed format, the copybook's first columns are its sequence area.
  MemorySource members(Members{{"A", "01 AB  FREEREC PIC X."}});
  EXPECT_EQ(expand(fixed(">>SOURCE FORMAT FREE\nCOPY A."), members, {}, FormatOption::kFixed).text,
            "01 AB FREEREC PIC X .");
  EXPECT_EQ(expand(fixed(" COPY A."), members, {}, FormatOption::kFixed).text, "FREEREC PIC X .");
}

TEST(ExpanderTest, CopybookLexerWarningsAreReportedOnce) {
  MemorySource members(Members{{"A", "MOVE 'OPEN TO X."}});
  Expansion got = expand("COPY A. COPY A.", members);
  EXPECT_EQ(got.diagnostics, std::vector<std::string>{"unterminated-literal@cpy/A.cpy:1"});
}

TEST(ExpanderTest, EachCopybookIsReadOnce) {
  MemorySource members(Members{{"A", "05 F.\nCOPY B.\nCOPY B."}, {"B", "05 G."}});
  CopybookCache cache(members);
  for (int program = 0; program < 3; ++program) {
    Diagnostics diagnostics;
    ExpandOptions options;
    Expander expander(lexFile("COPY A. COPY B. COPY A.", "p" + std::to_string(program) + ".cbl",
                              FormatOption::kFree),
                      cache, options, diagnostics);
    std::size_t tokens = 0;
    for (Token t; expander.next(t);) ++tokens;
    EXPECT_EQ(tokens, 3u * 3 + 3 + 3u * 3);
  }
  EXPECT_EQ(members.reads("cpy/A.cpy"), 1);
  EXPECT_EQ(members.reads("cpy/B.cpy"), 1);
  // Under the other format too: the bytes already read are lexed again, not read again.
  EXPECT_NE(cache.get("cpy/B.cpy", SourceFormat::kFixed), nullptr);
  EXPECT_EQ(members.reads("cpy/B.cpy"), 1);
}

TEST(ExpanderTest, ThreadsShareOneCache) {
  MemorySource members({{"SHARED", "01 R.\nCOPY INNER REPLACING ==:T:== BY ==WS==."},
                        {"INNER", "05 :T:-NAME PIC X."}});
  CopybookCache cache(members);
  constexpr int kThreads = 8;
  std::vector<std::string> texts(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      for (int round = 0; round < 20; ++round) {
        Diagnostics diagnostics;
        ExpandOptions options;
        Expander expander(lexFile("COPY SHARED.\nCOPY INNER.", "p" + std::to_string(i) + ".cbl",
                                  FormatOption::kFree),
                          cache, options, diagnostics);
        std::string text;
        for (Token t; expander.next(t);) text += std::string(t.text) + " ";
        texts[i] = text;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (const std::string& text : texts) {
    EXPECT_EQ(text, "01 R . 05 WS-NAME PIC X . 05 : T : -NAME PIC X . ");
  }
  EXPECT_EQ(members.reads("cpy/SHARED.cpy"), 1);
  EXPECT_EQ(members.reads("cpy/INNER.cpy"), 1);
}

// A source whose reads wait for each other: the read of SLOW goes on only once FAST has been
// read. A cache holding its own lock while reading would never let FAST be asked for.
class WaitingSource : public CopybookSource {
 public:
  std::optional<std::string> locate(std::string_view member, std::string_view,
                                    const std::string&) const override {
    return std::string(member);
  }
  std::optional<std::string> read(const std::string& path) const override {
    std::unique_lock<std::mutex> lock(mutex_);
    ++reads_;
    if (path == "SLOW") {
      slowStarted_ = true;
      changed_.notify_all();
      if (!changed_.wait_for(lock, std::chrono::seconds(30), [this] { return fastRead_; })) {
        timedOut_ = true;
      }
    } else if (path == "FAST") {
      fastRead_ = true;
      changed_.notify_all();
    } else {
      // SAME: the first reader lingers until every thread has asked.
      changed_.wait_for(lock, std::chrono::seconds(30), [this] { return asked_ == kAskers; });
    }
    return "01 " + path + ".";
  }
  void waitForSlow() const {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(30), [this] { return slowStarted_; });
  }
  void asked() const {
    std::lock_guard<std::mutex> lock(mutex_);
    ++asked_;
    changed_.notify_all();
  }

  static constexpr int kAskers = 6;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  mutable bool slowStarted_ = false;
  mutable bool fastRead_ = false;
  mutable bool timedOut_ = false;
  mutable int asked_ = 0;
  mutable int reads_ = 0;
};

TEST(CopybookCacheTest, ReadsOutsideItsLock) {
  WaitingSource source;
  CopybookCache cache(source);
  std::shared_ptr<const LexedFile> slow;
  std::thread reader([&] { slow = cache.get("SLOW", SourceFormat::kFree); });
  source.waitForSlow();
  std::shared_ptr<const LexedFile> fast = cache.get("FAST", SourceFormat::kFree);
  reader.join();
  EXPECT_FALSE(source.timedOut_);
  ASSERT_NE(slow, nullptr);
  ASSERT_NE(fast, nullptr);
  EXPECT_EQ(slow->tokens.size(), 3u);
}

TEST(CopybookCacheTest, ConcurrentAsksReadOnce) {
  WaitingSource source;
  CopybookCache cache(source);
  std::vector<std::shared_ptr<const LexedFile>> got(WaitingSource::kAskers);
  std::vector<std::thread> threads;
  for (int i = 0; i < WaitingSource::kAskers; ++i) {
    threads.emplace_back([&, i] {
      source.asked();
      got[i] = cache.get("SAME", SourceFormat::kFree);
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(source.reads_, 1);
  for (const auto& file : got) {
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file.get(), got[0].get());
  }
}

TEST(CopybookCacheTest, UnreadableIsNull) {
  MemorySource members;
  CopybookCache cache(members);
  EXPECT_EQ(cache.get("cpy/NONE.cpy", SourceFormat::kFixed), nullptr);
  EXPECT_EQ(cache.get("cpy/NONE.cpy", SourceFormat::kFixed), nullptr);
  EXPECT_EQ(members.reads("cpy/NONE.cpy"), 1);
}

// Broken text of every sort ends, without a crash, whatever it holds.
TEST(ExpanderTest, GarbageEnds) {
  MemorySource members(
      Members{{"A", "COPY"}, {"B", "REPLACE ==X"}, {"C", ">>IF"}, {"D", "COPY A"}});
  const std::vector<std::string> inputs = {
      "COPY",
      "COPY A REPLACING",
      "COPY A REPLACING ==",
      "COPY A REPLACING == X BY",
      "COPY B.",
      "COPY A OF",
      "COPY A REPLACING LEADING ==A B== BY ==C==.",
      "REPLACE",
      "REPLACE ==",
      "REPLACE == X == BY",
      "REPLACE LAST",
      "REPLACE OFF",
      ">>IF",
      ">>ELSE\n>>ELIF\n>>END-IF",
      ">>IF X = \n>>DEFINE\n>>DEFINE X AS\n>>IF (X DEFINED\n>>IF NOT",
      "EXEC SQL INCLUDE",
      "EXEC SQL INCLUDE X",
      "EXEC",
      "COPY C. COPY D.",
      "IDENTIFICATION DIVISION. AUTHOR",
      "COPY A REPLACING F OF BY G.",
      "COPY A REPLACING F(1 BY G.",
      "== == == ==",
      "REPLACE ==A== BY ==A A==. A A A"};
  const std::set<std::string> codes = {"missing-copybook",    "copy-cycle",         "copy-depth",
                                       "line-budget",         "replacement-budget", "long-word",
                                       "unbalanced-if",       "unterminated-copy",  "bad-directive",
                                       "unterminated-literal"};
  auto check = [&](const std::string& input) {
    SCOPED_TRACE(input);
    Expansion got = expand(input, members);
    for (const std::string& d : got.diagnostics) {
      EXPECT_EQ(codes.count(d.substr(0, d.find('@'))), 1u) << d;
    }
  };
  for (const std::string& input : inputs) check(input);
  // Token soup from the words the expander reacts to.
  const std::vector<std::string> words = {"COPY",       "A",
                                          "B",          "REPLACING",
                                          "BY",         "==",
                                          ".",          "REPLACE",
                                          "OFF",        "ALSO",
                                          "LAST",       "LEADING",
                                          "TRAILING",   "EXEC",
                                          "SQL",        "INCLUDE",
                                          "END-EXEC",   "\n>>IF X DEFINED\n",
                                          "\n>>ELSE\n", "\n>>END-IF\n",
                                          "OF",         ":",
                                          "X",          "(",
                                          ")",          "'L'",
                                          "AUTHOR",     "IDENTIFICATION",
                                          "DIVISION",   "SQLCA"};
  std::mt19937 random(12345);
  for (int round = 0; round < 2000; ++round) {
    std::string input;
    std::size_t n = random() % 40;
    for (std::size_t i = 0; i < n; ++i) input += words[random() % words.size()] + " ";
    check(input);
  }
}

}  // namespace
}  // namespace quorvel::cobol
