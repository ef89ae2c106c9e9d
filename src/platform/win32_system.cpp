#include "platform/win32_system.h"

#include <cstdio>
#include <cstring>

#include "platform/os_path.h"
#include "platform/win32_file_status.h"

namespace quorvel {
namespace {

// Room for a path of kMaxPath bytes (UTF-16 never needs more units than UTF-8 has bytes) and
// the "\*" that a directory search adds.
constexpr std::size_t kWidePathCapacity = kMaxPath + 3;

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
    if (codePage != CP_UTF8 && ::SetConsoleOutputCP(CP_UTF8)) savedConsoleCodePage_ = codePage;
  }
}

Win32System::~Win32System() {
  for (HANDLE& file : files_) {
    if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
    file = INVALID_HANDLE_VALUE;
  }
  for (int slot = 0; slot < kMaxDirectories; ++slot) closeDirectory(slot);
  if (savedConsoleCodePage_ != 0) ::SetConsoleOutputCP(savedConsoleCodePage_);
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
  wchar_t widePath[kWidePathCapacity];
  if (!utf8ToWide(path, widePath, kWidePathCapacity)) return ERROR_INVALID_NAME;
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
    wchar_t widePath[kWidePathCapacity];
    if (!utf8ToWide(temporaryPath, widePath, kWidePathCapacity)) return ERROR_INVALID_NAME;
    const HANDLE file = ::CreateFileW(widePath, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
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
  wchar_t wideFrom[kWidePathCapacity];
  wchar_t wideTo[kWidePathCapacity];
  if (!utf8ToWide(from, wideFrom, kWidePathCapacity) ||
      !utf8ToWide(to, wideTo, kWidePathCapacity)) {
    return ERROR_INVALID_NAME;
  }
  return ::MoveFileExW(wideFrom, wideTo, MOVEFILE_REPLACE_EXISTING) ? 0 : lastError();
}

int Win32System::removeFile(const char* path) {
  wchar_t widePath[kWidePathCapacity];
  if (!utf8ToWide(path, widePath, kWidePathCapacity)) return ERROR_INVALID_NAME;
  return ::DeleteFileW(widePath) ? 0 : lastError();
}

int Win32System::openDirectory(const char* path, int* handle) {
  for (int slot = 0; slot < kMaxDirectories; ++slot) {
    Listing& listing = directories_[slot];
    if (listing.search != INVALID_HANDLE_VALUE) continue;
    wchar_t pattern[kWidePathCapacity];
    if (!utf8ToWide(path, pattern, kMaxPath + 1)) return ERROR_INVALID_NAME;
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
  wchar_t widePath[kWidePathCapacity];
  if (!utf8ToWide(path, widePath, kWidePathCapacity)) return FileKind::kMissing;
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
