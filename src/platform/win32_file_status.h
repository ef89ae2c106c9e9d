#ifndef QUORVEL_PLATFORM_WIN32_FILE_STATUS_H
#define QUORVEL_PLATFORM_WIN32_FILE_STATUS_H

#include "platform/file_status.h"

namespace quorvel {

// The one place where a Win32 error code (GetLastError) becomes a FileStatus, beside the errno
// table. `creating` tells whether the failing call was creating a file, where a missing path
// means a missing directory.
FileStatus fileStatusFromWin32Error(unsigned long errorCode, bool creating);

}  // namespace quorvel

#endif  // QUORVEL_PLATFORM_WIN32_FILE_STATUS_H
