#ifndef QUORVEL_PLATFORM_WIN32_SYSTEM_H
#define QUORVEL_PLATFORM_WIN32_SYSTEM_H

#include <windows.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/system.h"

namespace quorvel {

// The real operating system on Windows, through the wide-character Win32 API. Names and paths
// of the core are UTF-8 bytes; they become UTF-16 (and back) only inside this layer, so that
// every name the file system holds can be found, opened and reported, and the report holds
// the same bytes as on a POSIX system with UTF-8 names. Error codes are Win32 error codes.
class Win32System final : public System {
 public:
  // Takes the standard output handle as it is now. When it is a console, the console shows
  // UTF-8 while the system lives, and its code page is set back afterwards, also when Ctrl+C,
  // Ctrl+Break or closing the window ends the process.
  Win32System();
  ~Win32System() override;
  Win32System(const Win32System&) = delete;
  Win32System& operator=(const Win32System&) = delete;

  PathStyle pathStyle() const override { return PathStyle::kWindows; }
  // As the file system compares names: every letter with an upper case matches it.
  SameLetterRule sameLetter() const override;
  FileStatus fileStatusOf(int error, bool creating) const override;

  void writeConsole(const char* bytes, std::size_t count) override;
  CalendarDate today() override;
  // Input is shared for reading only; a writer elsewhere makes the open fail as in use.
  int openForReading(const char* path, int* handle) override;
  int readBytes(int handle, char* buffer, std::size_t capacity, std::size_t* count) override;
  // Exclusive, named ".quorvel-" and a number, and hidden, so that the search passes it over
  // and a crash leaves nothing in sight in Explorer.
  int createTemporaryBeside(const char* targetPath, char (&temporaryPath)[kMaxPath],
                            int* handle) override;
  int writeBytes(int handle, const char* bytes, std::size_t count) override;
  int closeFile(int handle) override;
  // MoveFileExW with MOVEFILE_REPLACE_EXISTING, after showing the hidden temporary file. A
  // sharing or access failure is tried again for about a second: an indexer or a virus scanner
  // holds a new file for a moment.
  int renameFile(const char* from, const char* to) override;
  int removeFile(const char* path) override;
  // Entries with the hidden or system attribute, and names that UTF-8 cannot hold in a
  // DirectoryEntry, are left out.
  int openDirectory(const char* path, int* handle) override;
  int readDirectory(int handle, DirectoryEntry* entry, bool* found) override;
  void closeDirectory(int handle) override;
  FileKind kindOf(const char* path) override;

  // The argument text of this process, in UTF-8: what follows the program name in
  // GetCommandLineW.
  static std::string commandLineArguments();

 private:
  static constexpr int kMaxFiles = 8;
  static constexpr int kMaxDirectories = 4;
  struct Listing {
    HANDLE search = INVALID_HANDLE_VALUE;
    WIN32_FIND_DATAW pending;  // FindFirstFileW's entry, until the first read takes it
    bool hasPending = false;
  };

  int takeFileSlot(HANDLE file, int* handle);

  HANDLE console_;
  UINT savedConsoleCodePage_ = 0;  // 0: the console's code page was not changed
  HANDLE files_[kMaxFiles];
  Listing directories_[kMaxDirectories];
  unsigned temporaryCounter_ = 0;
};

// The text after the program name of a Windows command line. The program name ends at the
// first space or tab outside double quotes (quotes only group, as the C runtime reads argv[0]);
// the spaces and tabs after it separate it from the text and are not part of it.
std::wstring_view textAfterProgramName(std::wstring_view commandLine);

// Whether the characters `a` and `b` are one as the Windows file system compares names
// (CompareStringOrdinal, ignoring case).
bool sameLetterAsFileSystem(char32_t a, char32_t b);

// The UTF-8 path `utf8` as the Win32 calls take it, NUL-terminated in `out` (room for
// `capacity` units): as it is while it is short, and in the "\\?\" form of its full path (or
// "\\?\UNC\" for a share) once it reaches the old limit of 260 characters (248 for a
// directory), which the calls then do not apply. False when it is not UTF-8 or does not fit.
bool toSystemPath(std::string_view utf8, wchar_t* out, std::size_t capacity);

// The Win32 call that a console control event (Ctrl+C) runs: sets a console code page that a
// Win32System changed back, and lets the process end.
BOOL WINAPI restoreConsoleOnControl(DWORD event);

// UTF-8 to UTF-16 and back, for the names the core hands to the system: the one place where
// they change encoding. Each writes a NUL-terminated text into `out` (room for `capacity`
// units, NUL included) and returns false when the text is not valid in its encoding or does
// not fit.
bool utf8ToWide(std::string_view utf8, wchar_t* out, std::size_t capacity);
bool wideToUtf8(std::wstring_view wide, char* out, std::size_t capacity);

}  // namespace quorvel

#endif  // QUORVEL_PLATFORM_WIN32_SYSTEM_H
