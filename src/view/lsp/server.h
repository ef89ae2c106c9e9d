#ifndef QUORVEL_VIEW_LSP_SERVER_H
#define QUORVEL_VIEW_LSP_SERVER_H

#include <functional>
#include <istream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "view/front/source_front.h"
#include "view/lsp/protocol.h"
#include "view/lsp/workspace.h"

// `quorvel-view lsp`: callers, callees and impact answered in the editor, as a language server
// over standard input and output.
namespace quorvel::view::lsp {

struct ServerOptions {
  SourceOptions sources;
  std::string version;
  // Used in place of the folders the client names, when not empty.
  std::vector<std::string> roots;
  // False: no folder is searched for sources, only opened documents are read (for fuzzing).
  bool searchRoots = true;
  bool quiet = false;         // no log lines, to the client or on the log stream
  CertaintyFilter certainty;  // --exact: the possible transfers left out
};

class Server {
 public:
  // The protocol goes to `out`, log lines to the client as window/logMessage, and errors on
  // `log` too.
  Server(ServerOptions options, std::ostream& out, std::ostream& log);

  // Serves the messages of `in` until `exit` or the end of the input. Returns the exit status:
  // 0, or 1 for an `exit` that came without `shutdown`.
  int run(std::istream& in);

  // Handles one message body; its answers and notifications go to the output at once.
  void receive(std::string_view body);
  // Answers a frame that could not be read.
  void badFrame(const std::string& why);

  bool exited() const { return exited_; }
  int exitStatus() const { return shutdown_ ? 0 : 1; }

 private:
  using Json = nlohmann::json;

  void receiveOne(std::string_view body);  // receive, its exceptions left to it
  void dispatch(const Json& message);
  Json request(const std::string& method, const Json& params);
  void notification(const std::string& method, const Json& params);

  Json initialize(const Json& params);
  void initialized();
  void scanIfNeeded();
  void changed();
  void publish(const std::set<std::string>& files);
  void publishAll();
  void send(const Json& message);
  void respond(const Json& id, Json result);
  void fail(const Json& id, int code, const std::string& message);
  void ask(const std::string& method, Json params);
  // The levels of window/logMessage.
  enum class LogLevel { kError = 1, kWarning = 2, kInfo = 3, kLog = 4 };
  void log(LogLevel level, const std::string& line);

  // Requests.
  Json prepareCallHierarchy(const Json& params);
  Json incomingCalls(const Json& params);
  Json outgoingCalls(const Json& params);
  Json definition(const Json& params);
  Json references(const Json& params);
  Json hover(const Json& params);
  Json documentSymbol(const Json& params);
  Json workspaceSymbol(const Json& params);

  // Notifications.
  void didOpen(const Json& params);
  void didChange(const Json& params);
  void didSave(const Json& params);
  void didClose(const Json& params);
  void didChangeWatchedFiles(const Json& params);
  void didChangeWorkspaceFolders(const Json& params);

  // Helpers between the protocol and the model.
  std::optional<std::string> documentPath(const Json& params) const;  // none: outside
  Hit hitAt(const Json& params, std::string* path) const;
  std::vector<std::size_t> nodesOf(const Hit& hit) const;
  std::optional<std::size_t> itemNode(const Json& params) const;
  Json range(const std::string& file, const Span& span) const;
  Json location(const std::string& file, const Span& span) const;
  std::optional<Json> definitionOf(std::size_t node) const;
  // A call hierarchy item: a program at its PROGRAM-ID, a transaction at its definition, a
  // copybook at its file, any other node at `span` of `file`.
  Json item(std::size_t node, const std::string& name, const std::string& detail,
            const std::string& file, const Span& span) const;
  // Where the item of a job, procedure or transaction stands when no step is at hand: a
  // transaction at the PROGRAM() of its definition, the others at their definition.
  std::optional<std::pair<std::string, Span>> startPlace(std::size_t node) const;
  // A job, procedure or transaction that starts or runs something, at the step or the
  // transaction definition (`site` of `call`) that does.
  Json startCall(const Call& call, const Site& site) const;
  Json copybookItem(std::size_t node, const std::string& name) const;
  // Every COPY of a copybook node, one per place, by file and line.
  std::vector<Site> copySites(std::size_t node) const;
  Json fromRanges(const UnitRef& caller, const std::vector<TransferRef>& refs) const;
  // The programs that call `node`, in node order.
  std::vector<std::size_t> callingPrograms(std::size_t node) const;
  // The calls that start `node` (see startingCalls), jobs first, then procedures, then
  // transactions and services, each in node order.
  std::vector<std::size_t> starters(std::size_t node) const;
  // Of a procedure, the jobs that run it, sorted; else none.
  std::vector<std::string> jobsRunning(std::size_t node) const;
  std::string nodeDetail(std::size_t node) const;
  std::string card(std::size_t node, const std::string& name) const;
  std::string copybookCard(std::size_t node, const std::string& name) const;
  // What a job, procedure or transaction starts, as outgoing calls.
  Json startedCallsOf(std::size_t node) const;
  Json copybookCalls(std::size_t node, bool incoming) const;
  // The text of a one-line span, quotes left out.
  std::string lineWord(const std::string& path, const Span& span) const;

  ServerOptions options_;
  std::ostream& out_;
  std::ostream& log_;
  Workspace workspace_;
  bool initializeAnswered_ = false;
  bool shutdown_ = false;
  bool exited_ = false;
  bool utf16_ = true;
  bool clientProgress_ = false;
  bool watchFiles_ = false;
  std::vector<std::string> clientRoots_;
  // How the client wrote the URIs of its documents and folders: noted by every request that
  // names one, and the form of each URI an answer gives.
  mutable ClientUris uris_;
  unsigned nextRequest_ = 1;
  unsigned scans_ = 0;
  std::map<std::string, std::string> published_;  // file -> its diagnostics as last sent
  std::function<bool()> more_;                    // a message waits already
};

// Puts standard input and output in the state the server needs: binary on Windows, and
// buffered apart from C stdio, so that a burst of edits is read as one.
void prepareStandardStreams();

}  // namespace quorvel::view::lsp

#endif  // QUORVEL_VIEW_LSP_SERVER_H
