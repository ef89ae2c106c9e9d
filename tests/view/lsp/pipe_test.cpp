#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lsp/lsp_test_support.h"
#include "view_test_support.h"

namespace quorvel::view::testing {
namespace {

class LspPipeTest : public ScratchTest {
 protected:
  // Runs `quorvel-view lsp --stdio`, as clients start it, with `messages` on a pipe into its
  // standard input; its standard output is read from a pipe and its standard error kept in a file.
  std::vector<Json> session(const std::vector<Json>& messages, int* status) {
    std::string input;
    for (const Json& message : messages) input += lsp::frame(message.dump());
    writeFile("input", input);
    const std::string out =
        capture("cat input | '" + std::string(QUORVEL_VIEW_BINARY) + "' lsp --stdio 2>err", status);
    return framedMessages(out);
  }

  static Json request(int id, const std::string& method, Json params) {
    return Json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}};
  }
  static Json notification(const std::string& method) {
    return Json{{"jsonrpc", "2.0"}, {"method", method}, {"params", Json::object()}};
  }
};

TEST_F(LspPipeTest, TheBuiltServerAnswersOverPipesAndEndsCleanly) {
  SKIP_ON_WINDOWS("a POSIX shell pipeline; .ci/windows talks to quorvel-view.exe lsp over pipes");
  copyFixture("examples");
  const std::string root = lsp::pathToUri(fs::absolute("examples").lexically_normal().string());
  const std::string main = root + "/PAYMAIN.CBL";
  const Json paydate = {
      {"name", "PAYDATE"},
      {"kind", 2},
      {"uri", root + "/PAYDATE.CBL"},
      {"range", {{"start", position(10, 19)}, {"end", position(10, 26)}}},
      {"selectionRange", {{"start", position(10, 19)}, {"end", position(10, 26)}}},
      {"data", {{"node", "PAYDATE"}, {"kind", "program"}}}};
  const std::vector<Json> opening{
      request(1, "initialize", {{"rootUri", root}, {"capabilities", Json::object()}}),
      notification("initialized"),
      request(2, "textDocument/definition", at(main, 49, 19)),
      request(3, "callHierarchy/incomingCalls", {{"item", paydate}}),
  };
  struct Case {
    const char* name;
    std::vector<Json> closing;
    int status;
  };
  const std::vector<Case> cases{
      {"shutdown and exit", {request(4, "shutdown", nullptr), notification("exit")}, 0},
      {"the input ends", {}, 0},
      {"exit without shutdown", {notification("exit")}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Json> messages = opening;
    messages.insert(messages.end(), c.closing.begin(), c.closing.end());
    int status = -1;
    std::map<int, Json> answers;
    std::vector<Json> logs;
    for (const Json& message : session(messages, &status)) {
      if (message.contains("id") && message.contains("result")) answers[message["id"]] = message;
      if (message.value("method", "") == "window/logMessage") logs.push_back(message["params"]);
    }
    EXPECT_EQ(status, c.status);
    ASSERT_EQ(answers.count(2), 1u);
    EXPECT_EQ(answers[2]["result"][0]["uri"], root + "/PAYDATE.CBL");
    ASSERT_EQ(answers.count(3), 1u);
    std::vector<std::string> callers;
    for (const Json& call : answers[3]["result"]) callers.push_back(call["from"]["name"]);
    EXPECT_EQ(callers,
              (std::vector<std::string>{"PAYBANK", "PAYEMPL", "PAYMAIN", "PAYRPT", "PAYYTD"}));
    EXPECT_EQ(answers.count(4), c.status == 0 && !c.closing.empty() ? 1u : 0u);
    // The log lines go to the client at their levels; standard error stays empty.
    EXPECT_NE(std::find(logs.begin(), logs.end(),
                        Json{{"type", 3}, {"message", "read 10 programs in 10 sources"}}),
              logs.end());
    EXPECT_EQ(readFile("err"), "");
  }
}

}  // namespace
}  // namespace quorvel::view::testing
