#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "fake_system.h"
#include "platform/file_status.h"
#include "platform/record_file.h"
#include "record_test_support.h"

namespace quorvel::testing {
namespace {

TEST(RecordFileStatusTest, OpeningAMissingFileGives35AndLeavesItClosed) {
  FakeSystem system;
  RecordFile file(system, 80);
  EXPECT_EQ(statusOf(file.openInput("MISSING.CBL")), "35");
  EXPECT_EQ(statusOf(file.fileStatus()), "35");
  EXPECT_FALSE(file.isOpen());
  EXPECT_EQ(statusOf(file.closeFile()), "42");
}

TEST(RecordFileStatusTest, OpeningADirectoryAsAFileIsAccessDenied) {
  FakeSystem system;
  system.addDirectory("SRC");
  RecordFile file(system, 80);
  EXPECT_EQ(statusOf(file.openInput("SRC")), systemFailure(21));
  EXPECT_FALSE(file.isOpen());
}

TEST(RecordFileStatusTest, AFailedOpenGivesTheCauseOfTheFailureAndLeavesTheFileClosed) {
  struct Case {
    int errorNumber;
    std::string status;
  };
  const std::vector<Case> cases = {{EACCES, systemFailure(21)},
                                   {EMFILE, systemFailure(14)},
                                   {ENAMETOOLONG, systemFailure(4)},
                                   {EIO, systemFailure(24)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.errorNumber);
    FakeSystem system;
    system.addFile("AA.CBL", "LINE\n");
    system.failOpen("AA.CBL", c.errorNumber);
    RecordFile file(system, 80);
    EXPECT_EQ(statusOf(file.openInput("AA.CBL")), c.status);
    EXPECT_FALSE(file.isOpen());
    char area[80];
    EXPECT_EQ(statusOf(file.readNext(area)), "47");
    EXPECT_EQ(system.openFiles(), 0);
  }
}

// An open of a file that is already open does nothing to it: it stays open in its mode and
// goes on where it was.
TEST(RecordFileStatusTest, OpeningAFileThatIsOpenGives41AndLeavesItAsItWas) {
  FakeSystem system;
  system.addFile("AA.CBL", "FIRST\nSECOND\n");
  system.addFile("BB.CBL", "OTHER\n");
  RecordFile input(system, 80);
  std::string area(80, '#');
  ASSERT_EQ(statusOf(input.openInput("AA.CBL")), "00");
  ASSERT_EQ(statusOf(input.readNext(area.data())), "00");
  EXPECT_EQ(statusOf(input.openInput("BB.CBL")), "41");
  EXPECT_EQ(statusOf(input.openOutput("NEW.XRF")), "41");
  EXPECT_TRUE(input.isOpen());
  ASSERT_EQ(statusOf(input.readNext(area.data())), "00");
  EXPECT_EQ(area, padded("SECOND", 80));
  EXPECT_EQ(statusOf(input.closeFile()), "00");

  RecordFile output(system, 80);
  ASSERT_EQ(statusOf(output.openOutput("OUT.XRF")), "00");
  ASSERT_EQ(statusOf(output.writeRecord(padded("ONE", 80).data())), "00");
  EXPECT_EQ(statusOf(output.openOutput("OTHER.XRF")), "41");
  EXPECT_EQ(statusOf(output.openInput("AA.CBL")), "41");
  ASSERT_EQ(statusOf(output.writeRecord(padded("TWO", 80).data())), "00");
  EXPECT_EQ(statusOf(output.closeFile()), "00");
  EXPECT_EQ(statusOf(output.firstOutputFailure()), "00");
  EXPECT_EQ(system.contents("OUT.XRF"), "ONE\r\nTWO\r\n");
  EXPECT_FALSE(system.exists("OTHER.XRF"));
  EXPECT_EQ(system.openFiles(), 0);
}

TEST(RecordFileStatusTest, OperationsInTheWrongStateGiveTheirStatusAndTouchNoFile) {
  FakeSystem system;
  system.addFile("AA.CBL", "LINE\n");
  RecordFile file(system, 80);
  const std::string record = padded("REC", 80);
  std::string area(80, '#');

  EXPECT_EQ(statusOf(file.closeFile()), "42");
  EXPECT_EQ(statusOf(file.readNext(area.data())), "47");
  EXPECT_EQ(statusOf(file.writeRecord(record.data())), "48");

  ASSERT_EQ(statusOf(file.openInput("AA.CBL")), "00");
  EXPECT_EQ(statusOf(file.writeRecord(record.data())), "48");
  EXPECT_EQ(system.contents("AA.CBL"), "LINE\n");
  ASSERT_EQ(statusOf(file.readNext(area.data())), "00") << "the refused write did not disturb it";
  EXPECT_EQ(area, padded("LINE", 80));
  ASSERT_EQ(statusOf(file.closeFile()), "00");
  EXPECT_EQ(statusOf(file.closeFile()), "42");

  ASSERT_EQ(statusOf(file.openOutput("OUT.XRF")), "00");
  EXPECT_EQ(statusOf(file.readNext(area.data())), "47");
  ASSERT_EQ(statusOf(file.closeFile()), "00");
  EXPECT_EQ(system.contents("OUT.XRF"), "");
  EXPECT_EQ(statusOf(file.readNext(area.data())), "47");
  EXPECT_EQ(statusOf(file.writeRecord(record.data())), "48");
  EXPECT_EQ(system.contents("OUT.XRF"), "");
}

TEST(RecordFileStatusTest, AFailedReadGivesCause24AndEveryLaterRead46) {
  FakeSystem system;
  system.addFile("AA.CBL", "AB\nCD\nEF\n");
  system.failRead("AA.CBL", EIO, 3);
  RecordFile file(system, 80);
  std::string area(80, '#');
  ASSERT_EQ(statusOf(file.openInput("AA.CBL")), "00");
  ASSERT_EQ(statusOf(file.readNext(area.data())), "00");
  EXPECT_EQ(area, padded("AB", 80));
  EXPECT_EQ(statusOf(file.readNext(area.data())), systemFailure(24));
  EXPECT_TRUE(file.isOpen()) << "a failed read leaves the file open";
  EXPECT_EQ(statusOf(file.readNext(area.data())), "46");
  EXPECT_EQ(statusOf(file.readNext(area.data())), "46");
  EXPECT_EQ(statusOf(file.closeFile()), "00");
  EXPECT_EQ(system.openFiles(), 0);
}

TEST(RecordFileStatusTest, AFailedReadInsideALineFailsTheRead) {
  FakeSystem system;
  system.addFile("AA.CBL", "ABCDEF\n");
  system.failRead("AA.CBL", EIO, 2);
  RecordFile file(system, 80);
  std::string area(80, '#');
  ASSERT_EQ(statusOf(file.openInput("AA.CBL")), "00");
  EXPECT_EQ(statusOf(file.readNext(area.data())), systemFailure(24));
  EXPECT_EQ(statusOf(file.readNext(area.data())), "46");
}

// A record is complete once it is full: a failure while looking for the line end after it
// is reported by the next read, and the full record is still delivered.
TEST(RecordFileStatusTest, AFullRecordSurvivesAFailedLookAtItsLineEnd) {
  FakeSystem system;
  system.addFile("AA.CBL", std::string(80, 'A') + "\r\nB\n");
  system.failRead("AA.CBL", EIO, 80);
  RecordFile file(system, 80);
  std::string area(80, '#');
  ASSERT_EQ(statusOf(file.openInput("AA.CBL")), "00");
  EXPECT_EQ(statusOf(file.readNext(area.data())), "00");
  EXPECT_EQ(area, std::string(80, 'A'));
  EXPECT_EQ(statusOf(file.readNext(area.data())), systemFailure(24));
  EXPECT_EQ(statusOf(file.readNext(area.data())), "46");
}

TEST(RecordFileStatusTest, ErrnoValuesMapToOneStatusEach) {
  struct Case {
    int errorNumber;
    bool creating;
    std::string status;
  };
  const std::vector<Case> cases = {
      {0, false, "00"},
      {0, true, "00"},
      {ENAMETOOLONG, false, systemFailure(4)},
      {ENAMETOOLONG, true, systemFailure(4)},
      {ENOSPC, true, systemFailure(7)},
      {ENOSPC, false, systemFailure(7)},
#ifdef EDQUOT  // not every C library has it
      {EDQUOT, false, systemFailure(7)},
#endif
      {EFBIG, false, systemFailure(7)},
      {ENOTDIR, false, systemFailure(9)},
      {ENOTDIR, true, systemFailure(9)},
      {ENOENT, true, systemFailure(9)},
      {ENOENT, false, "35"},
      {EMFILE, false, systemFailure(14)},
      {ENFILE, true, systemFailure(14)},
      {EACCES, false, systemFailure(21)},
      {EACCES, true, systemFailure(21)},
      {EPERM, true, systemFailure(21)},
      {EISDIR, false, systemFailure(21)},
      {EISDIR, true, systemFailure(21)},
      {EROFS, true, systemFailure(30)},
      {EBUSY, false, systemFailure(65)},
      {ETXTBSY, true, systemFailure(65)},
      {EIO, false, systemFailure(24)},
      {EIO, true, systemFailure(24)},
      {EBADF, false, systemFailure(24)},
      {EINVAL, true, systemFailure(24)},
      {ELOOP, false, systemFailure(24)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.errorNumber) + (c.creating ? " on create" : " on open"));
    EXPECT_EQ(statusOf(fileStatusFromErrno(c.errorNumber, c.creating)), c.status);
  }
}

TEST(FileStatusTest, DisplayFormShowsTheCauseInDecimal) {
  struct Case {
    FileStatus status;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {FileStatus('0', '0'), "00"},
      {FileStatus('3', '5'), "35"},
      {FileStatus('4', '6'), "46"},
      {FileStatus('9', '9'), "99"},  // a two-digit status, not the cause 9
      {FileStatus::systemFailure(FileStatus::kAccessDenied), "9/21"},
      {FileStatus::systemFailure(FileStatus::kNameTooLong), "9/4"},
      {FileStatus::systemFailure(FileStatus::kNoSuchDirectory), "9/9"},
      {FileStatus::systemFailure(FileStatus::kDiskFull), "9/7"},
      {FileStatus::systemFailure(FileStatus::kTooManyOpenFiles), "9/14"},
      {FileStatus::systemFailure(FileStatus::kInUse), "9/65"},
      {FileStatus('9', static_cast<char>(0)), "9/0"},
      {FileStatus('9', static_cast<char>(10)), "9/10"},
      {FileStatus('9', static_cast<char>(100)), "9/100"},
      {FileStatus('9', static_cast<char>(200)), "9/200"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    char out[5];
    EXPECT_EQ(std::string(c.status.displayForm(out)), c.shown);
  }
}

}  // namespace
}  // namespace quorvel::testing
