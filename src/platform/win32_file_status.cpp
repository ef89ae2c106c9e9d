#include "platform/win32_file_status.h"

#include <windows.h>

namespace quorvel {
namespace {

// Missing from mingw-w64's winerror.h.
constexpr unsigned long kDiskQuotaExceeded = 1295;

}  // namespace

FileStatus fileStatusFromWin32Error(unsigned long errorCode, bool creating) {
  switch (errorCode) {
    case ERROR_SUCCESS:
      return FileStatus::success();
    case ERROR_FILE_NOT_FOUND:
      return creating ? FileStatus::systemFailure(FileStatus::kNotFoundOnCreate)
                      : FileStatus::notFound();
    case ERROR_PATH_NOT_FOUND:
      return creating ? FileStatus::systemFailure(FileStatus::kNoSuchDirectory)
                      : FileStatus::notFound();
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BUFFER_OVERFLOW:
      return FileStatus::systemFailure(FileStatus::kNameTooLong);
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_UNIT:
      return FileStatus::systemFailure(FileStatus::kNoSuchDrive);
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL:
    case kDiskQuotaExceeded:
    case ERROR_FILE_TOO_LARGE:
      return FileStatus::systemFailure(FileStatus::kDiskFull);
    case ERROR_CANNOT_MAKE:
    case ERROR_DIRECTORY:
      return FileStatus::systemFailure(FileStatus::kNoSuchDirectory);
    case ERROR_TOO_MANY_OPEN_FILES:
      return FileStatus::systemFailure(FileStatus::kTooManyOpenFiles);
    case ERROR_ACCESS_DENIED:
    case ERROR_INVALID_ACCESS:
      return FileStatus::systemFailure(FileStatus::kAccessDenied);
    case ERROR_WRITE_PROTECT:
      return FileStatus::systemFailure(FileStatus::kWriteProtected);
    case ERROR_NOT_READY:
      return FileStatus::systemFailure(FileStatus::kDriveNotReady);
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE:
      return FileStatus::systemFailure(FileStatus::kInUse);
    default:
      return FileStatus::systemFailure(FileStatus::kOtherFailure);
  }
}

}  // namespace quorvel
