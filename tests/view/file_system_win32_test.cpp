#include "view/file_system_win32.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "view/cli.h"
#include "view/files.h"
#include "view/output_file.h"
#include "view/view_error.h"
#include "win32_helper_process.h"
#include "win32_scratch_directory.h"

namespace quorvel::view {
namespace {

namespace fs = std::filesystem;

struct ViewRun {
  int status;
  std::string out;
  std::string err;
};

ViewRun view(const std::vector<std::string>& args) {
  std::ostringstream out;
  std::ostringstream err;
  const int status = runView(args, out, err);
  return {status, out.str(), err.str()};
}

// A report of one program `name` in `folder`, whose source `source` calls SUB at line 2.
std::string reportOf(const std::string& own, const std::string& name, const std::string& source) {
  std::string text = own + ",261224,001,001\r\n,S\r\n,U\r\n,B\r\n,\r\n,\r\n,\r\n,\r\n,\r\n";
  text += name + std::string(8 - name.size(), ' ') + ",1\r\n";
  for (int i = 0; i < 100; ++i) text += "\r\n";
  return text + source + std::string(15 - source.size(), ' ') + ",00002\r\n";
}

std::vector<std::string> sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

const char kSource[] = "       PROCEDURE DIVISION.\r\n           CALL 'SUB'.\r\n";

// Each test in a scratch folder of its own, its current folder.
class Win32FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t previous[MAX_PATH];
    ASSERT_NE(::GetCurrentDirectoryW(MAX_PATH, previous), 0u);
    previous_ = previous;
    ASSERT_TRUE(::SetCurrentDirectoryW(scratch_.path().c_str()));
  }
  void TearDown() override { ::SetCurrentDirectoryW(previous_.c_str()); }

  testing::Win32ScratchDirectory scratch_;
  std::wstring previous_;
};

// Names beyond ASCII and beyond the ANSI code page: Ωmega\CAFÉ.CBL is found, read and shown.
TEST_F(Win32FilesTest, NamesBeyondTheCodePageAreReadAndShown) {
  const std::string omega = "\xce\xa9mega";  // Ωmega
  const std::string cafe = "CAF\xc3\x89";    // CAFÉ
  ASSERT_TRUE(fs::create_directory(fs::u8path(omega)));
  scratch_.writeFile(omega + "\\" + cafe + ".CBL", kSource);
  const std::string report = omega + "\\261224.XRF";
  scratch_.writeFile(report, reportOf(report, cafe, cafe + ".CBL"));

  const ViewRun summary = view({"summary", report});
  EXPECT_EQ(summary.status, 0) << summary.err;
  EXPECT_NE(summary.out.find("programs: 1\n"), std::string::npos) << summary.out;
  const ViewRun quickfix = view({"quickfix", report});
  EXPECT_EQ(quickfix.out, omega + "\\" + cafe + ".CBL:2:1: " + cafe + " calls SUB (1)\n");
  EXPECT_EQ(quickfix.err, "");
  EXPECT_NE(view({"json", report}).out.find("\"source\": \"" + omega + "\\\\" + cafe + ".CBL\""),
            std::string::npos);
  EXPECT_NE(view({"tags", report}).out.find(cafe + "\t" + omega + "\\" + cafe + ".CBL\t1\n"),
            std::string::npos);
  // The file system compares names without letter case: another spelling is the same file.
  const ViewRun twice = view({"entry", report, "\xcf\x89MEGA\\261224.xrf"});  // ωMEGA
  EXPECT_EQ(twice.out, cafe + "\n");
  EXPECT_NE(twice.err.find("is the same file as " + report), std::string::npos) << twice.err;
  EXPECT_EQ(sorted(listDirectory(omega)), (std::vector<std::string>{"261224.XRF", cafe + ".CBL"}));
}

// A folder deeper than MAX_PATH (260): a report there is read, and an answer written beside it.
TEST_F(Win32FilesTest, APathOfThreeHundredCharactersWorks) {
  std::string folder = scratch_.path("");
  while (folder.size() < 290) folder += std::string(40, 'd') + "\\";
  ASSERT_TRUE(fs::create_directories(fs::u8path(folder)));
  const std::string report = folder + "261224.XRF";
  ASSERT_GE(report.size(), 300u);
  // Written through quorvel-view's own files, which the long form lets through.
  writeFileAtomically(report, reportOf("261224.XRF", "PAYMAIN", "PAYMAIN.CBL"));
  writeFileAtomically(folder + "PAYMAIN.CBL", kSource);
  EXPECT_TRUE(isRegularFile(report));
  EXPECT_TRUE(fileIdentity(report).has_value());
  const ViewRun quickfix = view({"quickfix", report});
  EXPECT_EQ(quickfix.status, 0) << quickfix.err;
  EXPECT_EQ(quickfix.out, folder + "PAYMAIN.CBL:2:1: PAYMAIN calls SUB (1)\n");
  const ViewRun json = view({"json", "-o", folder + "graph.json", report});
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(readWholeFile(folder + "graph.json", 1 << 20), view({"json", report}).out);
  EXPECT_EQ(sorted(listDirectory(folder)),
            (std::vector<std::string>{"261224.XRF", "PAYMAIN.CBL", "graph.json"}));
}

// A source in a folder deeper than MAX_PATH is found by the folder search above it, and by
// naming its folder, with the path as given and one separator.
TEST_F(Win32FilesTest, AFolderSearchReachesPastTheOldLimit) {
  std::string below = "deep\\";
  while (scratch_.path(below).size() < 300) below += std::string(40, 'd') + "\\";
  ASSERT_TRUE(fs::create_directories(fs::u8path(scratch_.path(below))));
  writeFileAtomically(below + "A.CBL", "       PROGRAM-ID. A.\r\n" + std::string(kSource));
  std::string slashed = below;
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  for (const auto& [folder, path] :
       {std::pair{std::string("deep"), below}, std::pair{std::string("deep/"), slashed},
        std::pair{below, below}}) {
    const ViewRun quickfix = view({"quickfix", folder});
    EXPECT_EQ(quickfix.status, 0) << folder << ": " << quickfix.err;
    EXPECT_EQ(quickfix.out, path + "A.CBL:3:12: A calls SUB\n") << folder;
  }
}

// Names compare without letter case: one spelling for each file, and a folder holds what
// lies below it in any case.
TEST_F(Win32FilesTest, PathsAreSpelledAsStoredAndComparedWithoutLetterCase) {
  ASSERT_TRUE(
      fs::create_directories(fs::u8path(scratch_.path("Pr\xc3\xbc"
                                                      "fung-\xc3\x9f\\Cbl"))));
  const std::string stored = scratch_.path(
      "Pr\xc3\xbc"
      "fung-\xc3\x9f\\Cbl");
  std::string typed = stored;
  typed[0] = static_cast<char>(std::tolower(typed[0]));
  std::replace(typed.begin(), typed.end(), '\\', '/');
  const std::size_t name = typed.rfind("Cbl");
  typed.replace(name, 3, "cBL");
  EXPECT_EQ(storedSpelling(typed), stored);
  EXPECT_EQ(storedSpelling(typed + "/NEW.cbl"), stored + "\\NEW.cbl");  // not there yet
  EXPECT_EQ(storedSpelling("\\\\server\\share\\x"), "\\\\server\\share\\x");
  const struct {
    const char* path;
    const char* folder;
    bool within;
  } cases[] = {
      {"Z:\\a\\B.cbl", "z:\\A", true},
      {"Z:\\a", "Z:\\A\\", true},
      {"Z:\\\xc3\x84\\x", "Z:\\\xc3\xa4", true},  // Ä below ä
      {"Z:\\ab\\x", "Z:\\a", false},
      {"Z:\\a", "Z:\\a\\b", false},
      {"\\\\server\\share\\x", "\\\\SERVER\\share", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pathWithin(c.path, c.folder), c.within) << c.path << " in " << c.folder;
  }
}

// An indexer or a virus scanner that holds the file for a moment is waited for; a hold that
// lasts is a failure, after about a second, and the old file stays.
TEST_F(Win32FilesTest, AFileHeldForAMomentIsStillReplaced) {
  scratch_.writeFile("graph.json", "old");
  testing::Holder brief = testing::holdInAnotherProcess(scratch_.path("graph.json"), 200);
  ASSERT_TRUE(brief.held);
  writeFileAtomically("graph.json", "new");
  EXPECT_EQ(brief.finish(), 0u);
  EXPECT_EQ(scratch_.readFile("graph.json"), "new");

  testing::Holder lasting = testing::holdInAnotherProcess(scratch_.path("graph.json"), 3000);
  ASSERT_TRUE(lasting.held);
  try {
    writeFileAtomically("graph.json", "newer");
    ADD_FAILURE() << "replaced while held";
  } catch (const ViewError& e) {
    EXPECT_EQ(describe(e).rfind("quorvel-view: graph.json: cannot be written: ", 0), 0u)
        << describe(e);
  }
  EXPECT_EQ(lasting.finish(), 0u);
  EXPECT_EQ(scratch_.readFile("graph.json"), "new");
  EXPECT_EQ(scratch_.names(), std::vector<std::string>{"graph.json"});
}

// The temporary file is hidden while it is written; the output it becomes is not.
TEST_F(Win32FilesTest, TheTemporaryFileIsHiddenAndTheOutputIsNot) {
  const std::string temporary = writeNewTemporary("", ".out.", "text", "out");
  EXPECT_NE(::GetFileAttributesW(systemPath(temporary).c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
  EXPECT_EQ(replaceFile(temporary, "out"), "");
  EXPECT_EQ(::GetFileAttributesW(L"out") & FILE_ATTRIBUTE_HIDDEN, 0u);
  EXPECT_EQ(scratch_.readFile("out"), "text");
}

// A device is written into, never replaced or read as a report.
TEST_F(Win32FilesTest, DevicesAreWrittenIntoAndNeverReadAsReports) {
  EXPECT_NO_THROW(writeOutputFile("NUL", "text", {}));
  EXPECT_TRUE(scratch_.names().empty());
  EXPECT_EQ(outputTargetOf("NUL").kind, OutputTarget::Kind::kStream);
  ASSERT_TRUE(fs::create_directory("folder.XRF"));
  const struct {
    const char* path;
    const char* error;
  } refusals[] = {
      {"NUL", "quorvel-view: NUL: is not a regular file, not a report"},
      {"folder.XRF", "quorvel-view: folder.XRF: is a directory, not a report"},
  };
  for (const auto& refusal : refusals) {
    try {
      readWholeFile(refusal.path, 1 << 20);
      ADD_FAILURE() << refusal.path << " was read";
    } catch (const ViewError& e) {
      EXPECT_EQ(describe(e), refusal.error);
    }
  }
}

}  // namespace
}  // namespace quorvel::view
