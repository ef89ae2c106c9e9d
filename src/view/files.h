#ifndef QUORVEL_VIEW_FILES_H
#define QUORVEL_VIEW_FILES_H

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Paths inside quorvel-view are UTF-8 text: the bytes as they are on POSIX, and on Windows
// the UTF-16 names of the system as UTF-8. Every call of the system goes through the functions
// here, which convert them, and on Windows put a path longer than the system's old limit of
// 260 characters into its "\\?\" form where the call needs that.
namespace quorvel::view {

// The path of the text `text`, and the text of `path` (with the system's separators, or with
// "/" for genericTextOf). On Windows a byte that is not UTF-8, and a lone surrogate, become
// U+FFFD: never an exception. Differ by system.
std::filesystem::path pathOf(std::string_view text);
std::string textOf(const std::filesystem::path& path);
std::string genericTextOf(const std::filesystem::path& path);

// The whole contents of the report at `path`. Throws ViewError naming the file when it cannot
// be read, is a directory or anything else but a regular file (a FIFO is never waited for), or
// is larger than `limit` bytes.
std::string readWholeFile(const std::string& path, std::size_t limit);

// The whole contents of the regular file at `path`, read at once. Throws ViewError naming the
// file when it cannot be read, is not a regular file, or is larger than `limit` bytes.
std::string readSourceFile(const std::string& path, std::size_t limit);

// The relative `name` below `folder`, with one separator throughout: the one `folder` is written
// with, so that "cbl/x" and "cbl\\x" stay as typed ('/' on POSIX; on Windows '\\', or '/' for
// a folder written with '/' alone). An absolute `name` stands alone.
std::string joinPath(const std::string& folder, const std::string& name);

// The directory part of `path` with its last separator ('/'; on Windows also '\' and the ':' of
// a drive), or "" for a bare name.
std::string directoryOf(const std::string& path);

// Whether `path` names a regular file, or a directory (links followed). Differ by system.
bool isRegularFile(const std::string& path);
bool isDirectory(const std::string& path);

// One entry of a folder, as a folder search takes it.
struct FolderEntry {
  enum class Kind { kFile, kFolder, kFolderLink } kind = Kind::kFile;
  std::string name;
};
// The regular files (links to them followed), folders and links to folders in `folder`, "."
// and ".." left out, in no set order; what is anything else, or cannot be looked at, is left
// out, and a folder that cannot be listed gives none. On Windows a folder of any length is
// listed (std::filesystem looks at each entry by a call that stops at 260 characters). Differs
// by system.
std::vector<FolderEntry> listFolder(const std::string& folder);

// `path` spelled as the file system holds it, where two spellings may name one file: on
// Windows the drive letter in upper case and each existing part in the letter case of its
// directory's entry, the rest as given; on POSIX `path` itself. Differs by system.
std::string storedSpelling(const std::string& path);

// Whether `path` is the folder `folder` or lies below it, both absolute and normal, compared
// as the file system compares names (on Windows without letter case). Differs by system.
bool pathWithin(const std::string& path, const std::string& folder);

// Which file a path names, whatever the way to it: device and inode, or on Windows the volume
// and the file index. Links are followed.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t file = 0;
  bool operator<(const FileIdentity& other) const {
    return device != other.device ? device < other.device : file < other.file;
  }
  bool operator==(const FileIdentity& other) const {
    return device == other.device && file == other.file;
  }
};
// None when `path` names nothing that can be looked at. Differs by system.
std::optional<FileIdentity> fileIdentity(const std::string& path);

// The names in `directory` ("" for the current one), "." and ".." left out; empty when it
// cannot be listed. Differs by system.
std::vector<std::string> listDirectory(const std::string& directory);

// `path` relative to the directory `base` ("" for the current one), both as given from the
// current directory; with the system's separator, or "/" for a `path` written with "/" alone.
std::string relativePath(const std::string& path, const std::string& base);

// `path`, given from the current directory, as an absolute path without "." or ".." parts.
std::string absolutePath(const std::string& path);

// The value of the environment variable `name`, as UTF-8; none when it is not set. Differs by
// system.
std::optional<std::string> environmentText(const char* name);

// Writes `contents` to `path` whole or not at all: into a new temporary file of a unique name
// beside it (created exclusively, so no link is followed), put in place of `path` at the end.
// With `keepMode`, the new file gets the permissions of the file it replaces. Throws ViewError
// naming the file on a failure; the old file then stays.
void writeFileAtomically(const std::string& path, const std::string& contents,
                         bool keepMode = false);

// Creates the new file `directory` + `stem` + a unique suffix, never an existing file nor
// through a link, and writes `contents` into it. Returns its name; throws ViewError naming
// `path` (the file it stands in for) on a failure, leaving no file behind. On Windows the file
// is hidden until replaceFile shows it, so that a crash leaves nothing in sight. Differs by
// system.
std::string writeNewTemporary(const std::string& directory, const std::string& stem,
                              const std::string& contents, const std::string& path);

// ---- Differ by system; for the functions above and the output rules -------------------------

// Holds off SIGINT, SIGTERM and SIGHUP on this thread while it lives, so that one sent while an
// output's temporary file exists acts only once that file is gone or in place. Nothing on
// Windows, whose temporary file is hidden.
class InterruptHold {
 public:
  InterruptHold();
  ~InterruptHold();  // a signal held off acts here
  InterruptHold(const InterruptHold&) = delete;
  InterruptHold& operator=(const InterruptHold&) = delete;
  // Whether such a signal came since the hold began, and was not held off before it.
  bool interrupted() const;

 private:
  struct Mask;
  std::unique_ptr<Mask> before_;
};

// A whole file read: opened without blocking, its kind looked at through the open file, then
// read when it is a regular file of at most `limit` bytes.
struct FileBytes {
  enum class Outcome { kRead, kCannotOpen, kDirectory, kNotRegular, kTooLarge, kReadFailed };
  Outcome outcome = Outcome::kRead;
  std::string bytes;
  std::string error;  // the system's reason, for kCannotOpen and kReadFailed
};
FileBytes readRegularFile(const std::string& path, std::size_t limit);

// Removes the file `path`, if it can.
void removeFile(const std::string& path);

// Gives `temporary` the permissions of the existing file `replaced` (nothing on Windows).
void keepPermissions(const std::string& temporary, const std::string& replaced);

// Puts the file `from` in place of `to` in one step. On Windows a file that an indexer or a
// virus scanner holds for a moment is tried again for about a second. Returns "" or why it
// failed.
std::string replaceFile(const std::string& from, const std::string& to);

// What an output path names, links followed.
struct OutputTarget {
  enum class Kind {
    kMissing,       // nothing yet: a new file is made at `path`
    kRegular,       // a file, replaced
    kStream,        // a FIFO, a terminal or another character device, written into
    kDirectory,     // refused
    kOther,         // a socket, a block device: refused
    kDanglingLink,  // a link to nothing: refused, as what it names could be anywhere
  } kind = Kind::kMissing;
  // The file to make or replace: the output path, or the end of its chain of links.
  std::string path;
};
OutputTarget outputTargetOf(const std::string& path);

// Writes `contents` into the existing FIFO or device `path`, or to the standard stream that a
// name such as /dev/stdout stands for, without creating or replacing anything. Returns "" or
// why it failed.
std::string writeInto(const std::string& path, const std::string& contents);

// Whether `path` names a standard stream of this process (/dev/stdout, /dev/stderr,
// /dev/fd/N, /proc/self/fd/N), which is written into as it stands.
bool isStandardStreamName(const std::string& path);

}  // namespace quorvel::view

#endif  // QUORVEL_VIEW_FILES_H
