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

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace quorvel::view::lsp {

namespace {

// LSP symbol kinds.
constexpr int kSymbolModule = 2;
constexpr int kSymbolFunction = 12;
constexpr int kSymbolVariable = 13;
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
      return kSymbolFunction;
    case NodeKind::kDataName:
      return kSymbolVariable;
    default:
      return kSymbolModule;
  }
}

std::string plural(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Markdown shows these as they are.
std::string code(const std::string& text) {
  std::string out = "`";
  for (const char c : text) out += c == '`' ? '\'' : c;
  return out + "`";
}

}  // namespace

Server::Server(ServerOptions options, std::ostream& out, std::ostream& log)
    : options_(std::move(options)), out_(out), log_(log), workspace_(options_.sources) {}

void Server::log(const std::string& line) {
  if (options_.quiet) return;
  log_ << "quorvel-view lsp: " << line << "\n";
  log_.flush();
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
      log("the input ended");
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
  log("a message could not be read: " + why);
  fail(nullptr, kParseError, "a message could not be read: " + why);
}

void Server::receive(std::string_view body) {
  if (nesting(body) > kDeepest) {
    log("a message is nested too deeply");
    fail(nullptr, kInvalidRequest,
         "the message is nested more than " + std::to_string(kDeepest) + " levels deep");
    return;
  }
  Json message = Json::parse(body.begin(), body.end(), nullptr, false);
  if (message.is_discarded()) {
    log("a message is not JSON");
    fail(nullptr, kParseError, "the message is not JSON");
    return;
  }
  try {
    dispatch(message);
  } catch (const std::exception& e) {
    // Whatever went wrong with one message, the server goes on with the next.
    log(std::string("a message failed: ") + e.what());
  }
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
      log(name + ": " + e.what());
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
    log(name + " failed: " + e.what());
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
    if (method.rfind("$/", 0) != 0) log("passed over: " + method);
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
  if (workspace_.roots().empty()) log("no workspace folder: every request will answer empty");
  for (const std::string& root : workspace_.roots()) log("workspace folder " + root);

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
  const std::string summary = plural(workspace_.index().programs().size(), "program", "programs") +
                              " in " + plural(workspace_.files().size(), "source", "sources");
  log("read " + summary);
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

std::vector<NodeId> Server::nodesOf(const Hit& hit) const {
  std::vector<NodeId> nodes;
  if (hit.node) nodes.push_back(*hit.node);
  for (const TransferRef& ref : hit.transfers) {
    const NodeId node = workspace_.index().target(ref.get());
    if (std::find(nodes.begin(), nodes.end(), node) == nodes.end()) nodes.push_back(node);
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

std::optional<Server::Json> Server::definitionOf(const NodeId& node) const {
  if (node.data) return std::nullopt;
  const std::optional<UnitRef> unit = workspace_.index().program(node.key);
  if (!unit) return std::nullopt;
  const cobol::Location& where = unit->get().definition;
  return location(where.file, spanOf(where));
}

std::string Server::nodeDetail(const NodeId& node) const {
  switch (workspace_.index().kind(node)) {
    case NodeKind::kProgram:
      return "program";
    case NodeKind::kModule:
      return "module in no input";
    case NodeKind::kSystem:
      return "runtime routine";
    case NodeKind::kDataName:
      return "data name, target not known";
    default:
      return kindName(workspace_.index().kind(node));
  }
}

Server::Json Server::item(const NodeId& node, const std::string& name, const std::string& detail,
                          const std::string& file, const Span& span) const {
  std::string shown = name;
  std::string uriFile = file;
  Span at = span;
  if (const std::optional<UnitRef> unit =
          node.data ? std::nullopt : workspace_.index().program(node.key)) {
    const cobol::Location& where = unit->get().definition;
    shown = unit->get().name;
    uriFile = where.file;
    at = spanOf(where);
  }
  const Json place = range(uriFile, at);
  const NodeKind kind = workspace_.index().kind(node);
  return Json{{"name", shown},
              {"kind", symbolKind(kind)},
              {"detail", detail},
              {"uri", uris_.uriOf(uriFile)},
              {"range", place},
              {"selectionRange", place},
              {"data", {{"node", shown}, {"kind", kindName(kind)}}}};
}

std::optional<NodeId> Server::itemNode(const Json& params) const {
  const Json& item = objectAt(params, "item");
  std::string name = stringAt(item, "name");
  bool dataName = false;
  const auto data = item.find("data");
  if (data != item.end() && data->is_object()) {
    if (data->contains("node") && (*data)["node"].is_string()) name = (*data)["node"];
    dataName = data->value("kind", Json()) == "data";
  }
  if (dataName) return NodeId{nameKey(name), true};
  std::optional<NodeId> node = workspace_.index().find(name);
  if (node && node->data) return std::nullopt;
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

}  // namespace

// ---- Call hierarchy ----

Server::Json Server::prepareCallHierarchy(const Json& params) {
  std::string path;
  const Hit hit = hitAt(params, &path);
  if (hit.kind == Hit::Kind::kNone || hit.kind == Hit::Kind::kCopy) return nullptr;
  Json items = Json::array();
  for (const NodeId& node : nodesOf(hit)) {
    std::string name = hit.transfers.empty() ? lineWord(path, hit.span) : std::string();
    for (const TransferRef& ref : hit.transfers) {
      if (workspace_.index().target(ref.get()) == node) name = ref.get().target;
    }
    items.push_back(item(node, name, nodeDetail(node), path, hit.span));
  }
  if (items.empty()) return nullptr;
  return items;
}

Server::Json Server::incomingCalls(const Json& params) {
  const std::optional<NodeId> node = itemNode(params);
  Json calls = Json::array();
  if (!node) return calls;
  const CallIndex& index = workspace_.index();
  for (const UnitRef& caller : index.callers(*node)) {
    const NodeId from{nameKey(caller.get().name), false};
    for (const auto& [kind, refs] : byKind(index.transfers(caller, *node))) {
      const std::string detail = nodeDetail(from) + ", " + callKindText(kind);
      calls.push_back({{"from", item(from, caller.get().name, detail, caller.file->path, {})},
                       {"fromRanges", fromRanges(caller, refs)}});
    }
  }
  return calls;
}

Server::Json Server::outgoingCalls(const Json& params) {
  const std::optional<NodeId> node = itemNode(params);
  Json calls = Json::array();
  if (!node || node->data) return calls;
  const CallIndex& index = workspace_.index();
  const std::optional<UnitRef> unit = index.program(node->key);
  if (!unit) return calls;
  for (const NodeId& callee : index.callees(*unit)) {
    for (const auto& [kind, refs] : byKind(index.transfers(*unit, callee))) {
      const std::string detail = nodeDetail(callee) + ", " + callKindText(kind);
      // A callee with no source of its own is shown where it is first called.
      const TransferRef& first = refs.front();
      calls.push_back({{"to", item(callee, first.get().target, detail, first.get().site.file,
                                   first.place().target)},
                       {"fromRanges", fromRanges(*unit, refs)}});
    }
  }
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
  for (const NodeId& node : nodesOf(hit)) {
    if (std::optional<Json> where = definitionOf(node)) locations.push_back(std::move(*where));
  }
  if (locations.empty()) return nullptr;
  return locations;
}

Server::Json Server::references(const Json& params) {
  std::string path;
  const Hit hit = hitAt(params, &path);
  if (hit.kind == Hit::Kind::kNone || hit.kind == Hit::Kind::kCopy) return nullptr;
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
  const CallIndex& index = workspace_.index();
  for (const NodeId& node : nodesOf(hit)) {
    if (declaration && !node.data) {
      if (const std::optional<UnitRef> unit = index.program(node.key)) {
        add(unit->get().definition.file, spanOf(unit->get().definition));
      }
    }
    for (const UnitRef& caller : index.callers(node)) {
      for (const TransferRef& ref : index.transfers(caller, node)) {
        add(ref.get().site.file, ref.place().statement);
      }
    }
  }
  return locations;
}

std::string Server::card(const NodeId& node, const std::string& name) const {
  const CallIndex& index = workspace_.index();
  std::string text = "**" + name + "** — " + nodeDetail(node);
  std::size_t callees = 0;
  if (const std::optional<UnitRef> unit = index.program(node.key)) {
    const cobol::Location& where = unit->get().definition;
    text = "**" + unit->get().name + "** — " + nodeDetail(node) + ", " +
           code(textOf(pathOf(where.file).filename())) + " line " + std::to_string(where.line);
    callees = index.callees(*unit).size();
  }
  std::set<std::string> callers;
  for (const UnitRef& caller : index.callers(node)) callers.insert(nameKey(caller.get().name));
  text += "\n\nDirect callers: " + std::to_string(callers.size()) +
          " · direct callees: " + std::to_string(callees);
  text += "\n\nImpact: " + plural(index.impact(node), "program reaches", "programs reach") +
          " it, directly or through others";
  const std::vector<Starter>& starters = workspace_.startersOf(node.key);
  if (!starters.empty()) text += "\n\nStarted by:";
  for (const Starter& starter : starters) {
    text += "\n- " + std::string(kindName(starter.kind)) + " " + code(starter.name);
    if (!starter.step.empty()) text += ", step " + code(starter.step);
    text += ", " + code(textOf(pathOf(starter.file).filename())) + " line " +
            std::to_string(starter.line);
    if (!starter.jobs.empty()) {
      text += " (run by job";
      for (std::size_t i = 0; i < starter.jobs.size(); ++i) {
        text += (i == 0 ? " " : ", ") + code(starter.jobs[i]);
      }
      text += ")";
    }
  }
  return text;
}

Server::Json Server::hover(const Json& params) {
  std::string path;
  const Hit hit = hitAt(params, &path);
  std::string text;
  std::string name = lineWord(path, hit.span);
  if (hit.kind == Hit::Kind::kCopy) {
    text = "COPY " + code(hit.member) + ": " +
           (hit.copy ? code(*hit.copy) : std::string("no such copybook in the search folders"));
  } else if (hit.kind == Hit::Kind::kSite) {
    const cobol::Transfer& first = hit.transfers.front().get();
    name = first.target;
    if (!first.via.empty()) {
      std::vector<std::string> targets;
      for (const TransferRef& ref : hit.transfers) {
        const cobol::Transfer& transfer = ref.get();
        if (transfer.resolved &&
            std::find(targets.begin(), targets.end(), transfer.target) == targets.end()) {
          targets.push_back(transfer.target);
        }
      }
      text = "**" + first.via + "** — data item; ";
      if (targets.empty()) {
        text += "the program it names is not known";
      } else {
        text += "it names ";
        for (std::size_t i = 0; i < targets.size(); ++i) {
          text += (i == 0 ? "" : ", ") + code(targets[i]);
        }
      }
    }
  }
  for (const NodeId& node : nodesOf(hit)) {
    if (node.data) continue;
    std::string shown = name;
    for (const TransferRef& ref : hit.transfers) {
      if (workspace_.index().target(ref.get()) == node) shown = ref.get().target;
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
  for (const UnitRef& unit : workspace_.index().programs()) {
    const cobol::ProgramUnit& found = unit.get();
    const std::string container = textOf(pathOf(found.definition.file).filename());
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
