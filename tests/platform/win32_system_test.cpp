#include "platform/win32_system.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "platform/record_file.h"
#include "platform/win32_file_status.h"
#include "record_test_support.h"
#include "win32_helper_process.h"
#include "win32_scratch_directory.h"

namespace quorvel::testing {
namespace {

// Record files on the real Windows file system, in a fresh directory per test.
class Win32RecordFileTest : public ::testing::Test {
 protected:
  // Another process's handle on `name`: `access` and what it shares with others.
  HANDLE holdOpen(const std::string& name, DWORD access, DWORD share) const {
    return ::CreateFileW(scratch_.at(name).c_str(), access, share, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  // Writes one record as a report named `name` and returns the status of the close.
  std::string writeReport(const std::string& name, const std::string& text) {
    RecordFile file(system_, 1600);
    const FileStatus opened = file.openOutput(scratch_.path(name));
    if (opened != FileStatus::success()) return statusOf(opened);
    file.writeRecord(padded(text, 1600).data());
    return statusOf(file.closeFile());
  }

  Win32ScratchDirectory scratch_;
  Win32System system_;
};

TEST_F(Win32RecordFileTest, FailedOpensGiveTheirStatus) {
  ASSERT_TRUE(std::filesystem::create_directory(scratch_.at("SUB.CBL")));
  struct Case {
    const char* name;
    std::string status;
  };
  const std::vector<Case> cases = {
      {"MISSING.CBL", "35"}, {"nodir\\MISSING.CBL", "35"}, {"SUB.CBL", systemFailure(21)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordFile file(system_, 80);
    EXPECT_EQ(statusOf(file.openInput(scratch_.path(c.name))), c.status);
    EXPECT_FALSE(file.isOpen());
  }
}

// A device is no source: reading the console would wait for the keyboard.
TEST_F(Win32RecordFileTest, ADeviceIsRefused) {
  RecordFile file(system_, 80);
  EXPECT_EQ(statusOf(file.openInput("NUL")), systemFailure(24));
  EXPECT_FALSE(file.isOpen());
}

// Input is shared for reading only: a handle that writes, or shares nothing, makes it in use.
TEST_F(Win32RecordFileTest, AFileHeldByAnotherHandleIsInUse) {
  scratch_.writeFile("HELD.CBL", "LINE\r\n");
  struct Case {
    const char* holder;
    DWORD access;
    DWORD share;
    std::string status;
  };
  const std::vector<Case> cases = {
      {"a reader sharing nothing", GENERIC_READ, 0, systemFailure(65)},
      {"a writer sharing everything", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
       systemFailure(65)},
      {"a reader sharing reading", GENERIC_READ, FILE_SHARE_READ, "00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.holder);
    const HANDLE holder = holdOpen("HELD.CBL", c.access, c.share);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    RecordFile file(system_, 80);
    EXPECT_EQ(statusOf(file.openInput(scratch_.path("HELD.CBL"))), c.status);
    if (file.isOpen()) file.closeFile();
    ::CloseHandle(holder);
  }
}

// The old report stays in place under its name until the new one is complete.
TEST_F(Win32RecordFileTest, OutputReplacesAnExistingFileAtTheClose) {
  scratch_.writeFile("AA.XRF", std::string(10000, 'o'));
  RecordFile file(system_, 1600);
  ASSERT_EQ(statusOf(file.openOutput(scratch_.path("AA.XRF"))), "00");
  ASSERT_EQ(statusOf(file.writeRecord(padded("NEW", 1600).data())), "00");
  EXPECT_EQ(scratch_.readFile("AA.XRF"), std::string(10000, 'o'));
  ASSERT_EQ(statusOf(file.closeFile()), "00");
  EXPECT_EQ(scratch_.readFile("AA.XRF"), "NEW\r\n");
  EXPECT_EQ(scratch_.names(), std::vector<std::string>{"AA.XRF"});
}

// A refused replacement leaves the old report as it was and no temporary file.
TEST_F(Win32RecordFileTest, AReportThatCannotBeReplacedSurvives) {
  scratch_.writeFile("HELD.XRF", "OLD\r\n");
  const HANDLE holder = holdOpen("HELD.XRF", GENERIC_READ, FILE_SHARE_READ);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  const std::string status = writeReport("HELD.XRF", "NEW");
  ::CloseHandle(holder);
  EXPECT_EQ(status[0], '9');
  EXPECT_TRUE(status == systemFailure(21) || status == systemFailure(65)) << int(status[1]);
  EXPECT_EQ(scratch_.readFile("HELD.XRF"), "OLD\r\n");
  EXPECT_EQ(scratch_.names(), std::vector<std::string>{"HELD.XRF"});
}

// An indexer or a virus scanner holds a new report for a moment: the replacement waits for it.
TEST_F(Win32RecordFileTest, AReportHeldForAMomentByAnotherProcessIsStillReplaced) {
  scratch_.writeFile("HELD.XRF", "OLD\r\n");
  Holder holder = holdInAnotherProcess(scratch_.path("HELD.XRF"), 200);
  ASSERT_TRUE(holder.held);
  const std::string status = writeReport("HELD.XRF", "NEW");
  EXPECT_EQ(holder.finish(), 0u);
  EXPECT_EQ(status, "00");
  EXPECT_EQ(scratch_.readFile("HELD.XRF"), "NEW\r\n");
  EXPECT_EQ(scratch_.names(), std::vector<std::string>{"HELD.XRF"});
}

// The temporary file is hidden while it is written, so that a crash leaves nothing in sight;
// the report it becomes is not.
TEST_F(Win32RecordFileTest, TheTemporaryFileIsHiddenAndTheReportIsNot) {
  RecordFile file(system_, 1600);
  ASSERT_EQ(statusOf(file.openOutput(scratch_.path("AA.XRF"))), "00");
  const std::vector<std::string> names = scratch_.names();
  ASSERT_EQ(names.size(), 1u);
  const DWORD during = ::GetFileAttributesW(scratch_.at(names[0]).c_str());
  EXPECT_NE(during & FILE_ATTRIBUTE_HIDDEN, 0u) << names[0];
  ASSERT_EQ(statusOf(file.writeRecord(padded("NEW", 1600).data())), "00");
  ASSERT_EQ(statusOf(file.closeFile()), "00");
  EXPECT_EQ(::GetFileAttributesW(scratch_.at("AA.XRF").c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
}

// A path beyond MAX_PATH (260) is written, read and listed through its "\\?\" form.
TEST_F(Win32RecordFileTest, APathOfThreeHundredCharactersWorks) {
  std::string folder = scratch_.path("");
  while (folder.size() < 290) folder += std::string(40, 'd') + "\\";
  ASSERT_TRUE(std::filesystem::create_directories(std::filesystem::u8path(folder)));
  const std::string report = folder + "AA.XRF";
  ASSERT_GE(report.size(), 300u);
  RecordFile out(system_, 1600);
  ASSERT_EQ(statusOf(out.openOutput(report.c_str())), "00");
  ASSERT_EQ(statusOf(out.writeRecord(padded("NEW", 1600).data())), "00");
  ASSERT_EQ(statusOf(out.closeFile()), "00");
  EXPECT_EQ(system_.kindOf(report.c_str()), FileKind::kRegular);
  RecordFile in(system_, 1600);
  ASSERT_EQ(statusOf(in.openInput(report.c_str())), "00");
  in.closeFile();
  int directory = -1;
  ASSERT_EQ(system_.openDirectory(folder.c_str(), &directory), 0);
  std::vector<std::string> listed;
  DirectoryEntry entry{};
  for (bool found = true; system_.readDirectory(directory, &entry, &found) == 0 && found;) {
    if (entry.name[0] != '.') listed.emplace_back(entry.name);
  }
  system_.closeDirectory(directory);
  EXPECT_EQ(listed, std::vector<std::string>{"AA.XRF"});
}

TEST(Win32PathTest, ALongPathTakesTheFormWithoutTheOldLimit) {
  wchar_t current[MAX_PATH];
  ASSERT_NE(::GetCurrentDirectoryW(MAX_PATH, current), 0u);
  const std::wstring here = current;
  const std::string long250(250, 'x');
  const std::wstring wide250(250, L'x');
  struct Case {
    std::string path;
    std::wstring form;
  };
  const std::vector<Case> cases = {
      {"C:\\SRC\\AA.XRF", L"C:\\SRC\\AA.XRF"},  // short: as it is
      {"src/AA.XRF", L"src/AA.XRF"},
      {"C:\\" + long250, L"\\\\?\\C:\\" + wide250},
      {"C:/a/../" + long250, L"\\\\?\\C:\\" + wide250},  // made whole, "/" and ".." gone
      {"\\\\server\\share\\" + long250, L"\\\\?\\UNC\\server\\share\\" + wide250},
      {"\\\\?\\C:\\" + long250, L"\\\\?\\C:\\" + wide250},  // already in that form
      {long250, L"\\\\?\\" + here + (here.back() == L'\\' ? L"" : L"\\") + wide250},
  };
  for (const Case& c : cases) {
    wchar_t out[2048];
    ASSERT_TRUE(toSystemPath(c.path, out, 2048)) << c.path;
    EXPECT_EQ(std::wstring(out), c.form) << c.path;
  }
  wchar_t small[8];
  EXPECT_FALSE(toSystemPath("C:\\SRC\\AA.XRF", small, 8));
}

TEST_F(Win32RecordFileTest, AReportNamedLikeADirectoryIsAccessDenied) {
  ASSERT_TRUE(std::filesystem::create_directory(scratch_.at("DIR.XRF")));
  scratch_.writeFile("DIR.XRF\\INSIDE", "x");
  EXPECT_EQ(writeReport("DIR.XRF", "NEW"), systemFailure(21));
  EXPECT_EQ(scratch_.names(), std::vector<std::string>{"DIR.XRF"});
  EXPECT_EQ(scratch_.readFile("DIR.XRF\\INSIDE"), "x");
}

TEST_F(Win32RecordFileTest, AMissingDirectoryFailsTheCreate) {
  EXPECT_EQ(writeReport("nodir\\AA.XRF", "NEW"), systemFailure(9));
  EXPECT_TRUE(scratch_.names().empty());
}

// A read-only report cannot be replaced. An account that may write read-only files (root
// under Wine, which grants the write) cannot show it.
TEST_F(Win32RecordFileTest, AReadOnlyReportSurvives) {
  scratch_.writeFile("RO.XRF", "OLD\r\n");
  ASSERT_TRUE(scratch_.setAttributes("RO.XRF", FILE_ATTRIBUTE_READONLY));
  const HANDLE writer = holdOpen("RO.XRF", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
  if (writer != INVALID_HANDLE_VALUE) {
    ::CloseHandle(writer);
    GTEST_SKIP() << "this account may write read-only files";
  }
  EXPECT_EQ(writeReport("RO.XRF", "NEW"), systemFailure(21));
  EXPECT_EQ(scratch_.readFile("RO.XRF"), "OLD\r\n");
  EXPECT_EQ(scratch_.names(), std::vector<std::string>{"RO.XRF"});
}

// The console bytes reach the standard output as they are, also when it is a file: no text
// mode that would make a line end CR CR LF.
TEST(Win32ConsoleTest, BytesReachARedirectedOutputUnchanged) {
  Win32ScratchDirectory scratch;
  const HANDLE file = ::CreateFileW(scratch.at("console.txt").c_str(), GENERIC_WRITE, 0, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  const HANDLE saved = ::GetStdHandle(STD_OUTPUT_HANDLE);
  ::SetStdHandle(STD_OUTPUT_HANDLE, file);
  {
    Win32System system;
    system.writeConsole("A\r\nB\n\x1a\xc3\xa9\r\n", 10);
  }
  ::SetStdHandle(STD_OUTPUT_HANDLE, saved);
  ::CloseHandle(file);
  EXPECT_EQ(scratch.readFile("console.txt"), "A\r\nB\n\x1a\xc3\xa9\r\n");
}

TEST(Win32CommandLineTest, TheTextAfterTheProgramNameIsTakenAsItStands) {
  struct Case {
    const wchar_t* commandLine;
    const wchar_t* text;
  };
  const std::vector<Case> cases = {
      {L"quorvel.exe C:\\SRC\\AA*.* /T", L"C:\\SRC\\AA*.* /T"},
      {L"quorvel", L""},
      {L"quorvel   ", L""},
      {L"quorvel \t  AA*.*  /T  ", L"AA*.*  /T  "},
      {L"\"C:\\Program Files\\quorvel.exe\" AA*.*", L"AA*.*"},
      {L"C:\\\"My Tools\"\\quorvel.exe\tAA*.*", L"AA*.*"},
      {L"quorvel \"my src\\*.cbl\" /t", L"\"my src\\*.cbl\" /t"},
      {L"quorvel a\\\\\"b c\"", L"a\\\\\"b c\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(textAfterProgramName(c.commandLine), std::wstring_view(c.text)) << c.commandLine;
  }
}

TEST(Win32NameTest, UtfEightAndUtfSixteenConvertBothWays) {
  wchar_t wide[8];
  ASSERT_TRUE(utf8ToWide("CAF\xc3\x89", wide, 8));
  EXPECT_EQ(std::wstring(wide), L"CAF\u00c9");
  char narrow[8];
  ASSERT_TRUE(wideToUtf8(L"CAF\u00c9", narrow, 8));
  EXPECT_EQ(std::string(narrow), "CAF\xc3\x89");
  // Invalid texts, and texts with no room for their NUL, are refused.
  EXPECT_FALSE(utf8ToWide("CAF\xc3", wide, 8));
  EXPECT_FALSE(wideToUtf8(L"A\xd800", narrow, 8));
  EXPECT_FALSE(utf8ToWide("ABCDEFGH", wide, 8));
  EXPECT_FALSE(wideToUtf8(L"ABCDEFG\u00c9", narrow, 8));
}

TEST(Win32FileStatusTest, ErrorCodesMapToOneStatusEach) {
  struct Case {
    DWORD error;
    bool creating;
    std::string status;
  };
  const std::vector<Case> cases = {
      {ERROR_SUCCESS, false, "00"},
      {ERROR_FILE_NOT_FOUND, false, "35"},
      {ERROR_PATH_NOT_FOUND, false, "35"},
      {ERROR_FILE_NOT_FOUND, true, systemFailure(13)},
      {ERROR_PATH_NOT_FOUND, true, systemFailure(9)},
      {ERROR_FILENAME_EXCED_RANGE, true, systemFailure(4)},
      {ERROR_INVALID_DRIVE, false, systemFailure(5)},
      {ERROR_DISK_FULL, false, systemFailure(7)},
      {ERROR_HANDLE_DISK_FULL, false, systemFailure(7)},
      {ERROR_TOO_MANY_OPEN_FILES, false, systemFailure(14)},
      {ERROR_ACCESS_DENIED, true, systemFailure(21)},
      {ERROR_WRITE_PROTECT, true, systemFailure(30)},
      {ERROR_NOT_READY, false, systemFailure(33)},
      {ERROR_SHARING_VIOLATION, false, systemFailure(65)},
      {ERROR_LOCK_VIOLATION, false, systemFailure(65)},
      {ERROR_INVALID_NAME, true, systemFailure(24)},
      {ERROR_GEN_FAILURE, false, systemFailure(24)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(statusOf(fileStatusFromWin32Error(c.error, c.creating)), c.status);
  }
}

}  // namespace
}  // namespace quorvel::testing
