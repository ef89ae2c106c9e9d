#include "view/lsp/protocol.h"

#include <algorithm>
#include <cstdint>

#include "view/files.h"

namespace quorvel::view::lsp {

namespace {

constexpr std::size_t kLongestHeaderLine = 4096;
constexpr std::size_t kMostHeaderLines = 32;
constexpr std::string_view kLengthHeader = "content-length";

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsNoCase(std::string_view a, std::string_view lowerB) {
  if (a.size() != lowerB.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lowerAscii(a[i]) != lowerB[i]) return false;
  }
  return true;
}

std::size_t findNoCase(std::string_view text, std::string_view lowerNeedle) {
  if (text.size() < lowerNeedle.size()) return std::string_view::npos;
  for (std::size_t i = 0; i + lowerNeedle.size() <= text.size(); ++i) {
    if (equalsNoCase(text.substr(i, lowerNeedle.size()), lowerNeedle)) return i;
  }
  return std::string_view::npos;
}

// A header's name: letters, digits and hyphens.
bool isToken(std::string_view name) {
  if (name.empty()) return false;
  for (const char c : name) {
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!letter && !(c >= '0' && c <= '9') && c != '-') return false;
  }
  return true;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

MessageReader::Line MessageReader::readLine(std::string& line) {
  line.clear();
  bool tooLong = false;
  const auto take = [&](char c) {
    if (line.size() < kLongestHeaderLine) {
      line.push_back(c);
    } else {
      tooLong = true;
    }
  };
  while (!carry_.empty()) {
    const char c = carry_.front();
    carry_.erase(0, 1);
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return tooLong ? Line::kTooLong : Line::kText;
    }
    take(c);
  }
  for (;;) {
    const std::istream::int_type got = in_.get();
    if (got == std::istream::traits_type::eof()) return Line::kEnd;
    const char c = static_cast<char>(got);
    if (c == '\n') break;
    take(c);
    // A line that never ends is no header: stop reading it as one.
    if (tooLong) return Line::kTooLong;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return tooLong ? Line::kTooLong : Line::kText;
}

bool MessageReader::resynchronize() {
  std::size_t matched = 0;
  const auto step = [&](char c) {
    if (lowerAscii(c) == kLengthHeader[matched]) {
      ++matched;
    } else {
      // The header's first letter comes nowhere else in it, so a mismatch restarts at most at
      // this very byte.
      matched = lowerAscii(c) == kLengthHeader[0] ? 1 : 0;
    }
    return matched == kLengthHeader.size();
  };
  while (!carry_.empty()) {
    const char c = carry_.front();
    carry_.erase(0, 1);
    if (step(c)) {
      carry_.insert(0, kLengthHeader);
      return true;
    }
  }
  for (;;) {
    const std::istream::int_type got = in_.get();
    if (got == std::istream::traits_type::eof()) return false;
    if (step(static_cast<char>(got))) {
      carry_.assign(kLengthHeader);
      return true;
    }
  }
}

MessageReader::Result MessageReader::next() {
  Result result;
  if (lost_) {
    lost_ = false;
    if (!resynchronize()) return result;
  }
  const auto broken = [&](std::string why) {
    lost_ = true;
    result.status = Status::kBadFrame;
    result.error = std::move(why);
    return result;
  };
  std::optional<std::size_t> length;
  std::size_t headers = 0;
  std::string line;
  for (;;) {
    const Line got = readLine(line);
    if (got == Line::kEnd) return result;
    if (got == Line::kTooLong) return broken("a header line is too long");
    if (line.empty()) {
      if (headers == 0) continue;  // blank lines between messages are tolerated
      break;
    }
    if (++headers > kMostHeaderLines) return broken("too many header lines");
    const std::size_t colon = line.find(':');
    const std::string_view name = colon == std::string::npos
                                      ? std::string_view()
                                      : trim(std::string_view(line).substr(0, colon));
    if (colon == std::string::npos || !isToken(name)) {
      // Bytes left over from a message of a wrong length may run into the next header.
      const std::size_t header = findNoCase(line, kLengthHeader);
      if (header != std::string_view::npos && header > 0) carry_ = line.substr(header) + "\n";
      return broken("not a header line: a message of the wrong length, or no header");
    }
    if (!equalsNoCase(name, kLengthHeader)) continue;  // Content-Type and the like
    const std::string_view value = trim(std::string_view(line).substr(colon + 1));
    if (value.empty() || value.size() > 12 ||
        value.find_first_not_of("0123456789") != std::string_view::npos) {
      return broken("Content-Length is not a number");
    }
    std::size_t n = 0;
    for (const char c : value) n = n * 10 + static_cast<std::size_t>(c - '0');
    if (n > largestBody_) return broken("Content-Length is larger than any message");
    if (length && *length != n) return broken("two Content-Length headers that differ");
    length = n;
  }
  if (!length) return broken("no Content-Length header");
  // Read in pieces, so that a length the input does not hold costs no more than the input.
  std::string& body = result.body;
  body.reserve(std::min<std::size_t>(*length, std::size_t{1} << 20));
  const std::size_t fromCarry = std::min(carry_.size(), *length);
  body.append(carry_, 0, fromCarry);
  carry_.erase(0, fromCarry);
  char buffer[1 << 16];
  while (body.size() < *length) {
    const std::size_t want = std::min(sizeof buffer, *length - body.size());
    in_.read(buffer, static_cast<std::streamsize>(want));
    const std::size_t got = static_cast<std::size_t>(in_.gcount());
    body.append(buffer, got);
    if (got < want) {
      result.body.clear();
      return result;  // the input ended inside the body
    }
  }
  result.status = Status::kMessage;
  return result;
}

bool MessageReader::pending() const {
  return !carry_.empty() || (in_.rdbuf() != nullptr && in_.rdbuf()->in_avail() > 0);
}

std::string frame(std::string_view body) {
  std::string out = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  out.append(body.data(), body.size());
  return out;
}

void writeMessage(std::ostream& out, const nlohmann::json& message) {
  const std::string body = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  out << frame(body);
  out.flush();
}

std::optional<std::string> uriToPath(std::string_view uri) {
  if (uri.size() < 5 || !equalsNoCase(uri.substr(0, 5), "file:")) return std::nullopt;
  std::string_view rest = uri.substr(5);
  const std::size_t end = rest.find_first_of("?#");
  if (end != std::string_view::npos) rest = rest.substr(0, end);
  std::string_view share;  // on Windows, "//server" of a share's "file://server/share/x"
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    const std::size_t slash = rest.find('/');
    const std::string_view host = rest.substr(0, slash);
    if (slash == std::string_view::npos) return std::nullopt;
    if (!host.empty() && !equalsNoCase(host, "localhost")) {
#ifdef _WIN32
      share = uri.substr(5, host.size() + 2);
#else
      return std::nullopt;
#endif
    }
    rest.remove_prefix(slash);
  }
  if (rest.empty() || rest.front() != '/') return std::nullopt;
  std::string path(share);
  path.reserve(share.size() + rest.size());
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] != '%') {
      path.push_back(rest[i]);
      continue;
    }
    if (i + 2 >= rest.size()) return std::nullopt;
    const int high = hexValue(rest[i + 1]);
    const int low = hexValue(rest[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    const char c = static_cast<char>(high * 16 + low);
    if (c == '\0') return std::nullopt;
    path.push_back(c);
    i += 2;
  }
#ifdef _WIN32
  // "/c:/x" is the drive path "c:/x".
  if (share.empty() && path.size() >= 3 && path[0] == '/' && path[2] == ':') path.erase(0, 1);
#endif
  return path;
}

std::string pathToUri(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
#ifdef _WIN32
  const auto separator = [](char c) { return c == '/' || c == '\\'; };
  if (path.size() >= 2 && separator(path[0]) && separator(path[1])) {
    // A share, \\server\share\x, is "file://server/share/x".
    uri = "file:";
  } else if (!path.empty() && !separator(path.front())) {
    uri.push_back('/');
  }
#endif
  for (const char c : path) {
    const auto byte = static_cast<std::uint8_t>(c);
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~' || c == '/' || c == ':';
#ifdef _WIN32
    if (c == '\\') {
      uri.push_back('/');
      continue;
    }
#endif
    if (plain) {
      uri.push_back(c);
    } else {
      uri.push_back('%');
      uri.push_back(kHex[byte >> 4]);
      uri.push_back(kHex[byte & 0xF]);
    }
  }
  return uri;
}

void ClientUris::noteDocument(const std::string& path, std::string_view uri) {
  documents_[path] = std::string(uri);
}

void ClientUris::noteFolder(const std::string& path, std::string_view uri) {
  std::string form(uri);
  while (!form.empty() && form.back() == '/') form.pop_back();
  folders_[path] = std::move(form);
}

std::string ClientUris::uriOf(const std::string& path) const {
  const auto document = documents_.find(path);
  if (document != documents_.end()) return document->second;
  // The deepest folder that holds the file lends its form to the file's URI.
  const std::pair<const std::string, std::string>* holder = nullptr;
  for (const auto& folder : folders_) {
    if (pathWithin(path, folder.first) &&
        (holder == nullptr || folder.first.size() > holder->first.size())) {
      holder = &folder;
    }
  }
  if (holder == nullptr) return pathToUri(path);
  std::size_t rest = holder->first.size();
  while (rest < path.size() && (path[rest] == '/' || path[rest] == '\\')) ++rest;
  if (rest >= path.size()) return holder->second;
  // The part below the folder, escaped as pathToUri escapes a path.
  const std::string below = pathToUri("/" + path.substr(rest));
  return holder->second + below.substr(below.find("//") + 2);
}

}  // namespace quorvel::view::lsp
