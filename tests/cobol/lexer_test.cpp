#include "cobol/lexer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel::cobol {
namespace {

const char* kindName(TokenKind kind) {
  switch (kind) {
    case TokenKind::kWord:
      return "word";
    case TokenKind::kLiteral:
      return "lit";
    case TokenKind::kPeriod:
      return "period";
    case TokenKind::kPunct:
      return "punct";
    case TokenKind::kDirective:
      return "dir";
  }
  return "?";
}

// "kind:text@line:col", and with `withFlags` a "/" and a letter per flag:
// d debug line, A Area A, x hex, n national, g glued, u unterminated.
std::string show(const Token& t, bool withFlags) {
  std::string s = std::string(kindName(t.kind)) + ":" + std::string(t.text) + "@" +
                  std::to_string(t.line) + ":" + std::to_string(t.column);
  if (withFlags && t.flags != 0) {
    s += "/";
    if (t.has(kDebugLine)) s += "d";
    if (t.has(kAreaA)) s += "A";
    if (t.has(kHexLiteral)) s += "x";
    if (t.has(kNationalLiteral)) s += "n";
    if (t.has(kGlued)) s += "g";
    if (t.has(kUnterminated)) s += "u";
    if (t.has(kCommaGlued)) s += "c";
  }
  return s;
}

std::vector<std::string> shown(const LexedFile& file, bool withFlags) {
  std::vector<std::string> out;
  for (const Token& t : file.tokens) out.push_back(show(t, withFlags));
  return out;
}

std::shared_ptr<const LexedFile> lex(const std::string& text, FormatOption format) {
  return lexFile(text, "PROG.cbl", format);
}

std::vector<std::string> codes(const LexedFile& file) {
  std::vector<std::string> out;
  for (const Diagnostic& d : file.diagnostics) {
    out.push_back(d.code + "@" + std::to_string(d.where.line) + ":" +
                  std::to_string(d.where.column));
  }
  return out;
}

using Rows = std::vector<std::string>;

struct Case {
  const char* name;
  FormatOption format;
  std::string text;
  bool withFlags;
  Rows tokens;
};

void check(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = lex(c.text, c.format);
    EXPECT_EQ(shown(*file, c.withFlags), c.tokens);
  }
}

// A fixed-format line: its sequence area, indicator, text padded to column 72, and what
// stands from column 73 on.
std::string card(const std::string& sequence, char indicator, const std::string& text,
                 const std::string& tail) {
  std::string line = sequence;
  line.resize(6, ' ');
  line += indicator;
  line += text;
  line.resize(72, ' ');
  return line + tail;
}

// A fixed-format line whose text runs to column 72: `prefix` fills columns 8 on, and the
// line is padded to 72 columns with `fill`.
std::string to72(const std::string& prefix, char fill) {
  std::string line = "       " + prefix;
  line.resize(72, fill);
  return line;
}

constexpr FormatOption kFixed = FormatOption::kFixed;
constexpr FormatOption kFree = FormatOption::kFree;

TEST(Lexer, FixedFormatAreas) {
  check({
      {"sequence area and columns 73 on are dropped",
       kFixed,
       card("000100", ' ', "MOVE A TO B.", "XYZ12345") + "\n" +
           card("000200", ' ', "    DISPLAY 'ABC'.", "SEQ00002"),
       false,
       {"word:MOVE@1:8", "word:A@1:13", "word:TO@1:15", "word:B@1:18", "period:.@1:19",
        "word:DISPLAY@2:12", "lit:ABC@2:20", "period:.@2:25"}},
      {"a word cut at column 72",
       kFixed,
       "       01  A PIC X VALUE " + std::string(47, 'W') + "CUT",
       false,
       {"word:01@1:8", "word:A@1:12", "word:PIC@1:14", "word:X@1:18", "word:VALUE@1:20",
        "word:" + std::string(47, 'W') + "@1:26"}},
      {"a period in column 72 ends its sentence though 73 holds text",
       kFixed,
       card("", ' ', "01  A PIC X." + std::string(52, ' ') + ".", "Z") + "\n",
       false,
       {"word:01@1:8", "word:A@1:12", "word:PIC@1:14", "word:X@1:18", "period:.@1:19",
        "period:.@1:72"}},
      {"lines shorter than 7 columns hold no text", kFixed, "0001\n12345\n      \n", false, {}},
      {"comment lines with * and /",
       kFixed,
       "      * MOVE A TO B.\n000200/ PAGE\n       STOP RUN.",
       false,
       {"word:STOP@3:8", "word:RUN@3:13", "period:.@3:16"}},
      {"Area A is columns 8-11",
       kFixed,
       "       A.\n          B.\n           C.\n",
       true,
       {"word:A@1:8/A", "period:.@1:9/Ag", "word:B@2:11/A", "period:.@2:12/g", "word:C@3:12",
        "period:.@3:13/g"}},
      {"an inline comment in program text",
       kFixed,
       "       MOVE A TO B. *> not MOVE C\n       DISPLAY 'X *> kept'*> gone",
       false,
       {"word:MOVE@1:8", "word:A@1:13", "word:TO@1:15", "word:B@1:18", "period:.@1:19",
        "word:DISPLAY@2:8", "lit:X *> kept@2:16"}},
      {"an inline comment glued to a word",
       kFixed,
       "       MOVE A TO B*>C\n",
       false,
       {"word:MOVE@1:8", "word:A@1:13", "word:TO@1:15", "word:B@1:18"}},
  });
}

TEST(Lexer, DebuggingLines) {
  check({
      {"D and d in column 7",
       kFixed,
       "      D    DISPLAY 'DBG'.\n      d    DISPLAY X.\n           MOVE 1 TO X.",
       true,
       {"word:DISPLAY@1:12/d", "lit:DBG@1:20/d", "period:.@1:25/dg", "word:DISPLAY@2:12/d",
        "word:X@2:20/d", "period:.@2:21/dg", "word:MOVE@3:12", "word:1@3:17", "word:TO@3:19",
        "word:X@3:22", "period:.@3:23/g"}},
      {">>D in free format",
       kFree,
       ">>D DISPLAY 'DBG'.\nDISPLAY 'X'.\n",
       true,
       {"word:DISPLAY@1:5/d", "lit:DBG@1:13/d", "period:.@1:18/dg", "word:DISPLAY@2:1", "lit:X@2:9",
        "period:.@2:12/g"}},
  });
}

TEST(Lexer, OtherIndicatorIsACommentWithOneWarningPerFile) {
  auto file =
      lex("       IDENTIFICATION DIVISION.\n"
          "      X MOVE 1 TO A.\n"
          "      3 MOVE 2 TO A.\n"
          "       PROGRAM-ID. P.\n"
          "      X MOVE 3 TO A.\n",
          kFixed);
  EXPECT_EQ(shown(*file, false),
            (Rows{"word:IDENTIFICATION@1:8", "word:DIVISION@1:23", "period:.@1:31",
                  "word:PROGRAM-ID@4:8", "period:.@4:18", "word:P@4:20", "period:.@4:21"}));
  ASSERT_EQ(codes(*file), (Rows{"comment-indicator@2:7"}));
  EXPECT_EQ(file->diagnostics[0].severity, Diagnostic::Severity::kWarning);
  EXPECT_EQ(file->diagnostics[0].where.file, "PROG.cbl");
  EXPECT_NE(file->diagnostics[0].message.find("'X'"), std::string::npos);
}

TEST(Lexer, FreeFormat) {
  check({
      {"the whole line is text",
       kFree,
       "identification division.\nprogram-id. p.\n  procedure division.\n",
       false,
       {"word:identification@1:1", "word:division@1:16", "period:.@1:24", "word:program-id@2:1",
        "period:.@2:11", "word:p@2:13", "period:.@2:14", "word:procedure@3:3", "word:division@3:13",
        "period:.@3:21"}},
      {"comments",
       kFree,
       "*> a comment line\n   *> indented\nMOVE A TO B *> tail\n* not a comment\n",
       false,
       {"word:MOVE@3:1", "word:A@3:6", "word:TO@3:8", "word:B@3:11", "punct:*@4:1", "word:not@4:3",
        "word:a@4:7", "word:comment@4:9"}},
      {"text past column 72 counts",
       kFree,
       std::string(80, ' ') + "MOVE A TO B.",
       false,
       {"word:MOVE@1:81", "word:A@1:86", "word:TO@1:88", "word:B@1:91", "period:.@1:92"}},
      {"no Area A in free format", kFree, "A.", true, {"word:A@1:1", "period:.@1:2/g"}},
  });
}

TEST(Lexer, WordsPeriodsAndPunctuation) {
  check({
      {"several statements on one line",
       kFree,
       "MOVE 1 TO A. ADD 1 TO B. STOP RUN.",
       false,
       {"word:MOVE@1:1", "word:1@1:6", "word:TO@1:8", "word:A@1:11", "period:.@1:12",
        "word:ADD@1:14", "word:1@1:18", "word:TO@1:20", "word:B@1:23", "period:.@1:24",
        "word:STOP@1:26", "word:RUN@1:31", "period:.@1:34"}},
      {"decimal points stay in numbers",
       kFree,
       "COMPUTE X = 9.5 * Y + .25.",
       false,
       {"word:COMPUTE@1:1", "word:X@1:9", "punct:=@1:11", "word:9.5@1:13", "punct:*@1:17",
        "word:Y@1:19", "punct:+@1:21", "word:.25@1:23", "period:.@1:26"}},
      {"PIC strings",
       kFree,
       "05 A PIC 9(5).99. 05 B PIC X.X.",
       false,
       {"word:05@1:1", "word:A@1:4", "word:PIC@1:6", "word:9@1:10", "punct:(@1:11", "word:5@1:12",
        "punct:)@1:13", "word:.99@1:14", "period:.@1:17", "word:05@1:19", "word:B@1:22",
        "word:PIC@1:24", "word:X.X@1:28", "period:.@1:31"}},
      {"a period at the end of the file and before a comment",
       kFree,
       "STOP RUN.*> x\nEXIT.",
       false,
       {"word:STOP@1:1", "word:RUN@1:6", "period:.@1:9", "word:EXIT@2:1", "period:.@2:5"}},
      {"commas and semicolons separate and make no token",
       kFree,
       "CALL 'P' USING A, B;C,D.",
       true,
       {"word:CALL@1:1", "lit:P@1:6", "word:USING@1:10", "word:A@1:16", "word:B@1:19",
        "word:C@1:21", "word:D@1:23/c", "period:.@1:24/g"}},
      {"parentheses, colons, ampersand",
       kFree,
       "MOVE WS-PGM(1:4) TO X & Y",
       true,
       {"word:MOVE@1:1", "word:WS-PGM@1:6", "punct:(@1:12/g", "word:1@1:13/g", "punct::@1:14/g",
        "word:4@1:15/g", "punct:)@1:16/g", "word:TO@1:18", "word:X@1:21", "punct:&@1:23",
        "word:Y@1:25"}},
      {"operators standing alone and inside words",
       kFree,
       "IF A >= B - 1 OR WS-A*B < +5 **",
       false,
       {"word:IF@1:1", "word:A@1:4", "punct:>=@1:6", "word:B@1:9", "punct:-@1:11", "word:1@1:13",
        "word:OR@1:15", "word:WS-A*B@1:18", "punct:<@1:25", "word:+5@1:27", "punct:**@1:30"}},
      {"pseudo-text delimiters",
       kFree,
       "COPY X REPLACING ==:TAG:== BY ==WS-== == A == BY =B= .",
       true,
       {"word:COPY@1:1",  "word:X@1:6",      "word:REPLACING@1:8", "punct:==@1:18",
        "punct::@1:20/g", "word:TAG@1:21/g", "punct::@1:24/g",     "punct:==@1:25/g",
        "word:BY@1:28",   "punct:==@1:31",   "word:WS-@1:33/g",    "punct:==@1:36/g",
        "punct:==@1:39",  "word:A@1:42",     "punct:==@1:44",      "word:BY@1:47",
        "punct:=@1:50",   "word:B@1:51/g",   "punct:=@1:52/g",     "period:.@1:54"}},
      {"glued partial-word pieces",
       kFree,
       "01 :TAG:-NAME PIC X.",
       true,
       {"word:01@1:1", "punct::@1:4", "word:TAG@1:5/g", "punct::@1:8/g", "word:-NAME@1:9/g",
        "word:PIC@1:15", "word:X@1:19", "period:.@1:20/g"}},
      {"a line break is a separator", kFree, "A\nB", true, {"word:A@1:1", "word:B@2:1"}},
      {"control bytes separate",
       kFree,
       std::string("A\0B\x01"
                   "C\x7f"
                   "D",
                   8),
       true,
       {"word:A@1:1", "word:B@1:3", "word:C@1:5", "word:D@1:7"}},
  });
}

TEST(Lexer, Literals) {
  check({
      {"both quotes, doubled quotes undone",
       kFree,
       "'IT''S' \"SAY \"\"HI\"\"\" 'A\"B' \"\" ''",
       false,
       {"lit:IT'S@1:1", "lit:SAY \"HI\"@1:9", "lit:A\"B@1:22", "lit:@1:28", "lit:@1:31"}},
      {"nothing inside a literal is a token",
       kFree,
       "DISPLAY 'A. B *> C (D)'.",
       false,
       {"word:DISPLAY@1:1", "lit:A. B *> C (D)@1:9", "period:.@1:24"}},
      {"prefixed literals",
       kFree,
       "X'4F' x\"0d\" N'ABC' nx'0041' Z'ZT' G'GG' B'01'",
       true,
       {"lit:4F@1:1/x", "lit:0d@1:7/x", "lit:ABC@1:13/n", "lit:0041@1:20/xn", "lit:ZT@1:29",
        "lit:GG@1:35", "lit:01@1:41"}},
      {"prefix letters apart from the quote are words",
       kFree,
       "X 'A' NX 'B' PIC X",
       false,
       {"word:X@1:1", "lit:A@1:3", "word:NX@1:7", "lit:B@1:10", "word:PIC@1:14", "word:X@1:18"}},
      {"a literal touching a word",
       kFree,
       "DISPLAY'A'X.",
       true,
       {"word:DISPLAY@1:1", "lit:A@1:8/g", "word:X@1:11/g", "period:.@1:12/g"}},
      {"an unclosed literal ends at its line's end",
       kFree,
       "DISPLAY 'ABC\nSTOP RUN.",
       true,
       {"word:DISPLAY@1:1", "lit:ABC@1:9/u", "word:STOP@2:1", "word:RUN@2:6", "period:.@2:9/g"}},
  });
}

TEST(Lexer, UnterminatedLiteralWarns) {
  auto file = lex("       DISPLAY 'ABC\n       DISPLAY \"X\n", kFixed);
  EXPECT_EQ(codes(*file), (Rows{"unterminated-literal@1:16", "unterminated-literal@2:16"}));
  EXPECT_EQ(file->tokens[1].text, "ABC");
  EXPECT_TRUE(file->tokens[3].has(kUnterminated));
}

TEST(Lexer, FixedContinuation) {
  const std::string open = to72("    MOVE 'ABCDEFGHIJ", 'X');  // open literal to column 72
  const std::string openValue = open.substr(17);               // from column 18 to 72
  const std::string openBlank = "           MOVE 'ABC" + std::string(52, ' ');
  const std::string doubled1 = to72("    MOVE 'A''B", 'C');
  const std::string doubled2 = "      -    'D''E" + std::string(56, 'F');
  check({
      {"a literal running to column 72 continues after the quote",
       kFixed,
       open + "SEQ00001\n      -    'KLM' TO A.\n",
       true,
       {"word:MOVE@1:12", "lit:" + openValue + "KLM@1:17", "word:TO@2:18", "word:A@2:21",
        "period:.@2:22/g"}},
      {"trailing blanks up to column 72 are kept",
       kFixed,
       openBlank + "\n      -    'DEF'.\n",
       false,
       {"word:MOVE@1:12", "lit:ABC" + std::string(52, ' ') + "DEF@1:17", "period:.@2:17"}},
      {"a short line reads as blank up to column 72",
       kFixed,
       "           MOVE 'ABC\n      -    'DEF'.\n",
       false,
       {"word:MOVE@1:12", "lit:ABC" + std::string(52, ' ') + "DEF@1:17", "period:.@2:17"}},
      {"comment and blank lines between a line and its continuation",
       kFixed,
       open + "\n      * comment\n\n          \n000300/\n      -    'KLM'.\n",
       false,
       {"word:MOVE@1:12", "lit:" + openValue + "KLM@1:17", "period:.@6:17"}},
      {"a literal over three lines, with doubled quotes",
       kFixed,
       doubled1 + "\n" + doubled2 + "\n      -        'G'.\n",
       false,
       {"word:MOVE@1:12", "lit:A'B" + doubled1.substr(21) + "D'E" + doubled2.substr(16) + "G@1:17",
        "period:.@3:19"}},
      {"a word continues without a space",
       kFixed,
       "           MOVE WS-PRO\n      -    GRAM TO B.\n",
       true,
       {"word:MOVE@1:12", "word:WS-PROGRAM@1:17", "word:TO@2:17", "word:B@2:20",
        "period:.@2:21/g"}},
      {"a word continued over a comment line, twice",
       kFixed,
       "           MOVE CUSTOMER-\n      * note\n      -          NA\n      -    ME.\n",
       false,
       {"word:MOVE@1:12", "word:CUSTOMER-NAME@1:17", "period:.@4:14"}},
      {"a continuation after punctuation is glued",
       kFixed,
       "           05 A PIC X(\n      -    10).\n",
       true,
       {"word:05@1:12", "word:A@1:15", "word:PIC@1:17", "word:X@1:21", "punct:(@1:22/g",
        "word:10@2:12/g", "punct:)@2:14/g", "period:.@2:15/g"}},
      {"a literal not continued is unterminated",
       kFixed,
       open + "\n           MOVE 1 TO B.\n",
       true,
       {"word:MOVE@1:12", "lit:" + openValue + "@1:17/u", "word:MOVE@2:12", "word:1@2:17",
        "word:TO@2:19", "word:B@2:22", "period:.@2:23/g"}},
      {"a continuation of a literal that holds no quote",
       kFixed,
       open + "\n      -    KLM.\n",
       true,
       {"word:MOVE@1:12", "lit:" + openValue + "@1:17/u", "word:KLM@2:12/g", "period:.@2:15/g"}},
      {"continuation in a CR LF file",
       kFixed,
       open + "\r\n      -    'KLM'.\r\n           MOVE WS-\r\n      -    A.\r\n",
       false,
       {"word:MOVE@1:12", "lit:" + openValue + "KLM@1:17", "period:.@2:17", "word:MOVE@3:12",
        "word:WS-A@3:17", "period:.@4:13"}},
      {"a continued word, then a literal continued on the next line",
       kFixed,
       "       01 WS-PRO\n      -    GRAM VALUE \"AB\"\"C\n      -    \"DE\"\"F\".\n",
       false,
       {"word:01@1:8", "word:WS-PROGRAM@1:11", "word:VALUE@2:17",
        "lit:AB\"C" + std::string(44, ' ') + "DE\"F@2:23", "period:.@3:19"}},
      {"a D line's word continued",
       kFixed,
       "      D    DISPLAY AB\n      -    CD.\n",
       true,
       {"word:DISPLAY@1:12/d", "word:ABCD@1:20/d", "period:.@2:14/g"}},
  });
}

// Ten thousand continuation lines of one word: the word is built in one place up to 4,096
// characters, the rest left out with one warning, and the text after it is read as usual.
TEST(Lexer, WordContinuedOverManyLines) {
  std::string text = "           MOVE WS-" + std::string(53, 'A') + "\n";
  for (int i = 0; i < 10'000; ++i) text += "      -    " + std::string(61, 'B') + "\n";
  text += "           TO C.\n";
  auto file = lex(text, kFixed);
  ASSERT_EQ(file->tokens.size(), 5u);
  // 56 characters on the first line, and 66 whole pieces of 61 fit.
  EXPECT_EQ(file->tokens[1].text, "WS-" + std::string(53, 'A') + std::string(66 * 61, 'B'));
  EXPECT_EQ(show(file->tokens[2], false), "word:TO@10002:12");
  EXPECT_EQ(codes(*file), std::vector<std::string>{"long-word@1:17"});
}

TEST(Lexer, ContinuedTokenKeepsWhereItStarted) {
  auto file = lex("           MOVE 'ABC\n      -    'DEF'.\n", kFixed);
  ASSERT_EQ(file->tokens.size(), 3u);
  const Token& lit = file->tokens[1];
  EXPECT_EQ(lit.line, 1u);
  EXPECT_EQ(lit.column, 17u);
  EXPECT_EQ(lit.length, 4u);  // to the end of the first line
  EXPECT_TRUE(file->diagnostics.empty());
}

TEST(Lexer, FreeContinuation) {
  check({
      {"a literal continued by - and a quote",
       kFree,
       "DISPLAY \"ABC\n   *> comment\n   -\"DEF\".\n",
       true,
       {"word:DISPLAY@1:1", "lit:ABCDEF@1:9", "period:.@3:10/g"}},
      {"a minus on the next line without an open literal",
       kFree,
       "A\n- 1",
       false,
       {"word:A@1:1", "punct:-@2:1", "word:1@2:3"}},
  });
}

TEST(Lexer, Directives) {
  check({
      {"format switch to free and back",
       kFixed,
       "       MOVE 1 TO A.\n"
       "       >>SOURCE FORMAT IS FREE\n"
       "MOVE 2 TO B.\n"
       ">>source fixed *> back\n"
       "       MOVE 3 TO C.\n",
       false,
       {"word:MOVE@1:8", "word:1@1:13", "word:TO@1:15", "word:A@1:18", "period:.@1:19",
        "word:MOVE@3:1", "word:2@3:6", "word:TO@3:8", "word:B@3:11", "period:.@3:12",
        "word:MOVE@5:8", "word:3@5:13", "word:TO@5:15", "word:C@5:18", "period:.@5:19"}},
      {">>SOURCE spellings",
       kFixed,
       ">>SOURCE FREE\nA.\n>> SOURCE FORMAT FIXED\n       B.\n>>FORMAT FREE\nC.\n",
       false,
       {"word:A@2:1", "period:.@2:2", "word:B@4:8", "period:.@4:9", "word:C@6:1", "period:.@6:2"}},
      {"$SET SOURCEFORMAT",
       kFixed,
       "      $SET SOURCEFORMAT\"FREE\"\nA.\n$SET SOURCEFORMAT \"FIXED\"\n       B.\n"
       "      $SET SOURCEFORMAT(FREE)\nC.\n$set ans85 sourceformat'fixed'\n       D.\n"
       "      $SET ANS85\n       E.\n",
       false,
       {"word:A@2:1", "period:.@2:2", "word:B@4:8", "period:.@4:9", "word:C@6:1", "period:.@6:2",
        "word:D@8:8", "period:.@8:9", "word:E@10:8", "period:.@10:9"}},
      {"other directives are one token",
       kFixed,
       "       >>DEFINE X AS 1   \n"
       "000200 >>IF X DEFINED *> note\n"
       "      >>ELSE\n"
       "       >>END-IF\n"
       "      $IF Y DEFINED\n"
       "      $DISPLAY 'HI'\n"
       "      $END\n"
       "  >>TURN EC-ALL CHECKING OFF\n",
       true,
       {"dir:>>DEFINE X AS 1@1:8", "dir:>>IF X DEFINED@2:8", "dir:>>ELSE@3:7", "dir:>>END-IF@4:8",
        "dir:$IF Y DEFINED@5:7", "dir:$DISPLAY 'HI'@6:7", "dir:$END@7:7",
        "dir:>>TURN EC-ALL CHECKING OFF@8:3"}},
      {"free-format directives",
       kFree,
       "  >>IF X = 1\nA\n>>ELIF X = 2\n>>END-IF\n$IF Y DEFINED\n$END\n",
       false,
       {"dir:>>IF X = 1@1:3", "word:A@2:1", "dir:>>ELIF X = 2@3:1", "dir:>>END-IF@4:1",
        "dir:$IF Y DEFINED@5:1", "dir:$END@6:1"}},
  });
}

TEST(Lexer, FormatsRecorded) {
  auto switched = lex("       A.\n       >>SOURCE FREE\nB.\n", kFixed);
  EXPECT_EQ(switched->startFormat, SourceFormat::kFixed);
  EXPECT_EQ(switched->endFormat, SourceFormat::kFree);
  auto fixed = lex("       A.\n", FormatOption::kAuto);
  EXPECT_EQ(fixed->startFormat, SourceFormat::kFixed);
  EXPECT_EQ(fixed->endFormat, SourceFormat::kFixed);
  auto free = lex("identification division.\n", FormatOption::kAuto);
  EXPECT_EQ(free->startFormat, SourceFormat::kFree);
  EXPECT_EQ(shown(*free, false),
            (Rows{"word:identification@1:1", "word:division@1:16", "period:.@1:24"}));
}

TEST(Lexer, BadFormatDirectiveWarns) {
  auto file = lex("       >>SOURCE FORMAT IS ODD\n       A.\n", kFixed);
  EXPECT_EQ(codes(*file), (Rows{"bad-directive@1:8"}));
  EXPECT_EQ(file->endFormat, SourceFormat::kFixed);
  EXPECT_EQ(shown(*file, false), (Rows{"word:A@2:8", "period:.@2:9"}));
}

TEST(Lexer, LinesAndBytes) {
  check({
      {"CR LF, lone CR and LF line ends",
       kFixed,
       "       A.\r\n       B.\r       C.\n       D.\r\n",
       false,
       {"word:A@1:8", "period:.@1:9", "word:B@2:8", "period:.@2:9", "word:C@3:8", "period:.@3:9",
        "word:D@4:8", "period:.@4:9"}},
      {"CR LF in free format",
       kFree,
       "A 'X'\r\nB.\r\n",
       false,
       {"word:A@1:1", "lit:X@1:3", "word:B@2:1", "period:.@2:2"}},
      {"tabs reach the fixed-format areas by stops of 8",
       kFixed,
       "\tMOVE A.\n      \tB.\n\t\t\t\t\t\t\t\t      AB-\tCUT\n      *\tcomment\n"
       "000100\tC.\n\t\t\t\t\t\t\t\t\tD\n",
       true,
       {"word:MOVE@1:2/A", "word:A@1:7", "period:.@1:8/g", "word:B@2:8/A", "period:.@2:9/Ag",
        "word:AB@3:15", "word:C@5:8/A", "period:.@5:9/Ag"}},
      {"Area A and tabs",
       kFixed,
       "  \tX.\n  \t   Y.\n   \t\tZ.\n",
       true,
       {"word:X@1:4/A", "period:.@1:5/Ag", "word:Y@2:7", "period:.@2:8/g", "word:Z@3:6",
        "period:.@3:7/g"}},
      {"bytes above 127 stay in words, literals and comments",
       kFree,
       "MOVE 'Gr\xc3\xbc\xc3\x9f' TO NAME-\xc3\xa9. *> caf\xc3\xa9",
       false,
       {"word:MOVE@1:1", "lit:Gr\xc3\xbc\xc3\x9f@1:6", "word:TO@1:15", "word:NAME-\xc3\xa9@1:18",
        "period:.@1:25"}},
      {"a byte above 127 in column 7 is read as a comment indicator",
       kFixed,
       "      \xa7 A.\n       B.",
       false,
       {"word:B@2:8", "period:.@2:9"}},
  });
}

TEST(Lexer, LongLine) {
  std::string text = "DISPLAY '" + std::string(200000, 'A') + "' " + std::string(100000, 'B') + ".";
  auto file = lex(text, kFree);
  ASSERT_EQ(file->tokens.size(), 4u);
  EXPECT_EQ(file->tokens[1].text.size(), 200000u);
  EXPECT_EQ(file->tokens[2].column, 200012u);
  EXPECT_EQ(file->tokens[2].text.size(), 100000u);
  EXPECT_EQ(file->tokens[3].kind, TokenKind::kPeriod);
}

TEST(Lexer, LineCount) {
  struct Row {
    const char* text;
    std::uint32_t lines;
  };
  for (const Row& row : std::vector<Row>{{"", 0},
                                         {"A", 1},
                                         {"A\n", 1},
                                         {"A\nB", 2},
                                         {"\n\n\n", 3},
                                         {"A\r\nB\r\n", 2},
                                         {"A\rB\r", 2},
                                         {"\r\n\r", 2}}) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(lex(row.text, kFixed)->lines, row.lines);
  }
}

TEST(Lexer, TokensPointIntoTheFile) {
  std::string text = "       MOVE 'IT''S' TO A.\n";
  for (int i = 0; i < 3; ++i) text += text;  // long enough to leave the small-string buffer
  auto file = lexFile(text, "SRC/P.cbl", kFixed);
  ASSERT_FALSE(file->tokens.empty());
  const char* begin = file->bytes.data();
  const char* end = begin + file->bytes.size();
  for (const Token& t : file->tokens) {
    EXPECT_EQ(t.file, &file->path);
    if (t.kind == TokenKind::kWord) {
      EXPECT_TRUE(t.text.data() >= begin && t.text.data() < end);
    }
  }
  EXPECT_EQ(file->path, "SRC/P.cbl");
  EXPECT_EQ(file->tokens[1].text, "IT'S");
  // A literal without doubled quotes is not copied.
  auto plain = lexFile("       MOVE 'PLAIN TEXT OF SOME LENGTH' TO A.\n", "P", kFixed);
  ASSERT_EQ(plain->tokens.size(), 5u);
  EXPECT_EQ(plain->tokens[1].text.data(), plain->bytes.data() + 13);
  EXPECT_TRUE(plain->extra.empty());
  // A short file too: its bytes live inside the string object.
  auto small = lexFile("A", "S", kFree);
  ASSERT_EQ(small->tokens.size(), 1u);
  EXPECT_EQ(small->tokens[0].text.data(), small->bytes.data());
}

TEST(DetectFormat, FirstLineDecides) {
  struct Row {
    const char* firstLines;
    SourceFormat format;
  };
  const SourceFormat F = SourceFormat::kFixed;
  const SourceFormat R = SourceFormat::kFree;
  for (const Row& row : std::vector<Row>{
           {"", F},
           {"\n   \n\t\n", F},
           {"000100 IDENTIFICATION DIVISION.", F},
           {"       IDENTIFICATION DIVISION.", F},
           {"      * A COMMENT", F},
           {"000100* A COMMENT", F},
           {"      *> A COMMENT", F},
           {"AB1234* A COMMENT", F},
           {"AB1234 IDENTIFICATION DIVISION.", F},
           {"      ******************", F},
           {"\tIDENTIFICATION DIVISION.", F},
           {"        >>SOURCE FREE", F},
           {"      $SET SOURCEFORMAT\"FREE\"", F},
           {"      >>SOURCE FREE", F},
           {"ABCDEFD DISPLAY X.", F},
           {"01 A PIC X.", F},
           {"*> free comment\n       A.", R},
           {"  *> free comment", R},
           {">>SOURCE FREE", R},
           {">>source format is free", R},
           {">>SOURCE FIXED", F},
           {">>IF X DEFINED", F},
           {"identification division.", R},
           {"IDENTIFICATION DIVISION.", R},
           {"program-id. x.", R},
           {"  PROGRAM-ID. X.", R},
           {"ID DIVISION.", R},
           {"data division.", R},
           {"\n\n   \nIDENTIFICATION DIVISION.", R},
           {"IDENTIFICATION DIVISION.\r\n", R},
       }) {
    SCOPED_TRACE(row.firstLines);
    EXPECT_EQ(detectFormat(row.firstLines), row.format);
  }
}

}  // namespace
}  // namespace quorvel::cobol
