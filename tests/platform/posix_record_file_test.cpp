/*
 * Runs RecordFile through PosixSystem against real files, where permissions, FIFOs, file modes and
 * renames behave as the operating system makes them. The fixture supplies a scratch directory in
 * which path, writeFile, readFile and names work, so a test can list what an output left behind.
 * Output goes through openOutput, writeRecord and closeFile in that order, and the target name
 * changes only at the close.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/posix_system.h"
#include "platform/record_file.h"
#include "record_test_support.h"
#include "scratch_directory.h"

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;

// Record files on the real disk, in a fresh directory per test.
class PosixRecordFileTest : public ::testing::Test, protected ScratchDirectory {
 protected:
  PosixSystem system_;
};

TEST_F(PosixRecordFileTest, ReadsLinesAsRecords) {
  writeFile("AA.CBL", "AB\r\nC\tD\n");
  RecordFile file(system_, 80);
  std::string area(80, '#');
  ASSERT_EQ(statusOf(file.openInput(path("AA.CBL"))), "00");
  ASSERT_EQ(statusOf(file.readNext(area.data())), "00");
  EXPECT_EQ(area, padded("AB", 80));
  ASSERT_EQ(statusOf(file.readNext(area.data())), "00");
  // The tab after one character moves on to position 8, so seven spaces stand between C and D.
  EXPECT_EQ(area, padded("C       D", 80));
  EXPECT_EQ(statusOf(file.readNext(area.data())), "10");
  EXPECT_EQ(statusOf(file.closeFile()), "00");
}

TEST_F(PosixRecordFileTest, AMissingFileGives35) {
  RecordFile file(system_, 80);
  EXPECT_EQ(statusOf(file.openInput(path("MISSING.CBL"))), "35");
  EXPECT_FALSE(file.isOpen());
}

TEST_F(PosixRecordFileTest, ADirectoryOpenedAsAFileIsAccessDenied) {
  ASSERT_EQ(::mkdir(path("SUB.CBL").c_str(), 0755), 0);
  RecordFile file(system_, 80);
  // POSIX lets a directory be opened for reading, so a successful open call is not enough: the
  // refusal has to show at openInput, not at the first read.
  EXPECT_EQ(statusOf(file.openInput(path("SUB.CBL"))), systemFailure(21));
  EXPECT_FALSE(file.isOpen());
}

// A FIFO with no writer must not hang the run: it reads as the end of the file or fails.
// The open and the read run in a child process, so that a hang fails this test alone.
TEST_F(PosixRecordFileTest, AFifoOpenedForReadingDoesNotBlock) {
  ASSERT_EQ(::mkfifo(path("PIPE.CBL").c_str(), 0644), 0);
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(report[0]);
    RecordFile file(system_, 80);
    char area[80];
    // The dashes mark a read that was not tried. The child sends raw status characters through the
    // pipe and leaves the checks to the parent, where a failure counts.
    char outcome[4] = {'-', '-', '-', '-'};
    const FileStatus opened = file.openInput(path("PIPE.CBL"));
    outcome[0] = opened.first();
    outcome[1] = opened.second();
    if (opened == FileStatus::success()) {
      const FileStatus read = file.readNext(area);
      outcome[2] = read.first();
      outcome[3] = read.second();
      file.closeFile();
    }
    const ssize_t ignored = ::write(report[1], outcome, sizeof outcome);
    static_cast<void>(ignored);
    ::_exit(0);
  }
  ::close(report[1]);
  pollfd ready{report[0], POLLIN, 0};
  const int events = ::poll(&ready, 1, 60 * 1000);
  char outcome[4] = {};
  // poll also returns 1 when the child ends without writing, so only a full four bytes count as an
  // answer.
  const bool answered = events == 1 && ::read(report[0], outcome, sizeof outcome) == 4;
  // A blocked child must be killed first, or the waitpid below would hang in turn.
  if (!answered) ::kill(child, SIGKILL);
  int childStatus = 0;
  ::waitpid(child, &childStatus, 0);
  ::close(report[0]);
  // Asserted only once the child is reaped and the pipe closed, since a failed ASSERT leaves the
  // function at once.
  ASSERT_TRUE(answered) << "opening or reading the FIFO blocked";
  const std::string opened(outcome, 2);
  const std::string read(outcome + 2, 2);
  if (opened == "00") {
    EXPECT_TRUE(read == "10" || read[0] == '9') << "read gave " << read;
  } else {
    EXPECT_EQ(opened[0], '9');
  }
}

TEST_F(PosixRecordFileTest, AnUnreadableFileIsAccessDenied) {
  if (::geteuid() == 0) GTEST_SKIP() << "root can read any file";
  writeFile("LOCKED.CBL", "LINE\n");
  ASSERT_EQ(::chmod(path("LOCKED.CBL").c_str(), 0), 0);
  RecordFile file(system_, 80);
  EXPECT_EQ(statusOf(file.openInput(path("LOCKED.CBL"))), systemFailure(21));
  EXPECT_FALSE(file.isOpen());
}

// The old report stays in place, readable under its name, until the new one is complete.
TEST_F(PosixRecordFileTest, OutputReplacesAnExistingFileAtTheClose) {
  writeFile("AA.XRF", std::string(10000, 'o'));
  // The descriptor holds on to the old file itself, so it can still be read after the name has
  // passed to the new one.
  const int oldReport = ::open(path("AA.XRF").c_str(), O_RDONLY);
  ASSERT_GE(oldReport, 0);
  RecordFile file(system_, 1600);
  ASSERT_EQ(statusOf(file.openOutput(path("AA.XRF"))), "00");
  ASSERT_EQ(statusOf(file.writeRecord(padded("NEW", 1600).data())), "00");
  EXPECT_EQ(readFile("AA.XRF"), std::string(10000, 'o'));
  ASSERT_EQ(statusOf(file.closeFile()), "00");
  EXPECT_EQ(readFile("AA.XRF"), "NEW\r\n");
  EXPECT_EQ(names(), std::vector<std::string>{"AA.XRF"});
  // The file replaced was not truncated in place: an open reader still sees all of it.
  std::string old(10001, '\0');
  // Asking for one byte more than 10000 shows that the old file neither shrank nor grew.
  EXPECT_EQ(::read(oldReport, old.data(), old.size()), 10000);
  ::close(oldReport);
}

TEST_F(PosixRecordFileTest, TheNewFileHasTheModeOfAPlainCreate) {
  struct Case {
    mode_t mask;
    mode_t mode;
  };
  // Each mode is 0666 without the mask's bits: 0666 & ~027 is 0640. A temporary file that kept
  // mode 0600, as mkstemp gives it, would fail here.
  const Case cases[] = {{022, 0644}, {002, 0664}, {027, 0640}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    // The mask belongs to the whole process, so it is put back before an ASSERT can leave the
    // function.
    const mode_t saved = ::umask(c.mask);
    RecordFile file(system_, 80);
    const FileStatus opened = file.openOutput(path("MODE.XRF"));
    const FileStatus closed = file.closeFile();
    ::umask(saved);
    ASSERT_EQ(statusOf(opened), "00");
    ASSERT_EQ(statusOf(closed), "00");
    struct stat info {};
    ASSERT_EQ(::stat(path("MODE.XRF").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, c.mode);
  }
}

TEST_F(PosixRecordFileTest, AFailedRenameOntoADirectoryLeavesNoTemporaryFile) {
  ASSERT_EQ(::mkdir(path("DIR.XRF").c_str(), 0755), 0);
  writeFile("DIR.XRF/INSIDE", "x");
  RecordFile file(system_, 1600);
  // Opening succeeds because the target is not touched until the close, where the rename onto a
  // directory fails.
  ASSERT_EQ(statusOf(file.openOutput(path("DIR.XRF"))), "00");
  ASSERT_EQ(statusOf(file.writeRecord(padded("NEW", 1600).data())), "00");
  EXPECT_EQ(statusOf(file.closeFile()), systemFailure(21));
  EXPECT_EQ(names(), std::vector<std::string>{"DIR.XRF"});
  EXPECT_TRUE(fs::is_directory(path("DIR.XRF")));
  EXPECT_EQ(readFile("DIR.XRF/INSIDE"), "x");
}

TEST_F(PosixRecordFileTest, AMissingDirectoryFailsTheCreate) {
  RecordFile file(system_, 1600);
  EXPECT_EQ(statusOf(file.openOutput(path("nodir/AA.XRF"))), systemFailure(9));
  EXPECT_FALSE(file.isOpen());
  EXPECT_TRUE(names().empty());
}

TEST_F(PosixRecordFileTest, AFileInThePlaceOfADirectoryFailsTheCreate) {
  writeFile("PLAIN", "x");
  RecordFile file(system_, 1600);
  // The system's error is ENOTDIR here and ENOENT for a missing directory, yet both give the same
  // status.
  EXPECT_EQ(statusOf(file.openOutput(path("PLAIN/AA.XRF"))), systemFailure(9));
  EXPECT_EQ(names(), std::vector<std::string>{"PLAIN"});
}

}  // namespace
}  // namespace quorvel::testing
