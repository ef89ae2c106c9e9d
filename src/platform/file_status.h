#ifndef QUORVEL_PLATFORM_FILE_STATUS_H
#define QUORVEL_PLATFORM_FILE_STATUS_H

#include <cstddef>
#include <string_view>

namespace quorvel {

// The two-byte outcome of a record-file operation. Normally two digit characters; an
// operating-system failure without a code of its own is "9" followed by a cause byte that
// holds a small number, not a digit.
class FileStatus {
 public:
  // Causes that can follow a "9".
  enum Cause : unsigned char {
    kNameTooLong = 4,
    kNoSuchDrive = 5,
    kDiskFull = 7,
    kNoSuchDirectory = 9,
    kNotFoundOnCreate = 13,
    kTooManyOpenFiles = 14,
    kAccessDenied = 21,
    kOtherFailure = 24,
    kWriteProtected = 30,
    kDriveNotReady = 33,
    kInUse = 65,
  };

  constexpr FileStatus() : bytes_{'0', '0'} {}
  constexpr FileStatus(char first, char second) : bytes_{first, second} {}

  static constexpr FileStatus success() { return {'0', '0'}; }
  static constexpr FileStatus endOfFile() { return {'1', '0'}; }
  static constexpr FileStatus loneEscapeAtEnd() { return {'0', '4'}; }
  static constexpr FileStatus notFound() { return {'3', '5'}; }
  static constexpr FileStatus alreadyOpen() { return {'4', '1'}; }
  static constexpr FileStatus notOpen() { return {'4', '2'}; }
  static constexpr FileStatus readAfterEnd() { return {'4', '6'}; }
  static constexpr FileStatus notOpenForInput() { return {'4', '7'}; }
  static constexpr FileStatus notOpenForOutput() { return {'4', '8'}; }
  static constexpr FileStatus systemFailure(Cause cause) { return {'9', static_cast<char>(cause)}; }

  char first() const { return bytes_[0]; }
  char second() const { return bytes_[1]; }
  // The two raw bytes.
  std::string_view bytes() const { return std::string_view(bytes_, 2); }

  bool isSuccessful() const { return bytes_[0] == '0'; }
  bool operator==(FileStatus other) const {
    return bytes_[0] == other.bytes_[0] && bytes_[1] == other.bytes_[1];
  }
  bool operator!=(FileStatus other) const { return !(*this == other); }

  // The form shown on the console: two digits as they are, or "9/" and the cause in decimal
  // ("9/21"), since a raw cause byte is an invisible or terminal-control character.
  // Writes into `out` (room for 5 characters) and returns the text.
  std::string_view displayForm(char (&out)[5]) const;

 private:
  char bytes_[2];
};

// The one place where an errno value becomes a FileStatus. `creating` tells whether the
// failing call was creating a file, where a missing entry means a missing directory.
FileStatus fileStatusFromErrno(int errorNumber, bool creating);

}  // namespace quorvel

#endif  // QUORVEL_PLATFORM_FILE_STATUS_H
