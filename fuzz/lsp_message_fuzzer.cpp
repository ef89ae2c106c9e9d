// The language server's message reader on arbitrary bytes, each message it reads handed to a
// server whose workspace is a folder that does not exist (so that nothing is searched, and a
// document opened in it is scanned from its text alone). The reader must come to the end of
// the input, each message must be a stretch of the input, and neither the reader nor the
// server may crash or throw, whatever the messages hold.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "view/lsp/protocol.h"
#include "view/lsp/server.h"

using namespace quorvel::view::lsp;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::istringstream in(bytes);
  // A small limit, so that a length past it is met as well as one within it.
  MessageReader reader(in, 1 << 16);
  ServerOptions options;
  options.roots = {"/nonexistent-quorvel-fuzz"};
  options.searchRoots = false;
  options.quiet = true;
  std::ostringstream out;
  std::ostringstream log;
  Server server(options, out, log);
  // Each read takes at least one byte of the input, or ends it.
  for (std::size_t reads = 0; reads <= size + 1; ++reads) {
    MessageReader::Result got = reader.next();
    if (got.status == MessageReader::Status::kEnd) return 0;
    if (got.status == MessageReader::Status::kBadFrame) {
      if (got.error.empty() || !got.body.empty()) std::abort();
      server.badFrame(got.error);
      continue;
    }
    if (bytes.find(got.body) == std::string::npos) std::abort();  // a stretch of the input
    if (!server.exited()) server.receive(got.body);
  }
  std::abort();  // the reader went round without reaching the end
}
