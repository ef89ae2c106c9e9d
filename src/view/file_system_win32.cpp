// Windows: paths are UTF-16 for the system and UTF-8 everywhere else; only this file converts.
#include "view/file_system_win32.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cwctype>

#include "view/files.h"
#include "view/write_all_win32.h"

namespace quorvel::view {

namespace fs = std::filesystem;

namespace {

// Below this many characters a path needs no "\\?\" form (CreateDirectoryW allows 12 fewer
// than MAX_PATH, for a name of 8.3 inside).
constexpr std::size_t kShortPath = MAX_PATH - 12;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Owns a handle.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (ok()) ::CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool ok() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

// `path` opened for nothing but a look at it, links followed; a directory opens too.
HANDLE openToLookAt(const std::wstring& path) {
  return ::CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool startsWith(std::wstring_view text, std::wstring_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// A path that GetFinalPathNameByHandleW gives, in the form a user types.
std::wstring withoutLongPrefix(std::wstring path) {
  if (startsWith(path, L"\\\\?\\UNC\\")) return L"\\" + path.substr(7);
  if (startsWith(path, L"\\\\?\\")) return path.substr(4);
  return path;
}

// Whether a failed replacement may be someone else's brief hold on the file: an indexer or a
// virus scanner opens a new file for a moment, without sharing its deletion.
bool mayBeBriefHold(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED ||
         error == ERROR_LOCK_VIOLATION;
}

}  // namespace

std::wstring wideOf(std::string_view utf8) {
  if (utf8.empty()) return std::wstring();
  const int size = static_cast<int>(utf8.size());
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
  if (length > 0) ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
  return wide;
}

std::string utf8Of(std::wstring_view wide) {
  if (wide.empty()) return std::string();
  const int size = static_cast<int>(wide.size());
  const int length =
      ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
  if (length > 0) {
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), length, nullptr, nullptr);
  }
  return utf8;
}

std::wstring longPathForm(const std::wstring& path) {
  if (path.size() < kShortPath || startsWith(path, L"\\\\?\\") || startsWith(path, L"\\\\.\\")) {
    return path;
  }
  const DWORD needed = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return path;
  std::wstring full(needed, L'\0');
  const DWORD length = ::GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
  if (length == 0 || length >= needed) return path;
  full.resize(length);
  if (startsWith(full, L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

std::wstring systemPath(std::string_view utf8) { return longPathForm(wideOf(utf8)); }

std::string errorText(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return std::strerror(ENOENT);
    case ERROR_ACCESS_DENIED:
      return std::strerror(EACCES);
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return "the file is in use by another program";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return std::strerror(ENOSPC);
    default:
      return "Windows error " + std::to_string(error);
  }
}

fs::path pathOf(std::string_view text) { return fs::path(wideOf(text)); }

std::string textOf(const fs::path& path) { return utf8Of(path.native()); }

std::string genericTextOf(const fs::path& path) { return utf8Of(path.generic_wstring()); }

FileBytes readRegularFile(const std::string& path, std::size_t limit) {
  FileBytes result;
  // Shared with writers and with a replacement, as a reader that others must not notice. A
  // directory opens too, to be told apart.
  const Handle file(::CreateFileW(systemPath(path).c_str(), GENERIC_READ, kShareAll, nullptr,
                                  OPEN_EXISTING,
                                  FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.ok()) {
    result.outcome = FileBytes::Outcome::kCannotOpen;
    result.error = errorText(::GetLastError());
    return result;
  }
  BY_HANDLE_FILE_INFORMATION information;
  // A device (CON, a pipe) would wait for input instead of ending.
  if (::GetFileType(file.get()) != FILE_TYPE_DISK ||
      !::GetFileInformationByHandle(file.get(), &information)) {
    result.outcome = FileBytes::Outcome::kNotRegular;
    return result;
  }
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    result.outcome = FileBytes::Outcome::kDirectory;
    return result;
  }
  const std::uint64_t size =
      (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
  if (size > limit) {
    result.outcome = FileBytes::Outcome::kTooLarge;
    return result;
  }
  std::string& bytes = result.bytes;
  bytes.resize(static_cast<std::size_t>(size));
  std::size_t have = 0;
  char more[65536];
  for (;;) {
    char* into = have < bytes.size() ? bytes.data() + have : more;
    const std::size_t room = have < bytes.size() ? bytes.size() - have : sizeof more;
    DWORD got = 0;
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(room, 1u << 30));
    if (!::ReadFile(file.get(), into, piece, &got, nullptr)) {
      result.outcome = FileBytes::Outcome::kReadFailed;
      result.error = errorText(::GetLastError());
      result.bytes.clear();
      return result;
    }
    if (got == 0) break;
    if (into == more) bytes.append(more, got);
    have += got;
    if (have > limit) {
      result.outcome = FileBytes::Outcome::kTooLarge;
      result.bytes.clear();
      return result;
    }
  }
  bytes.resize(have);
  return result;
}

bool isRegularFile(const std::string& path) {
  const std::wstring wide = systemPath(path);
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) return false;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return true;
  // A link: what it leads to counts.
  const Handle target(openToLookAt(wide));
  BY_HANDLE_FILE_INFORMATION information;
  return target.ok() && ::GetFileType(target.get()) == FILE_TYPE_DISK &&
         ::GetFileInformationByHandle(target.get(), &information) &&
         (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool isDirectory(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(systemPath(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return false;
  }
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return true;
  // A link: what it leads to counts.
  const Handle target(openToLookAt(systemPath(path)));
  BY_HANDLE_FILE_INFORMATION information;
  return target.ok() && ::GetFileInformationByHandle(target.get(), &information) &&
         (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::vector<FolderEntry> listFolder(const std::string& folder) {
  std::vector<FolderEntry> entries;
  WIN32_FIND_DATAW entry;
  const HANDLE search =
      ::FindFirstFileExW(systemPath(joinPath(folder, "*")).c_str(), FindExInfoBasic, &entry,
                         FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return entries;
  do {
    const std::wstring_view name = entry.cFileName;
    if (name == L"." || name == L"..") continue;
    const DWORD attributes = entry.dwFileAttributes;
    const bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      entries.push_back(
          {link ? FolderEntry::Kind::kFolderLink : FolderEntry::Kind::kFolder, utf8Of(name)});
    } else if ((attributes & FILE_ATTRIBUTE_DEVICE) == 0 &&
               (!link || isRegularFile(joinPath(folder, utf8Of(name))))) {
      entries.push_back({FolderEntry::Kind::kFile, utf8Of(name)});
    }
  } while (::FindNextFileW(search, &entry));
  ::FindClose(search);
  return entries;
}

std::string storedSpelling(const std::string& path) {
  std::wstring wide = wideOf(path);
  std::replace(wide.begin(), wide.end(), L'/', L'\\');
  // The root, which no directory lists: "C:\" or "\\server\share\".
  std::size_t start = 0;
  if (wide.size() >= 2 && wide[1] == L':' && std::iswalpha(wide[0])) {
    wide[0] = static_cast<wchar_t>(std::towupper(wide[0]));
    start = wide.size() > 2 && wide[2] == L'\\' ? 3 : 2;
  } else if (startsWith(wide, L"\\\\") && !startsWith(wide, L"\\\\?\\")) {
    const std::size_t server = wide.find(L'\\', 2);
    const std::size_t share = server == std::wstring::npos ? server : wide.find(L'\\', server + 1);
    if (share == std::wstring::npos) return utf8Of(wide);
    start = share + 1;
  } else {
    return utf8Of(wide);
  }
  std::wstring out = wide.substr(0, start);
  for (std::size_t at = start; at < wide.size();) {
    std::size_t end = wide.find(L'\\', at);
    if (end == std::wstring::npos) end = wide.size();
    const std::wstring part = wide.substr(at, end - at);
    WIN32_FIND_DATAW entry;
    HANDLE found = INVALID_HANDLE_VALUE;
    if (!part.empty() && part != L"." && part != L".." && part.find_first_of(L"*?") == part.npos) {
      found = ::FindFirstFileExW(longPathForm(out + part).c_str(), FindExInfoBasic, &entry,
                                 FindExSearchNameMatch, nullptr, 0);
    }
    if (found == INVALID_HANDLE_VALUE) {
      out += wide.substr(at);  // what does not exist (yet) stays as given
      break;
    }
    ::FindClose(found);
    out += entry.cFileName;
    if (end < wide.size()) out += L'\\';
    at = end + 1;
  }
  return utf8Of(out);
}

bool pathWithin(const std::string& path, const std::string& folder) {
  const std::wstring inside = wideOf(path);
  std::wstring outer = wideOf(folder);
  while (!outer.empty() && (outer.back() == L'\\' || outer.back() == L'/')) outer.pop_back();
  if (outer.empty() || inside.size() < outer.size()) return false;
  const int length = static_cast<int>(outer.size());
  // Names compare as NTFS compares them: by the system's upper-case table, not the locale's.
  if (::CompareStringOrdinal(inside.data(), length, outer.data(), length, TRUE) != CSTR_EQUAL) {
    return false;
  }
  return inside.size() == outer.size() || inside[outer.size()] == L'\\' ||
         inside[outer.size()] == L'/';
}

std::optional<FileIdentity> fileIdentity(const std::string& path) {
  const Handle file(openToLookAt(systemPath(path)));
  BY_HANDLE_FILE_INFORMATION information;
  if (!file.ok() || !::GetFileInformationByHandle(file.get(), &information)) return std::nullopt;
  return FileIdentity{
      information.dwVolumeSerialNumber,
      (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
}

std::vector<std::string> listDirectory(const std::string& directory) {
  std::vector<std::string> names;
  std::string pattern = directory;
  if (!pattern.empty() && pattern.find_last_of("\\/:") != pattern.size() - 1) pattern += '\\';
  pattern += '*';
  WIN32_FIND_DATAW entry;
  const HANDLE search = ::FindFirstFileExW(systemPath(pattern).c_str(), FindExInfoBasic, &entry,
                                           FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring_view name = entry.cFileName;
    if (name != L"." && name != L"..") names.push_back(utf8Of(name));
  } while (::FindNextFileW(search, &entry));
  ::FindClose(search);
  return names;
}

std::optional<std::string> environmentText(const char* name) {
  const std::wstring wideName = wideOf(name);
  const DWORD needed = ::GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
  if (needed == 0) return std::nullopt;
  std::wstring value(needed, L'\0');
  const DWORD length = ::GetEnvironmentVariableW(wideName.c_str(), value.data(), needed);
  if (length >= needed) return std::nullopt;
  value.resize(length);
  return utf8Of(value);
}

void removeFile(const std::string& path) { ::DeleteFileW(systemPath(path).c_str()); }

void keepPermissions(const std::string&, const std::string&) {}

std::string replaceFile(const std::string& from, const std::string& to) {
  const std::wstring source = systemPath(from);
  const std::wstring target = systemPath(to);
  // The temporary file was hidden while it was being written; the output is not.
  const DWORD attributes = ::GetFileAttributesW(source.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_HIDDEN) != 0) {
    ::SetFileAttributesW(source.c_str(), attributes & ~FILE_ATTRIBUTE_HIDDEN);
  }
  // About a second in all before a hold counts as a failure.
  const DWORD pauses[] = {10, 20, 40, 80, 150, 200, 250, 250};
  for (std::size_t attempt = 0;; ++attempt) {
    if (::MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) return "";
    const DWORD error = ::GetLastError();
    if (!mayBeBriefHold(error) || attempt == std::size(pauses)) return errorText(error);
    ::Sleep(pauses[attempt]);
  }
}

OutputTarget outputTargetOf(const std::string& path) {
  const std::wstring wide = systemPath(path);
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  const Handle file(openToLookAt(wide));
  if (!file.ok()) {
    const bool link =
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    return {link ? OutputTarget::Kind::kDanglingLink : OutputTarget::Kind::kMissing, path};
  }
  const DWORD type = ::GetFileType(file.get());
  if (type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE) return {OutputTarget::Kind::kStream, path};
  BY_HANDLE_FILE_INFORMATION information;
  if (type != FILE_TYPE_DISK || !::GetFileInformationByHandle(file.get(), &information)) {
    return {OutputTarget::Kind::kOther, path};
  }
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return {OutputTarget::Kind::kDirectory, path};
  }
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    return {OutputTarget::Kind::kRegular, path};
  }
  // A link: the file at its end is the one replaced, beside itself.
  const DWORD needed = ::GetFinalPathNameByHandleW(file.get(), nullptr, 0, FILE_NAME_NORMALIZED);
  std::wstring final(needed, L'\0');
  const DWORD length = needed == 0 ? 0
                                   : ::GetFinalPathNameByHandleW(file.get(), final.data(), needed,
                                                                 FILE_NAME_NORMALIZED);
  if (length == 0 || length >= needed) return {OutputTarget::Kind::kRegular, path};
  final.resize(length);
  return {OutputTarget::Kind::kRegular, utf8Of(withoutLongPrefix(final))};
}

bool isStandardStreamName(const std::string&) { return false; }

std::string writeInto(const std::string& path, const std::string& contents) {
  const Handle file(::CreateFileW(systemPath(path).c_str(), GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.ok()) return errorText(::GetLastError());
  const DWORD type = ::GetFileType(file.get());
  if (type != FILE_TYPE_CHAR && type != FILE_TYPE_PIPE) return "it is no longer a pipe or a device";
  return writeAll(file.get(), contents) ? std::string() : errorText(::GetLastError());
}

}  // namespace quorvel::view
