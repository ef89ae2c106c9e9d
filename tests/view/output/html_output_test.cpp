#include "view/output/html_output.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "view/front/report_front.h"
#include "view/output/json_output.h"
#include "view_test_support.h"

namespace quorvel::view {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

constexpr std::string_view kDataOpen = "<script type=\"application/json\" id=\"quorvel-data\">";

// The text of the page's data element.
std::string dataOf(const std::string& page) {
  const std::size_t open = page.find(kDataOpen);
  EXPECT_NE(open, std::string::npos);
  EXPECT_EQ(page.find(kDataOpen, open + 1), std::string::npos) << "one data element";
  const std::size_t start = open + kDataOpen.size();
  return page.substr(start, page.find("</script>", start) - start);
}

// One program calling two modules, names and source as hostile as a report can hold them.
Graph hostileGraph() {
  Report report;
  report.path = "dir/<b>.XRF";
  report.date = "261222";
  report.columns = 2;
  report.tagJump = true;
  report.columnNames = {"</script", "<!--x"};
  ReportProgram program;
  program.name = "<img";
  program.source = "dir/<img src=x onerror=alert(1)>.CBL";
  program.calls = {{0, 3, false, 52u}, {1, 10, true, std::nullopt}};
  report.programs = {program};
  std::vector<std::string> warnings;
  return graphOfReports({report}, warnings);
}

TEST(ScriptSafeJson, WritesEveryLessThanAsAnEscape) {
  const struct {
    std::string_view json, safe;
  } cases[] = {
      {R"("plain")", R"("plain")"},
      {R"("</script>")", R"("\u003c/script>")"},
      {R"(["<!--","<<"])", R"(["\u003c!--","\u003c\u003c"])"},
      {R"({"a>b":"&amp;"})", R"({"a>b":"&amp;"})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(scriptSafeJson(c.json), c.safe) << c.json;
    EXPECT_EQ(Json::parse(scriptSafeJson(c.json)), Json::parse(c.json)) << "the same value";
  }
}

TEST(HtmlPage, DataElementHoldsTheJsonDocumentAndThePagePart) {
  const Graph graph = hostileGraph();
  PageOptions options;
  options.linkTemplate = "vscode://file/{path}:{line}";
  options.paths = {{"<img", "/abs/dir/<img src=x onerror=alert(1)>.CBL"}};
  options.graphNote = "no dot here.";
  // The run's warnings as the page lists them: a message of many places is one entry.
  options.warnings = groupWarnings({"quorvel-view: warning: a.cbl:5: copybook <X> not found",
                                    "quorvel-view: warning: b.cbl:7: copybook <X> not found"});
  const std::string data = dataOf(htmlPage(graph, options));
  EXPECT_EQ(data.find('<'), std::string::npos);

  Json document = Json::parse(data);
  const Json page = document["page"];
  document.erase("page");
  EXPECT_EQ(document, graphJson(graph)) << "exactly what the json command writes";
  EXPECT_EQ(page, Json::parse(R"({"linkTemplate": "vscode://file/{path}:{line}",
      "paths": {"<img": "/abs/dir/<img src=x onerror=alert(1)>.CBL"},
      "graphNodes": ["<!--x", "</script", "<img"],
      "graphNodeKinds": ["module", "module", "program"],
      "graphNodePaths": [null, null, "/abs/dir/<img src=x onerror=alert(1)>.CBL"],
      "entry": [2], "cycles": [], "unreached": null,
      "topFanIn": [{"node": 0, "count": 1}, {"node": 1, "count": 1}], "filePaths": {},
      "svg": null, "graphNote": "no dot here.",
      "warnings": [{"message": "copybook <X> not found", "count": 2,
                    "places": ["a.cbl:5", "b.cbl:7"]}]})"));
}

TEST(HtmlPage, UnknownSourcesAreNullAndADrawingTakesThePlaceOfTheNote) {
  PageOptions options;
  options.svg = "<svg><title>&lt;img</title></svg>";
  options.graphNote = "left over";
  const Json page = Json::parse(dataOf(htmlPage(hostileGraph(), options)))["page"];
  EXPECT_EQ(page["linkTemplate"], "file://{path}");
  EXPECT_EQ(page["paths"], Json::parse(R"({"<img": null})"));
  EXPECT_EQ(page["svg"], "<svg><title>&lt;img</title></svg>");
  EXPECT_EQ(page["graphNote"], "");
}

TEST(HtmlPage, StyleAndScriptAreInlineAndNothingIsLoaded) {
  const std::string page = htmlPage(hostileGraph(), PageOptions{});
  EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_NE(page.find("<style>"), std::string::npos);
  for (const char* outside : {"href=\"page.css\"", "src=\"page.js\"", "http://", "https://"}) {
    EXPECT_EQ(page.find(outside), std::string::npos) << outside;
  }
  EXPECT_NE(page.find("default-src 'none'"), std::string::npos) << "the page may load nothing";
  EXPECT_EQ(page.substr(page.size() - 8), "</html>\n");
}

TEST(AbsoluteSources, MakesEachKnownSourceAbsolute) {
  const auto paths = absoluteSources(hostileGraph());
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_EQ(paths.at("<img"),
            (fs::current_path() / "dir" / "<img src=x onerror=alert(1)>.CBL").generic_string());
}

// ---- The command ---------------------------------------------------------------------------

// Works in its scratch directory, with the paths given absolute.
class HtmlCommand : public testing::ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    // PAYMAIN calls PAYDATE once, at line 7 of PAYMAIN.CBL.
    testing::writeFile("PAYMAIN.CBL", "      * the program\n");
    std::string report =
        "PAY.XRF,261222,001,001\r\n,P\r\n,A\r\n,Y\r\n,D\r\n,A\r\n,T\r\n,E\r\n,\r\n"
        "PAYMAIN ,1\r\n";
    for (int i = 0; i < 100; ++i) report += "\r\n";
    testing::writeFile("PAY.XRF", report + "PAYMAIN.CBL    ,00007\r\n");
  }
};

TEST_F(HtmlCommand, WritesThePageWithAbsoluteSourcesAndTheTemplate) {
  const std::string page = (scratch_ / "pay.html").string();
  const testing::ViewRun run =
      testing::view({"html", (scratch_ / "PAY.XRF").string(), "-o", page, "--link-template",
                     "editor://{path}#{line}", "--allow-scheme", "Editor", "--max-edges", "0"});
  ASSERT_EQ(run.status, kSuccess) << run.err;
  const Json data = Json::parse(dataOf(testing::readFile(page)));
  EXPECT_EQ(data["page"]["linkTemplate"], "editor://{path}#{line}");
  EXPECT_EQ(data["page"]["paths"]["PAYMAIN"],
            (scratch_ / "PAYMAIN.CBL").lexically_normal().generic_string());
  EXPECT_EQ(data["calls"][0]["line"], 7);
  EXPECT_EQ(data["page"]["svg"], nullptr);
  EXPECT_EQ(data["page"]["graphNote"],
            "The graph has 1 edges, more than --max-edges 0 allows, so it is not drawn here.");
  EXPECT_EQ(run.err,
            "quorvel-view: warning: the page has no graph: The graph has 1 edges, more than "
            "--max-edges 0 allows, so it is not drawn here.\n"
            "quorvel-view: 1 warning (--quiet leaves them out)\n");
}

TEST_F(HtmlCommand, RefusesBadUseAndLeavesNoFile) {
  const std::string report = (scratch_ / "PAY.XRF").string();
  const std::string page = (scratch_ / "pay.html").string();
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"html", report, "-o", page, "--link-template", "file://{line}"},
       "quorvel-view: --link-template must hold {path}\n"},
      {{"html", (scratch_ / "none.XRF").string(), "-o", page}, ""},
      {{"html", report}, ""},
  };
  for (const auto& c : cases) {
    const testing::ViewRun run = testing::view(c.args);
    EXPECT_EQ(run.status, kBadInput) << c.args.back();
    if (!c.error.empty()) {
      EXPECT_EQ(run.err, c.error);
    }
    EXPECT_EQ(run.err.rfind("quorvel-view: ", 0), 0u) << run.err;
    EXPECT_FALSE(fs::exists(page));
  }
}

}  // namespace
}  // namespace quorvel::view
