#include "view/lsp/protocol.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "view/lsp/text.h"

namespace quorvel::view::lsp {
namespace {

// What a reader makes of `input`: "M:body" for a message, "E" for a broken frame.
std::vector<std::string> readAll(const std::string& input, std::size_t largest = kLargestBody) {
  std::istringstream in(input);
  MessageReader reader(in, largest);
  std::vector<std::string> out;
  for (int guard = 0; guard < 100; ++guard) {
    MessageReader::Result got = reader.next();
    if (got.status == MessageReader::Status::kEnd) return out;
    if (got.status == MessageReader::Status::kBadFrame) {
      EXPECT_FALSE(got.error.empty());
      out.push_back("E");
    } else {
      out.push_back("M:" + got.body);
    }
  }
  ADD_FAILURE() << "the reader does not come to an end";
  return out;
}

TEST(MessageReaderTest, ReadsFramesAndFindsTheNextOneAfterABrokenFrame) {
  struct Case {
    const char* name;
    std::string input;
    std::vector<std::string> messages;
  };
  const std::vector<Case> cases{
      {"two frames", frame("{\"a\":1}") + frame("[]"), {"M:{\"a\":1}", "M:[]"}},
      {"an empty body", frame(""), {"M:"}},
      {"other headers, any letter case, LF line ends",
       "content-type: application/vscode-jsonrpc\ncontent-LENGTH: 2\n\n{}",
       {"M:{}"}},
      {"blank lines between frames", "\r\n" + frame("1") + "\r\n\r\n" + frame("2"), {"M:1", "M:2"}},
      {"two lengths that agree", "Content-Length: 1\r\nContent-Length: 1\r\n\r\n1", {"M:1"}},
      {"two lengths that differ",
       "Content-Length: 1\r\nContent-Length: 2\r\n\r\n12" + frame("3"),
       {"E", "M:3"}},
      {"a length that is no number", "Content-Length: 1x\r\n\r\n1" + frame("2"), {"E", "M:2"}},
      {"a negative length", "Content-Length: -1\r\n\r\n" + frame("2"), {"E", "M:2"}},
      {"no length", "Content-Type: a\r\n\r\n{}" + frame("2"), {"E", "M:2"}},
      {"a length larger than any message",
       "Content-Length: 99999999999\r\n\r\n" + frame("2"),
       {"E", "M:2"}},
      // The rest of a body longer than its length runs into the next header.
      {"a length too short",
       "Content-Length: 2\r\n\r\n{\"a\":1}" + frame("2"),
       {"M:{\"", "E", "M:2"}},
      {"a header line too long",
       "X-" + std::string(5000, 'a') + "\r\n\r\n" + frame("2"),
       {"E", "M:2"}},
      {"a body cut short by the end", "Content-Length: 10\r\n\r\n12345", {}},
      {"headers cut short by the end", "Content-Length: 10\r\n", {}},
      {"nothing but garbage", "garbage without any header\n\n", {"E"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(readAll(c.input), c.messages);
  }
}

TEST(MessageReaderTest, ABodyIsReadWholeWhateverItsSize) {
  const std::string body(300000, 'x');
  EXPECT_EQ(readAll(frame(body)), std::vector<std::string>{"M:" + body});
  EXPECT_EQ(readAll(frame(body), 1000), (std::vector<std::string>{"E"}));
}

TEST(UriTest, FileUrisAndPathsGoBothWays) {
  struct Case {
    const char* uri;
    std::optional<std::string> path;
  };
  const std::vector<Case> cases{
      {"file:///home/ann/pay/PAY.CBL", "/home/ann/pay/PAY.CBL"},
      {"file://localhost/home/ann", "/home/ann"},
      {"FILE:///a%20b/c%23d%25", "/a b/c#d%"},
      {"file:/single/slash", "/single/slash"},
      {"file:///caf%C3%A9", "/caf\xC3\xA9"},
#ifdef _WIN32
      // A share, and a drive as VS Code writes it.
      {"file://server/share/x%20y", "//server/share/x y"},
      {"file:///z%3A/Pr%C3%BCfung",
       "z:/Pr\xC3\xBC"
       "fung"},
      {"file:///C:/x", "C:/x"},
#else
      {"file://server/share/x", std::nullopt},
#endif
      {"untitled:Untitled-1", std::nullopt},
      {"https://example.com/x", std::nullopt},
      {"file:///bad%2", std::nullopt},
      {"file:///bad%zz", std::nullopt},
      {"file:///nul%00", std::nullopt},
      {"file://", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    EXPECT_EQ(uriToPath(c.uri), c.path);
  }
  for (const std::string path : {"/home/ann/pay/PAY.CBL", "/a b/c#d%?", "/caf\xC3\xA9/x:y"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(uriToPath(pathToUri(path)), path);
  }
  EXPECT_EQ(pathToUri("/a b/PAY.CBL"), "file:///a%20b/PAY.CBL");
#ifdef _WIN32
  EXPECT_EQ(pathToUri("\\\\server\\share\\PAY.CBL"), "file://server/share/PAY.CBL");
  EXPECT_EQ(pathToUri("Z:\\a b\\PAY.CBL"), "file:///Z:/a%20b/PAY.CBL");
#endif
}

TEST(TextTest, ColumnsCountUtf16UnitsOrBytes) {
  // "é" is two bytes and one unit, "😀" four bytes and two; a lone 0xFF counts one of each.
  const std::string line = "a\xC3\xA9\xF0\x9F\x98\x80\xFFz";
  struct Case {
    std::uint32_t byte;  // 1-based
    std::uint32_t unit;  // 0-based
  };
  const std::vector<Case> cases{{1, 0}, {2, 1}, {4, 2}, {8, 4}, {9, 5}, {10, 6}, {12, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.byte);
    EXPECT_EQ(editorColumn(line, c.byte, true), c.unit);
    EXPECT_EQ(byteColumn(line, c.unit, true), c.byte);
    EXPECT_EQ(editorColumn(line, c.byte, false), c.byte - 1);
    EXPECT_EQ(byteColumn(line, c.byte - 1, false), c.byte);
  }
  // A unit inside the pair of "😀" is taken at the character.
  EXPECT_EQ(byteColumn(line, 3, true), 4u);
}

TEST(TextTest, LinesEndAtLfCrLfOrALoneCr) {
  const TextLines text("one\r\ntwo\rthree\nfour");
  ASSERT_EQ(text.lineCount(), 4u);
  EXPECT_EQ(text.line(1), "one");
  EXPECT_EQ(text.line(2), "two");
  EXPECT_EQ(text.line(3), "three");
  EXPECT_EQ(text.line(4), "four");
  EXPECT_EQ(text.line(5), "");
  EXPECT_EQ(text.offset(3), 9u);
  const WideLines wide("plain\ncaf\xC3\xA9\r\nplain again, long enough for a word or two\n\xFF");
  EXPECT_EQ(wide.find(1), nullptr);
  ASSERT_NE(wide.find(2), nullptr);
  EXPECT_EQ(*wide.find(2), "caf\xC3\xA9");
  EXPECT_EQ(wide.find(3), nullptr);
  ASSERT_NE(wide.find(4), nullptr);
}

TEST(TextTest, TheTargetOfATransferIsFoundAfterItsVerb) {
  const TextLines text(
      "       CALL 'PAYDATE' USING X\n"
      "       CALL\n"
      "           \"PAYBANK\"\n"
      "       CALL WS-PGM\n"
      "       EXEC CICS LINK COMMAREA(WS-AREA)\n"
      "            PROGRAM ( ws-pgm ) END-EXEC\n"
      "       CALL 'ABC' 'PAYDATE'\n"
      "       CALL 'LONGNAME-CONTIN\n"
      "      -    'UED'\n");
  struct Case {
    std::uint32_t line;
    std::uint32_t column;
    const char* literal;
    const char* word;
    bool found;
    Span span;
  };
  const std::vector<Case> cases{
      {1, 8, "PAYDATE", "", true, {1, 13, 1, 22}},
      {2, 8, "PAYBANK", "", true, {3, 12, 3, 21}},
      {4, 8, "", "WS-PGM", true, {4, 13, 4, 19}},
      {5, 18, "", "WS-PGM", true, {6, 23, 6, 29}},             // any letter case, lines after
      {7, 8, "PAYDATE", "", true, {7, 19, 7, 28}},             // a literal that is not it is passed
      {8, 8, "LONGNAME-CONTINUED", "", true, {8, 13, 8, 29}},  // continued: to the line end
      {1, 8, "NOSUCH", "", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.line) + " " + c.literal + c.word);
    const Found found = findTarget(text, c.line, c.column, c.literal, c.word);
    EXPECT_EQ(found.found, c.found);
    if (c.found) {
      EXPECT_TRUE(found.span == c.span)
          << found.span.line << ":" << found.span.column << "-" << found.span.endColumn;
    }
  }
  const Word word = wordAt("       CALL 'PAY-DATE'.", 15);
  EXPECT_EQ(word.text, "PAY-DATE");
  EXPECT_EQ(word.column, 14u);
  EXPECT_EQ(word.endColumn, 22u);
  EXPECT_EQ(wordAt("       CALL 'PAY-DATE'.", 22).text, "PAY-DATE");  // just past it
  EXPECT_TRUE(wordAt("       CALL 'PAY-DATE'.", 3).text.empty());
}

}  // namespace
}  // namespace quorvel::view::lsp
