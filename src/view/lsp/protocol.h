#ifndef QUORVEL_VIEW_LSP_PROTOCOL_H
#define QUORVEL_VIEW_LSP_PROTOCOL_H

#include <cstddef>
#include <istream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

// The wire of the language server: JSON-RPC messages framed by a Content-Length header, and
// the file URIs that name documents.
namespace quorvel::view::lsp {

// JSON-RPC and LSP error codes.
enum ErrorCode : int {
  kParseError = -32700,
  kInvalidRequest = -32600,
  kMethodNotFound = -32601,
  kInvalidParams = -32602,
  kInternalError = -32603,
  kServerNotInitialized = -32002,
  kRequestFailed = -32803,
};

// No message body is larger: a length past it is taken for a broken header.
constexpr std::size_t kLargestBody = std::size_t{256} << 20;

// Reads one framed message after another. A broken frame (no Content-Length, a length that is
// no number or too large, a header line too long) is reported once, and reading goes on at the
// next "Content-Length" in the input, so that one bad message costs only itself.
class MessageReader {
 public:
  explicit MessageReader(std::istream& in, std::size_t largestBody = kLargestBody)
      : in_(in), largestBody_(largestBody) {}

  enum class Status {
    kMessage,   // `body` holds a message's bytes, exactly as many as its header said
    kBadFrame,  // `error` says what was wrong; nothing of it is kept
    kEnd,       // the input ended (a message cut short by the end is dropped)
  };
  struct Result {
    Status status = Status::kEnd;
    std::string body;
    std::string error;
  };

  Result next();

  // Whether more bytes are waiting in the stream's buffer: a message may follow at once.
  bool pending() const;

 private:
  enum class Line { kText, kTooLong, kEnd };
  Line readLine(std::string& line);
  // Drops input up to the next "Content-Length" (any letter case), which it leaves as the
  // start of `carry_`; false at the end of the input.
  bool resynchronize();

  std::istream& in_;
  std::size_t largestBody_;
  std::string carry_;  // the start of the next header line, found while resynchronizing
  bool lost_ = false;  // the last frame was broken: look for the next header first
};

// `body` with its Content-Length header.
std::string frame(std::string_view body);

// Writes `message` framed, and flushes. Strings that are not UTF-8 (names from Latin-1
// sources) are written with U+FFFD in place of the bad bytes rather than refused.
void writeMessage(std::ostream& out, const nlohmann::json& message);

// The path of a "file:" URI: percent escapes decoded, "file://localhost/" taken as
// "file:///", a Windows drive ("/c:/x" or "/C%3A/x") without its leading slash. None for any
// other scheme or a URI that is not well-formed.
std::optional<std::string> uriToPath(std::string_view uri);

// The "file:" URI of an absolute path, its bytes outside the unreserved set and "/" escaped.
std::string pathToUri(std::string_view path);

// The URIs by which the client named files and folders, so that answers name them in the
// same form: a client may write "file:///c%3A/x" or "file:///C:/x", and may compare the URIs
// of its answers as text. Paths are the server's normal paths (lsp::normalPath).
class ClientUris {
 public:
  void noteDocument(const std::string& path, std::string_view uri);
  void noteFolder(const std::string& path, std::string_view uri);
  // The URI the client used for `path`; else that of the deepest noted folder that holds it,
  // with the rest of the path; else pathToUri(path).
  std::string uriOf(const std::string& path) const;

 private:
  std::map<std::string, std::string> documents_;
  std::map<std::string, std::string> folders_;
};

}  // namespace quorvel::view::lsp

#endif  // QUORVEL_VIEW_LSP_PROTOCOL_H
