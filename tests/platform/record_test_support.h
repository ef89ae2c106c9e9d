#ifndef QUORVEL_TESTS_PLATFORM_RECORD_TEST_SUPPORT_H
#define QUORVEL_TESTS_PLATFORM_RECORD_TEST_SUPPORT_H

#include <string>

#include "expected_output.h"
#include "platform/file_status.h"

namespace quorvel::testing {

// The two raw bytes of a status, for comparing with "00", "35" and the like.
inline std::string statusOf(FileStatus status) { return std::string(status.bytes()); }

// "9" followed by the cause byte.
inline std::string systemFailure(int cause) { return std::string{'9', static_cast<char>(cause)}; }

}  // namespace quorvel::testing

#endif  // QUORVEL_TESTS_PLATFORM_RECORD_TEST_SUPPORT_H
