#ifndef QUORVEL_COBOL_FLOW_H
#define QUORVEL_COBOL_FLOW_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The control flow of one PROCEDURE DIVISION, told statement by statement as the text is
// read, and the question it answers: which assignments of an item can reach a statement.
// Every node is a step of the text; control passes from one to the next unless a node jumps.
// PERFORM is followed into its range and back to every PERFORM of that range (one return
// for all, so more paths than run, never fewer).
namespace quorvel::cobol {

class Flow {
 public:
  using Node = std::uint32_t;
  static constexpr Node kNoNode = static_cast<Node>(-1);

  Flow();  // node 0 is the start of the division

  Node size() const { return static_cast<Node>(falls_.size()); }

  // A step of the text that does not steer control: an assignment, a transfer, ...
  Node step() { return add(true); }
  // A paragraph or section header; `name` upper case.
  void label(std::string_view name, bool section);
  void ifStart();
  void elseBranch();
  void endIf();
  void evaluate();  // EVALUATE and SEARCH
  void when();      // WHEN of either
  void endEvaluate();
  // AT END, INVALID KEY, ON EXCEPTION, ON SIZE ERROR, ...; `negated`: the NOT form.
  void phrase(bool negated);
  void endPhrase();  // END-READ, END-CALL, ...
  void loopStart();  // an inline PERFORM
  void loopEnd();
  // PERFORM target [THRU thru]; `thru` empty when none. Returns the node, for performLoops.
  Node perform(std::string_view target, std::string_view thru);
  void performLoops(Node perform);  // UNTIL, VARYING or TIMES: the range may run no time
  void goTo(const std::vector<std::string>& targets, bool depending);
  void nextSentence();
  void exitLoop(bool cycle);     // EXIT PERFORM [CYCLE] of an inline PERFORM
  void exitRange(bool section);  // EXIT PARAGRAPH, EXIT SECTION
  void stop();                   // GOBACK, STOP RUN, EXIT PROGRAM, CICS RETURN and XCTL
  void period();
  void entry();  // an ENTRY point: control may start there too
  // The flow cannot be followed (ALTER, ...): `why` says what, for the sites.
  void cannotFollow(std::string why);

  // After the last step: joins PERFORM and GO TO to their paragraphs. False, with broken()
  // saying why, when the flow cannot be followed.
  bool finish();
  const std::string& broken() const { return broken_; }
  // After finish: whether some path from a start leads to `node`.
  bool reached(Node node) const { return node < reached_.size() && reached_[node]; }

  struct Reach {
    bool start = false;  // a path from the start (or an ENTRY, or code nothing leads to)
    std::vector<std::uint32_t> defs;  // the marks of the definitions that reach
    bool cut = false;                 // the budget ran out: nothing is known
  };
  // What reaches `at` along the paths into it: `mark` gives each node 0 (nothing), 1 (kills
  // the item) or 2 + k (definition k, which also kills the others; with kPartial, one that
  // changes part of the item and so kills nothing). `budget` counts the nodes visited,
  // across calls.
  static constexpr std::uint32_t kPartial = 0x80000000u;
  Reach reaching(Node at, const std::vector<std::uint32_t>& mark, std::size_t& budget) const;

 private:
  enum class Frame : std::uint8_t { kIf, kEvaluate, kPhrase, kLoop };
  struct Open {
    Frame kind;
    Node head;
    bool hasElse = false;
    std::vector<Node> toEnd;  // nodes that jump to the end
  };
  struct Jump {
    Node from;
    std::vector<std::string> targets;
    std::string thru;
    bool perform;
  };

  Node add(bool falls);
  void edge(Node from, Node to) { edges_.emplace_back(from, to); }
  void close(Open& open, Node end);
  // Closes the open constructs down to one of `kind` (left open), when there is one: past
  // inline PERFORMs with `includeLoops`, and with `withoutElse` an IF that has no ELSE yet.
  bool closeDownTo(Frame kind, Node end, bool includeLoops, bool withoutElse);
  void closeAll(Node end);

  std::vector<bool> falls_;   // control passes to the next node
  std::vector<bool> starts_;  // the start, an ENTRY
  std::vector<std::pair<Node, Node>> edges_;
  std::vector<Open> open_;
  std::vector<Node> nextSentence_;  // NEXT SENTENCEs waiting for their period
  std::vector<Jump> jumps_;
  struct Label {
    Node node;
    bool section;
  };
  std::vector<Label> labels_;                                         // in order
  std::unordered_map<std::string, std::vector<std::size_t>> byName_;  // into labels_
  std::string broken_;
  bool finished_ = false;
  // Built by finish: predecessors, compressed.
  std::vector<Node> predStart_;
  std::vector<Node> preds_;
  std::vector<bool> isLabel_;
  std::vector<bool> reached_;
  struct Exit {
    Node from;
    std::size_t label;  // the label whose range it leaves
    bool section;
  };
  std::vector<Exit> exits_;
};

}  // namespace quorvel::cobol

#endif  // QUORVEL_COBOL_FLOW_H
