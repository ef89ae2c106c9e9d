#include "platform/file_status.h"

#include <cerrno>

namespace quorvel {

std::string_view FileStatus::displayForm(char (&out)[5]) const {
  const auto cause = static_cast<unsigned char>(bytes_[1]);
  if (cause >= '0' && cause <= '9') {
    out[0] = bytes_[0];
    out[1] = bytes_[1];
    return std::string_view(out, 2);
  }
  std::size_t length = 0;
  out[length++] = bytes_[0];
  out[length++] = '/';
  if (cause >= 100) out[length++] = static_cast<char>('0' + cause / 100);
  if (cause >= 10) out[length++] = static_cast<char>('0' + cause / 10 % 10);
  out[length++] = static_cast<char>('0' + cause % 10);
  return std::string_view(out, length);
}

FileStatus fileStatusFromErrno(int errorNumber, bool creating) {
  switch (errorNumber) {
    case 0:
      return FileStatus::success();
    case ENOENT:
      return creating ? FileStatus::systemFailure(FileStatus::kNoSuchDirectory)
                      : FileStatus::notFound();
    case ENAMETOOLONG:
      return FileStatus::systemFailure(FileStatus::kNameTooLong);
    case ENOSPC:
#ifdef EDQUOT  // not every C library has it
    case EDQUOT:
#endif
    case EFBIG:
      return FileStatus::systemFailure(FileStatus::kDiskFull);
    case ENOTDIR:
      return FileStatus::systemFailure(FileStatus::kNoSuchDirectory);
    case EMFILE:
    case ENFILE:
      return FileStatus::systemFailure(FileStatus::kTooManyOpenFiles);
    case EACCES:
    case EPERM:
    case EISDIR:
      return FileStatus::systemFailure(FileStatus::kAccessDenied);
    case EROFS:
      return FileStatus::systemFailure(FileStatus::kWriteProtected);
    case EBUSY:
    case ETXTBSY:
      return FileStatus::systemFailure(FileStatus::kInUse);
    default:
      return FileStatus::systemFailure(FileStatus::kOtherFailure);
  }
}

}  // namespace quorvel
