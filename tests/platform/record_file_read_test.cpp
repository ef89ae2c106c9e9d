#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_system.h"
#include "platform/record_file.h"
#include "record_test_support.h"

namespace quorvel::testing {
namespace {

using namespace std::string_literals;

struct Read {
  std::string status;
  std::string record;  // trailing spaces are added up to the record length
};

struct ReadCase {
  const char* rule;
  std::string contents;
  std::vector<Read> reads;  // every read up to and including the one that gives "10"
  std::size_t recordLength = 80;
};

// Reads `contents` record by record until a status that does not begin with "0", then once
// more, which must give "46". Every record area is filled with '#' before its read, so a
// position the read left unfilled shows.
std::vector<Read> readAll(const std::string& contents, std::size_t recordLength,
                          std::size_t chunk) {
  FakeSystem system;
  system.addFile("IN.CBL", contents);
  system.setReadChunk(chunk);
  RecordFile file(system, recordLength);
  std::vector<Read> reads;
  EXPECT_EQ(statusOf(file.openInput("IN.CBL")), "00");
  std::string area(recordLength, '#');
  for (int guard = 0; guard < 100000; ++guard) {
    area.assign(recordLength, '#');
    const FileStatus status = file.readNext(area.data());
    EXPECT_EQ(statusOf(file.fileStatus()), statusOf(status));
    reads.push_back({statusOf(status), area});
    if (!status.isSuccessful()) break;
  }
  EXPECT_EQ(statusOf(file.readNext(area.data())), "46") << "a read after the end";
  EXPECT_TRUE(file.isOpen());
  EXPECT_EQ(statusOf(file.closeFile()), "00");
  return reads;
}

void expectReads(const ReadCase& c) {
  // Whole buffers, a few bytes at a time, and odd sizes that move the buffer's boundaries.
  constexpr std::size_t kChunks[] = {
      0, 1, 2, 3, 4093, RecordFile::kBufferSize / 2 + 1, RecordFile::kBufferSize - 1};
  for (const std::size_t chunk : kChunks) {
    SCOPED_TRACE(std::string(c.rule) + ", read chunk " + std::to_string(chunk));
    const std::vector<Read> reads = readAll(c.contents, c.recordLength, chunk);
    ASSERT_EQ(reads.size(), c.reads.size());
    for (std::size_t i = 0; i < reads.size(); ++i) {
      SCOPED_TRACE("read " + std::to_string(i + 1));
      EXPECT_EQ(reads[i].status, c.reads[i].status);
      EXPECT_EQ(reads[i].record, padded(c.reads[i].record, c.recordLength));
    }
  }
}

const Read kEnd{"10", ""};

std::string repeat(char c, std::size_t count) { return std::string(count, c); }
// Distinct visible characters, so a misplaced or lost character shows.
std::string letters(std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += static_cast<char>('A' + i % 26);
  return text;
}

// The bytes 0x80 to 0x9F and 0xFF.
std::string highBytes() {
  std::string bytes;
  for (int byte = 0x80; byte < 0xA0; ++byte) bytes += static_cast<char>(byte);
  return bytes + "\xFF";
}

const std::vector<ReadCase>& lineCases() {
  static const std::vector<ReadCase> cases = {
      {"LF ends a line", "AB\nCD\n", {{"00", "AB"}, {"00", "CD"}, kEnd}},
      {"CR LF reads as LF", "AB\r\nCD\r\n", {{"00", "AB"}, {"00", "CD"}, kEnd}},
      {"CR is dropped anywhere", "\rA\rB\r\r\n\rC\r", {{"00", "AB"}, {"00", "C"}, kEnd}},
      {"an empty line is a record of spaces",
       "\n\r\nX\n",
       {{"00", ""}, {"00", ""}, {"00", "X"}, kEnd}},
      {"last line without a line end", "AB\nCD", {{"00", "AB"}, {"00", "CD"}, kEnd}},
      {"empty file", "", {kEnd}},
      {"a file of CRs only holds no record", "\r\r", {kEnd}},
      {"other control bytes and bytes from 0x80 are stored unchanged",
       "A\x01\x0B\x0C\x1B\x7F\x80\xFF"
       "B\n",
       {{"00",
         "A\x01\x0B\x0C\x1B\x7F\x80\xFF"
         "B"},
        kEnd}},
      {"control bytes and bytes from 0x80 inside long runs are stored unchanged",
       letters(17) + "\x01" + highBytes() + "\x1F" + letters(16) + "\x7F" + letters(8) + "\n",
       {{"00", letters(17) + "\x01" + highBytes() + "\x1F" + letters(16) + "\x7F" + letters(8)},
        kEnd}},
      {"a tab and a CR deep inside a long line",
       letters(33) + "\t" + letters(20) + "\r" + letters(10) + "\n",
       {{"00", letters(33) + repeat(' ', 7) + letters(20) + letters(10)}, kEnd}},
      // Tabs: to the next multiple of 8, counted from 0, at least one space.
      {"tab after one character", "A\tB\n", {{"00", "A       B"}, kEnd}},
      {"tab at the start", "\tX\n", {{"00", "        X"}, kEnd}},
      {"tab after seven characters stores one space", "ABCDEFG\tX\n", {{"00", "ABCDEFG X"}, kEnd}},
      {"tab after eight characters stores eight spaces",
       "ABCDEFGH\tX\n",
       {{"00", "ABCDEFGH        X"}, kEnd}},
      {"two tabs", "\t\tX\n", {{"00", repeat(' ', 16) + "X"}, kEnd}},
      {"tab after 71 characters stores one space and the line goes on",
       letters(71) + "\tXY\n",
       {{"00", letters(71) + " XY"}, kEnd}},
      {"tab after 72 characters fills the record; the line end gives a record of spaces",
       letters(72) + "\t\nNEXT\n",
       {{"00", letters(72)}, {"00", ""}, {"00", "NEXT"}, kEnd}},
      {"tab after 72 characters fills the record; CR LF gives a record of spaces",
       letters(72) + "\t\r\nNEXT\r\n",
       {{"00", letters(72)}, {"00", ""}, {"00", "NEXT"}, kEnd}},
      {"tab after 75 characters fills the record; the rest of the line is the next record",
       letters(75) + "\tXY\n",
       {{"00", letters(75)}, {"00", "XY"}, kEnd}},
      {"tab after 79 characters fills the record",
       letters(79) + "\t\n",
       {{"00", letters(79)}, {"00", ""}, kEnd}},
      // Ctrl-Z ends the file and is never consumed.
      {"Ctrl-Z mid-line",
       "AB\x1A"
       "CD\n",
       {{"00", "AB"}, kEnd}},
      {"Ctrl-Z at the start of a line",
       "AB\n\x1A"
       "CD\n",
       {{"00", "AB"}, kEnd}},
      {"Ctrl-Z at the start of the file",
       "\x1A"
       "AB\n",
       {kEnd}},
      // NUL escapes the byte after it.
      {"NUL LF stores LF", "A\0\nB\nC\n"s, {{"00", "A\nB"}, {"00", "C"}, kEnd}},
      {"NUL NUL stores NUL", "A\0\0B\n"s, {{"00", "A\0B"s}, kEnd}},
      {"NUL Ctrl-Z stores Ctrl-Z",
       "A\0\x1A"
       "B\nC\n"s,
       {{"00",
         "A\x1A"
         "B"},
        {"00", "C"},
        kEnd}},
      {"NUL CR stores CR", "A\0\rB\n"s, {{"00", "A\rB"}, kEnd}},
      {"NUL tab stores the tab", "A\0\tB\n"s, {{"00", "A\tB"}, kEnd}},
      {"lone NUL at the end", "AB\0"s, {{"04", "AB"}, kEnd}},
      {"lone NUL alone on the last line", "AB\n\0"s, {{"00", "AB"}, {"04", ""}, kEnd}},
      // Full records.
      {"a line of exactly 80 followed by CR LF is one record",
       letters(80) + "\r\nNEXT\r\n",
       {{"00", letters(80)}, {"00", "NEXT"}, kEnd}},
      {"a line of exactly 80 followed by LF is one record",
       letters(80) + "\nNEXT\n",
       {{"00", letters(80)}, {"00", "NEXT"}, kEnd}},
      {"a line of exactly 80 at the end of the file", letters(80), {{"00", letters(80)}, kEnd}},
      {"a line of 85 gives two records",
       letters(85) + "\r\nNEXT\r\n",
       {{"00", letters(80)}, {"00", letters(85).substr(80)}, {"00", "NEXT"}, kEnd}},
      {"a line of 160 gives two records",
       letters(160) + "\n",
       {{"00", letters(80)}, {"00", letters(160).substr(80)}, kEnd}},
      {"a full record followed by CR not followed by LF",
       letters(80) + "\rXY\n",
       {{"00", letters(80)}, {"00", "XY"}, kEnd}},
      {"a full record followed by a lone CR at the end",
       letters(80) + "\r",
       {{"00", letters(80)}, kEnd}},
      {"a full record followed by CR CR LF",
       letters(80) + "\r\r\nXY\n",
       {{"00", letters(80)}, {"00", ""}, {"00", "XY"}, kEnd}},
      {"a full record followed by a tab",
       letters(80) + "\tX\n",
       {{"00", letters(80)}, {"00", "        X"}, kEnd}},
      {"a full record followed by Ctrl-Z",
       letters(80) + "\x1A"
                     "X\n",
       {{"00", letters(80)}, kEnd}},
      {"a full record followed by NUL LF",
       letters(80) + "\0\nX\n"s,
       {{"00", letters(80)}, {"00", "\nX"}, kEnd}},
      // Records of 1600.
      {"record length 1600: a line of exactly 1600 followed by CR LF",
       letters(1600) + "\r\nB\r\n",
       {{"00", letters(1600)}, {"00", "B"}, kEnd},
       1600},
      {"record length 1600: a line of 1605 gives two records",
       letters(1605) + "\n",
       {{"00", letters(1600)}, {"00", letters(1605).substr(1600)}, kEnd},
       1600},
      {"record length 1600: a tab after 1592 characters fills the record",
       letters(1592) + "\t\n",
       {{"00", letters(1592)}, {"00", ""}, kEnd},
       1600},
      {"record length 1600: a short line", "AB\tC\n", {{"00", "AB      C"}, kEnd}, 1600},
  };
  return cases;
}

TEST(RecordFileReadTest, TurnsLinesIntoRecordsByTheLineRules) {
  for (const ReadCase& c : lineCases()) expectReads(c);
}

// Lines of plain text that fill exactly `size` bytes, with the reads they give.
std::string fillerOf(std::size_t size, std::vector<Read>& reads) {
  std::string filler;
  while (filler.size() < size) {
    const std::size_t length = std::min<std::size_t>(72, size - filler.size() - 1);
    filler += letters(length) + "\n";
    reads.push_back({"00", letters(length)});
  }
  return filler;
}

// Contents larger than the buffer, with the special bytes placed at its boundary.
TEST(RecordFileReadTest, ReadsAcrossTheBufferBoundary) {
  constexpr std::size_t kBuffer = RecordFile::kBufferSize;
  {
    // The CR after a full record is the buffer's last byte, its LF the first of the next fill.
    std::vector<Read> reads;
    const std::string filler = fillerOf(kBuffer - 81, reads);
    reads.push_back({"00", letters(80)});
    reads.push_back({"00", "NEXT"});
    reads.push_back(kEnd);
    expectReads({"CR LF after a full record split by the buffer",
                 filler + letters(80) + "\r\nNEXT\n", reads});
  }
  std::vector<Read> shortReads;
  const std::string shortFiller = fillerOf(kBuffer - 1, shortReads);
  {
    // A NUL as the buffer's last byte escapes the first byte of the next fill.
    std::vector<Read> reads = shortReads;
    reads.push_back({"00", "\nZ"});
    reads.push_back(kEnd);
    expectReads({"NUL escape split by the buffer", shortFiller + "\0\nZ\n"s, reads});
  }
  {
    std::vector<Read> reads = shortReads;
    reads.push_back({"04", ""});
    reads.push_back(kEnd);
    expectReads({"lone NUL as the buffer's last byte and the file's", shortFiller + "\0"s, reads});
  }
  {
    std::vector<Read> reads = shortReads;
    reads.push_back({"00", "AB"});
    reads.push_back(kEnd);
    expectReads({"Ctrl-Z right after the buffer",
                 shortFiller + "AB\x1A"
                               "CD\n",
                 reads});
  }
}

// Lines of plain text are read many bytes at a time while a full record and its line end are
// in the buffer, and byte by byte near its end; lines that begin just before the end must read
// the same.
TEST(RecordFileReadTest, ReadsLinesThatBeginJustBeforeTheBufferEnd) {
  const std::string tail = letters(80) + "\r\nAB\tC\r\n" + letters(100) + "\nLAST";
  const std::vector<Read> tailReads = {{"00", letters(80)}, {"00", "AB      C"},
                                       {"00", letters(80)}, {"00", letters(100).substr(80)},
                                       {"00", "LAST"},      kEnd};
  for (const std::size_t gap : {1, 2, 3, 41, 80, 81, 82, 83, 84}) {
    std::vector<Read> reads;
    const std::string filler = fillerOf(RecordFile::kBufferSize - gap, reads);
    reads.insert(reads.end(), tailReads.begin(), tailReads.end());
    expectReads({("a line " + std::to_string(gap) + " bytes before the end").c_str(), filler + tail,
                 reads});
  }
}

TEST(RecordFileReadTest, ReadsAFileOfManyBuffersWhole) {
  // Lines of lengths that give one record, a full record, and a line split in two.
  const std::size_t lengths[] = {0, 1, 79, 80, 81, 160, 37, 200};
  std::string contents;
  std::vector<Read> reads;
  for (int i = 0; contents.size() <= 3 * RecordFile::kBufferSize; ++i) {
    const std::size_t length = lengths[i % 8];
    std::string line = std::to_string(i) + letters(length);
    line.resize(length);
    contents += line + (i % 2 == 0 ? "\r\n" : "\n");
    if (length == 0) reads.push_back({"00", ""});
    for (std::size_t from = 0; from < length; from += 80) {
      reads.push_back({"00", line.substr(from, 80)});
    }
  }
  reads.push_back(kEnd);
  expectReads({"many buffers", contents, reads});
}

// A file that was read to its end and closed starts again at its first record when opened
// again, by the same name or another.
TEST(RecordFileReadTest, AReopenedFileStartsAtItsFirstRecord) {
  FakeSystem system;
  system.addFile("A.CBL", "FIRST\nSECOND");
  system.addFile("B.CBL", "OTHER\n");
  RecordFile file(system, 80);
  std::string area(80, '#');
  for (const char* path : {"A.CBL", "B.CBL", "A.CBL"}) {
    SCOPED_TRACE(path);
    ASSERT_EQ(statusOf(file.openInput(path)), "00");
    ASSERT_EQ(statusOf(file.readNext(area.data())), "00");
    EXPECT_EQ(area, padded(path[0] == 'A' ? "FIRST" : "OTHER", 80));
    while (file.readNext(area.data()) == FileStatus::success()) {
    }
    EXPECT_EQ(statusOf(file.fileStatus()), "10");
    EXPECT_EQ(statusOf(file.readNext(area.data())), "46");
    ASSERT_EQ(statusOf(file.closeFile()), "00");
    EXPECT_FALSE(file.isOpen());
  }
  EXPECT_EQ(system.openFiles(), 0);
}

}  // namespace
}  // namespace quorvel::testing
