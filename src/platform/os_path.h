#ifndef QUORVEL_PLATFORM_OS_PATH_H
#define QUORVEL_PLATFORM_OS_PATH_H

#include <cstddef>
#include <string_view>

#include "platform/system.h"

namespace quorvel {

// Both "\" and "/" separate directories and ":" ends a drive prefix. Returns the length of
// the leading directory part of `path`: up to and including its last ":", "\" or "/".
std::size_t directoryPrefixLength(std::string_view path);

// Builds the path the OS is given for `name` inside the directory `prefix` (as typed by the
// user). In the POSIX style every "\" of the prefix becomes "/", and a prefix ending in ":"
// names the directory of that literal name; in the Windows style the prefix stays as typed
// ("C:" is the drive's current directory). The name is appended as it is. An empty result
// becomes "." when `name` is empty too. Returns false when the path would not fit.
bool makeOsPath(PathStyle style, std::string_view prefix, std::string_view name,
                char (&out)[kMaxPath]);

}  // namespace quorvel

#endif  // QUORVEL_PLATFORM_OS_PATH_H
