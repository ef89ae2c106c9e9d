// Both executables carry their manifest and their version, as Windows reads them.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "win32_helper_process.h"

namespace quorvel {
namespace {

// An executable of the build, by its path from this program's folder.
std::wstring executable(const std::string& fromTests) {
  std::wstring path = testing::thisProgram();
  path.erase(path.find_last_of(L"\\/") + 1);
  for (char c : fromTests) path += c == '/' ? L'\\' : static_cast<wchar_t>(c);
  return path;
}

class Resources : public ::testing::TestWithParam<const char*> {};

TEST_P(Resources, TheManifestAsksForLongPathsAndUtf8) {
  const HMODULE module =
      ::LoadLibraryExW(executable(GetParam()).c_str(), nullptr,
                       LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(module, nullptr) << GetParam();
  const HRSRC found = ::FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  ASSERT_NE(found, nullptr) << "no manifest";
  const char* bytes = static_cast<const char*>(::LockResource(::LoadResource(module, found)));
  const std::string manifest(bytes, ::SizeofResource(module, found));
  ::FreeLibrary(module);
  for (const char* setting :
       {"<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">true"
        "</longPathAware>",
        "<activeCodePage xmlns=\"http://schemas.microsoft.com/SMI/2019/WindowsSettings\">UTF-8"
        "</activeCodePage>",
        "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>",
        "<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>"}) {
    EXPECT_NE(manifest.find(setting), std::string::npos) << setting;
  }
}

TEST_P(Resources, TheVersionIsTheProjectsVersion) {
  const std::wstring path = executable(GetParam());
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
  ASSERT_GT(size, 0u) << GetParam();
  std::vector<char> info(size);
  ASSERT_TRUE(::GetFileVersionInfoW(path.c_str(), 0, size, info.data()));
  for (const wchar_t* field : {L"\\StringFileInfo\\040904B0\\ProductVersion",
                               L"\\StringFileInfo\\040904B0\\FileVersion"}) {
    wchar_t* value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(::VerQueryValueW(info.data(), field, reinterpret_cast<void**>(&value), &length));
    const std::wstring version(value,
                               length > 0 && value[length - 1] == L'\0' ? length - 1 : length);
    EXPECT_EQ(version, std::wstring(QUORVEL_WIDE_VERSION));
  }
  // MAJOR.MINOR.LETTER.0, the letter counted from a = 1.
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  const std::string version = QUORVEL_VERSION;
  const unsigned major = std::stoul(version);
  const unsigned minor = std::stoul(version.substr(version.find('.') + 1));
  const char letter = version.back();
  const unsigned third =
      letter >= 'a' && letter <= 'z' ? static_cast<unsigned>(letter - 'a' + 1) : 0;
  EXPECT_EQ(fixed->dwFileVersionMS, (major << 16) | minor);
  EXPECT_EQ(fixed->dwFileVersionLS, third << 16);
}

INSTANTIATE_TEST_SUITE_P(BothExecutables, Resources,
                         ::testing::Values(QUORVEL_FROM_TESTS, QUORVEL_VIEW_FROM_TESTS));

}  // namespace
}  // namespace quorvel
