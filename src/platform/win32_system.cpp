#include "platform/win32_system.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "platform/os_path.h"
#include "platform/win32_file_status.h"

namespace quorvel {
namespace {

// Room for a path of kMaxPath bytes (UTF-16 never needs more units than UTF-8 has bytes) and
// the "\*" that a directory search adds.
constexpr std::size_t kWidePathCapacity = kMaxPath + 3;
// Room for such a path made absolute, with the current directory and the "\\?\UNC\" prefix
// before it.
constexpr std::size_t kSystemPathCapacity = 2 * kMaxPath + 16;
// From this length on, a path needs the "\\?\" form: MAX_PATH, less the 12 characters that
// CreateDirectoryW keeps for a name of 8.3 inside.
constexpr std::size_t kLongPath = MAX_PATH - 12;

// The largest piece a single ReadFile or WriteFile call takes.
constexpr std::size_t kMaxTransfer = 1u << 30;

int lastError() { return static_cast<int>(::GetLastError()); }

bool isSeparator(wchar_t c) { return c == L'\\' || c == L'/' || c == L':'; }

bool convertToUtf8(std::wstring_view wide, char* out, std::size_t capacity, DWORD flags) {
  if (capacity == 0) return false;
  if (wide.empty()) {
    out[0] = '\0';
    return true;
  }
  const int length =
      ::WideCharToMultiByte(CP_UTF8, flags, wide.data(), static_cast<int>(wide.size()), out,
                            static_cast<int>(capacity - 1), nullptr, nullptr);
  if (length <= 0) return false;
  out[length] = '\0';
  return true;
}

// The code page that restoreConsoleOnControl sets back (0: none). The handler runs on a thread
// of its own and is given no context, so this one value lives here; nothing else does.
std::atomic<UINT>& codePageToRestore() {
  static std::atomic<UINT> page{0};
  return page;
}

// Whether a failed replacement may be someone else's brief hold on the file: an indexer or a
// virus scanner opens a new file for a moment, without sharing its deletion.
bool mayBeBriefHold(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED ||
         error == ERROR_LOCK_VIOLATION;
}

bool startsWith(const wchar_t* text, const wchar_t* prefix) {
  return std::wcsncmp(text, prefix, std::wcslen(prefix)) == 0;
}

// The kind of an entry that is not a link, by its attributes.
FileKind kindOfAttributes(DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return FileKind::kDirectory;
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return FileKind::kOther;
  return FileKind::kRegular;
}

// The kind a listing's attributes show. A reparse point (a link) counts by its target, which
// only kindOf looks up.
FileKind kindHintOf(DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return FileKind::kMissing;
  return kindOfAttributes(attributes);
}

}  // namespace

bool utf8ToWide(std::string_view utf8, wchar_t* out, std::size_t capacity) {
  if (capacity == 0) return false;
  if (utf8.empty()) {
    out[0] = L'\0';
    return true;
  }
  const int length =
      ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                            static_cast<int>(utf8.size()), out, static_cast<int>(capacity - 1));
  if (length <= 0) return false;
  out[length] = L'\0';
  return true;
}

bool wideToUtf8(std::wstring_view wide, char* out, std::size_t capacity) {
  return convertToUtf8(wide, out, capacity, WC_ERR_INVALID_CHARS);
}

bool toSystemPath(std::string_view utf8, wchar_t* out, std::size_t capacity) {
  wchar_t wide[kWidePathCapacity];
  if (!utf8ToWide(utf8, wide, kWidePathCapacity)) return false;
  const std::size_t length = std::wcslen(wide);
  if (length < kLongPath || startsWith(wide, L"\\\\?\\") || startsWith(wide, L"\\\\.\\")) {
    if (length + 1 > capacity) return false;
    std::wmemcpy(out, wide, length + 1);
    return true;
  }
  wchar_t full[kSystemPathCapacity];
  const DWORD fullLength = ::GetFullPathNameW(wide, kSystemPathCapacity, full, nullptr);
  if (fullLength == 0 || fullLength >= kSystemPathCapacity) return false;
  // A share (\\server\share\...) becomes \\?\UNC\server\share\...
  const bool share = startsWith(full, L"\\\\");
  const wchar_t* prefix = share ? L"\\\\?\\UNC\\" : L"\\\\?\\";
  const wchar_t* rest = share ? full + 2 : full;
  const std::size_t prefixLength = std::wcslen(prefix);
  const std::size_t restLength = std::wcslen(rest);
  if (prefixLength + restLength + 1 > capacity) return false;
  std::wmemcpy(out, prefix, prefixLength);
  std::wmemcpy(out + prefixLength, rest, restLength + 1);
  return true;
}

bool sameLetterAsFileSystem(char32_t a, char32_t b) {
  if (a == b) return true;
  if (a < 0x80 && b < 0x80) return sameAsciiLetter(a, b);
  // Each as UTF-16; a byte that is no part of a UTF-8 character (0xDC00 plus the byte) stays a
  // lone surrogate, which matches only itself.
  const auto units = [](char32_t c, wchar_t(&out)[2]) {
    if (c < 0x10000) {
      out[0] = static_cast<wchar_t>(c);
      return 1;
    }
    out[0] = static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
    out[1] = static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    return 2;
  };
  wchar_t first[2];
  wchar_t second[2];
  const int firstLength = units(a, first);
  const int secondLength = units(b, second);
  return ::CompareStringOrdinal(first, firstLength, second, secondLength, TRUE) == CSTR_EQUAL;
}

SameLetterRule Win32System::sameLetter() const { return sameLetterAsFileSystem; }

BOOL WINAPI restoreConsoleOnControl(DWORD) {
  const UINT page = codePageToRestore().exchange(0);
  if (page != 0) ::SetConsoleOutputCP(page);
  // The next handler, the system's own, ends the process.
  return FALSE;
}

std::wstring_view textAfterProgramName(std::wstring_view commandLine) {
  std::size_t position = 0;
  bool quoted = false;
  for (; position < commandLine.size(); ++position) {
    const wchar_t c = commandLine[position];
    if (c == L'"') {
      quoted = !quoted;
    } else if (!quoted && (c == L' ' || c == L'\t')) {
      break;
    }
  }
  while (position < commandLine.size() &&
         (commandLine[position] == L' ' || commandLine[position] == L'\t')) {
    ++position;
  }
  return commandLine.substr(position);
}

std::string Win32System::commandLineArguments() {
  const std::wstring_view text = textAfterProgramName(::GetCommandLineW());
  if (text.empty()) return std::string();
  // Only the first 128 bytes are used; a lone surrogate becomes U+FFFD rather than nothing.
  const int length = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
  std::string arguments(length > 0 ? static_cast<std::size_t>(length) + 1 : 1, '\0');
  if (!convertToUtf8(text, arguments.data(), arguments.size(), 0)) return std::string();
  arguments.resize(std::strlen(arguments.c_str()));
  return arguments;
}

Win32System::Win32System() : console_(::GetStdHandle(STD_OUTPUT_HANDLE)) {
  for (HANDLE& file : files_) file = INVALID_HANDLE_VALUE;
  DWORD mode = 0;
  if (console_ != nullptr && console_ != INVALID_HANDLE_VALUE &&
      ::GetConsoleMode(console_, &mode)) {
    const UINT codePage = ::GetConsoleOutputCP();
    if (codePage != CP_UTF8 && ::SetConsoleOutputCP(CP_UTF8)) {
      savedConsoleCodePage_ = codePage;
      codePageToRestore() = codePage;
      ::SetConsoleCtrlHandler(restoreConsoleOnControl, TRUE);
    }
  }
}

Win32System::~Win32System() {
  for (HANDLE& file : files_) {
    if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
    file = INVALID_HANDLE_VALUE;
  }
  for (int slot = 0; slot < kMaxDirectories; ++slot) closeDirectory(slot);
  if (savedConsoleCodePage_ != 0) {
    ::SetConsoleCtrlHandler(restoreConsoleOnControl, FALSE);
    codePageToRestore() = 0;
    ::SetConsoleOutputCP(savedConsoleCodePage_);
  }
}

FileStatus Win32System::fileStatusOf(int error, bool creating) const {
  return fileStatusFromWin32Error(static_cast<unsigned long>(error), creating);
}

void Win32System::writeConsole(const char* bytes, std::size_t count) {
  if (console_ == nullptr || console_ == INVALID_HANDLE_VALUE) return;
  // WriteFile passes the bytes as they are: no text mode that would turn LF into CR LF.
  while (count > 0) {
    const DWORD piece = static_cast<DWORD>(count < kMaxTransfer ? count : kMaxTransfer);
    DWORD written = 0;
    if (!::WriteFile(console_, bytes, piece, &written, nullptr) || written == 0) return;
    bytes += written;
    count -= written;
  }
}

CalendarDate Win32System::today() {
  SYSTEMTIME local;
  ::GetLocalTime(&local);
  return {local.wYear, local.wMonth, local.wDay};
}

int Win32System::takeFileSlot(HANDLE file, int* handle) {
  for (int slot = 0; slot < kMaxFiles; ++slot) {
    if (files_[slot] != INVALID_HANDLE_VALUE) continue;
    files_[slot] = file;
    *handle = slot;
    return 0;
  }
  ::CloseHandle(file);
  return ERROR_TOO_MANY_OPEN_FILES;
}

int Win32System::openForReading(const char* path, int* handle) {
  wchar_t widePath[kSystemPathCapacity];
  if (!toSystemPath(path, widePath, kSystemPathCapacity)) return ERROR_INVALID_NAME;
  const HANDLE file = ::CreateFileW(widePath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return lastError();
  // A device name (CON, a pipe) would wait for input instead of ending.
  if (::GetFileType(file) != FILE_TYPE_DISK) {
    ::CloseHandle(file);
    return ERROR_BAD_FILE_TYPE;
  }
  return takeFileSlot(file, handle);
}

int Win32System::readBytes(int handle, char* buffer, std::size_t capacity, std::size_t* count) {
  const DWORD piece = static_cast<DWORD>(capacity < kMaxTransfer ? capacity : kMaxTransfer);
  DWORD got = 0;
  if (!::ReadFile(files_[handle], buffer, piece, &got, nullptr)) {
    const DWORD error = ::GetLastError();
    if (error != ERROR_HANDLE_EOF && error != ERROR_BROKEN_PIPE) return static_cast<int>(error);
    got = 0;
  }
  *count = got;
  return 0;
}

int Win32System::createTemporaryBeside(const char* targetPath, char (&temporaryPath)[kMaxPath],
                                       int* handle) {
  const int directoryLength = static_cast<int>(directoryPrefixLength(targetPath));
  const unsigned long process = ::GetCurrentProcessId();
  // A name another run or an old crash left behind is skipped for the next number.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int length = std::snprintf(temporaryPath, kMaxPath, "%.*s.quorvel-%lx-%x",
                                     directoryLength, targetPath, process, temporaryCounter_++);
    if (length < 0 || static_cast<std::size_t>(length) >= kMaxPath) {
      return ERROR_FILENAME_EXCED_RANGE;
    }
    wchar_t widePath[kSystemPathCapacity];
    if (!toSystemPath(temporaryPath, widePath, kSystemPathCapacity)) return ERROR_INVALID_NAME;
    const HANDLE file = ::CreateFileW(widePath, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      const int error = takeFileSlot(file, handle);
      if (error != 0) ::DeleteFileW(widePath);
      return error;
    }
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
      return static_cast<int>(error);
    }
  }
  return ERROR_CANNOT_MAKE;
}

int Win32System::writeBytes(int handle, const char* bytes, std::size_t count) {
  while (count > 0) {
    const DWORD piece = static_cast<DWORD>(count < kMaxTransfer ? count : kMaxTransfer);
    DWORD written = 0;
    if (!::WriteFile(files_[handle], bytes, piece, &written, nullptr)) return lastError();
    bytes += written;
    count -= written;
  }
  return 0;
}

int Win32System::closeFile(int handle) {
  const HANDLE file = files_[handle];
  files_[handle] = INVALID_HANDLE_VALUE;
  return ::CloseHandle(file) ? 0 : lastError();
}

int Win32System::renameFile(const char* from, const char* to) {
  wchar_t wideFrom[kSystemPathCapacity];
  wchar_t wideTo[kSystemPathCapacity];
  if (!toSystemPath(from, wideFrom, kSystemPathCapacity) ||
      !toSystemPath(to, wideTo, kSystemPathCapacity)) {
    return ERROR_INVALID_NAME;
  }
  // The temporary file was hidden while it was being written; the report is not.
  const DWORD attributes = ::GetFileAttributesW(wideFrom);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_HIDDEN) != 0) {
    ::SetFileAttributesW(wideFrom, attributes & ~FILE_ATTRIBUTE_HIDDEN);
  }
  // About a second in all before a hold counts as a failure.
  const DWORD pauses[] = {10, 20, 40, 80, 150, 200, 250, 250};
  for (std::size_t attempt = 0;; ++attempt) {
    if (::MoveFileExW(wideFrom, wideTo, MOVEFILE_REPLACE_EXISTING)) return 0;
    const DWORD error = ::GetLastError();
    if (!mayBeBriefHold(error) || attempt == sizeof pauses / sizeof pauses[0]) {
      return static_cast<int>(error);
    }
    ::Sleep(pauses[attempt]);
  }
}

int Win32System::removeFile(const char* path) {
  wchar_t widePath[kSystemPathCapacity];
  if (!toSystemPath(path, widePath, kSystemPathCapacity)) return ERROR_INVALID_NAME;
  return ::DeleteFileW(widePath) ? 0 : lastError();
}

int Win32System::openDirectory(const char* path, int* handle) {
  for (int slot = 0; slot < kMaxDirectories; ++slot) {
    Listing& listing = directories_[slot];
    if (listing.search != INVALID_HANDLE_VALUE) continue;
    wchar_t pattern[kSystemPathCapacity];
    if (!toSystemPath(path, pattern, kSystemPathCapacity - 2)) return ERROR_INVALID_NAME;
    // Every entry: the core's own matcher decides, and the native one would also match the
    // short 8.3 names.
    std::size_t length = std::wcslen(pattern);
    if (length > 0 && !isSeparator(pattern[length - 1])) pattern[length++] = L'\\';
    pattern[length++] = L'*';
    pattern[length] = L'\0';
    listing.search = ::FindFirstFileExW(pattern, FindExInfoBasic, &listing.pending,
                                        FindExSearchNameMatch, nullptr, 0);
    if (listing.search == INVALID_HANDLE_VALUE) return lastError();
    listing.hasPending = true;
    *handle = slot;
    return 0;
  }
  return ERROR_TOO_MANY_OPEN_FILES;
}

int Win32System::readDirectory(int handle, DirectoryEntry* entry, bool* found) {
  Listing& listing = directories_[handle];
  WIN32_FIND_DATAW next;
  for (;;) {
    if (listing.hasPending) {
      next = listing.pending;
      listing.hasPending = false;
    } else if (!::FindNextFileW(listing.search, &next)) {
      const DWORD error = ::GetLastError();
      *found = false;
      return error == ERROR_NO_MORE_FILES ? 0 : static_cast<int>(error);
    }
    if ((next.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0) continue;
    if (!wideToUtf8(next.cFileName, entry->name, sizeof entry->name)) continue;
    entry->kindHint = kindHintOf(next.dwFileAttributes);
    *found = true;
    return 0;
  }
}

void Win32System::closeDirectory(int handle) {
  Listing& listing = directories_[handle];
  if (listing.search != INVALID_HANDLE_VALUE) ::FindClose(listing.search);
  listing.search = INVALID_HANDLE_VALUE;
  listing.hasPending = false;
}

FileKind Win32System::kindOf(const char* path) {
  wchar_t widePath[kSystemPathCapacity];
  if (!toSystemPath(path, widePath, kSystemPathCapacity)) return FileKind::kMissing;
  DWORD attributes = ::GetFileAttributesW(widePath);
  if (attributes == INVALID_FILE_ATTRIBUTES) return FileKind::kMissing;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    // A link: what it leads to counts, as stat follows a symbolic link.
    const HANDLE target =
        ::CreateFileW(widePath, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (target == INVALID_HANDLE_VALUE) return FileKind::kMissing;
    BY_HANDLE_FILE_INFORMATION information;
    const bool known = ::GetFileInformationByHandle(target, &information) != 0;
    ::CloseHandle(target);
    if (!known) return FileKind::kMissing;
    attributes = information.dwFileAttributes;
  }
  return kindOfAttributes(attributes);
}

}  // namespace quorvel
