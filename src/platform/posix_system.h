#ifndef QUORVEL_PLATFORM_POSIX_SYSTEM_H
#define QUORVEL_PLATFORM_POSIX_SYSTEM_H

#include <dirent.h>

#include "platform/system.h"

namespace quorvel {

// The real operating system. Creating one also sets the process up for the tool: a closed
// console pipe (SIGPIPE) and a file-size limit (SIGXFSZ) become failed writes instead of
// killing the run.
class PosixSystem final : public System {
 public:
  PosixSystem();
  ~PosixSystem() override;
  PosixSystem(const PosixSystem&) = delete;
  PosixSystem& operator=(const PosixSystem&) = delete;

  void writeConsole(const char* bytes, std::size_t count) override;
  CalendarDate today() override;
  int openForReading(const char* path, int* handle) override;
  int readBytes(int handle, char* buffer, std::size_t capacity, std::size_t* count) override;
  int createTemporaryBeside(const char* targetPath, char (&temporaryPath)[kMaxPath],
                            int* handle) override;
  int writeBytes(int handle, const char* bytes, std::size_t count) override;
  int closeFile(int handle) override;
  int renameFile(const char* from, const char* to) override;
  int removeFile(const char* path) override;
  int openDirectory(const char* path, int* handle) override;
  int readDirectory(int handle, DirectoryEntry* entry, bool* found) override;
  void closeDirectory(int handle) override;
  FileKind kindOf(const char* path) override;

 private:
  static constexpr int kMaxDirectories = 4;
  DIR* directories_[kMaxDirectories] = {};
};

}  // namespace quorvel

#endif  // QUORVEL_PLATFORM_POSIX_SYSTEM_H
