#ifndef QUORVEL_TESTS_PLATFORM_RECORD_TEST_SUPPORT_H
#define QUORVEL_TESTS_PLATFORM_RECORD_TEST_SUPPORT_H

#include <string>

#include "platform/file_status.h"

namespace quorvel::testing {

// The two raw bytes of a status, for comparing with "00", "35" and the like.
inline std::string statusOf(FileStatus status) { return std::string(status.bytes()); }

// "9" followed by the cause byte.
inline std::string systemFailure(int cause) { return std::string{'9', static_cast<char>(cause)}; }

// `text` padded with spaces to `length` characters.
inline std::string padded(const std::string& text, std::size_t length) {
  return text + std::string(length > text.size() ? length - text.size() : 0, ' ');
}

}  // namespace quorvel::testing

#endif  // QUORVEL_TESTS_PLATFORM_RECORD_TEST_SUPPORT_H
