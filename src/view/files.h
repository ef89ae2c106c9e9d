#ifndef QUORVEL_VIEW_FILES_H
#define QUORVEL_VIEW_FILES_H

#include <optional>
#include <string>
#include <vector>

namespace quorvel::view {

// The whole contents of the file at `path`. Throws ViewError naming the file when it cannot
// be read, is a directory, or is larger than `limit` bytes (so that a device or a huge file
// is refused, not read without end).
std::string readWholeFile(const std::string& path, std::size_t limit);

// The whole contents of the regular file at `path`, read at once. Throws ViewError naming the
// file when it cannot be read, is not a regular file, or is larger than `limit` bytes.
std::string readSourceFile(const std::string& path, std::size_t limit);

// The directory part of `path` with its last separator ('/'; on Windows also '\' and the ':' of
// a drive), or "" for a bare name.
std::string directoryOf(const std::string& path);

bool isRegularFile(const std::string& path);

// Whether both paths name one existing file.
bool sameFile(const std::string& a, const std::string& b);

// The names in `directory` ("" for the current one); empty when it cannot be listed.
std::vector<std::string> listDirectory(const std::string& directory);

// `path` relative to the directory `base` ("" for the current one), both as given from the
// current directory.
std::string relativePath(const std::string& path, const std::string& base);

// Writes `contents` to `path` whole or not at all: into a new temporary file of a unique name
// beside it (created exclusively, so no link is followed), renamed over it at the end. Throws
// ViewError naming the file on a failure; the old file then stays.
void writeFileAtomically(const std::string& path, const std::string& contents);

// Creates the new file `directory` + `stem` + a unique suffix, never an existing file nor
// through a link, and writes `contents` into it. Returns its name; throws ViewError naming
// `path` (the file it stands in for) on a failure, leaving no file behind. Differs by system.
std::string writeNewTemporary(const std::string& directory, const std::string& stem,
                              const std::string& contents, const std::string& path);

// `path`, given from the current directory, as an absolute path without "." or ".." parts.
std::string absolutePath(const std::string& path);

}  // namespace quorvel::view

#endif  // QUORVEL_VIEW_FILES_H
