#ifndef QUORVEL_TESTS_VIEW_LSP_LSP_TEST_SUPPORT_H
#define QUORVEL_TESTS_VIEW_LSP_LSP_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "view/lsp/protocol.h"
#include "view/lsp/server.h"

namespace quorvel::view::testing {

using Json = nlohmann::json;

// Every framed message of `bytes`; a byte outside a frame fails the test, for nothing but
// protocol may reach the output.
inline std::vector<Json> framedMessages(const std::string& bytes) {
  std::istringstream in(bytes);
  lsp::MessageReader reader(in);
  std::vector<Json> messages;
  std::size_t framed = 0;
  for (;;) {
    lsp::MessageReader::Result got = reader.next();
    if (got.status == lsp::MessageReader::Status::kEnd) break;
    EXPECT_EQ(got.status, lsp::MessageReader::Status::kMessage) << got.error;
    if (got.status != lsp::MessageReader::Status::kMessage) break;
    framed += lsp::frame(got.body).size();
    messages.push_back(Json::parse(got.body));
  }
  EXPECT_EQ(framed, bytes.size()) << "the output holds more than frames";
  return messages;
}

// A server run in-process: each message is handled as it is sent, and what it wrote since is
// read back as messages.
class LspClient {
 public:
  explicit LspClient(lsp::ServerOptions options = {}) : server_(std::move(options), out_, log_) {}

  void notify(const std::string& method, Json params) {
    server_.receive(
        Json{{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}}.dump());
    collect();
  }

  // The whole response to a request; the notifications that came before it are kept.
  Json call(const std::string& method, Json params) {
    const int id = next_++;
    server_.receive(
        Json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}}
            .dump());
    collect();
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
      if (!it->contains("method") && it->value("id", Json()) == Json(id)) {
        Json response = *it;
        pending_.erase(it);
        return response;
      }
    }
    ADD_FAILURE() << method << " got no response";
    return Json();
  }

  // The result of a request that must succeed.
  Json result(const std::string& method, Json params) {
    const Json response = call(method, std::move(params));
    EXPECT_TRUE(response.contains("result")) << method << ": " << response.dump();
    return response.value("result", Json());
  }

  // Sends raw bytes as one message body.
  void raw(const std::string& body) {
    server_.receive(body);
    collect();
  }

  // The messages of `method` the server sent since the last look, taken out.
  std::vector<Json> take(const std::string& method) {
    std::vector<Json> found;
    std::vector<Json> rest;
    for (Json& message : pending_) {
      (message.value("method", std::string()) == method ? found : rest).push_back(message);
    }
    pending_ = std::move(rest);
    return found;
  }

  // The diagnostics last published for `uri` since the last look, taken out; none when no
  // publication came.
  std::optional<Json> diagnosticsOf(const std::string& uri) {
    std::optional<Json> last;
    std::vector<Json> rest;
    for (Json& message : pending_) {
      if (message.value("method", std::string()) == "textDocument/publishDiagnostics" &&
          message["params"]["uri"] == uri) {
        last = message["params"]["diagnostics"];
      } else {
        rest.push_back(message);
      }
    }
    pending_ = std::move(rest);
    return last;
  }

  Json initialize(const std::string& rootUri, Json capabilities = Json::object()) {
    const Json answer = result(
        "initialize",
        {{"processId", nullptr}, {"rootUri", rootUri}, {"capabilities", std::move(capabilities)}});
    notify("initialized", Json::object());
    return answer;
  }

  lsp::Server& server() { return server_; }
  std::string log() const { return log_.str(); }
  const std::vector<Json>& pending() const { return pending_; }
  // The params of the window/logMessage notifications so far: type and message.
  const std::vector<Json>& logs() const { return logs_; }

 private:
  // The server's log lines are kept apart from the messages a test waits for.
  void collect() {
    const std::string all = out_.str();
    const std::vector<Json> messages = framedMessages(all.substr(read_));
    read_ = all.size();
    for (const Json& message : messages) {
      if (message.value("method", std::string()) == "window/logMessage") {
        logs_.push_back(message["params"]);
      } else {
        pending_.push_back(message);
      }
    }
  }

  std::ostringstream out_;
  std::ostringstream log_;
  lsp::Server server_;
  std::size_t read_ = 0;
  int next_ = 1;
  std::vector<Json> pending_;
  std::vector<Json> logs_;
};

inline Json position(int line, int character) {
  return Json{{"line", line}, {"character", character}};
}

inline Json at(const std::string& uri, int line, int character) {
  return Json{{"textDocument", {{"uri", uri}}}, {"position", position(line, character)}};
}

// "LINE:START-END" of a range on one line, 0-based as the protocol counts.
inline std::string spot(const Json& range) {
  std::string text = std::to_string(range["start"]["line"].get<int>()) + ":" +
                     std::to_string(range["start"]["character"].get<int>()) + "-";
  if (range["end"]["line"] != range["start"]["line"]) {
    text += std::to_string(range["end"]["line"].get<int>()) + ":";
  }
  return text + std::to_string(range["end"]["character"].get<int>());
}

}  // namespace quorvel::view::testing

#endif  // QUORVEL_TESTS_VIEW_LSP_LSP_TEST_SUPPORT_H
