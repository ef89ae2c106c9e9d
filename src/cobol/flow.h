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

  // A step of the text that does not steer control: an assignment, a transfer, ... Steps
  // with nothing between that steers control share a node.
  Node step() {
    if (stepOpen_) return size() - 1;
    const Node node = add(true);
    stepOpen_ = true;
    return node;
  }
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

  // A step of one item: it kills the item, or is definition `def` of it (which kills it
  // too, unless `partial`: a change of part of the item kills nothing). `order` sorts the
  // steps of one node. Several items are followed in one pass, each in bits of its own: the
  // item's bits start at `base` and are `width` wide (its start bit and one a definition).
  struct Mark {
    Node node = 0;
    std::uint32_t order = 0;
    bool kill = false;
    bool partial = false;
    std::uint8_t base = 0;
    std::uint8_t width = 64;
    std::uint32_t def = 0;  // below width - 1
  };
  // What reaches every node, for the marks of the items sorted by node and order: `in[node]`
  // has an item's bit `base` when a path from a start reaches the node's first step with the
  // item unchanged, bit base + k + 1 when one from its definition k does; `starts` holds the
  // start bits of all the items. False when the budget, which counts the nodes taken, ran
  // out.
  bool reachingAll(const std::vector<Mark>& marks, std::uint64_t starts,
                   std::vector<std::uint64_t>& in, std::size_t& budget);
  // What reaches the step `order` of `node` of the item whose bits are `base` and `width`,
  // in the item's own bits (bit 0 the start, bit k + 1 definition k): `in[node]` taken
  // through the item's `marks` of `node` before it.
  static std::uint64_t reachingStep(const std::vector<std::uint64_t>& in,
                                    const std::vector<Mark>& marks, Node node, std::uint32_t order,
                                    std::uint8_t base, std::uint8_t width);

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
  // In finish, once the edges are known: the end of a range that only PERFORMs reach returns
  // to them and no longer falls into the next paragraph. `rangeEnd` is each label's.
  void cutPerformedFalls(const std::vector<Node>& rangeEnd);
  void edge(Node from, Node to) { edges_.emplace_back(from, to); }
  void push(Frame kind, Node head);
  void closeTop(Node end);  // closes and drops the innermost open construct
  void close(Open& open, Node end);
  // Closes the open constructs down to one of `kind` (left open), when there is one: past
  // inline PERFORMs with `includeLoops`, and with `withoutElse` an IF that has no ELSE yet.
  bool closeDownTo(Frame kind, Node end, bool includeLoops, bool withoutElse);
  void closeAll(Node end);

  std::vector<std::uint8_t> falls_;   // control passes to the next node
  std::vector<std::uint8_t> starts_;  // the start, an ENTRY
  std::vector<std::pair<Node, Node>> edges_;
  std::vector<Open> open_;
  // Where in open_ the constructs of each kind are, innermost last, and the IFs without an
  // ELSE yet: an END-IF, WHEN or EXIT PERFORM finds its construct without walking open_,
  // which hostile text may fill with thousands of constructs none of them closes.
  std::vector<std::size_t> openOf_[4];
  std::vector<std::size_t> ifsWithoutElse_;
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
  // Built by finish: the jumps of each node, compressed.
  std::vector<Node> succStart_;
  std::vector<Node> succ_;
  std::vector<bool> reached_;
  bool stepOpen_ = false;         // the last node is of steps
  std::vector<Node> startNodes_;  // the start and the ENTRY points
  // Scratch of reachingAll, kept from call to call: each node's kill and definitions.
  std::vector<std::uint64_t> kills_;
  std::vector<std::uint64_t> gens_;
  std::vector<std::uint64_t> dirty_;  // a bit a node whose set grew and is to be taken again
  struct Exit {
    Node from;
    std::size_t label;  // the label whose range it leaves
    bool section;
  };
  std::vector<Exit> exits_;
};

}  // namespace quorvel::cobol

#endif  // QUORVEL_COBOL_FLOW_H
