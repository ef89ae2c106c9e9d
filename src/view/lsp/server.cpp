#include "view/lsp/server.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iostream>
#include <set>
#include <stdexcept>

#include "view/files.h"
#include "view/lsp/protocol.h"
#include "view/model/names.h"
#include "view/model/queries.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace quorvel::view::lsp {

namespace {

// LSP symbol kinds.
constexpr int kSymbolFile = 1;
constexpr int kSymbolModule = 2;
constexpr int kSymbolNamespace = 3;
constexpr int kSymbolMethod = 6;
constexpr int kSymbolFunction = 12;
constexpr int kSymbolVariable = 13;
constexpr int kSymbolEvent = 24;
// Watched-file change types.
constexpr int kFileCreated = 1;
constexpr int kFileDeleted = 3;
// Positions past these are no place of any text; they are held there so that sums stay small.
constexpr std::uint32_t kFarthest = 1u << 30;

// No message of the protocol nests deeper; a deeper one is refused before it is parsed, for
// copying or printing a value goes as deep as it nests.
constexpr std::size_t kDeepest = 64;

// The deepest nesting of arrays and objects in JSON text, strings passed over.
std::size_t nesting(std::string_view text) {
  std::size_t depth = 0;
  std::size_t deepest = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

// What a handler throws for params it cannot use.
class BadParams : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::uint32_t count(const nlohmann::json& value, const char* what) {
  if (!value.is_number_integer() || value.get<std::int64_t>() < 0) {
    throw BadParams(std::string(what) + " must be a whole number of 0 or more");
  }
  return static_cast<std::uint32_t>(std::min<std::int64_t>(value.get<std::int64_t>(), kFarthest));
}

const std::string& stringAt(const nlohmann::json& object, const char* key) {
  if (!object.is_object() || !object.contains(key) || !object[key].is_string()) {
    throw BadParams(std::string(key) + " must be a string");
  }
  return object[key].get_ref<const std::string&>();
}

const nlohmann::json& objectAt(const nlohmann::json& object, const char* key) {
  if (!object.is_object() || !object.contains(key) || !object[key].is_object()) {
    throw BadParams(std::string(key) + " must be an object");
  }
  return object[key];
}

int symbolKind(NodeKind kind) {
  switch (kind) {
    case NodeKind::kProgram:
    case NodeKind::kModule:
      return kSymbolModule;
    case NodeKind::kSystem:
    case NodeKind::kFunction:
      return kSymbolFunction;
    case NodeKind::kDataName:
      return kSymbolVariable;
    // A job holds its steps, a procedure is run as a step, a transaction is started.
    case NodeKind::kJob:
    case NodeKind::kBuild:
      return kSymbolNamespace;
    case NodeKind::kProcedure:
      return kSymbolMethod;
    case NodeKind::kTransaction:
    case NodeKind::kService:  // started from outside, as a transaction is
      return kSymbolEvent;
    case NodeKind::kCopybook:
      return kSymbolFile;
  }
  return kSymbolModule;
}

// The place of a step's program or procedure, or of a transaction's PROGRAM(), in its line;
// a site known only by its line spans the whole line.
Span spanOf(const Site& site) {
  if (site.column == 0) return {site.line, 1, site.line + 1, 1};
  return {site.line, site.column, site.line, site.column + std::max(site.length, 1u)};
}

std::string fileName(const std::string& path) { return textOf(pathOf(path).filename()); }

std::string plural(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Markdown shows these as they are.
std::string code(const std::string& text) {
  std::string out = "`";
  for (const char c : text) out += c == '`' ? '\'' : c;
  return out + "`";
}

// "step RUN, PAYPROC.prc line 2 (run by job PAYRUN)": where a start stands, and the jobs
// that run its procedure; names in code spans for Markdown.
std::string startText(const Site& start, const std::vector<std::string>& jobs, bool markdown) {
  const auto shown = [&](const std::string& text) { return markdown ? code(text) : text; };
  std::string text;
  if (!start.step.empty()) text += "step " + shown(start.step) + ", ";
  text += shown(fileName(start.file)) + " line " + std::to_string(start.line);
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    text += (i == 0 ? " (run by job " : ", ") + shown(jobs[i]);
  }
  if (!jobs.empty()) text += ")";
  return text;
}

}  // namespace

Server::Server(ServerOptions options, std::ostream& out, std::ostream& log)
    : options_(std::move(options)),
      out_(out),
      log_(log),
      workspace_(options_.sources, options_.certainty) {}

void Server::log(LogLevel level, const std::string& line) {
  if (options_.quiet) return;
  // The client shows each line at its level; standard error, which clients show as it comes,
  // carries only the errors, for a client that keeps no log of the protocol's messages.
  send(Json{{"jsonrpc", "2.0"},
            {"method", "window/logMessage"},
            {"params", {{"type", static_cast<int>(level)}, {"message", line}}}});
  if (level == LogLevel::kError) {
    log_ << "quorvel-view lsp: " << line << "\n";
    log_.flush();
  }
}

void Server::send(const Json& message) { writeMessage(out_, message); }

void Server::respond(const Json& id, Json result) {
  send(Json{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}});
}

void Server::fail(const Json& id, int code, const std::string& message) {
  send(Json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}});
}

void Server::ask(const std::string& method, Json params) {
  send(Json{{"jsonrpc", "2.0"},
            {"id", "quorvel-view-" + std::to_string(nextRequest_++)},
            {"method", method},
            {"params", std::move(params)}});
}

int Server::run(std::istream& in) {
  MessageReader reader(in);
  more_ = [&reader] { return reader.pending(); };
  while (!exited_) {
    MessageReader::Result got = reader.next();
    if (got.status == MessageReader::Status::kEnd) {
      log(LogLevel::kInfo, "the input ended");
      break;
    }
    if (got.status == MessageReader::Status::kBadFrame) {
      badFrame(got.error);
      continue;
    }
    receive(got.body);
  }
  more_ = nullptr;
  return exited_ ? exitStatus() : 0;
}

void Server::badFrame(const std::string& why) {
  log(LogLevel::kWarning, "a message could not be read: " + why);
  fail(nullptr, kParseError, "a message could not be read: " + why);
}

void Server::receive(std::string_view body) {
  try {
    receiveOne(body);
  } catch (const std::exception& e) {
    // Out of memory reading the message, say: it is answered, as far as can be, and the
    // server goes on with the next.
    try {
      log(LogLevel::kError, std::string("a message failed: ") + e.what());
      fail(nullptr, kInternalError, std::string("a message failed: ") + e.what());
    } catch (const std::exception&) {
    }
  }
}

void Server::receiveOne(std::string_view body) {
  if (nesting(body) > kDeepest) {
    log(LogLevel::kWarning, "a message is nested too deeply");
    fail(nullptr, kInvalidRequest,
         "the message is nested more than " + std::to_string(kDeepest) + " levels deep");
    return;
  }
  Json message = Json::parse(body.begin(), body.end(), nullptr, false);
  if (message.is_discarded()) {
    log(LogLevel::kWarning, "a message is not JSON");
    fail(nullptr, kParseError, "the message is not JSON");
    return;
  }
  dispatch(message);
}

void Server::dispatch(const Json& message) {
  if (!message.is_object()) {
    fail(nullptr, kInvalidRequest, "a message must be a JSON object");
    return;
  }
  const auto id = message.find("id");
  const bool hasId = id != message.end();
  if (hasId && !id->is_string() && !id->is_number_integer() && !id->is_null()) {
    fail(nullptr, kInvalidRequest, "an id must be a number or a string");
    return;
  }
  const Json idValue = hasId ? *id : Json();
  const auto method = message.find("method");
  if (method == message.end()) {
    // A client's answer to a request of ours (work done progress, registration).
    if (hasId && (message.contains("result") || message.contains("error"))) return;
    fail(idValue, kInvalidRequest, "a message must have a method");
    return;
  }
  if (!method->is_string()) {
    fail(idValue, kInvalidRequest, "the method must be a string");
    return;
  }
  const std::string& name = method->get_ref<const std::string&>();
  Json params = message.value("params", Json::object());
  if (params.is_null()) params = Json::object();
  if (!params.is_object() && !params.is_array()) {
    if (hasId) fail(idValue, kInvalidRequest, "params must be an object or an array");
    return;
  }
  if (!hasId) {
    if (name == "exit") {
      exited_ = true;
      return;
    }
    if (!initializeAnswered_) return;  // notifications before initialize are dropped
    try {
      notification(name, params);
    } catch (const std::exception& e) {
      log(LogLevel::kWarning, name + ": " + e.what());
    }
    return;
  }
  if (!initializeAnswered_ && name != "initialize") {
    fail(idValue, kServerNotInitialized, "initialize must come first");
    return;
  }
  if (initializeAnswered_ && name == "initialize") {
    fail(idValue, kInvalidRequest, "initialize came twice");
    return;
  }
  if (shutdown_) {
    fail(idValue, kInvalidRequest, "the server is shutting down: only exit is taken now");
    return;
  }
  try {
    Json result = request(name, params);
    if (result.is_discarded()) {
      fail(idValue, kMethodNotFound, "no such method: " + name);
      return;
    }
    respond(idValue, std::move(result));
  } catch (const BadParams& e) {
    fail(idValue, kInvalidParams, name + ": " + e.what());
  } catch (const Json::exception& e) {
    fail(idValue, kInvalidParams, name + ": " + e.what());
  } catch (const std::exception& e) {
    log(LogLevel::kError, name + " failed: " + e.what());
    fail(idValue, kInternalError, name + " failed: " + e.what());
  }
}

Server::Json Server::request(const std::string& method, const Json& params) {
  if (method == "initialize") return initialize(params);
  if (method == "shutdown") {
    shutdown_ = true;
    return nullptr;
  }
  using Handler = Json (Server::*)(const Json&);
  static const std::map<std::string, Handler> kHandlers{
      {"textDocument/prepareCallHierarchy", &Server::prepareCallHierarchy},
      {"callHierarchy/incomingCalls", &Server::incomingCalls},
      {"callHierarchy/outgoingCalls", &Server::outgoingCalls},
      {"textDocument/definition", &Server::definition},
      {"textDocument/references", &Server::references},
      {"textDocument/hover", &Server::hover},
      {"textDocument/documentSymbol", &Server::documentSymbol},
      {"workspace/symbol", &Server::workspaceSymbol},
  };
  const auto handler = kHandlers.find(method);
  if (handler == kHandlers.end()) return Json(Json::value_t::discarded);
  if (!params.is_object()) throw BadParams("params must be an object");
  // Every answer is given from the model as it stands after all the edits before it.
  scanIfNeeded();
  publish(workspace_.flush());
  return (this->*handler->second)(params);
}

void Server::notification(const std::string& method, const Json& params) {
  using Handler = void (Server::*)(const Json&);
  static const std::map<std::string, Handler> kHandlers{
      {"textDocument/didOpen", &Server::didOpen},
      {"textDocument/didChange", &Server::didChange},
      {"textDocument/didSave", &Server::didSave},
      {"textDocument/didClose", &Server::didClose},
      {"workspace/didChangeWatchedFiles", &Server::didChangeWatchedFiles},
      {"workspace/didChangeWorkspaceFolders", &Server::didChangeWorkspaceFolders},
  };
  if (method == "initialized") {
    initialized();
    return;
  }
  const auto handler = kHandlers.find(method);
  if (handler == kHandlers.end()) {
    if (method.rfind("$/", 0) != 0) log(LogLevel::kLog, "passed over: " + method);
    return;
  }
  if (!params.is_object()) throw BadParams("params must be an object");
  (this->*handler->second)(params);
  changed();
}

// ---- Life cycle ----

Server::Json Server::initialize(const Json& params) {
  if (!params.is_object()) throw BadParams("params must be an object");
  const Json capabilities = params.value("capabilities", Json::object());
  const auto flag = [&](std::initializer_list<const char*> path) {
    const Json* at = &capabilities;
    for (const char* key : path) {
      if (!at->is_object() || !at->contains(key)) return false;
      at = &(*at)[key];
    }
    return at->is_boolean() && at->get<bool>();
  };
  clientProgress_ = flag({"window", "workDoneProgress"});
  watchFiles_ = flag({"workspace", "didChangeWatchedFiles", "dynamicRegistration"});
  std::string encoding = "utf-16";
  if (capabilities.is_object() && capabilities.contains("general") &&
      capabilities["general"].is_object()) {
    const Json encodings = capabilities["general"].value("positionEncodings", Json::array());
    if (encodings.is_array() &&
        std::find(encodings.begin(), encodings.end(), Json("utf-8")) != encodings.end()) {
      encoding = "utf-8";
    }
  }
  utf16_ = encoding == "utf-16";

  std::vector<std::string> roots = options_.roots;
  if (roots.empty()) {
    const auto folders = params.find("workspaceFolders");
    if (folders != params.end() && folders->is_array()) {
      for (const Json& folder : *folders) {
        if (!folder.is_object() || !folder.contains("uri") || !folder["uri"].is_string()) continue;
        const std::string& uri = folder["uri"].get<std::string>();
        if (auto path = uriToPath(uri)) {
          roots.push_back(*path);
          uris_.noteFolder(normalPath(*path), uri);
        }
      }
    }
  }
  if (roots.empty() && params.contains("rootUri") && params["rootUri"].is_string()) {
    const std::string& uri = params["rootUri"].get<std::string>();
    if (auto path = uriToPath(uri)) {
      roots.push_back(*path);
      uris_.noteFolder(normalPath(*path), uri);
    }
  }
  if (roots.empty() && params.contains("rootPath") && params["rootPath"].is_string()) {
    roots.push_back(params["rootPath"].get<std::string>());
  }
  clientRoots_ = roots;
  workspace_.setRoots(roots, options_.searchRoots);
  if (workspace_.roots().empty())
    log(LogLevel::kWarning, "no workspace folder: every request will answer empty");
  for (const std::string& root : workspace_.roots())
    log(LogLevel::kInfo, "workspace folder " + root);

  initializeAnswered_ = true;
  return Json{{"capabilities",
               {{"positionEncoding", encoding},
                {"textDocumentSync",
                 {{"openClose", true}, {"change", 1}, {"save", {{"includeText", true}}}}},
                {"definitionProvider", true},
                {"referencesProvider", true},
                {"hoverProvider", true},
                {"documentSymbolProvider", true},
                {"workspaceSymbolProvider", true},
                {"callHierarchyProvider", true},
                {"workspace",
                 {{"workspaceFolders", {{"supported", true}, {"changeNotifications", true}}}}}}},
              {"serverInfo", {{"name", "quorvel-view"}, {"version", options_.version}}}};
}

void Server::initialized() {
  if (watchFiles_) {
    // Sources, copybooks, JCL and CSD input, in lower and upper case.
    std::vector<std::string> all = options_.sources.extensions;
    for (const auto* list : {&options_.sources.jclExtensions, &options_.sources.procExtensions,
                             &options_.sources.csdExtensions}) {
      all.insert(all.end(), list->begin(), list->end());
    }
    all.insert(all.end(), {"cpy", "copy"});
    std::string extensions;
    for (const std::string& ext : all) {
      std::string upper = ext;
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      extensions += (extensions.empty() ? "" : ",") + ext + "," + upper;
    }
    ask("client/registerCapability",
        {{"registrations",
          Json::array({{{"id", "quorvel-view-files"},
                        {"method", "workspace/didChangeWatchedFiles"},
                        {"registerOptions",
                         {{"watchers",
                           Json::array({{{"globPattern", "**/*.{" + extensions + "}"}}})}}}}})}});
  }
  scanIfNeeded();
}

void Server::scanIfNeeded() {
  if (workspace_.scanned()) return;
  const std::string token = "quorvel-view-scan-" + std::to_string(++scans_);
  if (clientProgress_) {
    ask("window/workDoneProgress/create", {{"token", token}});
    send(Json{{"jsonrpc", "2.0"},
              {"method", "$/progress"},
              {"params",
               {{"token", token},
                {"value",
                 {{"kind", "begin"},
                  {"title", "quorvel-view"},
                  {"message", "reading the sources"},
                  {"percentage", 0},
                  {"cancellable", false}}}}}});
  }
  const auto progress = [&](std::size_t done, std::size_t total) {
    if (!clientProgress_ || total == 0) return;
    send(Json{{"jsonrpc", "2.0"},
              {"method", "$/progress"},
              {"params",
               {{"token", token},
                {"value",
                 {{"kind", "report"},
                  {"message", std::to_string(done) + " of " + std::to_string(total) + " sources"},
                  {"percentage", done * 100 / total}}}}}});
  };
  workspace_.scanAll(progress);
  const std::string summary = plural(workspace_.graph().programs().size(), "program", "programs") +
                              " in " + plural(workspace_.files().size(), "source", "sources");
  log(LogLevel::kInfo, "read " + summary);
  if (clientProgress_) {
    send(Json{{"jsonrpc", "2.0"},
              {"method", "$/progress"},
              {"params", {{"token", token}, {"value", {{"kind", "end"}, {"message", summary}}}}}});
  }
  publishAll();
}

void Server::changed() {
  if (!workspace_.scanned()) return;  // the first scan reads it all
  if (more_ && more_()) return;       // the next message may change more: answer after it
  publish(workspace_.flush());
}

// ---- Diagnostics ----

void Server::publish(const std::set<std::string>& files) {
  for (const std::string& file : files) {
    if (!workspace_.inWorkspace(file)) {
      // A folder that left the workspace takes its diagnostics with it.
      if (published_.erase(file) != 0) {
        send(Json{{"jsonrpc", "2.0"},
                  {"method", "textDocument/publishDiagnostics"},
                  {"params", {{"uri", uris_.uriOf(file)}, {"diagnostics", Json::array()}}}});
      }
      continue;
    }
    Json list = Json::array();
    for (const Diagnostic& diagnostic : workspace_.diagnostics(file)) {
      list.push_back({{"range", range(file, diagnostic.span)},
                      {"severity", diagnostic.severity},
                      {"code", diagnostic.code},
                      {"source", "quorvel-view"},
                      {"message", diagnostic.message}});
    }
    std::string text = list.dump(-1, ' ', false, Json::error_handler_t::replace);
    const auto before = published_.find(file);
    if (before == published_.end() ? list.empty() : before->second == text) continue;
    published_[file] = std::move(text);
    send(Json{{"jsonrpc", "2.0"},
              {"method", "textDocument/publishDiagnostics"},
              {"params", {{"uri", uris_.uriOf(file)}, {"diagnostics", std::move(list)}}}});
  }
}

void Server::publishAll() {
  std::set<std::string> files = workspace_.diagnosedFiles();
  for (const auto& [file, text] : published_) files.insert(file);
  publish(files);
}

// ---- Places ----

std::optional<std::string> Server::documentPath(const Json& params) const {
  const std::string& uri = stringAt(objectAt(params, "textDocument"), "uri");
  const std::optional<std::string> path = uriToPath(uri);
  if (!path) return std::nullopt;
  std::string normal = normalPath(*path);
  if (!workspace_.inWorkspace(normal)) return std::nullopt;
  uris_.noteDocument(normal, uri);
  return normal;
}

Hit Server::hitAt(const Json& params, std::string* path) const {
  const std::optional<std::string> file = documentPath(params);
  const Json& position = objectAt(params, "position");
  const std::uint32_t line = count(position.value("line", Json()), "line");
  const std::uint32_t character = count(position.value("character", Json()), "character");
  if (!file) return Hit{};
  *path = *file;
  const std::uint32_t byte = workspace_.byteColumn(*file, line + 1, character, utf16_);
  return workspace_.at(*file, line + 1, byte);
}

std::vector<std::size_t> Server::nodesOf(const Hit& hit) const {
  std::vector<std::size_t> nodes;
  if (hit.node) nodes.push_back(*hit.node);
  for (const TransferRef& ref : hit.transfers) {
    const std::optional<std::size_t> node = workspace_.target(ref.get());
    if (node && std::find(nodes.begin(), nodes.end(), *node) == nodes.end()) {
      nodes.push_back(*node);
    }
  }
  return nodes;
}

Server::Json Server::range(const std::string& file, const Span& span) const {
  const auto position = [&](std::uint32_t line, std::uint32_t column) {
    const std::uint32_t at = line > 0 ? line : 1;
    return Json{{"line", at - 1}, {"character", workspace_.editorColumn(file, at, column, utf16_)}};
  };
  return Json{{"start", position(span.line, span.column)},
              {"end", position(span.endLine, span.endColumn)}};
}

Server::Json Server::location(const std::string& file, const Span& span) const {
  return Json{{"uri", uris_.uriOf(file)}, {"range", range(file, span)}};
}

std::optional<Server::Json> Server::definitionOf(std::size_t node) const {
  if (workspace_.graph().nodes()[node].kind == NodeKind::kTransaction) {
    const std::optional<std::pair<std::string, Span>> place = startPlace(node);
    if (!place) return std::nullopt;
    return location(place->first, place->second);
  }
  const std::optional<UnitRef> unit = workspace_.unitOf(node);
  if (!unit) return std::nullopt;
  const cobol::Location& where = unit->get().definition;
  return location(where.file, spanOf(where));
}

std::string Server::nodeDetail(std::size_t node) const {
  const NodeKind kind = workspace_.graph().nodes()[node].kind;
  switch (kind) {
    case NodeKind::kCopybook:
      return "copybook";
    case NodeKind::kJob:
    case NodeKind::kBuild:
    case NodeKind::kProcedure:
    case NodeKind::kTransaction: {
      const std::optional<std::pair<std::string, Span>> place = startPlace(node);
      if (!place) {
        return std::string(kindName(kind)) +
               (kind == NodeKind::kTransaction ? " in no CSD input" : " in no JCL input");
      }
      return std::string(kindName(kind)) + ", " + fileName(place->first) + " line " +
             std::to_string(place->second.line);
    }
    case NodeKind::kProgram:
      return "program";
    case NodeKind::kModule:
      return "module in no input";
    case NodeKind::kSystem:
      return "runtime routine";
    case NodeKind::kDataName:
      return "data name, target not known";
    default:
      return kindName(kind);
  }
}

std::optional<std::pair<std::string, Span>> Server::startPlace(std::size_t node) const {
  const Graph& graph = workspace_.graph();
  const Node& of = graph.nodes()[node];
  if (of.kind == NodeKind::kTransaction) {
    for (const std::size_t call : startedCalls(graph, node)) {
      const std::vector<Site>& sites = graph.calls()[call].sites;
      if (!sites.empty()) return std::make_pair(sites.front().file, spanOf(sites.front()));
    }
  }
  if (!of.defined || of.kind == NodeKind::kCopybook) return std::nullopt;
  return std::make_pair(of.file, Span{of.line, 1, of.line + 1, 1});
}

Server::Json Server::item(std::size_t node, const std::string& name, const std::string& detail,
                          const std::string& file, const Span& span) const {
  std::string shown = name;
  std::string uriFile = file;
  Span at = span;
  const NodeKind kind = workspace_.graph().nodes()[node].kind;
  if (const std::optional<UnitRef> unit = workspace_.unitOf(node)) {
    const cobol::Location& where = unit->get().definition;
    shown = unit->get().name;
    uriFile = where.file;
    at = spanOf(where);
  } else if (kind == NodeKind::kTransaction) {
    if (const std::optional<std::pair<std::string, Span>> defined = startPlace(node)) {
      uriFile = defined->first;
      at = defined->second;
    }
  }
  const Json place = range(uriFile, at);
  return Json{{"name", shown},
              {"kind", symbolKind(kind)},
              {"detail", detail},
              {"uri", uris_.uriOf(uriFile)},
              {"range", place},
              {"selectionRange", place},
              {"data", {{"node", shown}, {"kind", kindName(kind)}}}};
}

Server::Json Server::copybookItem(std::size_t node, const std::string& name) const {
  const Graph& graph = workspace_.graph();
  const Node& copybook = graph.nodes()[node];
  std::string file;
  Span at{1, 1, 1, 1};
  std::string detail = "copybook in no search folder";
  if (copybook.defined) {
    file = copybook.file;
    detail = "copybook, " + fileName(copybook.file);
  } else if (const std::vector<Site> sites = copySites(node); !sites.empty()) {
    // A missing member stands at its first COPY.
    file = sites.front().file;
    at = spanOf(sites.front());
  }
  const Json place = range(file, at);
  return Json{{"name", name},
              {"kind", kSymbolFile},
              {"detail", detail},
              {"uri", uris_.uriOf(file)},
              {"range", place},
              {"selectionRange", place},
              {"data", {{"node", name}, {"kind", "copybook"}}}};
}

std::vector<Site> Server::copySites(std::size_t node) const {
  const Graph& graph = workspace_.graph();
  std::vector<Site> sites;
  for (const std::size_t copy : graph.copiesInto(node)) {
    const std::vector<Site>& each = graph.copies()[copy].sites;
    sites.insert(sites.end(), each.begin(), each.end());
  }
  // A COPY in a copybook is one place, whatever the number of programs that copy it.
  const auto place = [](const Site& site) { return std::tie(site.file, site.line, site.column); };
  std::sort(sites.begin(), sites.end(),
            [&](const Site& a, const Site& b) { return place(a) < place(b); });
  sites.erase(std::unique(sites.begin(), sites.end(),
                          [&](const Site& a, const Site& b) { return place(a) == place(b); }),
              sites.end());
  return sites;
}

std::optional<std::size_t> Server::itemNode(const Json& params) const {
  const Json& item = objectAt(params, "item");
  std::string name = stringAt(item, "name");
  std::string kind;
  const auto data = item.find("data");
  if (data != item.end() && data->is_object()) {
    if (data->contains("node") && (*data)["node"].is_string()) name = (*data)["node"];
    if (data->contains("kind") && (*data)["kind"].is_string()) kind = (*data)["kind"];
  }
  // Each kind that has a name space of its own is known by the item's kind.
  static const std::map<std::string, NodeKind> kSpaces{
      {"data", NodeKind::kDataName},
      {"job", NodeKind::kJob},
      {"build", NodeKind::kJob},
      {"procedure", NodeKind::kProcedure},
      {"transaction", NodeKind::kTransaction},
      {"copybook", NodeKind::kCopybook},
      {"function", NodeKind::kFunction},
      {"service", NodeKind::kService},
  };
  const Graph& graph = workspace_.graph();
  const auto space = kSpaces.find(kind);
  if (space != kSpaces.end()) {
    if (space->second == NodeKind::kCopybook) return workspace_.copybook(name);
    return graph.find(name, space->second);
  }
  const std::optional<std::size_t> node = workspace_.find(name);
  if (node && graph.nodes()[*node].kind == NodeKind::kDataName) return std::nullopt;
  return node;
}

Server::Json Server::fromRanges(const UnitRef& caller, const std::vector<TransferRef>& refs) const {
  Json ranges = Json::array();
  const FileModel& model = *caller.file;
  std::vector<Span> spans;
  for (const TransferRef& ref : refs) {
    const cobol::Transfer& transfer = ref.get();
    if (transfer.site.file == model.path) {
      spans.push_back(ref.place().statement);
      continue;
    }
    // A transfer in a copybook stands, in the caller's text, at the COPY that brings it.
    for (const cobol::CopyUse& copy : model.result.copies) {
      if (copy.path && *copy.path == transfer.site.file && copy.where.file == model.path) {
        spans.push_back(spanOf(copy.where));
        break;
      }
    }
  }
  std::sort(spans.begin(), spans.end());
  spans.erase(std::unique(spans.begin(), spans.end()), spans.end());
  for (const Span& span : spans) ranges.push_back(range(model.path, span));
  return ranges;
}

namespace {

// The transfers of one caller to one callee, by the kind of each, in the order of the kinds.
std::map<CallKind, std::vector<TransferRef>> byKind(const std::vector<TransferRef>& refs) {
  std::map<CallKind, std::vector<TransferRef>> kinds;
  for (const TransferRef& ref : refs) kinds[callKind(ref.get().kind)].push_back(ref);
  return kinds;
}

// The distinct callers or callees of `calls` (indices into `list`), in the order met.
std::vector<std::size_t> ends(const std::vector<Call>& list, const std::vector<std::size_t>& calls,
                              bool callers) {
  std::vector<std::size_t> out;
  for (const std::size_t call : calls) {
    const std::size_t end = callers ? list[call].caller : list[call].callee;
    if (out.empty() || out.back() != end) out.push_back(end);
  }
  return out;
}

// The certainty of the surest of `refs`.
Certainty surest(const std::vector<TransferRef>& refs) {
  Certainty certainty = Certainty::kPossible;
  for (const TransferRef& ref : refs) {
    certainty = std::min(certainty, certaintyOf(ref.get().certainty));
  }
  return certainty;
}

// ", possible" after the detail of calls that only a pattern or another program's value
// gives, as the text outputs mark them; nothing for the sure ones.
std::string certaintyDetail(const std::vector<TransferRef>& refs) {
  return surest(refs) == Certainty::kPossible ? ", possible" : "";
}

}  // namespace

std::vector<std::size_t> Server::callingPrograms(std::size_t node) const {
  const Graph& graph = workspace_.graph();
  std::vector<std::size_t> out;
  for (const std::size_t caller : ends(graph.calls(), graph.callsInto(node), true)) {
    if (graph.isProgram(caller)) out.push_back(caller);
  }
  return out;
}

std::vector<std::size_t> Server::starters(std::size_t node) const {
  const Graph& graph = workspace_.graph();
  std::vector<std::size_t> calls = startingCalls(graph, node);
  // The batch before the online: jobs, procedures, then transactions and services.
  const auto rank = [&](std::size_t call) {
    switch (graph.nodes()[graph.calls()[call].caller].kind) {
      case NodeKind::kJob:
      case NodeKind::kBuild:
        return 0;
      case NodeKind::kProcedure:
        return 1;
      default:
        return 2;
    }
  };
  std::stable_sort(calls.begin(), calls.end(),
                   [&](std::size_t a, std::size_t b) { return rank(a) < rank(b); });
  return calls;
}

std::vector<std::string> Server::jobsRunning(std::size_t node) const {
  const Graph& graph = workspace_.graph();
  std::vector<std::string> jobs;
  if (graph.nodes()[node].kind != NodeKind::kProcedure) return jobs;
  for (const std::size_t call : startingCalls(graph, node)) {
    const Node& caller = graph.nodes()[graph.calls()[call].caller];
    if (caller.kind == NodeKind::kJob) jobs.push_back(caller.name);
  }
  std::sort(jobs.begin(), jobs.end());
  jobs.erase(std::unique(jobs.begin(), jobs.end()), jobs.end());
  return jobs;
}

// ---- Call hierarchy ----

Server::Json Server::prepareCallHierarchy(const Json& params) {
  std::string path;
  const Hit hit = hitAt(params, &path);
  if (hit.kind == Hit::Kind::kNone) return nullptr;
  if (hit.kind == Hit::Kind::kCopy) {
    const std::optional<std::size_t> node = workspace_.copybook(hit.member);
    if (!node) return nullptr;
    return Json::array({copybookItem(*node, workspace_.graph().nodes()[*node].name)});
  }
  Json items = Json::array();
  for (const std::size_t node : nodesOf(hit)) {
    std::string name = hit.transfers.empty() ? lineWord(path, hit.span) : std::string();
    for (const TransferRef& ref : hit.transfers) {
      if (workspace_.target(ref.get()) == node) name = ref.get().target;
    }
    items.push_back(item(node, name, nodeDetail(node), path, hit.span));
  }
  if (items.empty()) return nullptr;
  return items;
}

Server::Json Server::startCall(const Call& call, const Site& site) const {
  const Node& from = workspace_.graph().nodes()[call.caller];
  const Span at = spanOf(site);
  const std::string detail =
      std::string(kindName(from.kind)) + ", " + startText(site, jobsRunning(call.caller), false);
  return {{"from", item(call.caller, from.name, detail, site.file, at)},
          {"fromRanges", Json::array({range(site.file, at)})}};
}

Server::Json Server::incomingCalls(const Json& params) {
  const std::optional<std::size_t> node = itemNode(params);
  Json calls = Json::array();
  if (!node) return calls;
  const Graph& graph = workspace_.graph();
  const NodeKind kind = graph.nodes()[*node].kind;
  if (kind == NodeKind::kCopybook) return copybookCalls(*node, true);
  // What starts a program comes first: the jobs, procedures and transactions.
  for (const std::size_t call : starters(*node)) {
    for (const Site& site : graph.calls()[call].sites) {
      calls.push_back(startCall(graph.calls()[call], site));
    }
  }
  for (const std::size_t from : callingPrograms(*node)) {
    const std::optional<UnitRef> caller = workspace_.unitOf(from);
    if (!caller) continue;
    for (const auto& [how, refs] : byKind(workspace_.transfers(*caller, *node))) {
      const std::string detail =
          nodeDetail(from) + ", " + callKindText(how) + certaintyDetail(refs);
      calls.push_back({{"from", item(from, caller->get().name, detail, caller->file->path, {})},
                       {"fromRanges", fromRanges(*caller, refs)}});
    }
  }
  return calls;
}

Server::Json Server::outgoingCalls(const Json& params) {
  const std::optional<std::size_t> node = itemNode(params);
  Json calls = Json::array();
  if (!node) return calls;
  const Graph& graph = workspace_.graph();
  switch (graph.nodes()[*node].kind) {
    case NodeKind::kCopybook:
      return copybookCalls(*node, false);
    case NodeKind::kJob:
    case NodeKind::kBuild:
    case NodeKind::kProcedure:
    case NodeKind::kTransaction:
    case NodeKind::kService:
      return startedCallsOf(*node);
    case NodeKind::kDataName:
      return calls;
    default:
      break;
  }
  const std::optional<UnitRef> unit = workspace_.unitOf(*node);
  if (!unit) return calls;
  // Programs first, then the data names and the transactions, each in node order.
  std::vector<std::size_t> callees = ends(graph.calls(), graph.callsFrom(*node), false);
  const auto rank = [&](std::size_t callee) {
    const NodeKind of = graph.nodes()[callee].kind;
    return of == NodeKind::kTransaction ? 2 : of == NodeKind::kDataName ? 1 : 0;
  };
  std::stable_sort(callees.begin(), callees.end(),
                   [&](std::size_t a, std::size_t b) { return rank(a) < rank(b); });
  for (const std::size_t callee : callees) {
    for (const auto& [how, refs] : byKind(workspace_.transfers(*unit, callee))) {
      const std::string detail =
          nodeDetail(callee) + ", " + callKindText(how) + certaintyDetail(refs);
      // A callee with no source of its own is shown where it is first called.
      const TransferRef& first = refs.front();
      calls.push_back({{"to", item(callee, first.get().target, detail, first.get().site.file,
                                   first.place().target)},
                       {"fromRanges", fromRanges(*unit, refs)}});
    }
  }
  return calls;
}

Server::Json Server::startedCallsOf(std::size_t node) const {
  const Graph& graph = workspace_.graph();
  Json calls = Json::array();
  for (const std::size_t index : startedCalls(graph, node)) {
    const Call& call = graph.calls()[index];
    // A utility a step runs (IDCAMS, SORT), or the web service a step sets up, is no part of
    // the call hierarchy.
    const NodeKind kind = graph.nodes()[call.callee].kind;
    if (kind == NodeKind::kSystem || kind == NodeKind::kService || call.sites.empty()) continue;
    const Site& first = call.sites.front();
    std::pair<std::string, Span> place{first.file, spanOf(first)};
    if (kind == NodeKind::kProcedure) place = startPlace(call.callee).value_or(place);
    Json ranges = Json::array();
    for (const Site& site : call.sites) ranges.push_back(range(site.file, spanOf(site)));
    const std::string detail = nodeDetail(call.callee) + ", " + callKindText(call.kind);
    calls.push_back({{"to", item(call.callee, call.calleeName, detail, place.first, place.second)},
                     {"fromRanges", std::move(ranges)}});
  }
  return calls;
}

Server::Json Server::copybookCalls(std::size_t node, bool incoming) const {
  const Graph& graph = workspace_.graph();
  Json calls = Json::array();
  const auto ranges = [&](const std::vector<Site>& sites) {
    Json out = Json::array();
    for (const Site& site : sites) out.push_back(range(site.file, spanOf(site)));
    return out;
  };
  const auto copybookFrom = [&](std::size_t copybook) {
    Json from = copybookItem(copybook, graph.nodes()[copybook].name);
    from["detail"] = from["detail"].get<std::string>() + ", COPY";
    return from;
  };
  if (!incoming) {
    // The members a copybook copies itself.
    for (const std::size_t copy : graph.copiesFrom(node)) {
      const Call& call = graph.copies()[copy];
      calls.push_back({{"to", copybookFrom(call.callee)}, {"fromRanges", ranges(call.sites)}});
    }
    return calls;
  }
  // The programs that copy it, then the copybooks.
  Json copybooks = Json::array();
  for (const std::size_t copy : graph.copiesInto(node)) {
    const Call& call = graph.copies()[copy];
    if (call.sites.empty()) continue;
    if (!graph.isProgram(call.caller)) {
      copybooks.push_back(
          {{"from", copybookFrom(call.caller)}, {"fromRanges", ranges(call.sites)}});
      continue;
    }
    const std::string& name = graph.nodes()[call.caller].name;
    calls.push_back(
        {{"from", item(call.caller, name, "program, COPY", call.sites.front().file, {})},
         {"fromRanges", ranges(call.sites)}});
  }
  for (Json& each : copybooks) calls.push_back(std::move(each));
  return calls;
}

// ---- Definition, references, hover ----

Server::Json Server::definition(const Json& params) {
  std::string path;
  const Hit hit = hitAt(params, &path);
  Json locations = Json::array();
  if (hit.kind == Hit::Kind::kCopy) {
    if (!hit.copy) return nullptr;
    locations.push_back(
        {{"uri", uris_.uriOf(*hit.copy)},
         {"range",
          {{"start", {{"line", 0}, {"character", 0}}}, {"end", {{"line", 0}, {"character", 0}}}}}});
    return locations;
  }
  for (const std::size_t node : nodesOf(hit)) {
    if (std::optional<Json> where = definitionOf(node)) locations.push_back(std::move(*where));
  }
  if (locations.empty()) return nullptr;
  return locations;
}

Server::Json Server::references(const Json& params) {
  std::string path;
  const Hit hit = hitAt(params, &path);
  if (hit.kind == Hit::Kind::kNone) return nullptr;
  bool declaration = false;
  const auto context = params.find("context");
  if (context != params.end() && context->is_object()) {
    declaration = context->value("includeDeclaration", Json(false)) == Json(true);
  }
  Json locations = Json::array();
  std::set<std::pair<std::string, Span>> seen;
  const auto add = [&](const std::string& file, const Span& span) {
    if (seen.emplace(file, span).second) locations.push_back(location(file, span));
  };
  if (hit.kind == Hit::Kind::kCopy) {
    // Every COPY of the member in the workspace; its declaration is the copybook itself.
    const std::optional<std::size_t> node = workspace_.copybook(hit.member);
    if (!node) return locations;
    const Node& copybook = workspace_.graph().nodes()[*node];
    if (declaration && copybook.defined) add(copybook.file, {1, 1, 1, 1});
    for (const Site& site : copySites(*node)) add(site.file, spanOf(site));
    return locations;
  }
  for (const std::size_t node : nodesOf(hit)) {
    if (declaration) {
      if (std::optional<Json> where = definitionOf(node)) locations.push_back(std::move(*where));
    }
    for (const std::size_t from : callingPrograms(node)) {
      const std::optional<UnitRef> caller = workspace_.unitOf(from);
      if (!caller) continue;
      for (const TransferRef& ref : workspace_.transfers(*caller, node)) {
        add(ref.get().site.file, ref.place().statement);
      }
    }
  }
  return locations;
}

std::string Server::card(std::size_t node, const std::string& name) const {
  const Graph& graph = workspace_.graph();
  if (graph.nodes()[node].kind == NodeKind::kTransaction) {
    std::string text = "**" + name + "** — " + nodeDetail(node);
    const std::vector<std::size_t> programs = startedCalls(graph, node);
    for (std::size_t i = 0; i < programs.size(); ++i) {
      text += (i == 0 ? "\n\nStarts " : ", ") + code(graph.calls()[programs[i]].calleeName);
    }
    return text + "\n\nReturned to or started by " +
           plural(callingPrograms(node).size(), "program", "programs");
  }
  std::string text = "**" + name + "** — " + nodeDetail(node);
  std::size_t callees = 0;
  if (const std::optional<UnitRef> unit = workspace_.unitOf(node)) {
    const cobol::Location& where = unit->get().definition;
    text = "**" + unit->get().name + "** — " + nodeDetail(node) + ", " +
           code(fileName(where.file)) + " line " + std::to_string(where.line);
    callees = ends(graph.calls(), graph.callsFrom(node), false).size();
  }
  text += "\n\nDirect callers: " + std::to_string(callingPrograms(node).size()) +
          " · direct callees: " + std::to_string(callees);
  std::size_t impact = 0;
  for (const std::size_t caller : reachable(graph, node, Direction::kCallers, kAllDepths)) {
    if (graph.isProgram(caller)) ++impact;
  }
  text += "\n\nImpact: " + plural(impact, "program reaches", "programs reach") +
          " it, directly or through others";
  const std::vector<std::size_t> starts = starters(node);
  if (!starts.empty()) text += "\n\nStarted by:";
  for (const std::size_t call : starts) {
    const std::size_t from = graph.calls()[call].caller;
    const Node& starter = graph.nodes()[from];
    for (const Site& site : graph.calls()[call].sites) {
      text += "\n- " + std::string(kindName(starter.kind)) + " " + code(starter.name) + ", " +
              startText(site, jobsRunning(from), true);
    }
  }
  return text;
}

std::string Server::copybookCard(std::size_t node, const std::string& name) const {
  const Graph& graph = workspace_.graph();
  const Node& copybook = graph.nodes()[node];
  std::string text =
      "**" + name + "** — copybook, " +
      (copybook.defined ? code(fileName(copybook.file)) : std::string("in no search folder"));
  std::size_t direct = 0;
  std::size_t copybooks = 0;
  for (const std::size_t from : ends(graph.copies(), graph.copiesInto(node), true)) {
    ++(graph.isProgram(from) ? direct : copybooks);
  }
  const std::size_t all = includers(graph, node).size();
  text += "\n\nIncluded by " + plural(direct, "program", "programs") + " directly, " +
          plural(all, "program", "programs") + " in all (through other copybooks too)";
  if (copybooks > 0) text += "\n\nCopied by " + plural(copybooks, "copybook", "copybooks");
  if (copybook.defined) text += "\n\n" + code(copybook.file);
  return text;
}

Server::Json Server::hover(const Json& params) {
  std::string path;
  const Hit hit = hitAt(params, &path);
  std::string text;
  std::string name = lineWord(path, hit.span);
  if (hit.kind == Hit::Kind::kCopy) {
    if (const std::optional<std::size_t> node = workspace_.copybook(hit.member)) {
      text = copybookCard(*node, workspace_.graph().nodes()[*node].name);
    }
  } else if (hit.kind == Hit::Kind::kSite) {
    const cobol::Transfer& first = hit.transfers.front().get();
    name = first.target;
    if (!first.via.empty()) {
      // Each target once, with the certainty of its surest statement here.
      std::vector<std::pair<std::string, Certainty>> targets;
      for (const TransferRef& ref : hit.transfers) {
        const cobol::Transfer& transfer = ref.get();
        if (!transfer.resolved) continue;
        const Certainty certainty = certaintyOf(transfer.certainty);
        const auto known = std::find_if(targets.begin(), targets.end(),
                                        [&](const auto& t) { return t.first == transfer.target; });
        if (known == targets.end()) {
          targets.emplace_back(transfer.target, certainty);
        } else {
          known->second = std::min(known->second, certainty);
        }
      }
      text = "**" + first.via + "** — data item; ";
      if (targets.empty()) {
        text += "the program it names is not known";
      } else {
        text += "it names ";
        for (std::size_t i = 0; i < targets.size(); ++i) {
          text += (i == 0 ? "" : ", ") + code(targets[i].first) +
                  (targets[i].second == Certainty::kPossible ? " (possible)" : "");
        }
      }
    }
  }
  for (const std::size_t node : nodesOf(hit)) {
    if (workspace_.graph().nodes()[node].kind == NodeKind::kDataName) continue;
    std::string shown = name;
    for (const TransferRef& ref : hit.transfers) {
      if (workspace_.target(ref.get()) == node) shown = ref.get().target;
    }
    text += (text.empty() ? "" : "\n\n---\n\n") + card(node, shown);
  }
  if (text.empty()) return nullptr;
  return Json{{"contents", {{"kind", "markdown"}, {"value", text}}},
              {"range", range(path, hit.span)}};
}

std::string Server::lineWord(const std::string& path, const Span& span) const {
  if (span.line == 0 || span.endLine != span.line || span.endColumn <= span.column) return {};
  const std::string line = workspace_.lineText(path, span.line);
  if (span.column > line.size()) return {};
  std::string word = line.substr(span.column - 1, span.endColumn - span.column);
  word.erase(std::remove(word.begin(), word.end(), '\''), word.end());
  word.erase(std::remove(word.begin(), word.end(), '"'), word.end());
  return word;
}

// ---- Symbols ----

Server::Json Server::documentSymbol(const Json& params) {
  const std::optional<std::string> path = documentPath(params);
  Json symbols = Json::array();
  if (!path) return symbols;
  const FileModel* model = workspace_.file(*path);
  if (model == nullptr) return symbols;
  const std::vector<cobol::ProgramUnit>& units = model->result.programs;
  std::vector<Json> each(units.size());
  for (std::size_t u = 0; u < units.size(); ++u) {
    const Json place = range(*path, spanOf(units[u].definition));
    Json children = Json::array();
    for (const cobol::EntryPoint& entry : units[u].entries) {
      const Json at = range(entry.where.file, spanOf(entry.where));
      children.push_back({{"name", entry.name},
                          {"detail", "entry point"},
                          {"kind", kSymbolFunction},
                          {"range", at},
                          {"selectionRange", at}});
    }
    each[u] = {
        {"name", units[u].name},   {"detail", units[u].parent ? "nested program" : "program"},
        {"kind", kSymbolModule},   {"range", place},
        {"selectionRange", place}, {"children", std::move(children)}};
  }
  // Nested programs go inside their parents, the innermost first.
  for (std::size_t u = units.size(); u-- > 0;) {
    if (units[u].parent && *units[u].parent < u) {
      Json& children = each[*units[u].parent]["children"];
      children.insert(children.begin(), std::move(each[u]));
    }
  }
  for (std::size_t u = 0; u < units.size(); ++u) {
    if (!units[u].parent || *units[u].parent >= u) symbols.push_back(std::move(each[u]));
  }
  return symbols;
}

Server::Json Server::workspaceSymbol(const Json& params) {
  const std::string query = nameKey(params.value("query", std::string()));
  Json symbols = Json::array();
  for (const Program& program : workspace_.graph().programs()) {
    const std::optional<UnitRef> unit = workspace_.unitOf(program.node);
    if (!unit) continue;
    const cobol::ProgramUnit& found = unit->get();
    const std::string container = fileName(found.definition.file);
    if (nameKey(found.name).find(query) != std::string::npos) {
      symbols.push_back({{"name", found.name},
                         {"kind", kSymbolModule},
                         {"containerName", container},
                         {"location", location(found.definition.file, spanOf(found.definition))}});
    }
    for (const cobol::EntryPoint& entry : found.entries) {
      if (nameKey(entry.name).find(query) == std::string::npos) continue;
      symbols.push_back({{"name", entry.name},
                         {"kind", kSymbolFunction},
                         {"containerName", found.name},
                         {"location", location(entry.where.file, spanOf(entry.where))}});
    }
  }
  return symbols;
}

// ---- Documents and files ----

void Server::didOpen(const Json& params) {
  const std::optional<std::string> path = documentPath(params);
  if (!path) return;
  workspace_.open(*path, stringAt(params.at("textDocument"), "text"));
}

void Server::didChange(const Json& params) {
  const std::optional<std::string> path = documentPath(params);
  if (!path) return;
  const auto changes = params.find("contentChanges");
  if (changes == params.end() || !changes->is_array()) {
    throw BadParams("contentChanges must be an array");
  }
  const TextLines* open = workspace_.document(*path);
  std::string text = open != nullptr ? open->text() : std::string();
  for (const Json& change : *changes) {
    const std::string& replacement = stringAt(change, "text");
    if (!change.contains("range")) {
      text = replacement;
      continue;
    }
    // A ranged change, though full text is what the server asks for.
    const TextLines lines(text);
    const auto offset = [&](const Json& position) {
      const std::uint32_t line = count(position.value("line", Json()), "line") + 1;
      if (line > lines.lineCount()) return text.size();
      const std::string_view row = lines.line(line);
      const std::uint32_t column =
          byteColumn(row, count(position.value("character", Json()), "character"), utf16_);
      return lines.offset(line) + std::min<std::size_t>(column - 1, row.size());
    };
    const Json& where = objectAt(change, "range");
    const std::size_t start = offset(objectAt(where, "start"));
    const std::size_t end = std::max(start, offset(objectAt(where, "end")));
    text.replace(start, end - start, replacement);
  }
  workspace_.change(*path, std::move(text));
}

void Server::didSave(const Json& params) {
  const std::optional<std::string> path = documentPath(params);
  if (!path) return;
  if (params.contains("text") && params["text"].is_string()) {
    workspace_.change(*path, params["text"].get<std::string>());
  } else if (workspace_.document(*path) == nullptr) {
    workspace_.fileChanged(*path, Workspace::FileEvent::kChanged);
  }
}

void Server::didClose(const Json& params) {
  const std::optional<std::string> path = documentPath(params);
  if (path) workspace_.close(*path);
}

void Server::didChangeWatchedFiles(const Json& params) {
  const auto changes = params.find("changes");
  if (changes == params.end() || !changes->is_array()) throw BadParams("changes must be an array");
  for (const Json& change : *changes) {
    const std::optional<std::string> path = uriToPath(stringAt(change, "uri"));
    if (!path) continue;
    const int type = change.value("type", 2);
    workspace_.fileChanged(normalPath(*path), type == kFileCreated ? Workspace::FileEvent::kCreated
                                              : type == kFileDeleted
                                                  ? Workspace::FileEvent::kDeleted
                                                  : Workspace::FileEvent::kChanged);
  }
}

void Server::didChangeWorkspaceFolders(const Json& params) {
  if (!options_.roots.empty()) return;  // the command line named the folders
  const Json& event = objectAt(params, "event");
  std::vector<std::string> roots = clientRoots_;
  const auto paths = [&](const char* key) {
    std::vector<std::string> out;
    const auto list = event.find(key);
    if (list == event.end() || !list->is_array()) return out;
    for (const Json& folder : *list) {
      const std::string& uri = stringAt(folder, "uri");
      if (auto path = uriToPath(uri)) {
        out.push_back(normalPath(*path));
        uris_.noteFolder(out.back(), uri);
      }
    }
    return out;
  };
  for (const std::string& gone : paths("removed")) {
    roots.erase(std::remove_if(roots.begin(), roots.end(),
                               [&](const std::string& root) { return normalPath(root) == gone; }),
                roots.end());
  }
  for (const std::string& added : paths("added")) roots.push_back(added);
  clientRoots_ = roots;
  workspace_.setRoots(roots, options_.searchRoots);
  scanIfNeeded();
}

void prepareStandardStreams() {
#ifdef _WIN32
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  std::ios_base::sync_with_stdio(false);
}

}  // namespace quorvel::view::lsp
