#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "view/output/svg_render.h"
#include "view_test_support.h"

namespace quorvel::view::testing {
namespace {

using Args = std::vector<std::string>;

class CliTest : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    reports_ = {fixtureReport("sysa", "A"), fixtureReport("sysb", "B")};
  }

  // `args` followed by both fixture reports.
  Args withReports(Args args) const {
    args.insert(args.end(), reports_.begin(), reports_.end());
    return args;
  }

  Args reports_;
};

struct Answer {
  Args args;
  const char* out;
};

TEST_F(CliTest, EachCommandAnswersExactly) {
  const std::vector<Answer> answers = {
      {{"callers", "ASUB"},
       "ASUB\n"
       "  ALONGPRO (1, line 4)\n"
       "  AMAIN (2, line 4)\n"
       "  ARING (1, line 4)\n"},
      {{"callers", "--all", "asub"},
       "ASUB\n"
       "  ALONGPRO (1, line 4)\n"
       "    AMAIN (1, line 5) [seen]\n"
       "  AMAIN (2, line 4)\n"
       "  ARING (1, line 4)\n"
       "    ASUB (1, line 4) [cycle]\n"},
      {{"callers", "--all", "--flat", "ASUB"}, "ALONGPRO\nAMAIN\nARING\n"},
      {{"callers", "--flat", "AMAIN"}, ""},
      {{"callers", "amain"}, "AMAIN: no callers in these inputs\n"},
      {{"callees", "BLOG"}, "BLOG: no callees in these inputs\n"},
      {{"callees", "--all", "AMAIN"},
       "AMAIN\n"
       "  ALONGPRO (1, line 5)\n"
       "    ASUB (1, line 4) [seen]\n"
       "  ASUB (2, line 4)\n"
       "    ARING (1, line 4)\n"
       "      ASUB (1, line 4) [cycle]\n"
       "    SYSLOG (1, line 5) [seen]\n"
       "  BUTIL (1, line 8)\n"
       "    BLOG (10+, line 4)\n"
       "  SYSLOG (1, line 9)\n"
       "  alower (1, line 7)\n"},
      {{"callees", "--depth", "2", "--flat", "BUTIL"}, "BLOG\n"},
      {{"callees", "--flat", "ASELF"}, ""},  // a name is never in its own list
      {{"unresolved"},
       "missing programs (no source in the inputs): 1\n  SYSLOG\n    AMAIN (1, line 9)\n"
       "    ASUB (1, line 5)\n"},
      {{"entry"}, "AMAIN\nASELF\n"},
      {{"cycles"}, "ARING ASUB\nASELF\n"},
      {{"quickfix"},
       "sysa/ALONGPROGRAMNAME.CBL:4:1: ALONGPRO calls ASUB (1)\n"
       "sysa/AMAIN.CBL:4:1: AMAIN calls ASUB (2)\n"
       "sysa/AMAIN.CBL:5:1: AMAIN calls ALONGPRO (1)\n"
       "sysa/AMAIN.CBL:7:1: AMAIN calls ALOWER (1)\n"
       "sysa/AMAIN.CBL:8:1: AMAIN calls BUTIL (1)\n"
       "sysa/AMAIN.CBL:9:1: AMAIN calls SYSLOG (1)\n"
       "sysa/ARING.CBL:4:1: ARING calls ASUB (1)\n"
       "sysa/ASELF.CBL:4:1: ASELF calls ASELF (1)\n"
       "sysa/ASUB.CBL:4:1: ASUB calls ARING (1)\n"
       "sysa/ASUB.CBL:5:1: ASUB calls SYSLOG (1)\n"
       "sysb/BUTIL.CBL:4:1: BUTIL calls BLOG (10+)\n"},
      {{"tags"},
       "!_TAG_FILE_FORMAT\t1\t/original ctags format/\n"
       "!_TAG_FILE_SORTED\t1\t/0=unsorted, 1=sorted, 2=foldcase/\n"
       "!_TAG_PROGRAM_NAME\tquorvel-view\t//\n"
       "!_TAG_PROGRAM_VERSION\t" QUORVEL_VERSION "\t//\n"
       "ALONGPRO\tsysa/ALONGPROGRAMNAME.CBL\t1\n"
       "ALONGPROGRAMNAME\tsysa/ALONGPROGRAMNAME.CBL\t1\n"
       "ALOWER\tsysa/alower.cbl\t1\n"
       "AMAIN\tsysa/AMAIN.CBL\t1\n"
       "ARING\tsysa/ARING.CBL\t1\n"
       "ASELF\tsysa/ASELF.CBL\t1\n"
       "ASUB\tsysa/ASUB.CBL\t1\n"
       "BLOG\tsysb/BLOG.CBL\t1\n"
       "BUTIL\tsysb/BUTIL.CBL\t1\n"
       "alower\tsysa/alower.cbl\t1\n"},
      {{"dot"},
       "digraph calls {\n"
       "  charset=\"UTF-8\";\n"
       "  node [shape=box];\n"
       "  n0 [label=\"ALONGPRO\"];\n"
       "  n1 [label=\"AMAIN\"];\n"
       "  n2 [label=\"ARING\"];\n"
       "  n3 [label=\"ASELF\"];\n"
       "  n4 [label=\"ASUB\"];\n"
       "  n5 [label=\"BLOG\"];\n"
       "  n6 [label=\"BUTIL\"];\n"
       "  n7 [label=\"SYSLOG\", shape=ellipse, style=dashed];\n"
       "  n8 [label=\"alower\"];\n"
       "  n0 -> n4 [label=\"1\"];\n"
       "  n1 -> n0 [label=\"1\"];\n"
       "  n1 -> n4 [label=\"2\"];\n"
       "  n1 -> n6 [label=\"1\"];\n"
       "  n1 -> n7 [label=\"1\"];\n"
       "  n1 -> n8 [label=\"1\"];\n"
       "  n2 -> n4 [label=\"1\"];\n"
       "  n3 -> n3 [label=\"1\"];\n"
       "  n4 -> n2 [label=\"1\"];\n"
       "  n4 -> n7 [label=\"1\"];\n"
       "  n6 -> n5 [label=\"10+\"];\n"
       "}\n"},
  };
  for (const Answer& answer : answers) {
    SCOPED_TRACE(answer.args[0] + (answer.args.size() > 1 ? " " + answer.args.back() : ""));
    const ViewRun run = view(withReports(answer.args));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, answer.out);
    EXPECT_EQ(run.err, "");
    // Every edge of a report is exact: --exact, which each command takes, leaves them all.
    Args exact = answer.args;
    exact.insert(exact.begin() + 1, "--exact");
    EXPECT_EQ(view(withReports(exact)).out, answer.out);
  }
}

TEST_F(CliTest, TheSummaryIsTheDefault) {
  const ViewRun run = view(reports_);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out,
            "reports: 2\n"
            "programs: 8\n"
            "modules: 8 (7 resolved, 1 unresolved)\n"
            "calls: at least 21\n"
            "edges: 11\n"
            "entry programs: 2\n  AMAIN\n  ASELF\n"
            "leaf programs: 3\n  ASELF\n  BLOG\n  alower\n"
            "cycles: 2\n  ARING ASUB\n  ASELF\n"
            "top fan-in:\n"
            "  3  ASUB\n  2  SYSLOG\n  1  ALONGPRO\n  1  ARING\n  1  ASELF\n  1  BLOG\n"
            "  1  BUTIL\n  1  alower\n"
            "top fan-out:\n"
            "  5  AMAIN\n  2  ASUB\n  1  ALONGPRO\n  1  ARING\n  1  ASELF\n  1  BUTIL\n");
  EXPECT_EQ(view(withReports({"summary"})).out, run.out);
}

struct Refusal {
  Args args;
  int status;
  const char* err;  // a part of the one line on stderr
};

TEST_F(CliTest, UsageErrorsAndBadInputSayWhatIsWrong) {
  writeFile("empty.XRF", "");
  fs::create_directory("folder");
  const std::string noTags = runQuorvel("sysb/B*", false);
  const std::vector<Refusal> refusals = {
      {{}, 2, "quorvel-view: no input given"},
      {{"--bogus", "x.XRF"}, 2, "quorvel-view: The following argument was not expected: --bogus"},
      {{"callers"}, 2, "quorvel-view: callers needs a NAME and at least one input"},
      {{"callees", "sysa/A.XRF"}, 2, "quorvel-view: callees needs a NAME and at least one input"},
      {{"callers", "--depth", "0", "ASUB", "sysa/A.XRF"}, 2, "quorvel-view: --depth"},
      {{"callers", "--depth", "2", "--all", "ASUB", "sysa/A.XRF"},
       2,
       "quorvel-view: --depth excludes --all"},
      {{"callers", "NOPE", "sysa/A.XRF"}, 1, "quorvel-view: NOPE is in no input"},
      {{"missing.XRF"}, 2, "quorvel-view: missing.XRF: no such file or folder"},
      {{"json", "empty.XRF"}, 2, "quorvel-view: empty.XRF: the file is empty"},
      {{"entry", "folder"}, 2, "quorvel-view: folder: holds no COBOL source"},
      {{"quickfix", "sysa/A.XRF", noTags}, 2, "quorvel-view: sysb/B.XRF: has no tag-jump rows"},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.args.empty() ? "no arguments" : refusal.args[0]);
    const ViewRun run = view(refusal.args);
    EXPECT_EQ(run.status, refusal.status);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind(refusal.err, 0), 0u) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
  }
}

TEST_F(CliTest, HelpAndVersionGoToStandardOutput) {
  for (const Args& args : {Args{"--help"}, Args{"callers", "--help"}, Args{"dot", "--help"}}) {
    const ViewRun run = view(args);
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("Usage: quorvel-view"), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "");
  }
  EXPECT_NE(view({"dot", "--help"}).out.find("--max-edges"), std::string::npos);
  // --exact is an option of the whole tool, the language server's too.
  for (const Args& args : {Args{"--help"}, Args{"html", "--help"}, Args{"lsp", "--help"}}) {
    EXPECT_NE(view(args).out.find("--exact"), std::string::npos) << args[0];
  }
  // quickfix reads sources too: its help must not send a user to reports alone.
  EXPECT_NE(view({"quickfix", "--help"}).out.find("from sources"), std::string::npos);
  EXPECT_EQ(view({"--version"}).out, "quorvel-view " QUORVEL_VERSION "\n");
}

TEST_F(CliTest, AnOutputFileIsWrittenWholeOrNotAtAll) {
  const ViewRun written = view(withReports({"json", "-o", "graph.json"}));
  EXPECT_EQ(written.status, 0);
  EXPECT_EQ(written.out, "");
  EXPECT_EQ(readFile("graph.json"), view(withReports({"json"})).out);

  // A failed read leaves the old file as it was, and a failed write leaves no file behind.
  writeFile("old.json", "old");
  EXPECT_EQ(view({"json", "-o", "old.json", "sysa/A.XRF", "missing.XRF"}).status, 2);
  EXPECT_EQ(readFile("old.json"), "old");
  const ViewRun failed = view(withReports({"tags", "-o", "nowhere/tags"}));
  EXPECT_EQ(failed.status, 2);
  EXPECT_EQ(failed.err.rfind("quorvel-view: nowhere/tags: cannot be written", 0), 0u);
  EXPECT_FALSE(fs::exists("nowhere"));
}

TEST_F(CliTest, TagsPointFromTheTagsFilesFolder) {
  fs::create_directory("editor");
  ASSERT_EQ(view(withReports({"tags", "-o", "editor/tags"})).status, 0);
  EXPECT_NE(readFile("editor/tags").find("AMAIN\t../sysa/AMAIN.CBL\t1\n"), std::string::npos);
}

// The warnings of the output stage come before the count, which holds them too.
TEST_F(CliTest, UnknownSourcesAreLeftOutWithAWarning) {
  fs::remove("sysb/BUTIL.CBL");
  const ViewRun run = view(withReports({"quickfix"}));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out.find("sysb/BUTIL"), std::string::npos);
  EXPECT_EQ(run.err,
            "quorvel-view: warning: sysb/B.XRF:11: the source of BUTIL is not found; its calls "
            "are left out\n"
            "quorvel-view: 1 warning (--quiet leaves them out)\n");
}

#ifndef _WIN32
// A stand-in for Graphviz's dot on PATH, for the time this object lives.
class FakeDot {
 public:
  explicit FakeDot(const std::string& script) : saved_(std::getenv("PATH")) {
    fs::create_directory("fakebin");
    writeFile("fakebin/dot", "#!/bin/sh\n" + script + "\n");
    chmod("fakebin/dot", 0755);
    setenv("PATH", ((fs::current_path() / "fakebin").string() + ":" + saved_).c_str(), 1);
  }
  ~FakeDot() { setenv("PATH", saved_.c_str(), 1); }

 private:
  std::string saved_;
};
#endif

#ifndef _WIN32
TEST_F(CliTest, DrawingReportsAMissingFailingOrSlowDot) {
  {
    FakeDot dot("sleep 5");
    const SvgResult slow = renderSvg("digraph {}", std::chrono::milliseconds(200));
    EXPECT_FALSE(slow.svg);
    EXPECT_EQ(slow.error,
              "Graphviz 'dot' did not finish within 200 milliseconds; draw a smaller part of the "
              "system");
  }
  {
    FakeDot dot("cat >/dev/null; echo 'Error: syntax error in line 1' >&2; exit 1");
    EXPECT_EQ(renderSvg("digraph {", std::chrono::seconds(10)).error,
              "Graphviz 'dot' failed: Error: syntax error in line 1");
  }
  {
    FakeDot dot("cat; echo '<svg/>'");
    const SvgResult echoed = renderSvg("digraph {}\n", std::chrono::seconds(10));
    EXPECT_EQ(echoed.svg, "digraph {}\n<svg/>\n");  // the DOT text went in whole
  }
  const std::string saved = std::getenv("PATH");
  setenv("PATH", "/nonexistent", 1);
  const ViewRun missing = view(withReports({"dot", "--svg", "graph.svg"}));
  setenv("PATH", saved.c_str(), 1);
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err,
            "quorvel-view: Graphviz 'dot' was not found on PATH; install Graphviz (Debian "
            "package graphviz)\n");
  EXPECT_FALSE(fs::exists("graph.svg"));
}
#else
SKIPPED_ON_WINDOWS(CliTest, DrawingReportsAMissingFailingOrSlowDot,
                   "a shell script as dot on PATH (svg_render_win32_test has its own)");
#endif

TEST_F(CliTest, DrawingIsRefusedAboveTheEdgeLimit) {
  const ViewRun run = view(withReports({"dot", "--svg", "graph.svg", "--max-edges", "10"}));
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err,
            "quorvel-view: the graph has 11 edges, more than --max-edges 10 allows; draw one "
            "subsystem at a time, or the callers or callees of one program, or raise "
            "--max-edges\n");
  EXPECT_FALSE(fs::exists("graph.svg"));
}

TEST_F(CliTest, GraphvizDrawsTheGraph) {
  if (capture("command -v dot").empty()) GTEST_SKIP() << "Graphviz 'dot' is not installed";
  const ViewRun run = view(withReports({"dot", "--svg", "graph.svg", "-o", "graph.dot"}));
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string svg = readFile("graph.svg");
  EXPECT_NE(svg.find("<svg"), std::string::npos);
  EXPECT_NE(svg.find("<title>n4&#45;&gt;n2</title>"), std::string::npos);  // ASUB -> ARING
  EXPECT_EQ(readFile("graph.dot"), view(withReports({"dot"})).out);
}

TEST_F(CliTest, DotEscapesQuotesAndBackslashesAndWritesLatin1NamesAsUtf8) {
  if (capture("command -v dot").empty()) GTEST_SKIP() << "Graphviz 'dot' is not installed";
  // A program named with a quote, a backslash and a Latin-1 letter.
  fs::create_directory("odd");
  writeFile("odd/Q\"\\\xC4.CBL", "       PROCEDURE DIVISION.\r\n           CALL 'X<&>'.\r\n");
  const std::string report = runQuorvel("odd/Q*", true);
  const ViewRun dot = view({"dot", report});
  EXPECT_NE(dot.out.find("  n0 [label=\"Q\\\"\\\\\xC3\x84\"];\n"), std::string::npos) << dot.out;
  EXPECT_NE(dot.out.find("  n1 [label=\"X<&>\", shape=ellipse"), std::string::npos) << dot.out;
  ASSERT_EQ(view({"dot", report, "--svg", "odd.svg"}).status, 0);
  const std::string svg = readFile("odd.svg");
  EXPECT_NE(svg.find("X&lt;&amp;&gt;"), std::string::npos) << svg;
  EXPECT_NE(svg.find("Q&quot;\\\xC3\x84"), std::string::npos) << svg;
  const ViewRun json = view({"json", report});
  EXPECT_NE(json.out.find("\"name\": \"Q\\\"\\\\\xC3\x84\""), std::string::npos) << json.out;
}

}  // namespace
}  // namespace quorvel::view::testing

namespace quorvel::view::testing {
namespace {

TEST_F(CliTest, CountOptionsAreWholeNumbersWithShortMessages) {
  const std::vector<Refusal> refusals = {
      {{"dot", "--max-edges", "-5", "sysa/A.XRF"},
       2,
       "quorvel-view: --max-edges must be a whole number of 0 or more, not -5\n"},
      {{"html", "-o", "p.html", "--max-edges=-1", "sysa/A.XRF"},
       2,
       "quorvel-view: --max-edges must be a whole number of 0 or more, not -1\n"},
      {{"dot", "--svg", "g.svg", "--max-edges", "12345678901234567890123", "sysa/A.XRF"},
       2,
       "quorvel-view: --max-edges is too large: 12345678901234567890123\n"},
      {{"callers", "--depth", "0", "ASUB", "sysa/A.XRF"},
       2,
       "quorvel-view: --depth must be a whole number of 1 or more, not 0\n"},
      {{"callees", "--depth", "x", "ASUB", "sysa/A.XRF"},
       2,
       "quorvel-view: --depth must be a whole number of 1 or more, not x\n"},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.args[0] + " " + refusal.args[refusal.args.size() - 2]);
    const ViewRun run = view(refusal.args);
    EXPECT_EQ(run.status, refusal.status);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, refusal.err);
  }
  EXPECT_FALSE(fs::exists("p.html"));
  EXPECT_FALSE(fs::exists("g.svg"));
  EXPECT_EQ(view(withReports({"dot", "--svg", "g.svg", "--max-edges", "0010"})).status, 2);
  EXPECT_EQ(view({"callees", "--depth", "02", "AMAIN", "sysa/A.XRF"}).status, 0);
}

// A stream buffer that takes nothing, as a full disk.
class FullBuffer : public std::streambuf {
 protected:
  int_type overflow(int_type) override { return traits_type::eof(); }
  std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
};

TEST_F(CliTest, AFailedWriteToStandardOutputIsAnError) {
  FullBuffer full;
  std::ostream out(&full);
  std::ostringstream err;
  EXPECT_EQ(runView({"json", "sysa/A.XRF"}, out, err), 2);
  EXPECT_EQ(err.str(), "quorvel-view: cannot write standard output\n");

  int status = 0;
  capture(std::string(QUORVEL_VIEW_BINARY) + " json sysa/A.XRF > /dev/full 2>/dev/null", &status);
  EXPECT_EQ(status, 2);
}

TEST_F(CliTest, TheCommandMustComeFirst) {
  const ViewRun run = view({"sysa/A.XRF", "json"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err,
            "quorvel-view: the command must come first: quorvel-view json ... sysa/A.XRF\n");
}

TEST_F(CliTest, AReportGivenTwiceIsReadOnce) {
  const ViewRun once = view({"entry", "sysa/A.XRF"});
  for (const Args& args : {Args{"entry", "sysa/A.XRF", "sysa/A.XRF"},
                           Args{"entry", "sysa/A.XRF", "sysa/../sysa/A.XRF"}}) {
    const ViewRun twice = view(args);
    EXPECT_EQ(twice.status, 0);
    EXPECT_EQ(twice.out, once.out);
    EXPECT_EQ(
        twice.err,
        (args[2] == args[1] ? "quorvel-view: warning: sysa/A.XRF is given twice; it is read once\n"
                            : "quorvel-view: warning: sysa/../sysa/A.XRF is the same file as "
                              "sysa/A.XRF; it is read once\n") +
            std::string("quorvel-view: 1 warning (--quiet leaves them out)\n"));
  }
}

// Through a link, the file at its end is replaced, beside itself, with its permissions; the
// link stays, and a link planted where a temporary file might go is never written through.
TEST_F(CliTest, AnOutputThroughALinkReplacesTheFileItLeadsTo) {
  SKIP_ON_WINDOWS("symbolic links, which Wine makes none of");
  fs::create_directory("out");
  writeFile("out/target", "old");
  chmod("out/target", 0640);
  writeFile("decoy", "kept");
  fs::create_symlink("../decoy", "out/.target.tmp");
  fs::create_symlink("out/target", "graph.json");
  ASSERT_EQ(view({"json", "-o", "graph.json", "sysa/A.XRF"}).status, 0);
  EXPECT_TRUE(fs::is_symlink("graph.json"));
  EXPECT_EQ(readFile("out/target"), view({"json", "sysa/A.XRF"}).out);
  EXPECT_EQ(fs::status("out/target").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(readFile("decoy"), "kept");
  std::size_t entries = 0;
  for (auto it = fs::directory_iterator("out"); it != fs::directory_iterator(); ++it) ++entries;
  EXPECT_EQ(entries, 2u) << "target and the planted link; no temporary file is left";
}

#ifndef _WIN32
TEST_F(CliTest, ADirectoryNamedDotOnPathIsNotGraphviz) {
  fs::create_directories("fakebin/dot");
  const std::string saved = std::getenv("PATH");
  setenv("PATH", (fs::current_path() / "fakebin").string().c_str(), 1);
  const SvgResult result = renderSvg("digraph {}", std::chrono::seconds(10));
  setenv("PATH", saved.c_str(), 1);
  EXPECT_FALSE(result.svg);
  EXPECT_EQ(result.error.rfind("Graphviz 'dot' was not found on PATH", 0), 0u) << result.error;
}
#else
SKIPPED_ON_WINDOWS(CliTest, ADirectoryNamedDotOnPathIsNotGraphviz, "setenv and a POSIX PATH");
#endif

}  // namespace
}  // namespace quorvel::view::testing

namespace quorvel::view::testing {
namespace {

// CTLMAIN calls two names that differ only in a control byte, one name in two letter cases
// (PayDate on line 4, PAYDATE twice on line 5 and 6) and a Latin-1 name.
void writeControlFixture() {
  fs::create_directory("ctl");
  writeFile("ctl/CTLMAIN.CBL",
            "       PROCEDURE DIVISION.\r\n"
            "           CALL 'A\x01"
            "B'.\r\n"
            "           CALL 'A\x02"
            "B'.\r\n"
            "           CALL 'PayDate'.\r\n"
            "           CALL 'PAYDATE'.\r\n"
            "           CALL 'PAYDATE'.\r\n"
            "           CALL 'Y\xE9'.\r\n");
}

TEST_F(CliTest, ControlBytesShowVisiblyAndLetterCasesMeetInOneEdge) {
  writeControlFixture();
  const std::string report = runQuorvel("ctl/CTL*", true);
  const std::vector<Answer> answers = {
      {{"callees", "CTLMAIN"},
       "CTLMAIN\n"
       "  A\\x01B (1, line 2)\n"
       "  A\\x02B (1, line 3)\n"
       "  PAYDATE (3, line 4)\n"
       "  Y\xC3\xA9 (1, line 7)\n"},
      {{"callers", "--flat", "paydate"}, "CTLMAIN\n"},
      {{"quickfix"},
       "ctl/CTLMAIN.CBL:2:1: CTLMAIN calls A\\x01B (1)\n"
       "ctl/CTLMAIN.CBL:3:1: CTLMAIN calls A\\x02B (1)\n"
       "ctl/CTLMAIN.CBL:4:1: CTLMAIN calls PAYDATE (3)\n"
       "ctl/CTLMAIN.CBL:7:1: CTLMAIN calls Y\xC3\xA9 (1)\n"},
      {{"unresolved"},
       "missing programs (no source in the inputs): 4\n"
       "  A\\x01B\n    CTLMAIN (1, line 2)\n"
       "  A\\x02B\n    CTLMAIN (1, line 3)\n"
       "  PAYDATE\n    CTLMAIN (3, line 4)\n"
       "  Y\xC3\xA9\n    CTLMAIN (1, line 7)\n"},
  };
  for (const Answer& answer : answers) {
    SCOPED_TRACE(answer.args[0]);
    Args args = answer.args;
    args.push_back(report);
    const ViewRun run = view(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, answer.out);
  }
  const std::string summary = view({"summary", report}).out;
  EXPECT_NE(summary.find("calls: 6\nedges: 4\n"), std::string::npos) << summary;
  const std::string dot = view({"dot", report}).out;
  EXPECT_NE(dot.find("  n0 [label=\"A\\\\x01B\", shape=ellipse, style=dashed];\n"
                     "  n1 [label=\"A\\\\x02B\", shape=ellipse, style=dashed];\n"),
            std::string::npos)
      << dot;
  // The json output keeps names as they are (escaped by JSON itself), one call per edge.
  const std::string json = view({"json", report}).out;
  EXPECT_NE(json.find("\"callee\": \"A\\u0001B\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"callee\": \"PAYDATE\",\n      \"kind\": \"call\",\n      \"certainty\": "
                      "\"exact\",\n      \"count\": 3"),
            std::string::npos)
      << json;
}

TEST_F(CliTest, PathsThatAreUtf8StayAsTheyAre) {
  SKIP_ON_WINDOWS("a file name that is not UTF-8, which Windows cannot hold");
  const std::vector<std::pair<std::string, std::string>> folders = {
      {"pr\xC3\xBC"
       "f",
       "pr\xC3\xBC"
       "f"},  // UTF-8
      {"pr\xFC"
       "f",
       "pr\xC3\xBC"
       "f"},  // not UTF-8: taken as Latin-1
  };
  for (const auto& [folder, shown] : folders) {
    SCOPED_TRACE(shown);
    fs::create_directory(folder);
    fs::copy("sysa", folder, fs::copy_options::recursive);
    const ViewRun json = view({"json", folder + "/A.XRF"});
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_NE(json.out.find("\"path\": \"" + shown + "/A.XRF\""), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"source\": \"" + shown + "/AMAIN.CBL\""), std::string::npos);
    ASSERT_EQ(view({"html", "-o", "page.html", folder + "/A.XRF"}).status, 0);
    EXPECT_NE(readFile("page.html").find(shown + "/AMAIN.CBL\""), std::string::npos);
  }
}

}  // namespace
}  // namespace quorvel::view::testing
