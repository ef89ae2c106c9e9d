#include "view/output/link_template.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "view/front/report_front.h"
#include "view/output/html_output.h"
#include "view/view_error.h"
#include "view_test_support.h"

namespace quorvel::view {
namespace {

struct Template {
  std::string link;
  std::vector<std::string> allowed;
  bool accepted;
};

TEST(CheckLinkTemplate, AllowsTheListedSchemesAndRefusesEveryOther) {
  const std::vector<Template> cases = {
      {"file://{path}", {}, true},
      {"vscode://file/{path}:{line}", {}, true},
      {"VSCode-Insiders://file{path}", {}, true},
      {"idea://open?file={path}&line={line}", {}, true},
      {"subl://open?url=file://{path}", {}, true},
      {"https://code.example/{path}#L{line}", {}, true},
      {"{path}", {}, true},      // no scheme: beside the page
      {"/src{path}", {}, true},  // likewise
      {"javascript:alert('{path}')", {}, false},
      {"JavaScript:alert('{path}')", {}, false},
      {"  javascript:alert('{path}')", {}, false},    // a browser drops the spaces
      {"java\tscript:alert('{path}')", {}, false},    // and the tab
      {"\x01javascript:alert('{path}')", {}, false},  // and a control character
      {"data:text/html,<script>{path}</script>", {}, false},
      {"vbscript:msgbox(\"{path}\")", {}, false},
      {"editor://{path}", {}, false},
      {"editor://{path}", {"EDITOR"}, true},
      {"x{path}:y", {}, false},  // the path would make the scheme
      {"j{line}:x{path}", {}, false},
      {"file://{line}", {}, false},  // no {path}
  };
  for (const Template& c : cases) {
    bool accepted = true;
    try {
      checkLinkTemplate(c.link, c.allowed);
    } catch (const ViewError&) {
      accepted = false;
    }
    EXPECT_EQ(accepted, c.accepted) << c.link;
  }
}

TEST(CheckLinkTemplate, NoSchemeThatRunsScriptCanBeAllowed) {
  for (const char* scheme : {"javascript", "VBScript", "data"}) {
    EXPECT_THROW(checkLinkTemplate("file://{path}", {scheme}), ViewError) << scheme;
  }
}

// Should a script link or an event handler ever get into the page, its Content-Security-Policy
// runs it not: the page's own script is allowed by its hash alone.
TEST(PagePolicy, NoScriptRunsButThePagesOwn) {
  std::vector<std::string> warnings;
  const std::string page = htmlPage(graphOfReports({}, warnings), PageOptions{});
  const std::size_t policy = page.find("Content-Security-Policy");
  ASSERT_NE(policy, std::string::npos);
  const std::string meta = page.substr(policy, page.find('>', policy) - policy);
  EXPECT_NE(meta.find("script-src 'sha256-"), std::string::npos) << meta;
  EXPECT_EQ(meta.find("script-src 'unsafe-inline'"), std::string::npos) << meta;
  EXPECT_NE(meta.find("default-src 'none'"), std::string::npos) << meta;
}

class LinkTemplateCommand : public testing::ScratchTest {};

// The page is not written, and the usage error says what would be allowed.
TEST_F(LinkTemplateCommand, AScriptLinkIsRefusedAndNoPageWritten) {
  std::string report =
      "PAY.XRF,261222,001,001\r\n,P\r\n,A\r\n,Y\r\n,D\r\n,A\r\n,T\r\n,E\r\n,\r\n"
      "PAYMAIN ,1\r\n";
  testing::writeFile("PAY.XRF", report);
  const testing::ViewRun run = testing::view(
      {"html", "-o", "page.html", "--link-template", "javascript:alert('{path}')", "PAY.XRF"});
  EXPECT_EQ(run.status, kBadInput);
  EXPECT_EQ(run.err,
            "quorvel-view: --link-template: a link of the scheme javascript: runs script when it "
            "is clicked; it is never allowed\n");
  const testing::ViewRun other =
      testing::view({"html", "-o", "page.html", "--link-template", "tel:{path}", "PAY.XRF"});
  EXPECT_EQ(other.status, kBadInput);
  EXPECT_EQ(other.err,
            "quorvel-view: --link-template: the scheme tel: is not one of file, vscode, "
            "vscode-insiders, idea, subl, txmt, emacs, http, https; --allow-scheme tel allows it, "
            "if your editor opens such links\n");
  EXPECT_FALSE(std::filesystem::exists("page.html"));
  EXPECT_EQ(
      testing::view({"html", "-o", "page.html", "--allow-scheme", "javascript", "PAY.XRF"}).status,
      kBadInput);
  EXPECT_FALSE(std::filesystem::exists("page.html"));
}

}  // namespace
}  // namespace quorvel::view
