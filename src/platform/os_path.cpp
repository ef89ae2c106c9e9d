#include "platform/os_path.h"

namespace quorvel {

std::size_t directoryPrefixLength(std::string_view path) {
  const std::size_t last = path.find_last_of(":\\/");
  return last == std::string_view::npos ? 0 : last + 1;
}

bool makeOsPath(PathStyle style, std::string_view prefix, std::string_view name,
                char (&out)[kMaxPath]) {
  const bool posix = style == PathStyle::kPosix;
  std::size_t length = 0;
  const auto append = [&](char c) {
    if (length + 1 >= kMaxPath) return false;
    out[length++] = c;
    return true;
  };
  for (const char c : prefix) {
    if (!append(posix && c == '\\' ? '/' : c)) return false;
  }
  if (posix && !prefix.empty() && prefix.back() == ':' && !append('/')) return false;
  if (length == 0 && name.empty() && !append('.')) return false;
  for (const char c : name) {
    if (!append(c)) return false;
  }
  out[length] = '\0';
  return true;
}

}  // namespace quorvel
