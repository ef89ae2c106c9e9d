#include "view/console_win32.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "win32_helper_process.h"

namespace quorvel::view {
namespace {

TEST(Utf8Arguments, TheWordsOfTheCommandLineBecomeUtf8) {
  wchar_t program[] = L"quorvel-view.exe";
  wchar_t command[] = L"summary";
  wchar_t report[] = L"\u03a9mega\\CAF\u00c9.XRF";  // Ωmega\CAFÉ.XRF
  wchar_t lone[] = {L'A', static_cast<wchar_t>(0xD800), L'B', L'\0'};
  wchar_t* argv[] = {program, command, report, lone};
  EXPECT_EQ(utf8Arguments(4, argv),
            (std::vector<std::string>{"summary", "\xce\xa9mega\\CAF\xc3\x89.XRF",
                                      "A\xef\xbf\xbd"
                                      "B"}));
  EXPECT_TRUE(utf8Arguments(1, argv).empty());
}

// The handler sets the code page back and lets the next one, the system's, end the process.
TEST(Utf8Console, TheControlHandlerLetsTheProcessEnd) {
  EXPECT_FALSE(Utf8Console::onControl(CTRL_C_EVENT));
  const Utf8Console console;  // no console here: nothing changes, nothing to set back
  EXPECT_FALSE(Utf8Console::onControl(CTRL_BREAK_EVENT));
}

}  // namespace
}  // namespace quorvel::view
