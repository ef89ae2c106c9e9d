#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_system.h"
#include "platform/record_file.h"
#include "record_test_support.h"

namespace quorvel::testing {
namespace {

using namespace std::string_literals;

// Writes each record (padded with spaces to `recordLength`) to OUT.XRF and returns the file.
std::string writtenBytes(const std::vector<std::string>& records, std::size_t recordLength) {
  FakeSystem system;
  RecordFile file(system, recordLength);
  EXPECT_EQ(statusOf(file.openOutput("OUT.XRF")), "00");
  for (const std::string& record : records) {
    const std::string area = padded(record, recordLength);
    EXPECT_EQ(statusOf(file.writeRecord(area.data())), "00");
  }
  EXPECT_EQ(statusOf(file.closeFile()), "00");
  EXPECT_EQ(system.paths(), std::vector<std::string>{"OUT.XRF"});
  return system.contents("OUT.XRF");
}

struct WriteCase {
  const char* rule;
  std::string record;
  std::string line;
  std::size_t recordLength = 80;
};

TEST(RecordFileWriteTest, WritesARecordAsOneLineByTheLineRules) {
  const std::vector<WriteCase> cases = {
      {"trailing spaces are trimmed", "AB   ", "AB\r\n"},
      {"inner spaces are kept", "A  B", "A  B\r\n"},
      {"a record of spaces writes CR LF only", "", "\r\n"},
      {"a record of 1600 spaces writes CR LF only", "", "\r\n", 1600},
      {"ABC and 1597 spaces", "ABC", "ABC\r\n", 1600},
      {"a full record", std::string(80, 'X'), std::string(80, 'X') + "\r\n"},
      {"0x0C gets a NUL before it",
       "A\x0C"
       "B",
       "A\0\x0C"
       "B\r\n"s},
      {"NUL gets a NUL before it", "\0"s, "\0\0\r\n"s},
      {"tab, CR, LF and Ctrl-Z get a NUL before them", "\t\r\n\x1A", "\0\t\0\r\0\n\0\x1A\r\n"s},
      {"0x1F gets a NUL, 0x20 inside and 0x7F do not", "\x1F \x7F", "\0\x1F \x7F\r\n"s},
      {"bytes from 0x80 pass unchanged", "\x80\xA0\xFF", "\x80\xA0\xFF\r\n"},
      {"a control byte before trailing spaces is kept", "A\x01", "A\0\x01\r\n"s},
      {"a full record of control bytes", std::string(1600, '\x01'),
       [] {
         std::string line;
         for (int i = 0; i < 1600; ++i) line += "\0\x01"s;
         return line + "\r\n";
       }(),
       1600},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.rule);
    EXPECT_EQ(writtenBytes({c.record}, c.recordLength), c.line);
  }
}

TEST(RecordFileWriteTest, LeavesTheRecordAreaUnchanged) {
  FakeSystem system;
  RecordFile file(system, 80);
  ASSERT_EQ(statusOf(file.openOutput("OUT.XRF")), "00");
  const std::string area = padded(
      "A\x0C"
      "B",
      80);
  std::string copy = area;
  ASSERT_EQ(statusOf(file.writeRecord(copy.data())), "00");
  EXPECT_EQ(copy, area);
  ASSERT_EQ(statusOf(file.closeFile()), "00");
}

TEST(RecordFileWriteTest, ClosingAFileWithNoRecordsLeavesAnEmptyFile) {
  EXPECT_EQ(writtenBytes({}, 1600), "");
}

// Every byte value written and read back is the same byte; the trailing spaces come back as
// the padding.
TEST(RecordFileWriteTest, RecordsReadBackAsWritten) {
  std::string allBytes;
  for (int byte = 0; byte < 256; ++byte) allBytes += static_cast<char>(byte);
  const std::vector<std::string> records = {allBytes + "END",
                                            "",
                                            "   LEADING",
                                            "\x1A"
                                            "AFTER CTRL-Z",
                                            "\0"s,
                                            std::string(1600, 'Z'),
                                            "LAST\t\r\n"};
  FakeSystem system;
  system.setReadChunk(3);
  {
    RecordFile file(system, 1600);
    ASSERT_EQ(statusOf(file.openOutput("ROUND.XRF")), "00");
    for (const std::string& record : records) {
      ASSERT_EQ(statusOf(file.writeRecord(padded(record, 1600).data())), "00");
    }
    ASSERT_EQ(statusOf(file.closeFile()), "00");
  }
  RecordFile file(system, 1600);
  ASSERT_EQ(statusOf(file.openInput("ROUND.XRF")), "00");
  std::string area(1600, '#');
  for (const std::string& record : records) {
    ASSERT_EQ(statusOf(file.readNext(area.data())), "00");
    EXPECT_EQ(area, padded(record, 1600));
  }
  EXPECT_EQ(statusOf(file.readNext(area.data())), "10");
  EXPECT_EQ(statusOf(file.closeFile()), "00");
}

// Records that fill the buffer several times over reach the file whole and in
// order, none lost or repeated at a buffer boundary.
TEST(RecordFileWriteTest, WritesManyBuffersWholeAndInOrder) {
  std::vector<std::string> records;
  std::string expected;
  for (int i = 0; i < 300; ++i) {
    std::string record =
        "R" + std::to_string(i) + std::string(static_cast<std::size_t>(i * 37 % 1590), 'x');
    if (i % 7 == 0) record += "\x01\x02";                 // escaped bytes double the line's size
    if (i % 11 == 0) record = std::string(1600, '\x03');  // the longest line: 3202 bytes
    records.push_back(record);
    for (const char c : record) {
      if (static_cast<unsigned char>(c) < 0x20) expected += '\0';
      expected += c;
    }
    expected += "\r\n";
  }
  ASSERT_GT(expected.size(), 2 * RecordFile::kBufferSize);
  EXPECT_EQ(writtenBytes(records, 1600), expected);
}

}  // namespace
}  // namespace quorvel::testing
