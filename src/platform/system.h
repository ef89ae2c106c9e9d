#ifndef QUORVEL_PLATFORM_SYSTEM_H
#define QUORVEL_PLATFORM_SYSTEM_H

#include <cstddef>

#include "platform/file_status.h"

namespace quorvel {

// Longest file name a directory entry can hold, and longest path the tool builds.
constexpr std::size_t kMaxEntryName = 255;
constexpr std::size_t kMaxPath = 1024;

struct CalendarDate {
  int year;   // e.g. 2026
  int month;  // 1 to 12
  int day;    // 1 to 31
};

enum class FileKind { kMissing, kRegular, kDirectory, kOther };

// How the directory part the user typed becomes a path for the system.
enum class PathStyle {
  kPosix,    // "\" becomes "/", and a prefix "C:" names the directory "C:/" (no drives)
  kWindows,  // "\" and "/" are both native, and "C:" is a drive: "C:AA" is in its current directory
};

// Whether two characters of names are one when letter case is ignored. A character is its
// Unicode code point; a byte that is no part of a UTF-8 character is 0xDC00 plus the byte.
using SameLetterRule = bool (*)(char32_t a, char32_t b);

// ASCII letters match either case; every other character matches only itself.
inline bool sameAsciiLetter(char32_t a, char32_t b) {
  const auto fold = [](char32_t c) { return c >= U'a' && c <= U'z' ? c - U'a' + U'A' : c; };
  return fold(a) == fold(b);
}

struct DirectoryEntry {
  char name[kMaxEntryName + 1];  // NUL-terminated
  // What the listing itself says the entry is, where it can say so without a status query;
  // kMissing when it cannot (a symbolic link, whose target counts, or a file system that
  // gives no type), and the caller asks kindOf.
  FileKind kindHint = FileKind::kMissing;
};

// The only gateway to the operating system: files, directory listing, console bytes and the
// clock. Abstract so that tests can run the whole tool over a fake directory tree, a fixed
// date and a captured console, and inject failures. Every call that can fail returns 0 or an
// error code of the system's own kind (errno values unless the system says otherwise through
// fileStatusOf); paths are NUL-terminated and already in the form pathStyle gives.
class System {
 public:
  virtual ~System() = default;

  // The defaults are POSIX's, which the fake tree in the tests follows too.
  virtual PathStyle pathStyle() const { return PathStyle::kPosix; }
  // How names are matched without letter case: ASCII letters only, as POSIX file systems tell
  // "é" from "É"; Windows compares as its file system does.
  virtual SameLetterRule sameLetter() const { return sameAsciiLetter; }
  // The status for an error code returned by this system. `creating` tells whether the failing
  // call was creating a file, where a missing entry means a missing directory.
  virtual FileStatus fileStatusOf(int error, bool creating) const {
    return fileStatusFromErrno(error, creating);
  }

  // Console: writes the bytes as they are. Failures (a closed pipe) are ignored.
  virtual void writeConsole(const char* bytes, std::size_t count) = 0;

  virtual CalendarDate today() = 0;

  // Opens an existing file for reading. A directory is refused with EISDIR, and opening never
  // blocks (a FIFO reads as empty rather than waiting for a writer).
  virtual int openForReading(const char* path, int* handle) = 0;
  // Reads up to `capacity` bytes; `*count` 0 means the end of the file.
  virtual int readBytes(int handle, char* buffer, std::size_t capacity, std::size_t* count) = 0;
  // Creates a new, empty file beside `targetPath` (in its directory) for exclusive writing,
  // with the mode a plain create would give, and stores its path in `temporaryPath`.
  virtual int createTemporaryBeside(const char* targetPath, char (&temporaryPath)[kMaxPath],
                                    int* handle) = 0;
  // Writes all `count` bytes or fails.
  virtual int writeBytes(int handle, const char* bytes, std::size_t count) = 0;
  virtual int closeFile(int handle) = 0;
  // Replaces `to` by `from` in one step.
  virtual int renameFile(const char* from, const char* to) = 0;
  virtual int removeFile(const char* path) = 0;

  // Directory listing, in the order the directory holds its entries ("." and ".." included
  // or not, as the OS gives them; entries the OS marks hidden may be left out). `*found`
  // false marks the end of the listing. Each entry's kind hint is set, if only to kMissing.
  virtual int openDirectory(const char* path, int* handle) = 0;
  virtual int readDirectory(int handle, DirectoryEntry* entry, bool* found) = 0;
  virtual void closeDirectory(int handle) = 0;
  // What `path` names, symbolic links followed.
  virtual FileKind kindOf(const char* path) = 0;
};

}  // namespace quorvel

#endif  // QUORVEL_PLATFORM_SYSTEM_H
