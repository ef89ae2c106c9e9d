#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "view/file_system_win32.h"
#include "view/output/svg_render.h"
#include "win32_helper_process.h"
#include "win32_scratch_directory.h"

namespace quorvel::view {
namespace {

namespace fs = std::filesystem;

// Works in a scratch folder holding a planted dot.exe: a copy of this program, which answers
// with its own path when it is run as dot (see win32_test_main.cpp).
class FindingDot : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t previous[MAX_PATH];
    ASSERT_NE(::GetCurrentDirectoryW(MAX_PATH, previous), 0u);
    previous_ = previous;
    const DWORD needed = ::GetEnvironmentVariableW(L"PATH", nullptr, 0);
    path_.resize(needed);
    path_.resize(::GetEnvironmentVariableW(L"PATH", path_.data(), needed));
    ASSERT_TRUE(::SetCurrentDirectoryW(scratch_.path().c_str()));
    ASSERT_TRUE(plantDot(scratch_.at("dot.exe")));
  }
  void TearDown() override {
    ::SetEnvironmentVariableW(L"PATH", path_.c_str());
    ::SetCurrentDirectoryW(previous_.c_str());
  }

  static bool plantDot(const fs::path& where) {
    return ::CopyFileW(testing::thisProgram().c_str(), where.c_str(), FALSE) != 0;
  }
  static void setPath(const std::wstring& path) {
    ::SetEnvironmentVariableW(L"PATH", path.c_str());
  }

  testing::Win32ScratchDirectory scratch_;
  std::wstring previous_;
  std::wstring path_;
};

TEST_F(FindingDot, TheCurrentFolderIsNotSearched) {
  for (const std::wstring& path :
       {std::wstring(L"C:\\nowhere"), std::wstring(L".;C:\\nowhere"), std::wstring(L"")}) {
    setPath(path);
    const SvgResult result = renderSvg("digraph {}", std::chrono::seconds(30));
    EXPECT_FALSE(result.svg) << *result.svg;
    EXPECT_EQ(result.error.rfind("Graphviz 'dot' was not found on PATH", 0), 0u) << result.error;
  }
}

TEST_F(FindingDot, TheFirstFolderOfPathThatHoldsDotIsTaken) {
  ASSERT_TRUE(fs::create_directory(scratch_.at("bin")));
  ASSERT_TRUE(fs::create_directory(scratch_.at("semi;colon")));
  ASSERT_TRUE(plantDot(scratch_.at("bin") / "dot.exe"));
  ASSERT_TRUE(plantDot(scratch_.at("semi;colon") / "dot.exe"));
  const std::wstring bin = scratch_.at("bin").wstring();
  const std::wstring quoted = L"\"" + scratch_.at("semi;colon").wstring() + L"\"";
  const struct {
    std::wstring path;
    fs::path dot;
  } cases[] = {
      {L".;C:\\nowhere;" + bin, scratch_.at("bin") / "dot.exe"},
      {quoted + L";" + bin, scratch_.at("semi;colon") / "dot.exe"},
  };
  for (const auto& c : cases) {
    setPath(c.path);
    const SvgResult result = renderSvg("digraph {}", std::chrono::seconds(30));
    ASSERT_TRUE(result.svg) << result.error;
    EXPECT_EQ(*result.svg, "<svg>" + utf8Of(c.dot.wstring()) + "</svg>");
  }
}

}  // namespace
}  // namespace quorvel::view
