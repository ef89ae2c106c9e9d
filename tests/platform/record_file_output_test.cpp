#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "fake_system.h"
#include "platform/record_file.h"
#include "record_test_support.h"

namespace quorvel::testing {
namespace {

// A report directory holding an old report of 10,000 bytes.
class RecordFileOutputTest : public ::testing::Test {
 protected:
  RecordFileOutputTest() { addOldReport(system_); }

  void addOldReport(FakeSystem& system) const {
    system.addFile("rep/OLD.TXT", "keep\n");
    system.addFile("rep/AA.XRF", oldReport_);
  }

  std::vector<std::string> pathsBefore() const { return {"rep", "rep/OLD.TXT", "rep/AA.XRF"}; }

  // Writes `count` records of 1600 characters; returns the first status that is not "00".
  std::string writeRecords(RecordFile& file, int count) {
    const std::string area = padded(std::string(1500, 'W'), 1600);
    for (int i = 0; i < count; ++i) {
      const FileStatus status = file.writeRecord(area.data());
      if (status != FileStatus::success()) return statusOf(status);
    }
    return "00";
  }

  // Records of 1502 bytes that fill the buffer three times over.
  static constexpr int kBuffersOfRecords = static_cast<int>(3 * RecordFile::kBufferSize / 1502);

  const std::string oldReport_ = std::string(10000, 'o');
  FakeSystem system_;
};

TEST_F(RecordFileOutputTest, TheTargetAppearsOnlyWhenTheCloseSucceeds) {
  RecordFile file(system_, 1600);
  ASSERT_EQ(statusOf(file.openOutput("rep/NEW.XRF")), "00");
  EXPECT_EQ(writeRecords(file, 10), "00");
  EXPECT_FALSE(system_.exists("rep/NEW.XRF"));
  EXPECT_EQ(system_.paths().size(), pathsBefore().size() + 1) << "the records go elsewhere";
  ASSERT_EQ(statusOf(file.closeFile()), "00");
  EXPECT_EQ(statusOf(file.firstOutputFailure()), "00");
  EXPECT_EQ(system_.contents("rep/NEW.XRF").size(), 10u * 1502u);
  std::vector<std::string> expected = pathsBefore();
  expected.push_back("rep/NEW.XRF");
  EXPECT_EQ(system_.paths(), expected) << "no temporary file is left";
  EXPECT_EQ(system_.openFiles(), 0);
}

TEST_F(RecordFileOutputTest, AnExistingTargetIsReplacedOnlyAtTheClose) {
  RecordFile file(system_, 1600);
  ASSERT_EQ(statusOf(file.openOutput("rep/AA.XRF")), "00");
  EXPECT_EQ(system_.contents("rep/AA.XRF"), oldReport_) << "untouched while open";
  ASSERT_EQ(statusOf(file.closeFile()), "00");
  EXPECT_TRUE(system_.exists("rep/AA.XRF"));
  EXPECT_EQ(system_.contents("rep/AA.XRF"), "");
  EXPECT_EQ(system_.paths().size(), pathsBefore().size());
}

// Every failure of the output leaves the old report as it was and no temporary file behind,
// and the close reports it.
TEST_F(RecordFileOutputTest, AFailedOutputLeavesTheOldTargetAndNoTemporaryFile) {
  struct Case {
    const char* fault;
    void (*inject)(FakeSystem&);
    int records;
    std::string writeStatus;  // the first write status that is not "00"
    std::string closeStatus;
  };
  const std::vector<Case> cases = {
      {"disk full at the first byte", [](FakeSystem& s) { s.failWrites(ENOSPC); }, 1, "00",
       systemFailure(7)},
      {"disk full after some buffers", [](FakeSystem& s) { s.failWrites(ENOSPC, 10000); },
       kBuffersOfRecords, systemFailure(7), systemFailure(7)},
      {"file size limit", [](FakeSystem& s) { s.failWrites(EFBIG, 5000); }, kBuffersOfRecords,
       systemFailure(7), systemFailure(7)},
      {"failed close", [](FakeSystem& s) { s.failClose(EIO); }, 3, "00", systemFailure(24)},
      {"close reports a full disk", [](FakeSystem& s) { s.failClose(ENOSPC); }, 3, "00",
       systemFailure(7)},
      {"failed rename", [](FakeSystem& s) { s.failRename(EACCES); }, 3, "00", systemFailure(21)},
      {"rename refused by the file system", [](FakeSystem& s) { s.failRename(EIO); }, 3, "00",
       systemFailure(24)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    FakeSystem system;
    addOldReport(system);
    c.inject(system);
    RecordFile file(system, 1600);
    ASSERT_EQ(statusOf(file.openOutput("rep/AA.XRF")), "00");
    EXPECT_EQ(writeRecords(file, c.records), c.writeStatus);
    EXPECT_EQ(statusOf(file.closeFile()), c.closeStatus);
    EXPECT_EQ(statusOf(file.fileStatus()), c.closeStatus);
    EXPECT_EQ(statusOf(file.firstOutputFailure()), c.closeStatus);
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(system.contents("rep/AA.XRF"), oldReport_);
    EXPECT_EQ(system.paths(), pathsBefore());
    EXPECT_EQ(system.openFiles(), 0);
  }
}

// The first failure is the one reported, even when later writes succeed again.
TEST_F(RecordFileOutputTest, TheFirstFailureIsKeptAfterTheFaultClears) {
  RecordFile file(system_, 1600);
  ASSERT_EQ(statusOf(file.openOutput("rep/AA.XRF")), "00");
  system_.failWrites(ENOSPC);
  EXPECT_EQ(writeRecords(file, kBuffersOfRecords), systemFailure(7));
  system_.failWrites(0);
  EXPECT_EQ(writeRecords(file, kBuffersOfRecords), "00") << "later writes are attempted again";
  EXPECT_EQ(statusOf(file.closeFile()), systemFailure(7));
  EXPECT_EQ(statusOf(file.firstOutputFailure()), systemFailure(7));
  EXPECT_EQ(system_.contents("rep/AA.XRF"), oldReport_);
  EXPECT_EQ(system_.paths(), pathsBefore());
}

TEST_F(RecordFileOutputTest, ATargetThatIsADirectoryFailsAtTheRename) {
  system_.addDirectory("rep/DIR.XRF");
  RecordFile file(system_, 1600);
  ASSERT_EQ(statusOf(file.openOutput("rep/DIR.XRF")), "00");
  EXPECT_EQ(writeRecords(file, 2), "00");
  EXPECT_EQ(statusOf(file.closeFile()), systemFailure(21));
  EXPECT_EQ(statusOf(file.firstOutputFailure()), systemFailure(21));
  std::vector<std::string> expected = pathsBefore();
  expected.push_back("rep/DIR.XRF");
  EXPECT_EQ(system_.paths(), expected);
}

TEST_F(RecordFileOutputTest, AMissingDirectoryFailsTheCreate) {
  RecordFile file(system_, 1600);
  EXPECT_EQ(statusOf(file.openOutput("nodir/AA.XRF")), systemFailure(9));
  EXPECT_FALSE(file.isOpen());
  // The writes and the close that follow are refused, and the create failure stays the one
  // reported.
  EXPECT_EQ(writeRecords(file, 2), "48");
  EXPECT_EQ(statusOf(file.closeFile()), "42");
  EXPECT_EQ(statusOf(file.firstOutputFailure()), systemFailure(9));
  EXPECT_EQ(system_.paths(), pathsBefore());
}

TEST_F(RecordFileOutputTest, AFailedCreateLeavesTheOldTarget) {
  system_.failCreate(EROFS);
  RecordFile file(system_, 1600);
  EXPECT_EQ(statusOf(file.openOutput("rep/AA.XRF")), systemFailure(30));
  EXPECT_FALSE(file.isOpen());
  EXPECT_EQ(system_.contents("rep/AA.XRF"), oldReport_);
  EXPECT_EQ(system_.paths(), pathsBefore());
}

// A file opened for output and never closed (the run ended another way) must not replace
// the target, nor leave its temporary file.
TEST_F(RecordFileOutputTest, AnOutputNeverClosedLeavesTheOldTarget) {
  {
    RecordFile file(system_, 1600);
    ASSERT_EQ(statusOf(file.openOutput("rep/AA.XRF")), "00");
    EXPECT_EQ(writeRecords(file, 3), "00");
  }
  EXPECT_EQ(system_.contents("rep/AA.XRF"), oldReport_);
  EXPECT_EQ(system_.paths(), pathsBefore());
  EXPECT_EQ(system_.openFiles(), 0);
}

// After a failed output the same file can be opened again and succeed; the earlier failure
// is not carried over.
TEST_F(RecordFileOutputTest, AFileCanBeWrittenAgainAfterAFailure) {
  RecordFile file(system_, 80);
  system_.failRename(EIO);
  ASSERT_EQ(statusOf(file.openOutput("rep/AA.XRF")), "00");
  ASSERT_EQ(statusOf(file.closeFile()), systemFailure(24));
  system_.failRename(0);
  ASSERT_EQ(statusOf(file.openOutput("rep/AA.XRF")), "00");
  EXPECT_EQ(statusOf(file.firstOutputFailure()), "00");
  ASSERT_EQ(statusOf(file.writeRecord(padded("NEW", 80).data())), "00");
  EXPECT_EQ(statusOf(file.closeFile()), "00");
  EXPECT_EQ(system_.contents("rep/AA.XRF"), "NEW\r\n");
  EXPECT_EQ(system_.paths(), pathsBefore());
}

}  // namespace
}  // namespace quorvel::testing
